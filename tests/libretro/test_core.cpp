// A small libretro front end that dlopens the core as RetroArch does: a game loaded, frames run
// and their dots read, the pad, the tone, snapshots and the save RAM.
#include <dlfcn.h>
#include <libretro.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>

#include "cpu.h"
#include "lcd_text.h"

// A fixed local time: the demo seeds its random numbers from the clock, and at some seconds its
// second food falls in the snake's path, scoring two where a test plays for one. The core is
// dlopened, so its calls find this definition before the C library's.
extern "C" std::tm* localtime_r(const std::time_t*, std::tm* out) {
    *out = std::tm{};
    out->tm_year = 125;  // 2025-03-07 14:05:09, a Friday
    out->tm_mon = 2;
    out->tm_mday = 7;
    out->tm_wday = 5;
    out->tm_yday = 65;
    out->tm_hour = 14;
    out->tm_min = 5;
    out->tm_sec = 9;
    return out;
}

namespace {

const std::string DEMO = std::string(VMU_RUN_DIR) + "/roms/snake.vms";
constexpr int W = 48, H = 40;
constexpr uint16_t LIT = (71 >> 3) << 11 | (19 >> 2) << 5 | (120 >> 3);  // the desktop's colours
constexpr uint16_t UNLIT = (87 >> 3) << 11 | (137 >> 2) << 5 | (117 >> 3);

// What the front end side sees and sets.
struct Front {
    std::map<std::string, std::string> options;  // what GET_VARIABLE answers
    bool options_changed = false;
    std::vector<std::string> declared;  // SET_VARIABLES entries, "key=description"
    int pixel_format = -1;
    std::vector<std::string> messages;
    std::vector<uint16_t> frame;  // the last frame, W x H
    int frames = 0;
    std::vector<int16_t> audio;  // every stereo sample pair so far
    std::vector<size_t> batch_sizes;
    unsigned pad = 0;  // RetroPad buttons held: bit id
};
Front front;

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            front.pixel_format = *static_cast<const int*>(data);
            return true;
        case RETRO_ENVIRONMENT_SET_VARIABLES:
            for (auto* v = static_cast<const retro_variable*>(data); v->key; v++)
                front.declared.push_back(std::string(v->key) + "=" + v->value);
            return true;
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* v = static_cast<retro_variable*>(data);
            auto it = front.options.find(v->key);
            v->value = it == front.options.end() ? nullptr : it->second.c_str();
            return v->value != nullptr;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool*>(data) = front.options_changed;
            front.options_changed = false;
            return true;
        case RETRO_ENVIRONMENT_SET_MESSAGE:
            front.messages.push_back(static_cast<const retro_message*>(data)->msg);
            return true;
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME: return true;
        default: return false;
    }
}

void video(const void* data, unsigned width, unsigned height, size_t pitch) {
    ASSERT_EQ(width, unsigned{W});
    ASSERT_EQ(height, unsigned{H});
    ASSERT_NE(data, nullptr);
    front.frame.resize(W * H);
    for (int y = 0; y < H; y++)
        std::memcpy(&front.frame[y * W], static_cast<const uint8_t*>(data) + y * pitch, 2 * W);
    front.frames++;
}

size_t audio_batch(const int16_t* data, size_t frames) {
    front.audio.insert(front.audio.end(), data, data + 2 * frames);
    front.batch_sizes.push_back(frames);
    return frames;
}

void audio_sample(int16_t, int16_t) {
    ADD_FAILURE() << "single samples are not used";
}
void input_poll() {}
int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    return port == 0 && device == RETRO_DEVICE_JOYPAD && index == 0 && id < 16 &&
           ((front.pad >> id) & 1);
}

// The core's API as a front end finds it.
struct Api {
    void* handle = nullptr;
#define VMU_RETRO_FN(name) decltype(&::name) name = nullptr;
#define VMU_RETRO_API(X)                                                                   \
    X(retro_api_version)                                                                   \
    X(retro_set_environment)                                                               \
    X(retro_set_video_refresh)                                                             \
    X(retro_set_audio_sample)                                                              \
    X(retro_set_audio_sample_batch)                                                        \
    X(retro_set_input_poll)                                                                \
    X(retro_set_input_state) X(retro_init) X(retro_deinit) X(retro_get_system_info)        \
        X(retro_get_system_av_info) X(retro_load_game) X(retro_unload_game) X(retro_run)   \
            X(retro_reset) X(retro_serialize_size) X(retro_serialize) X(retro_unserialize) \
                X(retro_get_memory_data) X(retro_get_memory_size)
    VMU_RETRO_API(VMU_RETRO_FN)

