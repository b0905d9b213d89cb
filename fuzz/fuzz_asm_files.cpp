// Assembler sources over several files: the input is the main source, then files each after a
// line "#--- NAME" (NAME up to 12 letters, digits, '.', '_'), written into a folder of their
// own beside the register file and the pictures (which "../sfr.i" reaches). At most 8 files.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "asm.h"
#include "folder.h"

namespace {

constexpr size_t MAX_FILES = 8;

bool good_name(const std::string& n) {
    if (n.empty() || n.size() > 12 || n == "." || n == "..") return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_')) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string sub = [] {
        mkdir((fuzz::asm_folder() + "/files").c_str(), 0700);
        return std::string("files/");
    }();
    const std::string in(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, std::string>> files = {{"main.s", ""}};
    for (size_t at = 0; at < in.size();) {
        size_t end = in.find('\n', at);
        if (end == std::string::npos) end = in.size();
        const std::string line = in.substr(at, end - at);
        at = end + 1;
        if (line.rfind("#--- ", 0) == 0 && files.size() < MAX_FILES && good_name(line.substr(5)))
            files.push_back({line.substr(5), ""});
        else
            files.back().second += line + "\n";
    }
    std::vector<std::string> written;
    for (const auto& f : files)
        written.push_back(fuzz::put_file(sub + f.first, f.second.data(), f.second.size()));
    assemble_file(written.front(), fuzz::asm_options());
    for (const std::string& p : written) unlink(p.c_str());
    return 0;
}
