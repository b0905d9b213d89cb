// Machine profiles per game: see profiles.h. The file holds lines "hardware NAME" or
// "standard NAME", NAME the game file's name as on disk.
#include "profiles.h"

#include <map>
#include <sstream>

#include "atomicfile.h"
#include "keep.h"
#include "pathname.h"
#include "readfile.h"

namespace profiles {

std::string file;
Profile fallback = Profile::Default;

namespace {

// Parses the file afresh on each call, so no copy is cached between calls; an unset path or a
// failed read gives an empty map, which callers take as no choices made.
std::map<std::string, Profile> read_all() {
    std::map<std::string, Profile> m;
    std::string text, why;
    if (file.empty() || !read_file(file, FileKind::Config, &text, &why)) return m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first space splits, so a game's name may hold spaces: "hardware my game.vms"
        // gives "hardware" and "my game.vms".
        const size_t sp = line.find(' ');
        if (sp == std::string::npos) continue;
        const std::string kind = line.substr(0, sp), game = line.substr(sp + 1);
        // Lines of another kind are skipped; for a game listed twice the last line wins.
        if (kind == "hardware" || kind == "standard")
            m[game] = kind == "hardware" ? Profile::Hardware : Profile::Default;
    }
    return m;
}

}  // namespace

const char* name(Profile p) {
    return p == Profile::Hardware ? "hardware" : "standard";
}

Profile of(const std::string& game_path) {
    const auto m = read_all();
    const auto it = m.find(base_name(game_path));
    return it == m.end() ? fallback : it->second;
}

Profile toggle(const std::string& game_path) {
    auto m = read_all();
    const std::string game = base_name(game_path);
    const auto it = m.find(game);
    const Profile now = it == m.end() ? fallback : it->second;
    // Flipped from the profile in effect: with no entry and a Hardware fallback, "standard" is
    // stored explicitly and outlasts a changed fallback.
    const Profile next = now == Profile::Hardware ? Profile::Default : Profile::Hardware;
    m[game] = next;
    std::string text, why;
    // The whole file is rebuilt from the map, sorted by name.
    for (const auto& [g, p] : m) text += std::string(name(p)) + " " + g + "\n";
    if (!file.empty() && keep::make_dirs(file.substr(0, file.rfind('/') + 1), &why))
        write_file_atomic(file, text.data(), text.size(), &why);
    return next;
}

}  // namespace profiles
