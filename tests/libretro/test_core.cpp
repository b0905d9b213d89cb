// A small libretro front end that dlopens the core as RetroArch does: a game loaded, frames run
// and their dots read, the pad, the tone, snapshots and the save RAM.
#include <dlfcn.h>
#include <libretro.h>
#include <unistd.h>

#include <complex>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>

#include "cpu.h"
#include "dutywave.h"
#include "lcd_text.h"
#include "lcdframe.h"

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
constexpr int W = 48, H = 40;                                            // dots
constexpr int SCALE = 4, FW = W * SCALE, FH = H * SCALE;                 // frame pixels
constexpr uint16_t LIT = (71 >> 3) << 11 | (19 >> 2) << 5 | (120 >> 3);  // the desktop's colours
constexpr uint16_t UNLIT = (87 >> 3) << 11 | (137 >> 2) << 5 | (117 >> 3);

// What the front end side sees and sets.
struct Front {
    std::map<std::string, std::string> options;  // what GET_VARIABLE answers
    bool options_changed = false;
    std::vector<std::string> declared;    // SET_VARIABLES entries, "key=description"
    unsigned options_version = 0;         // GET_CORE_OPTIONS_VERSION's answer; 0: unknown call
    std::vector<std::string> categories;  // SET_CORE_OPTIONS_V2's, "key=description"
    std::vector<retro_core_option_v2_definition> definitions;
    bool can_dupe = false;
    int dupes = 0;  // frames sent as a repeat of the last
    std::vector<retro_memory_descriptor> maps;
    std::vector<double> fps_changes;  // SET_SYSTEM_AV_INFO's rates
    int pixel_format = -1;
    std::vector<std::string> messages;
    std::vector<uint16_t> frame;  // the last frame, FW x FH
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
        case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
            *static_cast<unsigned*>(data) = front.options_version;
            return front.options_version > 0;
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
            if (front.options_version < 2) return false;
            const auto* o = static_cast<const retro_core_options_v2*>(data);
            for (auto* c = o->categories; c && c->key; c++)
                front.categories.push_back(std::string(c->key) + "=" + c->desc);
            for (auto* d = o->definitions; d->key; d++) front.definitions.push_back(*d);
            return true;
        }
        case RETRO_ENVIRONMENT_GET_CAN_DUPE:
            *static_cast<bool*>(data) = front.can_dupe;
            return true;
        case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
            const auto* m = static_cast<const retro_memory_map*>(data);
            front.maps.assign(m->descriptors, m->descriptors + m->num_descriptors);
            return true;
        }
        case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
            front.fps_changes.push_back(static_cast<const retro_system_av_info*>(data)->timing.fps);
            return true;
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME: return true;
        default: return false;
    }
}

