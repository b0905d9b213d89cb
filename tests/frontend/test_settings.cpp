// The command line, the config file and the key and gamepad bindings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bindings.h"
#include "capture.h"
#include "machine.h"
#include "settings.h"

namespace {

using bindings::Binding;

// Takes a command line through both passes the way the program does: scan_args first, and
// apply_args only when the first pass says RUN_ON. The list is taken by value because the program
// name goes in front, where argv[0] belongs, and because the passes get writable char pointers
// into these strings.
int scan(std::vector<std::string> args, Settings& s) {
    args.insert(args.begin(), "vmu");
    std::vector<char*> argv;
    // The pointers are taken after the insert, which may move the strings; args must not grow or
    // shrink from here on.
    for (std::string& a : args) argv.push_back(a.data());
    Capture out(1), err(2);
    const int r = scan_args(static_cast<int>(argv.size()), argv.data(), s);
    if (r == RUN_ON) apply_args(static_cast<int>(argv.size()), argv.data(), s);
    return r;
}

// Three outcomes are told apart: RUN_ON to carry on, 0 when the request is already met (help or
// version), and 2 for a command line that is refused. The numeric cases sit on the edges: a scale
// of 8 passes while 0 and 9 fail, and "2x" fails because the whole word must be a number. After
// "--" a name may begin with dashes.
TEST(Args, StatusOfEachKindOfCommandLine) {
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, RUN_ON},
        {{"--help"}, 0},
        {{"-h"}, 0},
        {{"--version"}, 0},
        {{"--scale", "3", "--help"}, 0},
        {{"--bogus"}, 2},
        {{"-x"}, 2},
        {{"--scale"}, 2},
        {{"--scale", "0"}, 2},
        {{"--scale", "9"}, 2},
        {{"--scale", "2x"}, 2},
        {{"--scale", "8"}, RUN_ON},
        {{"--roms"}, 2},
        {{"--roms", ""}, 2},
        {{"--config"}, 2},
        {{"--save-dir"}, 2},
        {{"--view", "lcd"}, RUN_ON},
        {{"--view", "big"}, 2},
        {{"--save-dir", ""}, 2},
        {{"--hardware"}, RUN_ON},
        {{"--rc-hz", "600000"}, RUN_ON},
        {{"--rc-hz"}, 2},
        {{"--rc-hz", "9999"}, 2},
        {{"--rc-hz", "20000001"}, 2},
        {{"--rc-hz", "8e5"}, 2},
        {{"--lcd", "smooth"}, RUN_ON},
        {{"--lcd", "sharp"}, RUN_ON},
        {{"--lcd"}, 2},
        {{"--lcd", "Smooth"}, 2},
        {{"--palette", "panel"}, RUN_ON},
        {{"--palette", "inverted"}, RUN_ON},
        {{"--palette"}, 2},
        {{"--palette", "purple"}, 2},
        {{"--dots"}, RUN_ON},
        {{"one.vms", "two.vms"}, 2},
        {{"--", "--odd-name.vms"}, RUN_ON},
        {{"-"}, RUN_ON},  // a file called "-"
    };
    // Each case gets fresh Settings, so nothing carries over from the one before; the words are
    // joined again only to name the case when it fails.
    for (const auto& c : cases) {
        Settings s;
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(scan(c.args, s), c.status) << line;
    }
}

