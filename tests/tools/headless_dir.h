// vmu-headless run as a user runs it, in a fresh folder under /tmp for each test (removed after
// it), its standard output and error kept in files there and read back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// vmu-headless's exit status for a run that reached its --ticks.
constexpr int TICK_LIMIT = 3;

inline std::string text_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HeadlessDir : public ::testing::Test {
  protected:
    struct Result {
        int status = -1;
        std::string out, err;
    };

    std::filesystem::path dir;

    void SetUp() override {
        char tmpl[] = "/tmp/vmu-headless-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // prefix goes before the program in the shell line ("ulimit -f 8; ").
    Result run(const std::string& args, const std::string& prefix = "") {
        const std::string cmd =
            prefix + VMU_HEADLESS + " " + args + " >" + path("stdout") + " 2>" + path("stderr");
        Result r;
        const int s = std::system(cmd.c_str());
        r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        r.out = text_of(dir / "stdout");
        r.err = text_of(dir / "stderr");
        return r;
    }
};