void video(const void* data, unsigned width, unsigned height, size_t pitch) {
    ASSERT_EQ(width, unsigned{FW});
    ASSERT_EQ(height, unsigned{FH});
    front.frames++;
    if (!data) {
        ASSERT_TRUE(front.can_dupe) << "a repeated frame to a front end that cannot repeat";
        ASSERT_FALSE(front.frame.empty()) << "a repeat before any frame";
        front.dupes++;
        return;
    }
    front.frame.resize(FW * FH);
    for (int y = 0; y < FH; y++)
        std::memcpy(&front.frame[y * FW], static_cast<const uint8_t*>(data) + y * pitch, 2 * FW);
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
// Kept as written: the formatter lays this macro out differently at each pass.
// clang-format off
#define VMU_RETRO_API(X)                                                                \
    X(retro_api_version) X(retro_set_environment) X(retro_set_video_refresh)            \
    X(retro_set_audio_sample) X(retro_set_audio_sample_batch) X(retro_set_input_poll)   \
    X(retro_set_input_state) X(retro_init) X(retro_deinit) X(retro_get_system_info)     \
    X(retro_get_system_av_info) X(retro_load_game) X(retro_unload_game) X(retro_run)    \
    X(retro_reset) X(retro_serialize_size) X(retro_serialize) X(retro_unserialize)      \
    X(retro_get_memory_data) X(retro_get_memory_size)
    // clang-format on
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
        // The dots as the game drew them; the shades' tests ask for them.
        front.options["vmu_lcd"] = "sharp";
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

    // The dots: each a square of SCALE x SCALE pixels of one colour ('?' where not).
    static Picture picture() {
        Picture rows(H, std::string(W, '?'));
        for (int y = 0; y < H && !front.frame.empty(); y++)
            for (int x = 0; x < W; x++) {
                const uint16_t c = front.frame[y * SCALE * FW + x * SCALE];
                bool same = true;
                for (int k = 0; k < SCALE * SCALE; k++)
                    same &= front.frame[(y * SCALE + k / SCALE) * FW + x * SCALE + k % SCALE] == c;
                rows[y][x] = !same ? '?' : c == LIT ? '#' : c == UNLIT ? '.' : '?';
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
    EXPECT_EQ(std::string(si.library_version), std::string(VMU_VERSION) + " (MIT licence)");
    EXPECT_TRUE(si.need_fullpath);
    EXPECT_NE(std::string(si.valid_extensions).find("vms"), std::string::npos);

    ASSERT_TRUE(load(DEMO));
    EXPECT_EQ(front.pixel_format, RETRO_PIXEL_FORMAT_RGB565);
    retro_system_av_info av;
    api.retro_get_system_av_info(&av);
    EXPECT_EQ(av.timing.fps, 60.0);
    EXPECT_EQ(av.timing.sample_rate, 65536.0);
    // Four pixels a dot, square dots.
    EXPECT_EQ(av.geometry.base_width, 192u);
    EXPECT_EQ(av.geometry.base_height, 160u);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 1.2f);
    // A front end without v2 options (this one, by default) gets the v0 variables, the
    // default first.
    EXPECT_EQ(front.declared,
              (std::vector<std::string>{
                  "vmu_profile=Machine (standard: for games made for this emulator; from the "
                  "next start or reset); hardware|standard",
                  "vmu_rc_hz=RC oscillator in Hz (handheld machine, from the next start or "
                  "reset); 800000|600000|700000|1000000",
                  "vmu_lcd=LCD response; auto|sharp|smooth",
                  "vmu_palette=LCD palette; default|panel|contrast|inverted",
                  "vmu_lcd_dots=LCD dot look; flat|matrix",
                  "vmu_volume=Volume; 50|0|10|20|30|40|60|70|80|90|100",
                  "vmu_frame_rate=Frame rate; 60|100"}));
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
    front.options["vmu_palette"] = "contrast";
    ASSERT_TRUE(load(DEMO));
    run(175);
    std::map<uint16_t, int> seen;
    for (uint16_t c : front.frame) seen[c]++;
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[0x0000], 0);
    EXPECT_GT(seen[0xFFFF], 0);
    // A change while running applies to the next frame, without waiting for a redraw.
    front.options["vmu_palette"] = "default";
    front.options_changed = true;
    run(1);
    EXPECT_TRUE(font.shows(picture(), 2, 25, "PRESS A"));
    // An unknown value is the desktop's colours.
    front.options["vmu_palette"] = "no such colours";
    front.options_changed = true;
    run(1);
    EXPECT_TRUE(font.shows(picture(), 2, 25, "PRESS A"));
}

