// A shell command run to its end, for the tests that run the programs as a user does.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct Result {
    int status;       // the exit status; -1 when it did not exit
    std::string out;  // standard output and error
};

inline Result shell(const std::string& cmd) {
    Result r{-1, ""};
    std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