    bool open() {
        handle = dlopen(VMU_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
#define VMU_RETRO_SYM(name) name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));
        VMU_RETRO_API(VMU_RETRO_SYM)
        return true;
    }
};
Api api;

class Core : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(api.open()) << dlerror();
        api.retro_set_environment(environment);
        api.retro_set_video_refresh(video);
        api.retro_set_audio_sample(audio_sample);
        api.retro_set_audio_sample_batch(audio_batch);
        api.retro_set_input_poll(input_poll);
        api.retro_set_input_state(input_state);
        api.retro_init();
    }
    static void TearDownTestSuite() { api.retro_deinit(); }

    void SetUp() override {
        ASSERT_NE(api.handle, nullptr) << "the core did not load";
        const std::vector<std::string> declared = front.declared;
        front = Front{};
        front.declared = declared;
    }
    void TearDown() override {
        if (loaded) api.retro_unload_game();
    }

    bool load(const std::string& path) {
        retro_game_info info{path.c_str(), nullptr, 0, nullptr};
        loaded = api.retro_load_game(&info);
        return loaded;
    }

    // Runs n frames; the pad holds `hold` from the first of them.
    static void run(int n, unsigned hold = 0) {
        front.pad = hold;
        for (int i = 0; i < n; i++) api.retro_run();
        front.pad = 0;
    }
    static void tap(unsigned id) { run(2, 1u << id); }

    static Picture picture() {
        Picture rows(H, std::string(W, '?'));
        for (int y = 0; y < H && !front.frame.empty(); y++)
            for (int x = 0; x < W; x++) {
                const uint16_t c = front.frame[y * W + x];
                rows[y][x] = c == LIT ? '#' : c == UNLIT ? '.' : '?';
            }
        return rows;
    }

    // A game built from tests/games.
    std::string build_game(const char* name) {
        const AsmResult r =
            assemble_file(std::string(VMU_SOURCE_DIR) + "/tests/games/" + name + ".s");
        EXPECT_TRUE(r.ok);
        char dir[] = "/tmp/vmu-libretro-XXXXXX";
        EXPECT_NE(mkdtemp(dir), nullptr);
        tmpdir = dir;
        const std::string path = tmpdir + "/" + name + ".vms";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(r.image.data()),
                   static_cast<std::streamsize>(r.image.size()));
        return path;
    }
    void cleanup() {
        if (!tmpdir.empty()) std::system(("rm -rf " + tmpdir).c_str());
    }
    ~Core() override { cleanup(); }

    static DemoFont font;
    bool loaded = false;
    std::string tmpdir;
};
DemoFont Core::font;

TEST_F(Core, ExportsOnlyTheApi) {
    EXPECT_EQ(api.retro_api_version(), unsigned{RETRO_API_VERSION});
    for (const char* name : {"vm", "readmem", "resetcpu", "vmputpixel", "sound", "checkevents"})
        EXPECT_EQ(dlsym(api.handle, name), nullptr) << name;
}

TEST_F(Core, DescribesItself) {
    retro_system_info si;
    api.retro_get_system_info(&si);
    EXPECT_STREQ(si.library_name, "vmu");
    EXPECT_STREQ(si.library_version, VMU_VERSION);
    EXPECT_TRUE(si.need_fullpath);
    EXPECT_NE(std::string(si.valid_extensions).find("vms"), std::string::npos);

    ASSERT_TRUE(load(DEMO));
    EXPECT_EQ(front.pixel_format, RETRO_PIXEL_FORMAT_RGB565);
    retro_system_av_info av;
    api.retro_get_system_av_info(&av);
    EXPECT_EQ(av.timing.fps, 100.0);
    EXPECT_EQ(av.timing.sample_rate, 65536.0);
    EXPECT_EQ(av.geometry.base_width, 48u);
    EXPECT_EQ(av.geometry.base_height, 40u);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 1.2f);
    EXPECT_EQ(front.declared,
              (std::vector<std::string>{
                  "vmu_lcd_colours=LCD colours; violet on green|black on white|white on black",
                  "vmu_profile=Machine (from the next start or reset); default|hardware",
                  "vmu_rc_hz=RC oscillator in Hz (hardware machine, from the next start or "
                  "reset); 800000|600000|700000|1000000"}));
}