// The program reads the config file between the two passes, so the first must keep its name.
TEST(Args, TheConfigFileIsKnownBeforeItIsRead) {
    // This calls scan_args directly instead of the helper above, which would go on to apply_args
    // and set the scale to 2, hiding the state between the passes.
    std::vector<std::string> args = {"vmu", "--scale", "2", "--config", "my.conf"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Settings s;
    ASSERT_EQ(scan_args(static_cast<int>(argv.size()), argv.data(), s), RUN_ON);
    EXPECT_EQ(s.config, "my.conf");
    EXPECT_EQ(s.scale, 0);  // the rest waits for apply_args, over the file
}

// Each block starts from its own Settings, so a value not named on its command line must still be
// the default.
TEST(Args, ChoicesLandInTheSettings) {
    Settings s;
    ASSERT_EQ(scan({"--scale", "3", "--fullscreen", "--roms", "/games", "--config", "my.conf",
                    "--save-dir", "/keep", "x.vms"},
                   s),
              RUN_ON);
    // Directories gain a trailing slash, here and for roms below, while the config path and the
    // game name stay as typed.
    EXPECT_EQ(s.save_dir, "/keep/");
    EXPECT_EQ(s.scale, 3);
    // Records that the scale came from the command line; it stays false in the last block, where
    // no --scale is given.
    EXPECT_TRUE(s.scale_on_line);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.roms, "/games/");
    EXPECT_EQ(s.config, "my.conf");
    EXPECT_EQ(s.game, "x.vms");
    EXPECT_EQ(s.machine, "standard");

    Settings h;
    ASSERT_EQ(scan({"--hardware", "--rc-hz", "650000"}, h), RUN_ON);
    EXPECT_EQ(h.machine, "hardware");
    EXPECT_EQ(h.rc_hz, 650000);

    // The LCD: smooth by default only in the hardware profile; a choice overrides either way.
    EXPECT_FALSE(smooth_lcd(s));
    EXPECT_TRUE(smooth_lcd(h));
    Settings l;
    ASSERT_EQ(scan({"--lcd", "smooth", "--palette", "contrast", "--dots"}, l), RUN_ON);
    EXPECT_TRUE(smooth_lcd(l));
    EXPECT_EQ(l.palette, "contrast");
    EXPECT_TRUE(l.dots);
    // An explicit --lcd beats the profile: hardware alone gives smooth, yet sharp wins here.
    Settings hs;
    ASSERT_EQ(scan({"--hardware", "--lcd", "sharp"}, hs), RUN_ON);
    EXPECT_FALSE(smooth_lcd(hs));

    // The later --windowed undoes --fullscreen. The other checks pin the defaults that hold when
    // the command line says nothing.
    Settings d;
    ASSERT_EQ(scan({"--fullscreen", "--windowed"}, d), RUN_ON);
    EXPECT_FALSE(d.fullscreen);
    EXPECT_EQ(d.scale, 0);  // chosen once the screen's size is known
    EXPECT_FALSE(d.scale_on_line);
    EXPECT_FALSE(d.lcd_view);
    EXPECT_EQ(d.roms, "./roms/");
    EXPECT_EQ(d.game, "");
    EXPECT_EQ(d.palette, "default");
    EXPECT_FALSE(d.dots);
}

// The help is searched for plain substrings, so both spellings, --rc-hz for the command line and
// rc_hz for the config file, have to appear. The space in "P " and "M " asks for the letter at the
// end of a word.
TEST(Args, HelpNamesEveryOptionAndKey) {
    Capture out(1);
    print_help("vmu");
    const std::string help = out.text();
    for (const char* word :
         {"--roms",     "--scale",    "--fullscreen", "--windowed", "--config", "--help",
          "--version",  "--hardware", "--rc-hz",      "rc_hz",      "P ",       "Space",
          "M ",         "+ and -",    "F12",          "F5",         "F9",       "F11",
          "Alt+Return", "vmu.conf",   "--save-dir",   "save_dir",   "--lcd",    "--palette",
          "--dots",     "palette",    "dots"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// Gives the tests a config file of their own and starts SDL's video once for the whole suite. SDL
// 1.2 fills its table of key names when video starts, so SDL_GetKeyName has no names to give
// before that.
class Config : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }
    // Runs after every test, including those that write no file; remove then fails and its result
    // is ignored.
    void TearDown() override { std::remove(path_.c_str()); }
    // Reads `text` as the config file; returns what was said about it.
    std::string read(const std::string& text, Settings& s) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before read_config opens it. A second call replaces the old text.
        std::ofstream(path_) << text;
        Capture err(2);
        // False means the user did not ask for this file by name, which matters only when it
        // cannot be read.
        read_config(path_, false, s);
        return err.text();
    }
    // The process id keeps test programs running at the same time from overwriting each other's
    // file.
    std::string path_ = "/tmp/vmu-test-" + std::to_string(getpid()) + ".conf";
};

