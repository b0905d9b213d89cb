// Where an included file is: beside the including file, then in each -I folder; when only the
// letter case differs from what is on disk, the file on disk is taken (and the caller warns).
#pragma once

#include <string>
#include <vector>

struct FoundFile {
    std::string path;  // empty when nothing fits
    bool case_differs = false;
};

// name as written; from is the folder of the including file ("" for the current folder).
FoundFile find_include(const std::string& name, const std::string& from,
                       const std::vector<std::string>& dirs);