// The profile option reaches the machine when the game loads: the hardware profile takes a
// game of two blocks, the standard one refuses it. A change while running waits for a reset.
TEST_F(Core, ProfileComesFromTheOption) {
    const std::string game = build_game("keys");
    truncate(game.c_str(), 1024);
    front.options["vmu_profile"] = "standard";
    EXPECT_FALSE(load(game));
    EXPECT_EQ(front.messages.size(), 1u);  // why it did not load
    front.options["vmu_profile"] = "hardware";
    front.messages.clear();
    ASSERT_TRUE(load(game));
    EXPECT_TRUE(front.messages.empty());
    run(3, 1u << RETRO_DEVICE_ID_JOYPAD_UP);
    EXPECT_EQ(picture()[0].substr(0, 8), ".......#");

    front.options["vmu_profile"] = "standard";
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

// The tone is 16-bit stereo at 65536 Hz, at a tick a frame 655 or 656 samples a frame:
// silence, then while A is held the desktop's square wave of 2 x 32768 / (1536 - 6 x T1LR) Hz,
// band-limited, its flat parts at 25000 at full volume.
TEST_F(Core, PlaysTheTone) {
    front.options["vmu_profile"] = "standard";
    front.options["vmu_frame_rate"] = "100";
    front.options["vmu_volume"] = "100";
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
    int rises = 0, flat = 0;
    for (size_t i = 0; i < second.size(); i += 2) {
        ASSERT_EQ(second[i], second[i + 1]) << "left and right differ at " << i / 2;
        flat += std::abs(std::abs(second[i]) - 25000) < 2500;
        if (i >= 2 && second[i] > 0 && second[i - 2] <= 0) rises++;
    }
    const int hz = 2 * (32768 / (1536 - 6 * 0xF0));
    EXPECT_NEAR(rises, hz, 1);
    EXPECT_GT(flat, 65536 * 9 / 10) << "not a square wave";
}

// The hardware machine plays timer 1 with its duty: T1LR $f0 and the T1LC $ff its firmware
// leaves make 16 counts high for 15, at the quartz's 5461.3 cycles a second: 341 Hz.
TEST_F(Core, HardwareToneHasItsDuty) {
    front.options["vmu_profile"] = "hardware";
    front.options["vmu_frame_rate"] = "100";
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
    front.options["vmu_frame_rate"] = "100";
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
    // The hardware machine once more with the panel's shades, which the press moves.
    for (const char* run_as : {"default", "hardware", "hardware smooth"}) {
        SCOPED_TRACE(run_as);
        const std::string profile = std::string(run_as).substr(0, run_as[0] == 'h' ? 8 : 7);
        const bool hw = run_as[0] == 'h';
        front.options["vmu_profile"] = profile;
        front.options["vmu_lcd"] = std::strchr(run_as, ' ') ? "smooth" : "sharp";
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
    // After the dots and the duty wave's phase: the band-limited steps (65 words, the level,
    // the ring's place), the two carries, the queue's length and its 4096 samples.
    // Then the panel's shades: two clocks, then a row at a time three masks and each dot's
    // times and response, then the shades.
    const size_t shades = 8 + 8 + 40 * (3 * 8 + 48 * 12) + 48 * 40;
    const size_t tail = 8 * 65 + 4 + 1 + 1 + 1 + 4 + 2 * 4096 + shades;
    const size_t queued = size - shades - 2 * 4096 - 4;
    const Case cases[] = {
        {"magic", 0, 'X'},
        {"version", 8, 0x7F},
        {"last LCD dot", size - tail - 9, 2},
        {"tone phase byte", size - tail - 8 - 48 * 40 - 2, 0x55},
        {"duty wave phase", size - tail - 1, 0xFF},
        {"tone position", queued - 3, 64},
        {"tick carry", queued - 2, 100},
        {"sample carry", queued - 1, 100},
        {"sound queue length", queued + 1, 0x10},                      // 4096 + 1 samples queued
        {"first dot's response", size - shades + 16 + 24 + 8 + 2, 1},  // 65536 and more
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        EXPECT_FALSE(api.retro_unserialize(bad.data(), size)) << c.what;
    }
    // A time on a dot unchanged in the frame, the frame 1000 cycles on: the frame's end would
    // not clear it, and the state saved after that would be refused.
    {
        std::vector<uint8_t> later = good;
        uint64_t start = 0;
        for (int k = 7; k >= 0; k--) start = start << 8 | later[size - shades + 8 + k];
        start -= 1000;
        for (int k = 0; k < 8; k++) later[size - shades + 8 + k] = uint8_t(start >> (8 * k));
        ASSERT_TRUE(api.retro_unserialize(later.data(), size));
        later[size - shades + 16 + 24] = 1;  // the first dot's time
        EXPECT_FALSE(api.retro_unserialize(later.data(), size));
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
    front.options["vmu_frame_rate"] = "100";  // the key script's frames are ticks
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
    front.options["vmu_frame_rate"] = "100";  // the frames counted are ticks
    ASSERT_TRUE(load(DEMO));
    run(200);
    tap(RETRO_DEVICE_ID_JOYPAD_START);  // MODE leaves the demo
    run(10);
    ASSERT_EQ(front.messages.size(), 1u);
    EXPECT_NE(front.messages[0].find("exited"), std::string::npos);
    run(175);
    EXPECT_TRUE(font.shows(picture(), 2, 25, "PRESS A")) << show_picture(picture());

    api.retro_reset();
    run(175);
    EXPECT_TRUE(font.shows(picture(), 2, 25, "PRESS A"));
    EXPECT_EQ(front.messages.size(), 1u);
}

// Row r of the picture as the byte its first eight dots show.
uint8_t row_byte(const Picture& p, int r) {
    uint8_t b = 0;
    for (int x = 0; x < 8; x++) b = static_cast<uint8_t>(b << 1 | (p[r][x] == '#'));
    return b;
}

// The machine comes from the option, the handheld's by default: the test game shows IE as the
// firmware left it ($83 on the handheld, $80 on the standard machine).
TEST_F(Core, HandheldMachineByDefault) {
    const std::string game = build_game("ticks");
    struct Case {
        const char* value;  // null: the front end has none
        uint8_t ie;
    };
    const Case cases[] = {
        {nullptr, 0x83},           {"hardware", 0x83}, {"standard", 0x80},
        {"default", 0x80},  // the standard machine's value before it had its name
        {"no such machine", 0x83},
    };
    for (const Case& c : cases) {
        front.options.erase("vmu_profile");
        if (c.value) front.options["vmu_profile"] = c.value;
        ASSERT_TRUE(load(game));
        run(3);
        EXPECT_EQ(row_byte(picture(), 1), c.ie) << (c.value ? c.value : "(none)");
        api.retro_unload_game();
        loaded = false;
    }
}

// 60 frames a second over 10,000 frames: each frame 1/60 s of sound (1092 or 1093 samples) and
// never a sample astray in the sum; the game counts 333 half seconds (166.67 s); and a tone
// started by a press at the end comes out where the machine's time puts it, a tick's samples
// behind, so sound and picture have not drifted apart.
TEST_F(Core, SixtyFramesKeepExactTime) {
    ASSERT_TRUE(load(build_game("ticks")));
    constexpr int N = 10000;
    uint64_t total = 0;
    for (int f = 1; f <= N; f++) {
        api.retro_run();
        const size_t n = front.batch_sizes.back();
        ASSERT_TRUE(n == 1092 || n == 1093) << "frame " << f << ": " << n;
        total += n;
        ASSERT_EQ(total, uint64_t{65536} * f / 60) << "frame " << f;
        if (f % 1000 == 0) front.audio.clear();  // keeps the recording small
    }
    const Picture p = picture();
    EXPECT_EQ(row_byte(p, 3) << 8 | row_byte(p, 0), 333) << show_picture(p);
    for (int16_t s : front.audio) ASSERT_EQ(s, 0);

    // Frame N + 1 runs ticks 16666 and 16667 (10,000 x 5 / 3 = 16666.67 before it); the game
    // sees A at the first one's poll and sounds from the second one's start.
    front.audio.clear();
    run(3, 1u << RETRO_DEVICE_ID_JOYPAD_B);
    size_t first = 0;
    while (first < front.audio.size() / 2 && front.audio[2 * first] == 0) first++;
    const uint64_t at = total + first;
    const uint64_t start = uint64_t{16667} * 65536 / 100 + 656;  // the tick's first sample, sent
    EXPECT_GE(at + 20, start);  // the band-limited step begins some samples early
    EXPECT_LE(at, start + 656);
}

// Where the front end can repeat a frame, an unchanged one is sent as a repeat. The frame after
// a change of the picture or the colours, a reset, or a state taken or loaded (run-ahead and
// rewind throw away frames run after those) is sent whole.
TEST_F(Core, UnchangedFramesAreRepeated) {
    front.can_dupe = true;
    ASSERT_TRUE(load(build_game("keys")));
    run(60);
    EXPECT_EQ(front.frames, 60);
    EXPECT_EQ(front.dupes, 59);  // the first is the only one drawn
    std::vector<uint8_t> state(api.retro_serialize_size());
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a press", [] { front.pad = 1u << RETRO_DEVICE_ID_JOYPAD_UP; }},
        {"a release", [] { front.pad = 0; }},
        {"new colours",
         [] {
             front.options["vmu_palette"] = "contrast";
             front.options_changed = true;
         }},
        {"a state taken", [&] { ASSERT_TRUE(api.retro_serialize(state.data(), state.size())); }},
        {"a state loaded", [&] { ASSERT_TRUE(api.retro_unserialize(state.data(), state.size())); }},
        {"a reset", [] { api.retro_reset(); }},
    };
    for (const Case& c : cases) {
        c.act();
        front.dupes = 0;
        api.retro_run();
        api.retro_run();  // the press reaches the picture a frame after its poll
        api.retro_run();
        EXPECT_LE(front.dupes, 2) << c.what;
        front.dupes = 0;
        for (int i = 0; i < 5; i++) api.retro_run();
        EXPECT_EQ(front.dupes, 5) << c.what << ": the still frames after it";
    }
    front.options["vmu_palette"] = "default";
    front.options_changed = true;
    run(1);
    EXPECT_EQ(picture()[0].substr(0, 8), "........");

    // A front end that cannot repeat gets every frame (video() fails on a repeat).
    api.retro_unload_game();
    loaded = false;
    front.can_dupe = false;
    front.frames = 0;
    ASSERT_TRUE(load(build_game("keys")));
    run(10);
    EXPECT_EQ(front.frames, 10);
}

// A front end with v2 options gets them with categories, labels and descriptions (and no v0
// variables); the values it then hands back act: the volume, and the frame rate, which the
// front end is told of at once.
TEST_F(Core, OptionsV2) {
    // The core declares its options once, when the front end gives it its environment.
    front.declared.clear();
    front.options_version = 2;
    api.retro_set_environment(environment);
    EXPECT_TRUE(front.declared.empty());
    EXPECT_EQ(front.categories, (std::vector<std::string>{"machine=Machine", "lcd=LCD",
                                                          "sound=Sound", "timing=Frames"}));
    std::vector<std::string> keys;
    for (const auto& d : front.definitions) {
        keys.push_back(d.key);
        EXPECT_TRUE(d.desc && d.info && *d.info) << d.key;
        ASSERT_TRUE(d.values[0].value && d.default_value) << d.key;
        EXPECT_STREQ(d.default_value, d.values[0].value) << d.key;
        bool known = false;
        for (const std::string& c : front.categories) known |= c.rfind(d.category_key, 0) == 0;
        EXPECT_TRUE(known) << d.key << " in " << d.category_key;
        for (int i = 0; d.values[i].value; i++) EXPECT_TRUE(d.values[i].label) << d.key;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"vmu_profile", "vmu_rc_hz", "vmu_lcd", "vmu_palette",
                                              "vmu_lcd_dots", "vmu_volume", "vmu_frame_rate"}));
    EXPECT_STREQ(front.definitions[0].default_value, "hardware");
    EXPECT_NE(std::string(front.definitions[0].values[1].label).find("this emulator"),
              std::string::npos);

    front.options["vmu_volume"] = "0";
    ASSERT_TRUE(load(build_game("keys")));
    run(30, 1u << RETRO_DEVICE_ID_JOYPAD_B);
    for (int16_t s : front.audio) ASSERT_EQ(s, 0) << "sound at volume 0";
    front.options["vmu_volume"] = "100";
    front.options["vmu_frame_rate"] = "100";
    front.options_changed = true;
    front.audio.clear();
    front.batch_sizes.clear();
    run(30, 1u << RETRO_DEVICE_ID_JOYPAD_B);
    EXPECT_EQ(front.fps_changes, std::vector<double>{100.0});
    bool sound = false;
    for (int16_t s : front.audio) sound |= s != 0;
    EXPECT_TRUE(sound);
    for (size_t i = 1; i < front.batch_sizes.size(); i++)
        EXPECT_TRUE(front.batch_sizes[i] == 655 || front.batch_sizes[i] == 656)
            << front.batch_sizes[i];

    front.options_version = 0;  // the other tests' front end again
    front.declared.clear();
    api.retro_set_environment(environment);
}

