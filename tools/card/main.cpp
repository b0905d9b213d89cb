// vmu-card: what is on a memory card, and moving games and saves on and off it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "cardfile.h"
#include "cardfs.h"
#include "pathname.h"
#include "pngfile.h"
#include "readfile.h"
#include "vmsfile.h"
#include "writelock.h"

#ifndef VMU_VERSION
#define VMU_VERSION "0"
#endif

using cardfs::Bytes;

namespace {

constexpr int OK = 0, REFUSED = 1, USAGE = 2;
constexpr size_t MAX_INPUT = 4 * cardfs::CARD_BYTES;  // any file worth putting on a card

const char* const HELP =
    "usage: vmu-card COMMAND CARD [ARGS]\n"
    "  list CARD [--json]              the files: name, kind, blocks, first block, copy\n"
    "                                  protection, date and title; then the free blocks\n"
    "  check CARD [--json]             every fault of the file system (status 1 if any)\n"
    "  extract CARD NAME [-o FILE] [--dci] [--force]\n"
    "                                  the file as FILE.vms with FILE.vmi beside it, or a .dci\n"
    "  insert CARD FILE... [--replace] .vms files (with their .vmi) or .dci files\n"
    "  delete CARD NAME                removes a file\n"
    "  format CARD [--force]           a new empty card\n"
    "  defrag CARD                     every file in one run of blocks\n"
    "  icon CARD NAME -o FILE.png      the file's icon, its frames side by side\n"
    "Cards are raw 128 KiB images (.bin, .vmu). A changed card is written atomically, its\n"
    "original kept once as CARD.bak.\n";

int usage(const std::string& why) {
    std::fprintf(stderr, "vmu-card: %s\n%s", why.c_str(), HELP);
    return USAGE;
}

int refuse(const std::string& why) {
    std::fprintf(stderr, "vmu-card: %s\n", why.c_str());
    return REFUSED;
}

// A regular file of at most limit bytes, read whole.
bool read_file(const std::string& path, size_t limit, Bytes* out, std::string* why) {
    const FileKind kind = limit == cardfs::CARD_BYTES ? FileKind::Card : FileKind::Game;
    if (!::read_file(path, kind, out, why)) return false;
    if (out->size() > limit) {
        *why = path + ": too large (" + std::to_string(out->size()) + " bytes)";
        return false;
    }
    return true;
}

// Whether two names lead to one file (a card would be lost under what is made from it).
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The name without its last extension (the folder kept).
std::string stem(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash)
               ? path
               : path.substr(0, dot);
}

std::string lower_ext(const std::string& path) {
    const std::string s = stem(path);
    std::string e = path.substr(s.size());
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return e;
}

std::tm now_local() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

bool read_card(const std::string& path, Bytes* card, std::string* why) {
    if (!read_file(path, cardfs::CARD_BYTES, card, why)) return false;
    if (card->size() != cardfs::CARD_BYTES) {
        *why = path + ": not a memory card (" + std::to_string(card->size()) +
               " bytes; a card image has 131072)";
        return false;
    }
    return true;
}

bool write_card(const std::string& path, const Bytes& before, const Bytes& after,
                std::string* why) {
    // A card another program plays is left to it: that program would write its own back over.
    const std::string refusal = write_back_refusal(path);
    if (!refusal.empty()) {
        *why = refusal + "; the card is left as it was";
        return false;
    }
    WriteLock lock;
    long holder = 0;
    if (lock_for_writing(lock, path, &holder) == LockResult::Held) {
        *why = held_by(path, holder) + "; the card is left as it was";
        return false;
    }
    bool backed_up = false;
    std::string note;
    const bool ok = ::write_card(path, before.data(), after.data(), &backed_up, why, &note);
    if (!note.empty()) std::fprintf(stderr, "vmu-card: %s\n", note.c_str());
    unlock(lock);
    return ok;
}

std::string json_string(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            o += u;
        } else {
            o += c;
        }
    }
    return o + "\"";
}

std::string json_files(const std::vector<cardfs::File>& files) {
    std::string o = "[";
    for (size_t i = 0; i < files.size(); i++) {
        const cardfs::File& f = files[i];
        o += std::string(i ? ",\n  " : "\n  ") + "{\"name\": " + json_string(f.name) +
             ", \"kind\": \"" + (f.game ? "game" : "data") +
             "\", \"blocks\": " + std::to_string(f.blocks) +
             ", \"first_block\": " + std::to_string(f.first_block) +
             ", \"copy_protected\": " + (f.copy_protected ? "true" : "false") +
             ", \"date\": " + json_string(f.date) + ", \"title\": " + json_string(f.title) + "}";
    }
    return o + (files.empty() ? "]" : "\n]");
}

