// vmu-asm: assembles one source file into a game image the emulator loads.
//   vmu-asm [-o out.vms] [-l listing] source.s
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "asm.h"

namespace {

constexpr const char* USAGE = "usage: vmu-asm [-o out.vms] [-l listing] source.s\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 1;
}

// Writes the whole of data to path; reports and returns false on failure.
bool write_file(const std::string& path, const char* data, size_t n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(data, static_cast<std::streamsize>(n));
    if (f) f.close();
    if (!f) {
        std::fprintf(stderr, "vmu-asm: cannot write '%s': %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// source.s -> source.vms, beside the source.
std::string default_output(const std::string& src) {
    const size_t slash = src.rfind('/');
    const size_t dot = src.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return src.substr(0, dot) + ".vms";
    return src + ".vms";
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, listing, src;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "-o" || a == "-l") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fprintf(stderr, "vmu-asm: %s needs a file name\n", a.c_str());
                return usage();
            }
            (a == "-o" ? out : listing) = argv[++i];
        } else if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "vmu-asm: unknown option '%s'\n", a.c_str());
            return usage();
        } else if (src.empty()) {
            src = a;
        } else {
            std::fprintf(stderr, "vmu-asm: more than one source file given\n");
            return usage();
        }
    }
    if (src.empty()) return usage();
    if (out.empty()) out = default_output(src);

    const AsmResult r = assemble_file(src);
    for (const std::string& e : r.errors) std::fprintf(stderr, "%s\n", e.c_str());
    for (const std::string& w : r.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
    if (!r.ok) return 1;

    if (!write_file(out, reinterpret_cast<const char*>(r.image.data()), r.image.size())) return 1;
    if (!listing.empty() && !write_file(listing, r.listing.data(), r.listing.size())) {
        std::remove(out.c_str());  // a failed run leaves no output
        return 1;
    }
    return 0;
}