// A comment, a blank line and spaces around names and values must all be accepted without a word
// on stderr.
TEST_F(Config, SettingsAndBindings) {
    Settings s;
    const std::string said = read(
        "# comment\n"
        "\n"
        "  scale = 4  \n"
        "fullscreen=yes\n"
        "roms = /srv/games\n"
        "volume = 30\n"
        "sound = no\n"
        "machine = hardware\n"
        "rc_hz = 700000\n"
        "fast_forward_limit = 0\n"
        "save_dir = /keep\n"
        "lcd = sharp\n"
        "palette = panel\n"
        "dots = yes\n"
        "left = a, joy button 3\n"
        "quit = escape\n"
        "pause =\n",
        s);
    EXPECT_EQ(said, "");
    EXPECT_EQ(s.scale, 4);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.roms, "/srv/games/");
    EXPECT_EQ(s.volume, 30);
    EXPECT_FALSE(s.sound);
    EXPECT_EQ(s.machine, "hardware");
    EXPECT_EQ(s.rc_hz, 700000);
    EXPECT_EQ(s.fast_forward_limit, 0);
    EXPECT_EQ(s.save_dir, "/keep/");
    EXPECT_EQ(s.lcd, "sharp");
    EXPECT_EQ(s.palette, "panel");
    EXPECT_TRUE(s.dots);
    EXPECT_EQ(s.config, path_);
    // Laid out like SDL's key state: one byte per key symbol, nonzero while the key is down.
    Uint8 keys[SDLK_LAST] = {};
    keys[SDLK_a] = 1;
    EXPECT_TRUE(bindings::held(s.keys, bindings::LEFT, keys, SDLK_LAST, nullptr));
    // The a key is released first, so that the left arrow, a default for LEFT, is the only key
    // down in the next check.
    keys[SDLK_a] = 0;
    keys[SDLK_LEFT] = 1;
    EXPECT_FALSE(bindings::held(s.keys, bindings::LEFT, keys, SDLK_LAST, nullptr))
        << "a list replaces the defaults";
    // The left arrow is still down but was just shown not to count, so only button 3 can make LEFT
    // held here.
    bindings::PadState pad;
    pad.button[3] = 1;
    EXPECT_TRUE(bindings::held(s.keys, bindings::LEFT, keys, SDLK_LAST, &pad));
    EXPECT_EQ(s.keys.b[bindings::QUIT][0].index, SDLK_ESCAPE);
    EXPECT_EQ(s.keys.b[bindings::PAUSE][0].kind, Binding::NONE) << "an empty list: unbound";
}

// Every line of this file is wrong in its own way, and each must be reported under its own line
// number without stopping the lines after it. The last is 2000 characters long, to go past the
// line limit.
TEST_F(Config, BadLinesAreNamedAndChangeNothing) {
    Settings s;
    const std::string said = read(
        "scale = 9\n"
        "scale = two\n"
        "fullscreen = maybe\n"
        "volume = 35\n"
        "machine = toaster\n"
        "just words\n"
        "colour = red\n"
        "left = nosuchkey\n"
        "up = a, b, c, d, e\n"
        "down = joy axis 1\n"
        "right = joy button 99\n"
        "lcd = blurry\n"
        "palette = purple\n"
        "dots = some\n" +
            std::string(2000, 'x') + "\n",
        s);
    const std::string p = path_ + ":";
    for (const std::string& want :
         {p + "1: scale is a whole number from 1 to 8; the default stays\n",
          p + "2: scale is a whole number from 1 to 8; the default stays\n",
          p + "3: fullscreen is yes or no; the default stays\n",
          p + "4: volume is 0 to 100 in steps of 10; the default stays\n",
          p + "5: machine is standard or hardware; the default stays\n",
          p + "6: expected NAME = VALUE; the default stays\n",
          p + "7: unknown setting 'colour'; the default stays\n",
          p + "8: 'nosuchkey' is no key or gamepad input; the default stays\n",
          p + "9: at most 4 bindings for up; the default stays\n",
          p + "10: 'joy axis 1' is no key or gamepad input; the default stays\n",
          p + "11: 'joy button 99' is no key or gamepad input; the default stays\n",
          p + "12: lcd is sharp or smooth; the default stays\n",
          p + "13: palette is one of default, panel, contrast, inverted; the default stays\n",
          p + "14: dots is yes or no; the default stays\n",
          p + "15: line too long; the default stays\n"})
        EXPECT_NE(said.find(want), std::string::npos) << want << "in:\n" << said;
    // Untouched defaults to compare with.
    Settings d;
    EXPECT_EQ(s.scale, d.scale);
    EXPECT_EQ(s.fullscreen, d.fullscreen);
    EXPECT_EQ(s.volume, d.volume);
    EXPECT_EQ(s.machine, d.machine);
    EXPECT_EQ(s.lcd, d.lcd);
    EXPECT_EQ(s.palette, d.palette);
    EXPECT_EQ(s.dots, d.dots);
    // Every slot is compared, not just the first: "up = a, b, c, d, e" has one key too many and
    // must not leave the first four behind. Comparing the described text covers kind, index and
    // direction together.
    for (int a = 0; a < bindings::ACTION_COUNT; ++a)
        for (int i = 0; i < bindings::MAX_BINDINGS; ++i)
            EXPECT_EQ(bindings::describe(s.keys.b[a][i]), bindings::describe(d.keys.b[a][i]));
}

