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

// The PNG as LCD dots: each pixel nearer the lit colour than the unlit one is lit.
bool read_png(const std::string& path, Picture* out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (img.width != 48 || img.height != 40 ||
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
            const uint8_t* p = &rgb[3 * (y * 48 + x)];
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
            << "vrr_runloop_enable = \"true\"\n"  // paced to the core's 100 frames a second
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

    void start(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {
            RETROARCH, "--verbose",     "--config", (dir / "retroarch.cfg").string(),
            "-L",      VMU_LIBRETRO_SO, DEMO};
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

    static DemoFont font;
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
    ASSERT_TRUE(read_png(png, &p)) << "no 48x40 PNG at " << png << "\n" << log();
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

}  // namespace
