// What the user chose: the command line, over the config file, over the defaults.
#pragma once

#include <string>

#include "bindings.h"

struct Settings {
    int scale = 0;               // 1 to 8; 0: the largest of 1 to 3 that fits the screen
    bool scale_on_line = false;  // given by --scale (too large: an error, not a message)
    bool fullscreen = false;
    bool lcd_view = false;             // the LCD alone fills the window in a game
    std::string roms = "./roms/";      // always ends in '/'
    std::string machine = "standard";  // or "hardware": the machine profile
    int rc_hz = 0;                     // the hardware profile's RC oscillator, 0: its default
    std::string lcd;                   // "sharp", "smooth"; empty: smooth for hardware only
    std::string palette = "default";   // a name of LCD_PALETTES (host/lcdframe.h)
    bool dots = false;                 // the dot look, in the window and F12 pictures
    int volume = 100;                  // percent, 0 to 100 in steps of 10
    int fast_forward_limit = 8;        // times real time with fast forward held; 0: no limit
    bool sound = true;
    bool saves = true;     // saves kept, cards written back; --no-saves
    std::string save_dir;  // saves and states; empty: player_data_dir() + "saves/"
    std::string config;    // the file read, empty for none
    std::string game;      // started at once instead of the menu
    bindings::Map keys = bindings::defaults();
};

constexpr int RUN_ON = -1;

// Shades (lcd smooth): as chosen, or by default in the hardware profile.
bool smooth_lcd(const Settings& s);
// The same for lcd as chosen ("" when not) and a game of that machine.
bool smooth_lcd(const std::string& lcd, bool hardware);

// The command line, first pass: --help, --version, --config and the syntax of everything.
// Returns RUN_ON, or the status to end with (0 after --help/--version, 2 for a bad argument,
// with its message on standard error).
int scan_args(int argc, char** argv, Settings& s);
// The command line's choices, applied over what the config file gave.
void apply_args(int argc, char** argv, Settings& s);

// $XDG_CONFIG_HOME/vmu/vmu.conf, or ~/.config/vmu/vmu.conf.
std::string default_config_path();
// The player's data folder, whatever folder the program starts in: $XDG_DATA_HOME/vmu/, or
// ~/.local/share/vmu/ (ending in '/'; empty without either variable).
std::string player_data_dir();
// Reads the file's settings over s. A bad line gets "file:line: reason" on standard error and
// changes nothing; a missing file is no error unless `must_exist` (then false, with a
// message). The video subsystem must be up (key names come from the library).
bool read_config(const std::string& path, bool must_exist, Settings& s);

// The --help text (also what the man page says).
void print_help(const char* program);
