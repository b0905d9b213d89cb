// End to end in the real RetroArch, with no display or sound: the demo's title in the PNG of
// its last frame, and a pad press through the network remote seen in a screenshot taken over
// the network command interface.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libretro.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "lcd_text.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::string DEMO = std::string(VMU_RUN_DIR) + "/roms/snake.vms";
// Another RetroArch can be named in VMU_RETROARCH.
const std::string RETROARCH =
    std::getenv("VMU_RETROARCH") ? std::getenv("VMU_RETROARCH") : VMU_RETROARCH;

// The PNG as LCD dots (four pixels a dot, read at each dot's middle): each nearer the lit
// colour than the unlit one is lit.
bool read_png(const std::string& path, Picture* out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (img.width != 192 || img.height != 160 ||
        !png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    auto dist = [](const uint8_t* p, int r, int g, int b) {
        return (p[0] - r) * (p[0] - r) + (p[1] - g) * (p[1] - g) + (p[2] - b) * (p[2] - b);
    };
    out->assign(40, std::string(48, '.'));
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 48; x++) {
            const uint8_t* p = &rgb[3 * ((4 * y + 2) * 192 + 4 * x + 2)];
            if (dist(p, 71, 19, 120) < dist(p, 87, 137, 117)) (*out)[y][x] = '#';
        }
    return true;
}

