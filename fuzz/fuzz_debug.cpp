// The debugger's command scripts and the listings it reads symbols from: the demo loaded with
// a listing beside it, then the script's lines run one by one, as --script runs them.
// Input: the script; after a NUL byte, the listing (without one, the demo's own listing).
// Lines with a slash are left out, so that what the commands write stays in this target's
// folder; `source` is done here, line by line the same way. The game's own time is bounded:
// past the budget of ticks every run stops, as at Ctrl-C.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "asm.h"
#include "commands.h"
#include "cpu.h"
#include "folder.h"
#include "readfile.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

constexpr int TICK_BUDGET = 100;  // 1 s of the game's time: 0.2 s with watchpoints
constexpr size_t MAX_LINES = 256;

std::string listing;  // the demo's
std::string folder, home;
void (*host_checkevents)() = nullptr;
int ticks_left = 0;

void bounded_checkevents() {
    host_checkevents();
    if (ticks_left > 0)
        ticks_left--;
    else
        vm.salir = 1;
}

// Once a command has loaded a game or a state (which sets the host afresh), the budget again.
void bound_the_host() {
    if (hooks.host.checkevents == bounded_checkevents) return;
    host_checkevents = hooks.host.checkevents;
    hooks.host.checkevents = bounded_checkevents;
}

size_t lines = 0;

void run_lines(debug::Session& s, const std::string& text, int depth) {
    for (size_t at = 0; at < text.size() && !s.quit && lines < MAX_LINES; lines++) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find('/') != std::string::npos) continue;
        const debug::Words w = debug::split(line);
        if (w.size() == 2 && w[0] == "source") {
            std::string file;
            if (depth < 4 && read_file(w[1], FileKind::DebugScript, &file, nullptr))
                run_lines(s, file, depth + 1);
            continue;
        }
        bound_the_host();
        debug::run_command(s, line);
        s.out.clear();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const AsmResult r = assemble_file(VMU_FUZZ_GAME);
    if (!r.ok) std::abort();
    listing = r.listing;
    const std::string& dir = fuzz::asm_folder();
    fuzz::put_file("game.vms", reinterpret_cast<const char*>(r.image.data()), r.image.size());
    folder = dir;
    home = fs::current_path().string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(data, 0, size);
    const size_t script_len =
        nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    if (nul)
        fuzz::put_file("game.lst", text + script_len + 1, size - script_len - 1);
    else
        fuzz::put_file("game.lst", listing.data(), listing.size());

    // In the folder only while the script runs: libFuzzer's own paths stay as they were given.
    if (chdir(folder.c_str()) != 0) std::abort();
    fuzz::fresh_machine();
    debug::Session s;
    debug::run_command(s, "load game.vms");
    ticks_left = TICK_BUDGET;
    lines = 0;
    run_lines(s, std::string(text, script_len), 0);
    vm.salir = 0;
    // What the commands wrote goes, so that each input starts from the same folder.
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n != "game.vms" && n != "sfr.i" && n != "icon.gif" && n != "ship.png")
            fs::remove_all(e.path());
    }
    if (chdir(home.c_str()) != 0) std::abort();
    return 0;
}
