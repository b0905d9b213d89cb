// Pictures and states of the game in play: see keep.h.
#include "keep.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "atomicfile.h"
#include "cpu.h"
#include "host.h"
#include "input.h"
#include "lcdpng.h"
#include "pathname.h"
#include "readfile.h"
#include "savestore.h"
#include "screen.h"
#include "snapshot.h"
#include "sound.h"

namespace keep {

std::string game;
int slot = 1;
std::string state_dir = "saves/";
std::string shot_dir = "shots/";

namespace {

// After the snapshot: the tone value the machine last gave (the wave is the host's).
constexpr size_t kHostBytes = 4;
// A state file has exactly this length; load_state refuses a shorter or longer one.
constexpr size_t kStateBytes = SNAPSHOT_SIZE + kHostBytes;

}  // namespace

bool make_dirs(const std::string& dir, std::string* why) {
    // The search starts at 1 so a leading '/' does not yield an empty name. Only what stands
    // before a '/' is made, hence the trailing one: "/a/b/" makes "/a", then "/a/b".
    for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
        const std::string d = dir.substr(0, at);
        if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) {
            *why = d + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

std::string state_path(const std::string& game_path) {
    std::string n = saves::save_name(base_name(game_path));
    // The last four characters, ".sav", give way to the slot's ending: ".state" for slot 1,
    // "-2.state" for slot 2.
    n.replace(n.size() - 4, 4, slot > 1 ? "-" + std::to_string(slot) + ".state" : ".state");
    return state_dir + n;
}

std::string screenshot() {
    // With an empty text, tell() in control.cpp prints and shows nothing.
    if (game.empty()) return "";
    // What the screen shows: the shades or the dots, in its colours.
    const LcdFrame& shown = lcd_shown();
    std::string why;
    if (!make_dirs(shot_dir, &why)) return why;
    atomic_clean(shot_dir);  // what a killed run left
    char stamp[32];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string name = base_name(game);
    const size_t dot = name.rfind('.');
    // A dot in first place stays, or a name like ".vms" would become empty.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    std::string path = shot_dir + name + "-" + stamp + ".png";
    struct stat st;
    // The stamp counts whole seconds, so a second picture within the same second gets "-2", the
    // next "-3".
    for (int n = 2; stat(path.c_str(), &st) == 0 && n < 100; ++n)
        path = shot_dir + name + "-" + stamp + "-" + std::to_string(n) + ".png";
    if (!write_lcd_png(path, shown, lcdview::colours, 4, lcdview::dots, &why)) return why;
    return path + ": picture saved";
}

std::string save_state() {
    if (game.empty()) return "";
    std::vector<uint8_t> buf(kStateBytes);
    if (!save_snapshot(buf.data(), buf.size())) return "the state does not fit";
    SnapshotWriter w{buf.data() + SNAPSHOT_SIZE};
    w.i32(sound_freq.load());
    std::string why;
    const std::string path = state_path(game);
    if (!make_dirs(state_dir, &why)) return why;
    atomic_clean(state_dir);  // what a killed run left
    if (!write_file_atomic(path, buf.data(), buf.size(), &why)) return why;
    // tell_state() in control.cpp looks for this exact ending, and the one in load_state, to show
    // the short message with the slot.
    return path + ": state saved";
}

std::string load_state() {
    if (game.empty()) return "";
    const std::string path = state_path(game);
    std::vector<uint8_t> buf;
    std::string why;
    if (!read_file(path, FileKind::State, &buf, &why))
        return errno == ENOENT ? path + ": no state saved yet" : why;
    const size_t n = buf.size();
    // Padding a short file keeps the tone read below inside the buffer; n still holds the real
    // length for the checks.
    buf.resize(std::max(n, kStateBytes));
    static Machine staging;  // checked whole before it replaces the machine
    const SnapshotCheck c = read_snapshot(buf.data(), n, &staging);
    // A wrong length without a snapshot fault falls through to the last of the three texts.
    if (c.fault != SnapshotFault::NONE || n != kStateBytes) {
        const char* what = c.fault == SnapshotFault::VERSION   ? "saved by another version"
                           : c.fault == SnapshotFault::DAMAGED ? "damaged"
                                                               : "not a state of this program";
        return path + ": " + what + ", not loaded";
    }
    SnapshotReader r{buf.data() + SNAPSHOT_SIZE};
    int32_t tone = 0;
    // The tone is checked before restore_snapshot, so a bad value leaves the running game
    // untouched.
    r.i32(tone, INT32_MIN, 0x10000, "tone");
    if (r.bad) return path + ": damaged, not loaded";
    restore_snapshot(staging);
    sound(tone);
    // The buttons as they are now, not as they were: the host tells the game only changes.
    sfrset(reg::P3, 0xFF & ~buttons);
    lcdrefresh();
    show_shades(true);
    return path + ": state loaded";
}

}  // namespace keep