TEST_F(Core, RefusesWhatIsNoGame) {
    EXPECT_FALSE(load("/nonexistent/game.vms"));
    EXPECT_FALSE(load("/"));
    const std::string tiny = build_game("keys");
    { std::ofstream(tiny, std::ios::trunc) << "short"; }
    EXPECT_FALSE(load(tiny));
    retro_game_info none{nullptr, nullptr, 0, nullptr};
    EXPECT_FALSE(api.retro_load_game(&none));
}

// The demo's title, one frame a tick, every dot in one of the two colours.
TEST_F(Core, ShowsTheDemoTitle) {
    ASSERT_TRUE(load(DEMO));
    run(175);
    EXPECT_EQ(front.frames, 175);
    const Picture p = picture();
    EXPECT_TRUE(font.shows(p, 0, 19, "HI 000"));
    EXPECT_TRUE(font.shows(p, 2, 25, "PRESS A"));
    EXPECT_EQ(show_picture(p).find('?'), std::string::npos) << show_picture(p);
    // Row 32 and the gaps between the icons stay unlit; the game's icon (2) is lit.
    EXPECT_EQ(p[32], std::string(W, '.'));
    EXPECT_NE(p[36].substr(26, 7).find('#'), std::string::npos);
}

TEST_F(Core, ColoursComeFromTheOption) {
    front.options["vmu_lcd_colours"] = "black on white";
    ASSERT_TRUE(load(DEMO));
    run(175);
    std::map<uint16_t, int> seen;
    for (uint16_t c : front.frame) seen[c]++;
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[0x0000], 0);
    EXPECT_GT(seen[0xFFFF], 0);
    // A change while running applies to the next frame, without waiting for a redraw.
    front.options["vmu_lcd_colours"] = "violet on green";
    front.options_changed = true;
    run(1);
    EXPECT_TRUE(font.shows(picture(), 2, 25, "PRESS A"));
    // An unknown value is the desktop's colours.
    front.options["vmu_lcd_colours"] = "no such colours";
    front.options_changed = true;
    run(1);
    EXPECT_TRUE(font.shows(picture(), 2, 25, "PRESS A"));
}

// The profile option reaches the machine when the game loads: the hardware profile takes a
// game of two blocks, the default one refuses it. A change while running waits for a reset.
TEST_F(Core, ProfileComesFromTheOption) {
    const std::string game = build_game("keys");
    truncate(game.c_str(), 1024);
    EXPECT_FALSE(load(game));
    EXPECT_EQ(front.messages.size(), 1u);  // why it did not load
    front.options["vmu_profile"] = "hardware";
    front.messages.clear();
    ASSERT_TRUE(load(game));
    EXPECT_TRUE(front.messages.empty());
    run(3, 1u << RETRO_DEVICE_ID_JOYPAD_UP);
    EXPECT_EQ(picture()[0].substr(0, 8), ".......#");

    front.options["vmu_profile"] = "default";
    front.options_changed = true;
    run(1);
    ASSERT_EQ(front.messages.size(), 1u);
    EXPECT_NE(front.messages[0].find("next reset"), std::string::npos);
    run(1);
    EXPECT_EQ(front.messages.size(), 1u);
}

