// Captures what the code under test writes to standard output or standard error.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

class Capture {
  public:
    // fd 1 (stdout) or 2 (stderr).
    explicit Capture(int fd) : fd_(fd), stream_(fd == 1 ? stdout : stderr) {
        std::fflush(stream_);
        file_ = std::tmpfile();
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
    }
    ~Capture() { restore(); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Ends the capture and returns what was written.
    std::string text() {
        restore();
        return text_;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
        std::rewind(file_);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
        std::fclose(file_);
    }

    int fd_;
    FILE* stream_;
    FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};