// The memory map shows the machine's memories where the front end's cheats and achievement
// tools look: RAM (the same as retro_get_memory_data's system RAM), the registers and display
// memory (read only), work RAM and the flash (the save RAM), none overlapping. A value a cheat
// puts in RAM reaches the game.
TEST_F(Core, MemoryMapReachesTheMachine) {
    ASSERT_TRUE(load(build_game("ticks")));
    ASSERT_EQ(front.maps.size(), 5u);
    struct Want {
        const char* name;
        size_t len;
        uint64_t flags;
    };
    const Want want[] = {
        {"RAM", 512, RETRO_MEMDESC_SYSTEM_RAM},
        {"REGS", 128, RETRO_MEMDESC_CONST},
        {"XRAM", 384, RETRO_MEMDESC_CONST | RETRO_MEMDESC_VIDEO_RAM},
        {"WRAM", 512, 0},
        {"FLASH", 131072, RETRO_MEMDESC_SAVE_RAM},
    };
    for (size_t i = 0; i < front.maps.size(); i++) {
        const retro_memory_descriptor& d = front.maps[i];
        EXPECT_STREQ(d.addrspace, want[i].name);
        EXPECT_EQ(d.len, want[i].len) << d.addrspace;
        EXPECT_EQ(d.flags, want[i].flags) << d.addrspace;
        EXPECT_NE(d.ptr, nullptr) << d.addrspace;
        if (i > 0) {
            EXPECT_GE(d.start, front.maps[i - 1].start + front.maps[i - 1].len);
        }
    }
    EXPECT_EQ(front.maps[0].ptr, api.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    EXPECT_EQ(front.maps[4].ptr, api.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));

    run(3);
    EXPECT_EQ(row_byte(picture(), 2), 0);
    for (uint8_t v : {0x5A, 0xC3}) {
        static_cast<uint8_t*>(front.maps[0].ptr)[0x50] = v;  // bank 0, $50
        run(2);
        EXPECT_EQ(row_byte(picture(), 2), v);
    }
    // The registers as the game left them: XBNK 0, IE as it found it.
    const auto* regs = static_cast<const uint8_t*>(front.maps[1].ptr);
    EXPECT_EQ(regs[0x08], 0x83);  // IE, data address $108
}

