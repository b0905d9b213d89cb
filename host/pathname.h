// Paths as the hosts name files: the last part of one, and whether anything is there.
#pragma once

#include <string>

// After the last '/'; the whole path without one.
std::string base_name(const std::string& path);
// True when anything is there, a dangling symbolic link too.
bool path_exists(const std::string& path);