// Ties the README to the code: its listing of defaults is cut out, read as a config file, and must
// give the same settings as no file at all.
TEST_F(Config, TheReadmesDefaultsReadCleanAndChangeNothing) {
    std::ifstream readme(README_PATH);
    std::string line, conf;
    bool in_block = false;
    // The heading opens the block, lines indented by four spaces are collected without the indent,
    // and the first other line after them ends it. Lines between the heading and the listing are
    // skipped because conf is still empty then.
    while (std::getline(readme, line)) {
        if (line.find("With every default written out:") != std::string::npos)
            in_block = true;
        else if (in_block && line.rfind("    ", 0) == 0)
            conf += line.substr(4) + "\n";
        else if (in_block && !conf.empty())
            break;
    }
    // Without this stop, a reworded heading would leave conf empty, and an empty file also reads
    // clean and changes almost nothing.
    ASSERT_NE(conf.find("slot-4"), std::string::npos) << "the listing is not where it was";
    Settings s, d;
    s.rc_hz = 1;  // the listing's rc_hz must reach it
    EXPECT_EQ(read(conf, s), "");
    EXPECT_EQ(s.scale, d.scale);
    EXPECT_EQ(s.fullscreen, d.fullscreen);
    EXPECT_EQ(s.lcd_view, d.lcd_view);
    EXPECT_EQ(s.roms, d.roms);
    EXPECT_EQ(s.save_dir, d.save_dir);
    EXPECT_EQ(s.volume, d.volume);
    EXPECT_EQ(s.fast_forward_limit, d.fast_forward_limit);
    EXPECT_EQ(s.sound, d.sound);
    EXPECT_EQ(s.machine, d.machine);
    EXPECT_EQ(s.rc_hz, RC_HZ_DEFAULT);
    EXPECT_EQ(s.lcd, d.lcd);
    EXPECT_EQ(s.palette, d.palette);
    EXPECT_EQ(s.dots, d.dots);
    for (int a = 0; a < bindings::ACTION_COUNT; ++a)
        for (int i = 0; i < bindings::MAX_BINDINGS; ++i)
            EXPECT_EQ(bindings::describe(s.keys.b[a][i]), bindings::describe(d.keys.b[a][i]))
                << bindings::action_name(a) << " " << i;
}

// Both are a setting and an action: the setting's words set it, keys bind the action.
TEST_F(Config, FullscreenAndViewTakeTheSettingOrKeys) {
    // A word the setting knows changes the setting and leaves the keys alone; a key list does the
    // reverse. An empty value unbinds the action, whose first slot is then described as "". One
    // bad name rejects the whole list: "f2, nosuchkey" keeps f11 rather than taking f2.
    const struct {
        const char* line;
        bool fullscreen, lcd_view;
        int action;
        const char* first;  // the action's first binding after the line
        const char* said;
    } cases[] = {
        {"fullscreen = yes", true, false, bindings::FULLSCREEN, "f11", ""},
        {"fullscreen = 0", false, false, bindings::FULLSCREEN, "f11", ""},
        {"fullscreen = f2, joy button 9", false, false, bindings::FULLSCREEN, "f2", ""},
        {"fullscreen =", false, false, bindings::FULLSCREEN, "", ""},
        {"fullscreen = f2, nosuchkey", false, false, bindings::FULLSCREEN, "f11",
         "'nosuchkey' is no key or gamepad input"},
        {"fullscreen = maybe", false, false, bindings::FULLSCREEN, "f11",
         "fullscreen is yes or no"},
        {"view = lcd", false, true, bindings::VIEW, "f10", ""},
        {"view = v", false, false, bindings::VIEW, "v", ""},
        {"view = big", false, false, bindings::VIEW, "f10", "view is lcd or whole"},
    };
    for (const auto& c : cases) {
        Settings s;
        const std::string said = read(std::string(c.line) + "\n", s);
        EXPECT_EQ(s.fullscreen, c.fullscreen) << c.line;
        EXPECT_EQ(s.lcd_view, c.lcd_view) << c.line;
        EXPECT_EQ(bindings::describe(s.keys.b[c.action][0]), c.first) << c.line;
        // A case with no expected message demands complete silence; otherwise the fragment only
        // has to occur somewhere in the output.
        if (*c.said)
            EXPECT_NE(said.find(c.said), std::string::npos) << c.line << ": " << said;
        else
            EXPECT_EQ(said, "") << c.line;
    }
}

// The same failure is judged by the second argument: a default path may be absent, a path the user
// named may not. The exact text also shows that the first call printed nothing.
TEST_F(Config, MissingFileIsNoErrorUnlessNamed) {
    Settings s;
    Capture err(2);
    EXPECT_TRUE(read_config("/nonexistent/vmu.conf", false, s));
    EXPECT_FALSE(read_config("/nonexistent/named.conf", true, s));
    EXPECT_EQ(err.text(), "/nonexistent/named.conf: cannot be read\n");
}

