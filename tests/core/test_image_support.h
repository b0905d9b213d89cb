// Image files made by the test itself in a private temporary directory, and a capture of what
// the core prints on standard output and standard error.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace imagetest {

// Distinct bytes that do not repeat on a 256-byte period, so a misplaced block shows.
inline uint8_t pattern_byte(int i) {
    return static_cast<uint8_t>(i * 7 + (i >> 8) * 13 + 1);
}

inline std::vector<uint8_t> pattern(int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[static_cast<size_t>(i)] = pattern_byte(i);
    return v;
}

// A fresh directory under /tmp, removed with everything in it at the end.
struct TempDir {
    std::string path;

    TempDir() {
        char tmpl[] = "/tmp/vmu-image-XXXXXX";
        const char* p = mkdtemp(tmpl);
        if (!p) ADD_FAILURE() << "mkdtemp failed";
        path = p ? p : "/tmp";
    }
    ~TempDir() {
        nftw(
            path.c_str(),
            [](const char* f, const struct stat*, int, struct FTW*) { return std::remove(f); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string at(const std::string& name) const { return path + "/" + name; }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string f = at(name);
        FILE* out = std::fopen(f.c_str(), "wb");
        if (!out) {
            ADD_FAILURE() << "cannot create " << f;
            return f;
        }
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        return f;
    }
};

// Sends standard output and standard error to files until stop(); out and err then hold what
// was printed. Keep assertions after stop(), since the test runner prints on stdout too.
struct Capture {
    std::string out, err;

    explicit Capture(const TempDir& dir)
        : out_path(dir.at(".stdout")), err_path(dir.at(".stderr")) {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out = dup(1);
        saved_err = dup(2);
        redirect(out_path, 1);
        redirect(err_path, 2);
    }
    ~Capture() { stop(); }

    // What standard output holds so far (usable while capturing).
    std::string stdout_so_far() const {
        std::fflush(stdout);
        return slurp(out_path);
    }

    void stop() {
        if (saved_out < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(saved_out);
        close(saved_err);
        saved_out = saved_err = -1;
        out = slurp(out_path);
        err = slurp(err_path);
    }

  private:
    std::string out_path, err_path;
    int saved_out = -1, saved_err = -1;

    static void redirect(const std::string& f, int target) {
        const int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, target);
        close(fd);
    }
    static std::string slurp(const std::string& f) {
        std::string s;
        FILE* in = std::fopen(f.c_str(), "rb");
        if (!in) return s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) s.append(buf, n);
        std::fclose(in);
        return s;
    }
};

}  // namespace imagetest
