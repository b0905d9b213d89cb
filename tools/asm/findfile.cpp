/*
 * Looks an include name up in a list of folders and returns the path to open. Every folder is
 * first tried with the name as written, and only then with letter case ignored, so an exact match
 * in a later folder beats a near match in an earlier one.
 */
#include "findfile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

namespace {

// True for folders too, which resolve_but_case needs for the inner parts of a path.
bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

bool same_but_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); k++)
        if (std::tolower(static_cast<unsigned char>(a[k])) !=
            std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// The one entry of dir whose name is part but for letter case; "" when none or several.
std::string entry_but_case(const std::string& dir, const std::string& part) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return "";
    std::string found;
    int n = 0;
    while (const dirent* e = readdir(d)) {
        if (same_but_case(e->d_name, part)) {
            found = e->d_name;
            n++;
        }
    }
    closedir(d);
    // Two entries that differ only in case, such as Font.s and FONT.s for font.s, leave no clear
    // choice and count as none.
    return n == 1 ? found : "";
}

// base + "/" + rel with every part of rel taken as on disk, letter case aside.
std::string resolve_but_case(const std::string& base, const std::string& rel) {
    // Grows one part at a time: from src, Inc/font.s may become src/inc and then src/inc/FONT.S.
    std::string at = base;
    size_t k = 0;
    while (k <= rel.size()) {
        size_t e = rel.find('/', k);
        if (e == std::string::npos) e = rel.size();
        const std::string part = rel.substr(k, e - k);
        k = e + 1;
        // Dots are appended as they are and doubled slashes skipped; neither is looked up in a
        // folder.
        if (part.empty() || part == "." || part == "..") {
            if (!part.empty()) at += (at.empty() || at.back() == '/' ? "" : "/") + part;
            continue;
        }
        const std::string join = at.empty() ? "" : (at.back() == '/' ? at : at + "/");
        // The exact spelling wins, so entries differing in case matter only when it is missing.
        if (exists(join + part)) {
            at = join + part;
            continue;
        }
        const std::string other = entry_but_case(at, part);
        if (other.empty()) return "";
        at = join + other;
    }
    return at;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

FoundFile find_include(const std::string& name, const std::string& from,
                       const std::vector<std::string>& dirs) {
    std::vector<std::string> bases;
    if (name[0] == '/') {
        // An absolute name ignores the folders; the single empty base makes each loop below run
        // once.
        bases.push_back("");
    } else {
        bases.push_back(from);
        for (const std::string& d : dirs) bases.push_back(d);
    }
    for (const std::string& b : bases)
        if (exists(join(b, name))) return FoundFile{join(b, name), false};
    for (const std::string& b : bases) {
        const std::string p =
            name[0] == '/' ? resolve_but_case("/", name.substr(1)) : resolve_but_case(b, name);
        if (!p.empty()) return FoundFile{p, true};
    }
    return FoundFile{};
}