// Each RetroPad button reaches its P3 bit, which the test game shows as dot 7 - bit.
TEST_F(Core, PadDrivesTheButtons) {
    ASSERT_TRUE(load(build_game("keys")));
    struct Case {
        unsigned id;
        int dot;  // -1: no button
    };
    const Case cases[] = {
        {RETRO_DEVICE_ID_JOYPAD_UP, 7},    {RETRO_DEVICE_ID_JOYPAD_DOWN, 6},
        {RETRO_DEVICE_ID_JOYPAD_LEFT, 5},  {RETRO_DEVICE_ID_JOYPAD_RIGHT, 4},
        {RETRO_DEVICE_ID_JOYPAD_B, 3},     {RETRO_DEVICE_ID_JOYPAD_A, 2},
        {RETRO_DEVICE_ID_JOYPAD_START, 1}, {RETRO_DEVICE_ID_JOYPAD_SELECT, 0},
        {RETRO_DEVICE_ID_JOYPAD_X, -1},    {RETRO_DEVICE_ID_JOYPAD_Y, -1},
        {RETRO_DEVICE_ID_JOYPAD_L, -1},    {RETRO_DEVICE_ID_JOYPAD_R, -1},
    };
    run(3);
    const std::string none(8, '.');
    ASSERT_EQ(picture()[0].substr(0, 8), none);
    for (const Case& c : cases) {
        std::string want = none;
        if (c.dot >= 0) want[c.dot] = '#';
        run(3, 1u << c.id);
        EXPECT_EQ(picture()[0].substr(0, 8), want) << "RetroPad id " << c.id;
        run(3);
        EXPECT_EQ(picture()[0].substr(0, 8), none) << "RetroPad id " << c.id << " released";
    }
    // Several at once.
    run(3, 1u << RETRO_DEVICE_ID_JOYPAD_UP | 1u << RETRO_DEVICE_ID_JOYPAD_B);
    EXPECT_EQ(picture()[0].substr(0, 8), "...#...#");
}

// The tone is 16-bit stereo at 65536 Hz, 655 or 656 samples a frame: silence, then while A is
// held the desktop's square wave of 2 x 32768 / (1536 - 6 x T1LR) Hz at full scale.
TEST_F(Core, PlaysTheTone) {
    ASSERT_TRUE(load(build_game("keys")));
    run(100);
    ASSERT_EQ(front.batch_sizes.size(), 100u);
    size_t total = 0;
    for (size_t n : front.batch_sizes) {
        EXPECT_TRUE(n == 655 || n == 656) << n;
        total += n;
    }
    EXPECT_EQ(total, 65536u);
    for (int16_t s : front.audio) ASSERT_EQ(s, 0);

    front.audio.clear();
    front.batch_sizes.clear();
    run(102, 1u << RETRO_DEVICE_ID_JOYPAD_B);
    // The first frame's key poll comes at its end and the game turns the tone on in the next:
    // count one second from the frame after.
    const size_t skip = front.batch_sizes[0] + front.batch_sizes[1];
    const std::vector<int16_t> second(front.audio.begin() + 2 * skip, front.audio.end());
    ASSERT_EQ(second.size(), 2u * 65536);
    int rises = 0;
    for (size_t i = 0; i < second.size(); i += 2) {
        ASSERT_EQ(second[i], second[i + 1]) << "left and right differ at " << i / 2;
        ASSERT_GE(std::abs(second[i]), 32639) << "not a full-scale square at " << i / 2;
        if (i >= 2 && second[i] > 0 && second[i - 2] < 0) rises++;
    }
    const int hz = 2 * (32768 / (1536 - 6 * 0xF0));
    EXPECT_NEAR(rises, hz, 1);
}

// The hardware machine plays timer 1 with its duty: T1LR $f0 and the T1LC $ff its firmware
// leaves make 16 counts high for 15, at the quartz's 5461.3 cycles a second: 341 Hz.
TEST_F(Core, HardwareToneHasItsDuty) {
    front.options["vmu_profile"] = "hardware";
    ASSERT_TRUE(load(build_game("keys")));
    run(2, 1u << RETRO_DEVICE_ID_JOYPAD_B);
    front.audio.clear();
    run(100, 1u << RETRO_DEVICE_ID_JOYPAD_B);
    ASSERT_EQ(front.audio.size(), 2u * 65536);
    int rises = 0, high = 0;
    for (size_t i = 0; i < front.audio.size(); i += 2) {
        high += front.audio[i] > 0;
        if (i >= 2 && front.audio[i] > 0 && front.audio[i - 2] < 0) rises++;
    }
    EXPECT_NEAR(rises, 32768 / 6 / 16, 1);
    EXPECT_NEAR(high / 65536.0, 15 / 16.0, 0.01);
}