// In place a radix-2 FFT of a power-of-two length.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> u = 1;
            for (size_t k = 0; k < len / 2; k++, u *= w) {
                const std::complex<double> x = a[i + k], y = a[i + k + len / 2] * u;
                a[i + k] = x + y;
                a[i + k + len / 2] = x - y;
            }
        }
    }
}

struct Spectrum {
    double fundamental_db;  // of full scale
    double worst_db;        // the strongest other component below 20 kHz, below the fundamental
    int worst_hz;
};

// One second of a tone at 65536 Hz (1 Hz a bin) with a Blackman-Harris window: the fundamental
// at hz and the strongest component below 20 kHz away from it and from DC.
Spectrum spectrum(const std::vector<int16_t>& mono, int hz) {
    std::vector<std::complex<double>> a(65536);
    for (size_t i = 0; i < a.size(); i++) {
        const double t = 2 * M_PI * static_cast<double>(i) / static_cast<double>(a.size());
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = w * mono[i] / 32768.0;
    }
    fft(a);
    auto db = [&](int bin) {
        return 20 * std::log10(std::abs(a[bin]) / (0.35875 * 32768) + 1e-300);
    };
    Spectrum s{db(hz), -400, 0};
    for (int f = 10; f < 20000; f++) {
        if (std::abs(f - hz) < 10) continue;
        if (db(f) > s.worst_db) {
            s.worst_db = db(f);
            s.worst_hz = f;
        }
    }
    s.worst_db -= s.fundamental_db;
    return s;
}

