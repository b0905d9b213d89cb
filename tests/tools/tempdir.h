// A fresh folder under /tmp for each test, removed after it; put() writes a file there and
// read_text() reads one back whole.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

class TempDir : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char t[] = "/tmp/vmuasmXXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string put(const std::string& name, const std::string& text) {
        std::string p = dir + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
    std::string read_text(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};