int list(const std::string& path, bool json) {
    Bytes card;
    std::string why;
    std::vector<cardfs::File> files;
    if (!read_card(path, &card, &why) || !cardfs::list(card, &files, &why)) return refuse(why);
    const int free = cardfs::free_blocks(card);
    if (json) {
        std::printf("{\"files\": %s,\n \"free_blocks\": %d, \"user_blocks\": %d}\n",
                    json_files(files).c_str(), free, cardfs::USER_BLOCKS);
        return OK;
    }
    std::printf("%-12s  %-4s  %6s  %5s  %-9s  %-19s  %s\n", "NAME", "KIND", "BLOCKS", "FIRST",
                "PROTECTED", "DATE", "TITLE");
    for (const cardfs::File& f : files)
        std::printf("%-12s  %-4s  %6d  %5d  %-9s  %-19s  %s\n", f.name.c_str(),
                    f.game ? "game" : "data", f.blocks, f.first_block,
                    f.copy_protected ? "yes" : "no", f.date.c_str(), f.title.c_str());
    std::printf("%d of %d blocks free\n", free, cardfs::USER_BLOCKS);
    return OK;
}

int check(const std::string& path, bool json) {
    Bytes card;
    std::string why;
    if (!read_card(path, &card, &why)) return refuse(why);
    const std::vector<std::string> problems = cardfs::check(card);
    std::vector<cardfs::File> files;
    cardfs::list(card, &files, &why);
    if (json) {
        std::string p = "[";
        for (size_t i = 0; i < problems.size(); i++)
            p += (i ? ", " : "") + json_string(problems[i]);
        std::printf("{\"ok\": %s, \"problems\": %s],\n \"files\": %s}\n",
                    problems.empty() ? "true" : "false", p.c_str(), json_files(files).c_str());
    } else {
        for (const std::string& p : problems) std::printf("%s: %s\n", path.c_str(), p.c_str());
        if (problems.empty()) std::printf("%s: no faults\n", path.c_str());
    }
    return problems.empty() ? OK : REFUSED;
}

bool find_file(const Bytes& card, const std::string& name, cardfs::File* f, std::string* why) {
    if (cardfs::find(card, name, f)) return true;
    *why = "no file named " + name + " on the card";
    std::vector<cardfs::File> files;
    std::string ignored;
    cardfs::list(card, &files, &ignored);
    for (const cardfs::File& g : files)
        if (strcasecmp(g.name.c_str(), name.c_str()) == 0)
            *why += " (did you mean " + g.name + "?)";
    return false;
}

int extract(const std::string& path, const std::string& name, std::string out, bool dci,
            bool force) {
    Bytes card, data;
    std::string why;
    cardfs::File f;
    if (!read_card(path, &card, &why) || !find_file(card, name, &f, &why) ||
        !cardfs::read_file(card, f, &data, &why))
        return refuse(why);
    if (out.empty()) {
        out = f.name;
        for (char& c : out)
            if (c == '/' || c == '?' || c == ' ') c = '_';
        out += dci ? ".dci" : ".vms";
    }
    std::vector<std::pair<std::string, Bytes>> files;
    if (dci) {
        files.push_back({out, cardfs::to_dci(f, data)});
    } else {
        uint8_t vmi[vmsfile::VMI_BYTES];
        cardfs::to_vmi(f, data, base_name(stem(out)), vmi);
        files.push_back({out, data});
        files.push_back({stem(out) + ".vmi", Bytes(vmi, vmi + sizeof vmi)});
    }
    for (const auto& [file, bytes] : files) {
        if (same_file(file, path)) return refuse(file + ": is the card itself; give another name");
        if (!force && path_exists(file))
            return refuse(file + ": exists already (--force replaces it)");
    }
    for (const auto& [file, bytes] : files) {
        if (!write_file_atomic(file, bytes.data(), bytes.size(), &why)) return refuse(why);
        std::printf("%s\n", file.c_str());
    }
    return OK;
}

// The .vmi beside a .vms: its name with ".vmi" in any case.
bool find_vmi(const std::string& vms, std::string* vmi) {
    const std::string s = stem(vms);
    for (int variant = 0; variant < 8; variant++) {
        std::string ext = ".vmi";
        for (int i = 0; i < 3; i++)
            if (variant >> i & 1) ext[1 + i] = static_cast<char>(ext[1 + i] - 32);
        if (path_exists(s + ext)) {
            *vmi = s + ext;
            return true;
        }
    }
    return false;
}