// An 11,111 Hz square (the handheld's RC clock, 12 counts a period) has no harmonic below half
// the rate: any other component below 20 kHz is an alias. Played band-limited, the strongest is
// more than 80 dB below the tone; the wave as the first pass played it (a sample's level at its
// start) has aliases within 20 dB of the tone. The volume scales the tone.
TEST_F(Core, HighTonesDoNotAlias) {
    const std::string game = build_game("high_tone");
    std::map<int, double> fundamental;
    for (int volume : {100, 50, 0}) {
        front.options["vmu_volume"] = std::to_string(volume);
        ASSERT_TRUE(load(game));
        run(6);
        front.audio.clear();
        run(61);
        ASSERT_GE(front.audio.size(), 2u * 65536);
        std::vector<int16_t> mono(65536);
        for (size_t i = 0; i < mono.size(); i++) mono[i] = front.audio[2 * i];
        api.retro_unload_game();
        loaded = false;
        if (volume == 0) {
            for (int16_t v : mono) ASSERT_EQ(v, 0);
            continue;
        }
        const Spectrum s = spectrum(mono, 11111);
        fundamental[volume] = s.fundamental_db;
        std::printf(
            "volume %d%%: the tone at %.1f dB of full scale, the strongest alias %.1f dB "
            "below it (%d Hz)\n",
            volume, s.fundamental_db, -s.worst_db, s.worst_hz);
        EXPECT_LT(s.worst_db, -80.0) << volume;
    }
    EXPECT_NEAR(fundamental[100] - fundamental[50], 20 * std::log10(2.0), 0.1);

    // The same tone as a level a sample: the wave of host/dutywave.h at the machine's clock.
    DutyWave naive;
    naive.set(ToneShape{12, 6}, CycleClock{800000, 6});
    std::vector<uint8_t> bytes(2 * 65536);
    naive.step(bytes.data(), bytes.size());
    std::vector<int16_t> mono(65536);
    for (size_t i = 0; i < mono.size(); i++)
        mono[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    const Spectrum s = spectrum(mono, 11111);
    std::printf("a level a sample: the strongest alias %.1f dB below the tone (%d Hz)\n",
                -s.worst_db, s.worst_hz);
    EXPECT_GT(s.worst_db, -20.0);
}

// The panel's shades by the option: a game that flips three pictures some 64 times a second
// shows greys when smooth (by default on the handheld's machine), only the two colours when
// sharp (by default on the standard machine).
TEST_F(Core, ShadesFromTheOption) {
    const std::string game = build_game("hw_flipper");
    struct Case {
        const char* profile;
        const char* look;
        bool greys;
    };
    const Case cases[] = {
        {"hardware", "auto", true},
        {"hardware", "smooth", true},
        {"hardware", "sharp", false},
        {"standard", "auto", false},
    };
    for (const Case& c : cases) {
        front.options["vmu_profile"] = c.profile;
        front.options["vmu_lcd"] = c.look;
        ASSERT_TRUE(load(game));
        run(120);
        int greys = 0;
        for (uint16_t px : front.frame) greys += px != LIT && px != UNLIT;
        EXPECT_EQ(greys > 0, c.greys) << c.profile << ", " << c.look << ": " << greys;
        api.retro_unload_game();
        loaded = false;
    }
}

// Each palette's lit and unlit colours, and the dot look: at four pixels a dot, the fourth row
// and column of each dot are the gap's colour.
TEST_F(Core, PalettesAndDotLook) {
    const std::string game = build_game("still");  // dot (0, 0) lit, (1, 0) unlit
    for (const LcdPalette& p : LCD_PALETTES) {
        for (const char* look : {"flat", "matrix"}) {
            SCOPED_TRACE(std::string(p.name) + ", " + look);
            front.options["vmu_palette"] = p.name;
            front.options["vmu_lcd_dots"] = look;
            ASSERT_TRUE(load(game));
            run(3);
            const LcdColours c = lcd_colours(p);
            const bool matrix = look[0] == 'm';
            EXPECT_EQ(front.frame[0], lcd_rgb565(matrix ? c.dot[255] : p.lit));
            EXPECT_EQ(front.frame[4], lcd_rgb565(matrix ? c.dot[0] : p.unlit));
            EXPECT_EQ(front.frame[3], lcd_rgb565(matrix ? c.gap : p.lit));
            EXPECT_EQ(front.frame[3 * FW], lcd_rgb565(matrix ? c.gap : p.lit));
            api.retro_unload_game();
            loaded = false;
        }
    }
}

}  // namespace