// A UDP port on 127.0.0.1 that nothing uses now.
int free_udp_port() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// One RetroArch run in a folder of its own: home, cache, config, saves and screenshots.
class RetroArch : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access(RETROARCH.c_str(), X_OK) != 0)
            GTEST_SKIP() << "RetroArch is not installed (" << RETROARCH
                         << " missing; Debian package retroarch): end-to-end test skipped";
        char tmpl[] = "/tmp/vmu-retroarch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const char* d : {"home", "cache", "saves", "states", "shots"})
            fs::create_directory(dir / d);
        cmd_port = free_udp_port();
        remote_port = free_udp_port();
        std::ofstream cfg(dir / "retroarch.cfg");
        cfg << "video_driver = \"null\"\naudio_driver = \"null\"\ninput_driver = \"null\"\n"
            << "audio_enable = \"false\"\nmenu_driver = \"null\"\nconfig_save_on_exit = \"false\"\n"
            << "quit_press_twice = \"false\"\n"
            << "libretro_info_path = \"" VMU_LIBRETRO_INFO_DIR "\"\n"
            << "savefile_directory = \"" << (dir / "saves").string() << "\"\n"
            << "savestate_directory = \"" << (dir / "states").string() << "\"\n"
            << "screenshot_directory = \"" << (dir / "shots").string() << "\"\n"
            << "network_cmd_enable = \"true\"\nnetwork_cmd_port = \"" << cmd_port << "\"\n"
            << "network_remote_enable = \"true\"\nnetwork_remote_enable_user_p1 = \"true\"\n"
            << "network_remote_base_port = \"" << remote_port << "\"\n";
        udp = socket(AF_INET, SOCK_DGRAM, 0);
        timeval tv{0, 200000};
        setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (udp >= 0) close(udp);
        if (!dir.empty() && !HasFailure()) fs::remove_all(dir);
        if (HasFailure()) std::printf("RetroArch's folder and log kept: %s\n", dir.c_str());
    }

    void start(const std::vector<std::string>& extra, const std::string& game = DEMO) {
        {
            std::ofstream cfg(dir / "retroarch.cfg", std::ios::app);
            if (paced)
                cfg << "vrr_runloop_enable = \"true\"\n";  // paced to the core's frame rate
            else                                           // as fast as it goes
                cfg << "vrr_runloop_enable = \"false\"\naudio_sync = \"false\"\n"
                    << "video_vsync = \"false\"\n";
            cfg << more_config;
        }
        std::vector<std::string> args = {
            RETROARCH, "--verbose",     "--config", (dir / "retroarch.cfg").string(),
            "-L",      VMU_LIBRETRO_SO, game};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int log = open((dir / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("HOME", (dir / "home").c_str(), 1);
            setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
            setenv("DBUS_FATAL_WARNINGS", "0", 1);
            unsetenv("DISPLAY");
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    // Waits for RetroArch to end; its exit status, or -1 when it had to be killed.
    int finish(milliseconds limit) {
        const auto end = steady_clock::now() + limit;
        while (steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return -1;
    }

    void command(const std::string& text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(cmd_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(udp, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    // The reply to GET_STATUS, or "" when none came.
    std::string status() {
        command("GET_STATUS");
        char buf[512];
        const ssize_t n = recv(udp, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }

    // RetroPad button `id` of player 1 down or up, as the network remote's packet has it.
    void pad(int id, bool down) {
        struct {
            int32_t port, device, index, id;
            uint16_t state;
        } msg{0, RETRO_DEVICE_JOYPAD, 0, id, static_cast<uint16_t>(down)};
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(remote_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        close(fd);
    }

    // Asks for screenshots until one satisfies `want`; the last one read goes to *shot.
    bool screenshot_until(const std::function<bool(const Picture&)>& want, Picture* shot) {
        const auto end = steady_clock::now() + std::chrono::seconds(20);
        while (steady_clock::now() < end) {
            command("SCREENSHOT");
            for (int i = 0; i < 25; i++) {
                std::this_thread::sleep_for(milliseconds(20));
                for (const auto& e : fs::directory_iterator(dir / "shots")) {
                    Picture p;
                    if (!read_png(e.path().string(), &p)) continue;  // still being written
                    fs::remove(e.path());
                    *shot = p;
                    if (want(p)) return true;
                    i = 25;
                }
            }
        }
        return false;
    }

    std::string log() {
        std::ifstream f(dir / "log.txt");
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    // A game of tests/games assembled into the run's folder.
    std::string game(const std::string& name) {
        const AsmResult r =
            assemble_file(std::string(VMU_SOURCE_DIR) + "/tests/games/" + name + ".s");
        EXPECT_TRUE(r.ok) << name;
        const std::string path = (dir / (name + ".vms")).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(r.image.data()),
                   static_cast<std::streamsize>(r.image.size()));
        return path;
    }

    static DemoFont font;
    bool paced = true;
    std::string more_config;  // lines added to retroarch.cfg
    fs::path dir;
    pid_t pid = -1;
    int cmd_port = 0, remote_port = 0;
    int udp = -1;
};
DemoFont RetroArch::font;

// --max-frames with --max-frames-ss writes the last frame: the demo's title after 175 ticks.
TEST_F(RetroArch, LastFrameShowsTheDemoTitle) {
    const std::string png = (dir / "title.png").string();
    start({"--max-frames", "175", "--max-frames-ss", "--max-frames-ss-path", png});
    ASSERT_EQ(finish(milliseconds(60000)), 0) << log();
    Picture p;
    ASSERT_TRUE(read_png(png, &p)) << "no 192x160 PNG at " << png << "\n" << log();
    EXPECT_TRUE(font.shows(p, 0, 19, "HI 000"));
    EXPECT_TRUE(font.shows(p, 2, 25, "PRESS A"));
    // RetroArch kept the flash as the game's save RAM.
    EXPECT_EQ(fs::file_size(dir / "saves" / "snake.srm"), 131072u) << log();
}

// On the title, RetroPad B (the handheld's A) through the network remote starts the game.
TEST_F(RetroArch, PadPressThroughTheNetworkRemote) {
    start({"--max-frames", "6000"});  // a minute at most
    const auto end = steady_clock::now() + std::chrono::seconds(20);
    std::string st;
    while (st.find("PLAYING") == std::string::npos && steady_clock::now() < end) st = status();
    ASSERT_NE(st.find("GET_STATUS PLAYING vmu"), std::string::npos) << st << "\n" << log();

    Picture shot;
    auto title = [](const Picture& p) { return bool(font.shows(p, 2, 25, "PRESS A")); };
    ASSERT_TRUE(screenshot_until(title, &shot)) << show_picture(shot) << log();

    // Held until the game shows: a loaded machine can run no frame in a fixed 100 ms, and a
    // press no frame saw is lost. The game takes new presses only, so holding on does no more.
    pad(RETRO_DEVICE_ID_JOYPAD_B, true);
    auto playing = [](const Picture& p) { return bool(font.shows(p, 0, 0, "SC000")); };
    EXPECT_TRUE(screenshot_until(playing, &shot)) << show_picture(shot) << log();
    pad(RETRO_DEVICE_ID_JOYPAD_B, false);

    command("QUIT");
    EXPECT_EQ(finish(milliseconds(20000)), 0) << log();
}

// Row r of a picture as the byte its first eight dots show.
uint8_t row_byte(const Picture& p, int r) {
    uint8_t b = 0;
    for (int x = 0; x < 8; x++) b = static_cast<uint8_t>(b << 1 | (p[r][x] == '#'));
    return b;
}

// The handheld's machine without a word from the player: the test game shows IE as the
// firmware left it, $83. The standard machine from RetroArch's core options file, which the
// core declared in the v2 form, shows $80.
TEST_F(RetroArch, HandheldMachineByDefaultStandardFromTheOptions) {
    struct Case {
        const char* options;  // the options file; null: none
        uint8_t ie;
    };
    const Case cases[] = {{nullptr, 0x83}, {"vmu_profile = \"standard\"\n", 0x80}};
    const std::string ticks = game("ticks");
    const std::string base = more_config;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options ? c.options : "no options file");
        more_config = base;
        if (c.options) {
            std::ofstream(dir / "options.cfg") << c.options;
            more_config += "global_core_options = \"true\"\ncore_options_path = \"" +
                           (dir / "options.cfg").string() + "\"\n";
        }
        const std::string png = (dir / "ie.png").string();
        start({"--max-frames", "10", "--max-frames-ss", "--max-frames-ss-path", png}, ticks);
        ASSERT_EQ(finish(milliseconds(60000)), 0) << log();
        Picture p;
        ASSERT_TRUE(read_png(png, &p)) << log();
        EXPECT_EQ(row_byte(p, 1), c.ie) << show_picture(p) << log();
        EXPECT_NE(log().find("[vmu] options declared in the v2 form"), std::string::npos) << log();
        fs::remove(png);
    }
}

// RIFF chunks by their four-letter id: how many and their bytes in all.
std::map<std::string, std::pair<size_t, size_t>> avi_chunks(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::map<std::string, std::pair<size_t, size_t>> out;
    std::function<void(size_t, size_t)> walk = [&](size_t at, size_t end) {
        while (at + 8 <= end) {
            const std::string id = d.substr(at, 4);
            const size_t size = static_cast<uint8_t>(d[at + 4]) |
                                static_cast<uint8_t>(d[at + 5]) << 8 |
                                static_cast<uint8_t>(d[at + 6]) << 16 |
                                static_cast<size_t>(static_cast<uint8_t>(d[at + 7])) << 24;
            if (id == "RIFF" || id == "LIST") {
                walk(at + 12, std::min(end, at + 8 + size));
            } else {
                out[id].first++;
                out[id].second += size;
            }
            at += 8 + size + (size & 1);
        }
    };
    walk(0, d.size());
    return out;
}

// 10,000 frames recorded by RetroArch (its FFmpeg recorder, into an AVI file of raw sound):
// RetroArch takes the core's 60 frames a second, the recording holds every frame, and its sound
// is 10,000 / 60 s at 65536 Hz to the sample but the recorder's last unfinished packet. Still
// frames are sent as repeats, which RetroArch shows and records as the frame before.
TEST_F(RetroArch, SixtyFramesWithExactSoundOverALongRun) {
    paced = false;
    constexpr int N = 10000;
    std::ofstream(dir / "record.cfg") << "vcodec = \"ffv1\"\nacodec = \"pcm_s16le\"\n"
                                      << "format = \"avi\"\npix_fmt = \"bgr0\"\n";
    const std::string avi = (dir / "run.avi").string();
    start({"--max-frames", std::to_string(N), "--record", avi, "--recordconfig",
           (dir / "record.cfg").string()},
          game("ticks"));
    ASSERT_EQ(finish(milliseconds(100000)), 0) << log();
    const std::string text = log();
    EXPECT_NE(text.find("FPS: 60.00, Sample rate: 65536.00"), std::string::npos) << text;
    const auto chunks = avi_chunks(avi);
    ASSERT_TRUE(chunks.count("00dc") && chunks.count("01wb")) << "no recording\n" << text;
    EXPECT_EQ(chunks.at("00dc").first, size_t{N});
    const size_t samples = chunks.at("01wb").second / 4;  // 16-bit stereo
    const size_t want = size_t{N} * 65536 / 60;
    EXPECT_LE(samples, want);
    EXPECT_GE(samples + 1024, want);  // the recorder writes whole packets of 1024
    // Repeated frames: the core's own count at the end, and the picture still whole.
    const size_t at = text.find("[vmu] 10000 frames, ");
    ASSERT_NE(at, std::string::npos) << text;
    unsigned drawn = 0, repeated = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "[vmu] 10000 frames, %u of them drawn, %u repeated",
                          &drawn, &repeated),
              2);
    // The count changes twice a second, and the panel's shades (smooth, on the handheld's
    // machine) settle some 0.3 s after each change.
    EXPECT_GT(repeated, unsigned{N} / 4);
    EXPECT_EQ(drawn + repeated, unsigned{N});
}

// A cheat of RetroArch's own (its handler, not the core's) from the game's cheat file, applied
// at load: it sets RAM $50, which RetroArch finds through the core's memory map, and the test
// game shows it.
TEST_F(RetroArch, CheatThroughTheMemoryMap) {
    fs::create_directories(dir / "cheats" / "vmu");
    std::ofstream(dir / "cheats" / "vmu" / "ticks.cht")
        << "cheats = \"1\"\ncheat0_desc = \"RAM $50\"\ncheat0_enable = \"true\"\n"
        << "cheat0_handler = \"1\"\ncheat0_memory_search_size = \"3\"\n"
        << "cheat0_cheat_type = \"1\"\ncheat0_value = \"90\"\ncheat0_address = \"80\"\n"
        << "cheat0_repeat_count = \"1\"\ncheat0_repeat_add_to_address = \"1\"\n";
    more_config = "cheat_database_path = \"" + (dir / "cheats").string() +
                  "\"\napply_cheats_after_load = \"true\"\n";
    const std::string png = (dir / "cheat.png").string();
    start({"--max-frames", "30", "--max-frames-ss", "--max-frames-ss-path", png}, game("ticks"));
    ASSERT_EQ(finish(milliseconds(60000)), 0) << log();
    EXPECT_NE(log().find("SET_MEMORY_MAPS"), std::string::npos) << log();
    Picture p;
    ASSERT_TRUE(read_png(png, &p)) << log();
    EXPECT_EQ(row_byte(p, 2), 90) << show_picture(p) << log();
}

}  // namespace
