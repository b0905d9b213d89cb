// Saves and cards: where a game's flash goes, reading it back, setting aside what does not fit,
// and when to write.
#include "savestore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "atomicfile.h"
#include "cardfile.h"
#include "cpu.h"
#include "pathname.h"
#include "readfile.h"

namespace saves {
namespace {

constexpr size_t VISIBLE_NAME = 200;
constexpr int SET_ASIDE_TRIES = 1000;

void say(const Store& s, const std::string& m) {
    if (s.say)
        s.say(m);
    else
        std::fprintf(stderr, "%s\n", m.c_str());
}

std::string lower_ext(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string e = name.substr(dot);
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return e;
}

void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

// The file's first limit bytes and its whole size; false with errno set when it cannot be
// opened or read, is not a regular file or is too large for its kind.
bool read_up_to(const std::string& path, FileKind kind, size_t limit, std::vector<uint8_t>* out,
                uint64_t* size, std::string* why) {
    if (!read_file(path, kind, out, why)) return false;
    *size = out->size();
    if (out->size() > limit) out->resize(limit);
    return true;
}

bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Renames the save out of the way: PATH.KIND, or PATH.KIND-2, -3... when taken. The name it
// got, or "" (errno set) when it could not be moved.
std::string set_aside(const std::string& path, const char* kind) {
    for (int n = 1; n <= SET_ASIDE_TRIES; n++) {
        const std::string to = path + "." + kind + (n > 1 ? "-" + std::to_string(n) : "");
        if (path_exists(to)) continue;
        if (std::rename(path.c_str(), to.c_str()) != 0) return "";
        return to;
    }
    errno = EEXIST;
    return "";
}

// Takes the file for this program. False (saving off, said once) when another program has it,
// or when the file must not be written back (read-only, hard-linked).
bool take(Store& s) {
    const std::string refusal = write_back_refusal(s.path);
    if (!refusal.empty()) {
        say(s, refusal + "; this run plays on without writing back");
        s.target = Target::Off;
        return false;
    }
    long holder = 0;
    if (lock_for_writing(s.lock, s.path, &holder) != LockResult::Held) return true;
    say(s, held_by(s.path, holder) + "; this run plays on without writing back");
    s.target = Target::Off;
    return false;
}

// Reads the save into flash when it belongs to this game; sets it aside otherwise (unless
// another program has it: then it is only left alone).
void read_save(Store& s, bool ours) {
    std::vector<uint8_t> b;
    uint64_t size = 0;
    std::string failure;
    const bool read = read_up_to(s.path, FileKind::Save, SAVE_BYTES + 1, &b, &size, &failure);
    if (!read && errno == EFBIG) b.clear();  // far too long: damaged, set aside below
    if (!read && errno != EFBIG) {
        if (errno == ENOENT || !ours) return;  // no save yet: a fresh start
        say(s, failure + "; this game is not saved this time");
        s.target = Target::Off;
        return;
    }
    const char* kind = nullptr;
    std::string why;
    if (b.size() != SAVE_BYTES || std::memcmp(b.data() + FLASH_BYTES, MAGIC, 8) != 0) {
        kind = "bad";
        why = "a damaged save";
    } else if (get64(b.data() + FLASH_BYTES + 8) != s.game_hash ||
               get64(b.data() + FLASH_BYTES + 16) != s.game_size) {
        kind = "old";
        why = "the save of an earlier version of " + base_name(s.game);
    }
    if (!kind) {
        std::memcpy(vm.flash, b.data(), FLASH_BYTES);
        s.on_disk.assign(b.begin(), b.begin() + FLASH_BYTES);
        return;
    }
    if (!ours) return;
    const std::string to = set_aside(s.path, kind);
    if (to.empty()) {
        say(s, s.path + ": " + why + " that cannot be set aside (" + std::strerror(errno) +
                   "); this game is not saved this time");
        s.target = Target::Off;
        return;
    }
    say(s, s.path + ": " + why + ", set aside as " + base_name(to) + "; the game starts afresh");
}

bool failed(Store& s, const std::string& why) {
    if (why != s.last_failure) say(s, why + "; the game goes on, and saving is tried again");
    s.last_failure = why;
    return false;
}

}  // namespace

uint64_t fnv1a(const uint8_t* p, size_t n, uint64_t h) {
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string save_name(const std::string& name) {
    const uint64_t h = fnv1a(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return name.substr(0, VISIBLE_NAME) + "." + hex + ".sav";
}

void begin(Store& s, const std::string& game_path) {
    s.target = Target::Off;
    unlock(s.lock);
    s.lock_late = false;
    s.game = game_path;
    s.pending = false;
    s.last_failure.clear();
    s.seen_writes = vm.session.flash_writes;
    if (s.dir.empty() || vm.session.image_kind == ImageKind::None) return;
    s.on_disk.assign(vm.flash, vm.flash + FLASH_BYTES);

    std::vector<uint8_t> file;
    std::string why;
    if (!read_up_to(game_path, FileKind::Game, FLASH_BYTES, &file, &s.game_size, &why)) {
        say(s, why + "; this game is not saved this time");
        return;
    }
    const std::string ext = lower_ext(base_name(game_path));
    if ((ext == ".bin" || ext == ".vmu") && vm.session.image_kind == ImageKind::Dump &&
        s.game_size == FLASH_BYTES) {
        s.target = Target::Card;
        s.path = game_path;
        s.backed_up = is_file(game_path + ".bak");
        const size_t slash = game_path.rfind('/');
        atomic_clean(slash == std::string::npos ? "." : game_path.substr(0, slash));
        take(s);
        return;
    }
    s.target = Target::SaveFile;
    s.game_hash = fnv1a(file.data(), file.size());
    s.path = s.dir + "/" + save_name(base_name(game_path));
    // The folder holds the save's lock. Without the folder there is no save yet, and the lock
    // is taken when the first write makes it.
    s.lock_late = !is_dir(s.dir);
    if (!s.lock_late) atomic_clean(s.dir);
    read_save(s, s.lock_late || take(s));
}

bool flush(Store& s) {
    if (s.target == Target::Off) return true;
    if (std::memcmp(vm.flash, s.on_disk.data(), FLASH_BYTES) == 0) {
        s.pending = false;
        return true;
    }
    std::string why;
    if (s.target == Target::Card) {
        std::string note;
        const bool ok = write_card(s.path, s.on_disk.data(), vm.flash, &s.backed_up, &why, &note);
        if (!note.empty()) say(s, note);
        if (!ok) return failed(s, why);
    } else {
        // The folder and those above it (a data folder may not be there yet).
        for (size_t at = s.dir.find('/', 1);; at = s.dir.find('/', at + 1)) {
            const std::string d = s.dir.substr(0, at);
            if (mkdir(d.c_str(), 0777) != 0 && errno != EEXIST)
                return failed(s, d + ": " + std::strerror(errno));
            if (at == std::string::npos) break;
        }
        if (s.lock_late) {
            // The folder came after the game started: so did any save in it, which another
            // program made meanwhile and this one must not write over.
            s.lock_late = false;
            if (!take(s)) return true;
            if (path_exists(s.path)) {
                say(s, s.path +
                           ": written by another program since this game started; this "
                           "run plays on without writing back");
                s.target = Target::Off;
                unlock(s.lock);
                return true;
            }
        }
        std::vector<uint8_t> b(vm.flash, vm.flash + FLASH_BYTES);
        b.resize(SAVE_BYTES, 0);
        std::memcpy(b.data() + FLASH_BYTES, MAGIC, 8);
        put64(b.data() + FLASH_BYTES + 8, s.game_hash);
        put64(b.data() + FLASH_BYTES + 16, s.game_size);
        if (!write_file_atomic(s.path, b.data(), b.size(), &why)) return failed(s, why);
    }
    s.on_disk.assign(vm.flash, vm.flash + FLASH_BYTES);
    s.pending = false;
    s.last_failure.clear();
    return true;
}

void poll(Store& s, int64_t now_ms) {
    if (s.target == Target::Off) return;
    if (vm.session.flash_writes != s.seen_writes) {
        s.seen_writes = vm.session.flash_writes;
        if (!s.pending) s.first_ms = now_ms;
        s.pending = true;
        s.last_ms = now_ms;
    }
    if (!s.pending) return;
    if (now_ms - s.last_ms < QUIET_MS && now_ms - s.first_ms < MAX_DELAY_MS) return;
    if (!flush(s)) {
        // Tried again a while later, not on every tick.
        s.pending = true;
        s.first_ms = s.last_ms = now_ms;
    }
}

bool end(Store& s) {
    const bool ok = flush(s);
    s.target = Target::Off;
    unlock(s.lock);
    return ok;
}

}  // namespace saves