// Letter case does not matter, a hat without a number is hat 0, and the sign after an axis number
// becomes dir, so "joy axis 1-" gives index 1 and dir -1.
TEST_F(Config, BindingNamesRoundTrip) {
    const struct {
        const char* text;
        Binding::Kind kind;
        int index, dir;
    } cases[] = {
        {"left ctrl", Binding::KEY, SDLK_LCTRL, 0},
        {"LEFT CTRL", Binding::KEY, SDLK_LCTRL, 0},
        {"f5", Binding::KEY, SDLK_F5, 0},
        {"comma", Binding::KEY, SDLK_COMMA, 0},
        {"joy button 0", Binding::JOY_BUTTON, 0, 0},
        {"joy button 31", Binding::JOY_BUTTON, 31, 0},
        {"joy axis 1-", Binding::JOY_AXIS, 1, -1},
        {"joy axis 0+", Binding::JOY_AXIS, 0, 1},
        {"joy hat up", Binding::JOY_HAT, 0, SDL_HAT_UP},
        {"joy hat 1 left", Binding::JOY_HAT, 1, SDL_HAT_LEFT},
    };
    for (const auto& c : cases) {
        Binding b;
        ASSERT_TRUE(bindings::parse(c.text, b)) << c.text;
        EXPECT_EQ(b.kind, c.kind) << c.text;
        EXPECT_EQ(b.index, c.index) << c.text;
        EXPECT_EQ(b.dir, c.dir) << c.text;
        // The described text must itself be parseable and lead back to the same input.
        Binding again;
        ASSERT_TRUE(bindings::parse(bindings::describe(b), again)) << bindings::describe(b);
        EXPECT_EQ(again.index, b.index);
    }
    // Near misses of the good names: button 32 is one past the highest accepted, and an axis needs
    // its sign because it has two directions.
    for (const char* bad : {"", "joy", "joy button", "joy button -1", "joy button 32", "joy axis",
                            "joy axis 1", "joy axis x+", "joy hat", "joy hat sideways",
                            "joy hat 99 up", "unknown key", "no such key"}) {
        Binding b;
        EXPECT_FALSE(bindings::parse(bad, b)) << '"' << bad << '"';
    }
}

// Works on the built-in bindings alone, with hand-made key, pad and event states, so no gamepad is
// needed.
TEST_F(Config, GamepadDirectionsPastTheThreshold) {
    const bindings::Map m = bindings::defaults();
    Uint8 keys[SDLK_LAST] = {};
    bindings::PadState pad;
    pad.axis[0] = -bindings::AXIS_THRESHOLD;  // at the threshold: not yet
    EXPECT_FALSE(bindings::held(m, bindings::LEFT, keys, SDLK_LAST, &pad));
    pad.axis[0] = -bindings::AXIS_THRESHOLD - 1;
    EXPECT_TRUE(bindings::held(m, bindings::LEFT, keys, SDLK_LAST, &pad));
    EXPECT_FALSE(bindings::held(m, bindings::RIGHT, keys, SDLK_LAST, &pad));
    // SDL's diagonal is the right and up bits together, so one hat position holds two directions
    // at once. The stick is still pushed left, so RIGHT can come only from the hat.
    pad.hat[0] = SDL_HAT_RIGHTUP;
    EXPECT_TRUE(bindings::held(m, bindings::UP, keys, SDLK_LAST, &pad));
    EXPECT_TRUE(bindings::held(m, bindings::RIGHT, keys, SDLK_LAST, &pad));
    EXPECT_FALSE(bindings::held(m, bindings::DOWN, keys, SDLK_LAST, &pad));
    pad.button[7] = 1;
    EXPECT_TRUE(bindings::held(m, bindings::SLEEP, keys, SDLK_LAST, &pad));

    // SDL_Event is a union whose type says which member is valid, so type has to change along with
    // the field that is filled in.
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.button = 0;
    EXPECT_EQ(bindings::pressed_by(m, e), bindings::A);
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F9;
    EXPECT_EQ(bindings::pressed_by(m, e), bindings::LOAD_STATE);
    e.key.keysym.sym = SDLK_KP_MINUS;
    EXPECT_EQ(bindings::pressed_by(m, e), bindings::VOLUME_DOWN);
    // The key symbol is still keypad minus, so only the event type differs: a release triggers no
    // action, reported as -1.
    e.type = SDL_KEYUP;
    EXPECT_EQ(bindings::pressed_by(m, e), -1);
}

}  // namespace