// One file to put on the card: its entry and bytes, or why not.
bool take(const std::string& file, cardfs::Entry* entry, Bytes* data, std::string* why) {
    Bytes bytes;
    if (!read_file(file, MAX_INPUT, &bytes, why)) return false;
    const std::string ext = lower_ext(file);
    if (ext == ".dci") {
        if (cardfs::from_dci(bytes, entry, data, why)) return true;
    } else if (ext == ".vms") {
        *data = bytes;
        std::string vmi_path;
        if (!find_vmi(file, &vmi_path)) {
            if (cardfs::game_entry(base_name(stem(file)), bytes, now_local(), entry, why))
                return true;
        } else {
            Bytes vmi;
            if (!read_file(vmi_path, vmsfile::VMI_BYTES, &vmi, why)) return false;
            if (vmi.size() != vmsfile::VMI_BYTES) {
                *why = vmi_path + ": not a .vmi (" + std::to_string(vmi.size()) +
                       " bytes; a .vmi has 108)";
                return false;
            }
            if (cardfs::from_vmi(vmi.data(), bytes, entry, why)) return true;
        }
    } else {
        *why = "not a .vms or .dci file";
    }
    *why = file + ": " + *why;
    return false;
}

int insert(const std::string& path, const std::vector<std::string>& files, bool replace) {
    Bytes card;
    std::string why;
    if (!read_card(path, &card, &why)) return refuse(why);
    Bytes changed = card;
    for (const std::string& file : files) {
        cardfs::Entry entry;
        Bytes data;
        if (!take(file, &entry, &data, &why)) return refuse(why + "; nothing written");
        if (!cardfs::insert(&changed, entry, data, replace, &why))
            return refuse(file + ": " + why + "; nothing written");
    }
    if (!write_card(path, card, changed, &why)) return refuse(why);
    return OK;
}

int change(const std::string& path, bool (*op)(Bytes*, std::string*)) {
    Bytes card;
    std::string why;
    if (!read_card(path, &card, &why)) return refuse(why);
    Bytes changed = card;
    if (!op(&changed, &why)) return refuse(path + ": " + why + "; nothing written");
    if (changed != card && !write_card(path, card, changed, &why)) return refuse(why);
    return OK;
}

int remove(const std::string& path, const std::string& name) {
    Bytes card;
    std::string why;
    cardfs::File f;
    if (!read_card(path, &card, &why) || !find_file(card, name, &f, &why)) return refuse(why);
    Bytes changed = card;
    if (!cardfs::remove(&changed, name, &why) || !write_card(path, card, changed, &why))
        return refuse(why);
    return OK;
}

int format(const std::string& path, bool force) {
    const Bytes blank = cardfs::format(now_local());
    std::string why;
    if (!path_exists(path)) {
        if (!write_file_atomic(path, blank.data(), blank.size(), &why)) return refuse(why);
        return OK;
    }
    if (!force) return refuse(path + ": exists already (--force formats it, keeping CARD.bak)");
    Bytes card;
    if (!read_card(path, &card, &why) || !write_card(path, card, blank, &why)) return refuse(why);
    return OK;
}

int save_icon(const std::string& path, const std::string& name, const std::string& out) {
    if (out.empty()) return usage("icon needs -o FILE.png");
    Bytes card, data, rgba;
    std::string why;
    cardfs::File f;
    int frames = 0;
    if (same_file(out, path)) return refuse(out + ": is the card itself; give another name");
    if (!read_card(path, &card, &why) || !find_file(card, name, &f, &why) ||
        !cardfs::read_file(card, f, &data, &why) ||
        !cardfs::icon_rgba(f, data, &frames, &rgba, &why) ||
        !write_png_rgba(out, vmsfile::ICON_SIDE * frames, vmsfile::ICON_SIDE, rgba.data(), &why))
        return refuse(why);
    std::printf("%s: %d frame%s\n", out.c_str(), frames, frames == 1 ? "" : "s");
    return OK;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string out;
    bool json = false, dci = false, force = false, replace = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(HELP, stdout);
            return OK;
        }
        if (a == "--version") {
            std::printf("vmu-card %s\n", VMU_VERSION);
            return OK;
        }
        if (a == "-o") {
            if (++i == argc) return usage("-o needs a file name");
            out = argv[i];
        } else if (a == "--json") {
            json = true;
        } else if (a == "--dci") {
            dci = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--replace") {
            replace = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.size() < 2) return usage(args.empty() ? "no command" : "no card");
    const std::string& cmd = args[0];
    const std::string& card = args[1];
    const size_t n = args.size();
    if (cmd == "list" && n == 2) return list(card, json);
    if (cmd == "check" && n == 2) return check(card, json);
    if (cmd == "extract" && n == 3) return extract(card, args[2], out, dci, force);
    if (cmd == "insert" && n >= 3) return insert(card, {args.begin() + 2, args.end()}, replace);
    if (cmd == "delete" && n == 3) return remove(card, args[2]);
    if (cmd == "format" && n == 2) return format(card, force);
    if (cmd == "defrag" && n == 2) return change(card, cardfs::defrag);
    if (cmd == "icon" && n == 3) return save_icon(card, args[2], out);
    return usage("unknown command or wrong arguments: " + cmd);
}
