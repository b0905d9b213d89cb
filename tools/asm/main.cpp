// vmu-asm: assembles one source file into a game image the emulator loads.
//   vmu-asm [-o out.vms] [-l listing] [-I dir]... source.s
#include <cstdio>
#include <cstring>
#include <string>

#include "asm.h"
#include "atomicfile.h"

namespace {

constexpr const char* USAGE = "usage: vmu-asm [-o out.vms] [-l listing] [-I dir]... source.s\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 1;
}

// Replaces path with data as a whole (never a torn file); reports and returns false on failure.
bool write_file(const std::string& path, const void* data, size_t n) {
    std::string why;
    if (write_file_atomic(path, data, n, &why)) return true;
    std::fprintf(stderr, "vmu-asm: cannot write %s\n", why.c_str());
    return false;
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
    AsmOptions opt;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "-o" || a == "-l" || a == "-I") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fprintf(stderr, "vmu-asm: %s needs a %s name\n", a.c_str(),
                             a == "-I" ? "folder" : "file");
                return usage();
            }
            if (a == "-I")
                opt.include_dirs.push_back(argv[++i]);
            else
                (a == "-o" ? out : listing) = argv[++i];
        } else if (a.size() > 2 && a.compare(0, 2, "-I") == 0) {
            opt.include_dirs.push_back(a.substr(2));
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

    const AsmResult r = assemble_file(src, opt);
    for (size_t k = 0; k < r.errors.size(); k++) {
        std::fprintf(stderr, "%s\n", r.errors[k].c_str());
        if (k < r.contexts.size() && !r.contexts[k].empty())
            std::fprintf(stderr, "%s\n", r.contexts[k].c_str());
    }
    for (const std::string& w : r.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
    if (!r.ok) return 1;

    if (!write_file(out, r.image.data(), r.image.size())) return 1;
    if (!listing.empty() && !write_file(listing, r.listing.data(), r.listing.size())) {
        std::remove(out.c_str());  // a failed run leaves no output
        return 1;
    }
    return 0;
}
