// F5 and F9: the state file's name, a round trip, and every way a file is refused unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cpu.h"
#include "dingoo.h"
#include "keep.h"
#include "scratch.h"

namespace {

// Every test starts in its own empty directory with a freshly reset machine carrying two marks,
// flash byte 100 = 7 and pc = 0x1234. The tests save, overwrite the marks and load again: the
// marks coming back proves a load, and the overwritten values staying proves a refusal. The video
// screen is opened once and shared by the whole suite.
class Keep : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
        ASSERT_NE(screen, nullptr);
        init_colours();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        // saves/ and shots/ go below the working directory.
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.path.c_str()), 0);
        // Only the file name counts: the tests expect the same state path for plain "game.vms", so
        // the directory must not enter it.
        keep::game = "roms/game.vms";
        vm.hasbios = 0;
        vm.rom = vm.flash;
        resetcpu();
        vm.flash[100] = 7;
        vm.pc = 0x1234;
    }
    void TearDown() override {
        // An empty name means no game is running, so later tests do not inherit this one.
        keep::game.clear();
        // The fixture's members are destroyed after TearDown, so the working directory is left
        // before dir_ goes.
        ASSERT_EQ(chdir(cwd_), 0);
    }
    // A file that cannot be opened reads as empty, so callers check the size before indexing.
    static std::vector<char> file(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    scratch::Dir dir_;
    char cwd_[4096];
};

TEST_F(Keep, NamedLikeTheSaveFileButNeverTheSame) {
    const std::string p = keep::state_path("some/where/game.vms");
    EXPECT_EQ(p.rfind("saves/game.vms.", 0), 0u) << p;
    // 15 characters up to the second dot, 16 that tell games apart, and 6 for ".state": 37 in all.
    EXPECT_EQ(p.size(), std::string("saves/game.vms.").size() + 16 + 6);
    EXPECT_EQ(p.substr(p.size() - 6), ".state");
    EXPECT_NE(keep::state_path("game.VMS"), keep::state_path("game.vms"));
}

TEST_F(Keep, SaveThenLoadGoesOnFromTheSavedMachine) {
    EXPECT_EQ(keep::load_state(), keep::state_path("game.vms") + ": no state saved yet");
    EXPECT_EQ(keep::save_state(), keep::state_path("game.vms") + ": state saved");
    vm.flash[100] = 9;
    vm.pc = 0x4321;
    EXPECT_EQ(keep::load_state(), keep::state_path("game.vms") + ": state loaded");
    EXPECT_EQ(vm.flash[100], 7);
    EXPECT_EQ(vm.pc, 0x1234);
}

TEST_F(Keep, RefusedFilesChangeNothing) {
    // One good file is the source for all cases; each starts from this copy, so damage does not
    // add up.
    ASSERT_EQ(keep::save_state(), keep::state_path("game.vms") + ": state saved");
    const std::string path = keep::state_path("game.vms");
    const std::vector<char> good = file(path);
    const struct {
        const char* name;
        size_t keep;       // bytes of the good file kept (0: all)
        size_t at;         // a byte changed there
        int value;         // to this (-1: none changed)
        size_t extra;      // bytes added at the end
        const char* said;  // the end of the message
    } cases[] = {
        {"empty", 1, 0, -1, 0, "not a state of this program, not loaded"},
        {"truncated", good.size() - 1, 0, -1, 0, "not a state of this program, not loaded"},
        {"longer", 0, 0, -1, 1, "not a state of this program, not loaded"},
        {"magic", 0, 0, 'X', 0, "not a state of this program, not loaded"},
        {"version", 0, 8, 99, 0, "saved by another version, not loaded"},
    };
    for (const auto& c : cases) {
        // keep is one more than the number of bytes kept, which leaves 0 free to mean all: 1 gives
        // an empty file, and good.size() - 1 drops the last two bytes.
        std::vector<char> bad(good.begin(), c.keep ? good.begin() + c.keep - 1 : good.end());
        if (c.value >= 0) bad[c.at] = static_cast<char>(c.value);
        bad.resize(bad.size() + c.extra);
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before load_state reads them.
        std::ofstream(path, std::ios::binary).write(bad.data(), bad.size());
        // Unlike the saved 0x1234, so even a load that fails halfway would show if it had touched
        // pc.
        vm.pc = 0x4321;
        EXPECT_EQ(keep::load_state(), path + ": " + c.said) << c.name;
        EXPECT_EQ(vm.pc, 0x4321) << c.name;
    }
}

TEST_F(Keep, NothingOutsideAGame) {
    keep::game.clear();
    EXPECT_EQ(keep::save_state(), "");
    EXPECT_EQ(keep::load_state(), "");
    EXPECT_EQ(keep::screenshot(), "");
    struct stat st;
    // Not even the folder may be created when there is nothing to save.
    EXPECT_NE(stat("saves", &st), 0);
}

TEST_F(Keep, ScreenshotOfTheLcd) {
    const std::string said = keep::screenshot();
    ASSERT_EQ(said.rfind("shots/game-", 0), 0u) << said;
    // The message is the path, a colon and the outcome, so the path ends at the first colon.
    const std::string path = said.substr(0, said.find(':'));
    const std::vector<char> png = file(path);
    // 8 bytes of signature, 4 of length, 4 of chunk type, then width and height at 4 each make 24.
    // Both sizes fit in one byte, so bytes 19 and 23 hold them whole.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // 192 x 160: the width and height in the header, big-endian.
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 192);
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 160);
    const std::string again = keep::screenshot();
    EXPECT_NE(again, said) << "a second picture in the same second gets its own name";
}

}  // namespace
