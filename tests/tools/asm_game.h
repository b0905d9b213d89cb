// A test's game: the source assembled into DIR/NAME.vms, with its listing beside it as NAME.lst
// (where vmu-debug finds the symbols) unless without.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "asm.h"

inline std::string write_game(const std::string& dir, const std::string& name,
                              const std::string& src, bool listing = true) {
    const AsmResult r = assemble_text(src);
    EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
    std::ofstream(dir + "/" + name + ".vms", std::ios::binary)
        .write(reinterpret_cast<const char*>(r.image.data()),
               static_cast<std::streamsize>(r.image.size()));
    if (listing) std::ofstream(dir + "/" + name + ".lst") << r.listing;
    return dir + "/" + name + ".vms";
}