// The RC option sets the clock of a game on the RC oscillator: the test game moves its dot ten
// times a second at 800 kHz, so 7.5 at 600 kHz.
TEST_F(Core, RcOscillatorFromTheOption) {
    const std::string game = build_game("hw_dot");
    front.options["vmu_profile"] = "hardware";
    for (const auto& [hz, moves] : {std::pair{"800000", 20}, std::pair{"600000", 15}}) {
        front.options["vmu_rc_hz"] = hz;
        ASSERT_TRUE(load(game));
        int n = 0, last = -1;
        for (int f = 0; f < 200; f++) {
            api.retro_run();
            const size_t at = picture()[0].find('#');
            if (at != std::string::npos && static_cast<int>(at) != last) {
                n += last >= 0;
                last = static_cast<int>(at);
            }
        }
        EXPECT_NEAR(n, moves, 1) << hz;
        api.retro_unload_game();
        loaded = false;
    }
}

// A snapshot taken mid-game, loaded back, runs on exactly as the run that went on from it.
TEST_F(Core, SnapshotRunsOnIdentically) {
    // The demo's jingle in the default machine; the test game's tone with its duty, held
    // through the snapshot, in the hardware one.
    const std::string keys = build_game("keys");
    for (const char* profile : {"default", "hardware"}) {
        SCOPED_TRACE(profile);
        const bool hw = profile[0] == 'h';
        front.options["vmu_profile"] = profile;
        ASSERT_TRUE(load(hw ? keys : DEMO));
        if (hw) {
            run(20, 1u << RETRO_DEVICE_ID_JOYPAD_B);
        } else {
            run(200);
            tap(RETRO_DEVICE_ID_JOYPAD_B);  // start: the jingle plays
            run(20);
        }
        const size_t size = api.retro_serialize_size();
        std::vector<uint8_t> state(size);
        ASSERT_TRUE(api.retro_serialize(state.data(), size));
        EXPECT_FALSE(api.retro_serialize(state.data(), size - 1));

        auto play_on = [] {
            front.frames = 0;
            front.audio.clear();
            std::vector<std::vector<uint16_t>> frames;
            for (int i = 0; i < 150; i++) {
                front.pad = (i >= 40 && i < 43 ? 1u << RETRO_DEVICE_ID_JOYPAD_UP : 0) |
                            (i < 100 ? 1u << RETRO_DEVICE_ID_JOYPAD_B : 0);
                api.retro_run();
                frames.push_back(front.frame);
            }
            return std::make_pair(frames, front.audio);
        };
        const auto first = play_on();
        ASSERT_TRUE(api.retro_unserialize(state.data(), size));
        const auto second = play_on();
        EXPECT_TRUE(first.first == second.first) << "the pictures differ";
        EXPECT_TRUE(first.second == second.second) << "the sound differs";
        bool sound = false;
        for (int16_t s : first.second) sound |= s != 0;
        EXPECT_TRUE(sound) << "no tone in the stretch compared";

        EXPECT_FALSE(api.retro_unserialize(state.data(), size - 1));
        api.retro_unload_game();
        loaded = false;
    }
}

// A state that is not one, or is damaged in the machine or in the host's part, is refused and
// changes nothing: the run goes on as if it had not been offered.
TEST_F(Core, DamagedStatesAreRefused) {
    ASSERT_TRUE(load(DEMO));
    run(200);
    const size_t size = api.retro_serialize_size();
    std::vector<uint8_t> good(size);
    ASSERT_TRUE(api.retro_serialize(good.data(), size));
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"magic", 0, 'X'},
        {"version", 8, 0x7F},
        {"last LCD dot", size - 9, 2},
        {"tone phase byte", size - 8 - 48 * 40 - 2, 0x55},
        {"duty wave phase", size - 1, 0xFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        EXPECT_FALSE(api.retro_unserialize(bad.data(), size)) << c.what;
    }
    run(50);
    const std::vector<uint16_t> after = front.frame;
    ASSERT_TRUE(api.retro_unserialize(good.data(), size));
    run(50);
    EXPECT_EQ(front.frame, after);
}

