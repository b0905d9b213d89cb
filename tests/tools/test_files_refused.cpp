// Every program handed a FIFO (no writer: an open that waits would hang) or /dev/zero (never
// ends: a read to the end would eat memory) where it reads a file of each kind: refused with a
// message naming the file, and the program ends or goes on at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "asm.h"
#include "savestore.h"
#include "shell.h"
#include "tempdir.h"

namespace {

// timeout only stops a program that would hang; it never decides a pass.
Result run(const std::string& cmd) {
    return shell("timeout -s KILL 60 " + cmd + " </dev/null");
}

class FilesRefused : public TempDir {};

TEST_F(FilesRefused, FifoAndDevZeroInPlaceOfEachKindOfFile) {
    const AsmResult game = assemble_text("loop: br loop\n");
    ASSERT_TRUE(game.ok);
    std::ofstream(dir + "/game.vms", std::ios::binary)
        .write(reinterpret_cast<const char*>(game.image.data()),
               static_cast<std::streamsize>(game.image.size()));
    const std::string g = "'" + dir + "/game.vms'";
    const std::string save = dir + "/saves/" + saves::save_name("game.vms");
    ASSERT_EQ(mkdir((dir + "/saves").c_str(), 0700), 0);
    const std::string headless = VMU_HEADLESS, debug = VMU_DEBUG, vmu_asm = VMU_ASM;
    // F: where the FIFO or the link to /dev/zero is put; the command reads it as its kind.
    const struct {
        const char* kind;
        std::string file, cmd;
    } cases[] = {
        {"game", dir + "/f.vms", headless + " --ticks 1 '" + dir + "/f.vms'"},
        {"key script", dir + "/f", headless + " --ticks 1 --input '" + dir + "/f' " + g},
        {"state", dir + "/f", headless + " --ticks 1 --load-state '" + dir + "/f'"},
        {"save", save, headless + " --ticks 1 --save-dir '" + dir + "/saves' " + g},
        {"card", dir + "/f.bin", std::string(VMU_CARD) + " list '" + dir + "/f.bin'"},
        {"debugger script", dir + "/f", debug + " --script '" + dir + "/f' " + g},
        {"symbols", dir + "/f", debug + " --symbols '" + dir + "/f' " + g},
        {"source command", dir + "/f", debug + " --script '" + dir + "/source.txt' " + g},
        {"listing beside the game", dir + "/game.lst", debug + " " + g},
        {"source", dir + "/f", vmu_asm + " -o '" + dir + "/o.vms' '" + dir + "/f'"},
        {"include", dir + "/f", vmu_asm + " -o '" + dir + "/o.vms' '" + dir + "/inc.s'"},
        {"picture", dir + "/f", vmu_asm + " -o '" + dir + "/o.vms' '" + dir + "/pic.s'"},
        {"config", dir + "/f",
         "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + std::string(VMU_PROGRAM) +
             " --config '" + dir + "/f' '" + dir + "/missing.vms'"},
    };
    put("source.txt", "source " + dir + "/f\n");
    put("inc.s", ".include \"f\"\n");
    put("pic.s", ".include icon \"f\"\n");
    for (const bool fifo : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + (fifo ? " as a FIFO" : " as /dev/zero"));
            unlink(c.file.c_str());
            ASSERT_EQ(fifo ? mkfifo(c.file.c_str(), 0600) : symlink("/dev/zero", c.file.c_str()),
                      0);
            const Result r = run(c.cmd);
            unlink(c.file.c_str());
            EXPECT_NE(r.status, -1) << "killed: it waited on the file\n" << r.out;
            // The core's loader (games) says it the way perror does.
            const bool said =
                r.out.find(c.file + ": not a regular file") != std::string::npos ||
                r.out.find("'" + c.file + "' is not a regular file") != std::string::npos ||
                r.out.find("'" + c.file + "': not a regular file") != std::string::npos ||
                r.out.find(c.file + ": Invalid argument") != std::string::npos;
            EXPECT_TRUE(said) << c.cmd << "\n" << r.out;
        }
    }
}

}  // namespace