// The save RAM is the flash: it starts as the loaded game, takes the record the demo writes
// through the firmware, and a front end that puts it back after loading brings the record.
TEST_F(Core, SaveRamIsTheFlash) {
    ASSERT_TRUE(load(DEMO));
    ASSERT_EQ(api.retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 131072u);
    auto* ram = static_cast<uint8_t*>(api.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
    ASSERT_NE(ram, nullptr);
    std::ifstream f(DEMO, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram), image.size()), image);

    // Score one point and see the game over with the record saved.
    run(200);
    tap(RETRO_DEVICE_ID_JOYPAD_B);
    run(108);
    tap(RETRO_DEVICE_ID_JOYPAD_UP);
    run(330);
    ASSERT_TRUE(font.shows(picture(), 1, 18, "NEW RECORD"));
    const std::vector<uint8_t> saved(ram, ram + 131072);
    api.retro_unload_game();
    loaded = false;

    ASSERT_TRUE(load(DEMO));
    ram = static_cast<uint8_t*>(api.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
    std::memcpy(ram, saved.data(), saved.size());
    run(175);
    EXPECT_TRUE(font.shows(picture(), 0, 19, "HI 001"));
}

// Every form of game file the desktop reads: the demo as a flash image (a card), as a .dci
// file, and a card with no game and saved data, which are refused with the loader's message.
TEST_F(Core, LoadsCardsAndDciFiles) {
    ASSERT_TRUE(load(DEMO));
    const auto* ram = static_cast<const uint8_t*>(api.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
    const std::vector<uint8_t> card(ram, ram + 131072);  // the file system built around it
    api.retro_unload_game();
    loaded = false;
    const GameSearch game = find_game(card.data());
    ASSERT_GE(game.entry, 0);

    std::vector<uint8_t> dci(card.begin() + game.entry, card.begin() + game.entry + 32);
    for (int i = 0; i < game.blocks * 512; i += 4)
        for (int k = 3; k >= 0; k--) dci.push_back(card[i + k]);
    std::vector<uint8_t> empty = card;
    empty[game.entry] = 0;
    // Saved data as the console writes it: a header at 0 (texts, one icon, its length).
    std::vector<uint8_t> save(1536, 0);
    std::memset(save.data(), ' ', 0x30);
    std::memcpy(save.data() + 0x10, "Pet, day 3", 10);
    save[0x40] = 1;
    save[0x49] = 3;  // 768 bytes of data, the rest padding to three blocks

    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        const char* fault;  // null: it plays
    };
    const Case cases[] = {
        {"card.bin", card, nullptr},
        {"snake.dci", dci, nullptr},
        {"empty.vmu", empty, "no game on this card"},
        {"pet.vms", save, "\"Pet, day 3\" is saved data, not a game"},
    };
    build_game("keys");  // for its folder
    for (const Case& c : cases) {
        const std::string path = tmpdir + "/" + c.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        front.messages.clear();
        if (!c.fault) {
            ASSERT_TRUE(load(path)) << c.name;
            run(175);
            EXPECT_TRUE(font.shows(picture(), 2, 25, "PRESS A")) << c.name;
            api.retro_unload_game();
            loaded = false;
        } else {
            EXPECT_FALSE(load(path)) << c.name;
            ASSERT_EQ(front.messages.size(), 1u) << c.name;
            EXPECT_NE(front.messages[0].find(c.fault), std::string::npos) << front.messages[0];
        }
    }
}

// A game that leaves through the firmware starts again, with its flash, and says so.
TEST_F(Core, ExitedGameStartsAgain) {
    ASSERT_TRUE(load(DEMO));
    run(200);
    tap(RETRO_DEVICE_ID_JOYPAD_START);  // MODE leaves the demo
    run(10);
    ASSERT_EQ(front.messages.size(), 1u);
    EXPECT_NE(front.messages[0].find("exited"), std::string::npos);
    run(175);
    EXPECT_TRUE(font.shows(picture(), 2, 25, "PRESS A"));

    api.retro_reset();
    run(175);
    EXPECT_TRUE(font.shows(picture(), 2, 25, "PRESS A"));
    EXPECT_EQ(front.messages.size(), 1u);
}

}  // namespace
