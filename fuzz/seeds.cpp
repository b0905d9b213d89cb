// vmu-fuzz-seeds OUT SOURCE: the fuzz targets' first corpora, made from our own games, cards,
// tests and examples, one folder per target under OUT.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asm.h"
#include "cpu.h"
#include "formats.h"
#ifdef VMU_FUZZ_RETRO
#include "retro.h"
#endif
#include "runner.h"
#include "savestore.h"
#include "snapshot.h"
#include "support.h"

namespace fs = std::filesystem;
using formats::Bytes;

namespace {

fs::path out;

void put(const std::string& target, const std::string& name, const Bytes& b) {
    fs::create_directories(out / target);
    std::ofstream f(out / target / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void put_text(const std::string& target, const std::string& name, const std::string& s) {
    put(target, name, Bytes(s.begin(), s.end()));
}

Bytes read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// States of the game after a few ticks and after many, in both profiles.
void states_of(const std::string& name, const Bytes& image) {
    for (const Profile p : {Profile::Default, Profile::Hardware})
        for (const int ticks : {3, 200}) {
            fuzz::fresh_machine();
            vm.profile = p;
            const std::string& path = fuzz::scratch(".vms", image.data(), image.size());
            if (!loadflash(path.c_str())) continue;
            fuzz::reset_and_run(ticks);
            headless::wav_fill(headless::tone_position());
            const std::vector<uint8_t> s = headless::state_bytes();
            // The window's state: the same snapshot, then the tone (0: silent).
            Bytes w(s.begin(), s.begin() + SNAPSHOT_SIZE);
            w.resize(w.size() + 4, 0);
            put("window_state",
                name + (p == Profile::Hardware ? "-hw-" : "-") + std::to_string(ticks), w);
            put("state", name + (p == Profile::Hardware ? "-hw-" : "-") + std::to_string(ticks),
                Bytes(s.begin(), s.end()));
        }
}

// A save of the save target's game whose flash is this game as loaded: the trailer matches,
// so the store takes it and the game in it runs.
void save_of(const std::string& name, const Bytes& image) {
    fuzz::fresh_machine();
    if (!loadflash(fuzz::scratch(".vms", image.data(), image.size()).c_str())) return;
    Bytes save(vm.flash, vm.flash + saves::FLASH_BYTES);
    const Bytes game = fuzz::save_game();
    auto put64 = [&](uint64_t v) {
        for (int i = 0; i < 8; i++) save.push_back(static_cast<uint8_t>(v >> 8 * i));
    };
    save.insert(save.end(), saves::MAGIC, saves::MAGIC + 8);
    put64(saves::fnv1a(game.data(), game.size()));
    put64(game.size());
    put64(0);
    put("save", name + ".sav", save);
}

}  // namespace

#ifdef VMU_FUZZ_RETRO
// libretro states of the game, with a few of the front end's options and buttons: a byte of
// options and one of buttons before each, as the retro_state target takes them.
void retro_states_of(const std::string& name, const Bytes& image) {
    using namespace fuzz::retro_option;
    const std::string& path = fuzz::scratch(".vms", image.data(), image.size());
    for (const uint8_t o : {0, SMOOTH | FPS_100 | MATRIX, STANDARD | SHARP | SILENT}) {
        if (!fuzz::retro_begin(o, path.c_str())) continue;
        fuzz::retro_frames(o ? 40 : 3, 0x10);
        Bytes s{o, 0x11};
        const std::vector<uint8_t> st = fuzz::retro_state();
        s.insert(s.end(), st.begin(), st.end());
        put("retro_state", name + "-" + std::to_string(o), s);
    }
}
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: vmu-fuzz-seeds OUT SOURCE\n", stderr);
        return 2;
    }
    out = argv[1];
    const fs::path src = argv[2];
    std::vector<fs::path> sources;
    for (const char* dir : {"demo", "tests/games", "tests/games/dialect", "tests/web"})
        for (const auto& e : fs::directory_iterator(src / dir))
            if (e.path().extension() == ".s") sources.push_back(e.path());

    for (const fs::path& s : sources) {
        const std::string name = s.stem().string();
        put("asm", name + ".s", read(s));
        const AsmResult r = assemble_file(s.string());
        if (!r.ok) continue;  // pieces that are included, not assembled alone
        const Bytes& game = r.image;
        put("game", name + ".vms", game);
        put("bios", name + ".bin", game);
        if (game.size() <= flashfs::GAME_MAX_BLOCKS * flashfs::BLOCK_SIZE) {
            put("card", name + ".bin", formats::card_with_game(game));
            put("game", name + "-card.bin", formats::card_with_game(game));
        }
        put("dci", name + ".dci", formats::dci(flashfs::GAME_ENTRY, name, game));
        states_of(name, game);
#ifdef VMU_FUZZ_RETRO
        retro_states_of(name, game);
#endif
        if (name == "snake") {
            // The debugger's target runs the demo: its listing after a script, as the target
            // takes one.
            std::string l = "break main\ncontinue\nbt\n";
            l += '\0';
            put_text("debug", "listing", l + r.listing);
        }
        if (game.size() <= flashfs::GAME_MAX_BLOCKS * flashfs::BLOCK_SIZE) {
            // vmu-card's commands on a card holding the game (SAVEDATA and MINIGAME), f.dci
            // after it.
            const Bytes card = formats::card_with_game(game);
            const Bytes dci = formats::dci(flashfs::DATA_ENTRY, "OTHER", Bytes(1024, 0x33));
            int k = 0;
            for (const char* line :
                 {"list c.bin", "check c.bin --json", "extract c.bin MINIGAME -o m.vms",
                  "extract c.bin SAVEDATA --dci", "insert c.bin f.dci", "delete c.bin SAVEDATA",
                  "defrag c.bin", "format c.bin --force", "icon c.bin MINIGAME -o i.png"}) {
                Bytes b(line, line + std::strlen(line));
                b.push_back('\n');
                b.insert(b.end(), card.begin(), card.end());
                b.insert(b.end(), dci.begin(), dci.end());
                put("card_command", name + "-" + std::to_string(k++), b);
            }
        }
        save_of(name, game);
    }
    // Pictures, and sources with the files they include after "#--- NAME" lines.
    for (const char* pic : {"icon.gif", "ship.png"})
        put("picture", pic, read(src / "tests/games/dialect" / pic));
    const auto text = [&](const char* p) {
        const Bytes b = read(src / p);
        return std::string(b.begin(), b.end());
    };
    put_text("asm_files", "snake.s",
             text("demo/snake.s") + "#--- logo.s\n" + text("demo/logo.s") + "#--- font.s\n" +
                 text("demo/font.s"));
    put_text(
        "asm_files", "ship.s",
        text("tests/games/dialect/ship.s") + "#--- sfr.i\n" + text("tests/games/dialect/sfr.i"));
    put_text("asm_files", "nested.s",
             ".include \"a.i\"\n.byte A\n#--- a.i\nA = 1\n.include \"b.i\"\n"
             "#--- b.i\n.include \"../sfr.i\"\n.include icon \"../icon.gif\"\n");
    // Card write-back: flags (which of .bak, .bak-2 and the record are there), the record, the
    // bytes of the cards.
    for (int flags = 0; flags < 8; flags++)
        put_text("cardwrite", "flags" + std::to_string(flags),
                 std::string(1, static_cast<char>(flags)) +
                     "vmu backup 1\nbackup c.bin.bak 0000000000000000\ncard 0000000000000000\n" +
                     std::string(1, '\0') + "card bytes " + std::to_string(flags));
    put("dci", "data.dci", formats::dci(flashfs::DATA_ENTRY, "SAVEDATA", Bytes(512, 0x5A)));

    put_text("keys", "play.txt",
             "# a round of the demo\n5 a down\n9 a up\n20 left down\n30 left up\n"
             "30 right down\n31 right up\n40 mode down\n41 quit down\n");
    put_text("keys", "all.txt",
             "1 up down\n1 down down\n2 left down\n2 right down\n3 a down\n3 b down\n"
             "4 mode down\n4 sleep down\n5 up up\n\n   6   a   up   \n");
    // The README's config file with every default written out, and a few changes.
    std::ifstream readme(src / "README.md");
    std::string line, conf;
    bool in_block = false;
    while (std::getline(readme, line)) {
        if (line.find("With every default written out:") != std::string::npos)
            in_block = true;
        else if (in_block && line.rfind("    ", 0) == 0)
            conf += line.substr(4) + "\n";
        else if (in_block && !conf.empty())
            break;
    }
    put_text("config", "defaults.conf", conf);
    put_text("config", "changed.conf",
             "scale = 3\nfullscreen = yes\nmachine = hardware\nrc_hz = 600000\nvolume = 70\n"
             "sound = no\nup = w, joy hat 1 up\npause =\nquit = escape, joy axis 2-\n");

    // The debugger: the worked session of its document (on the demo, as the target runs), and
    // every command once.
    {
        const std::string doc = text("docs/debugger.md");
        std::string script;
        for (size_t at = doc.find("## A worked session");
             at != std::string::npos && at < doc.size();) {
            size_t end = doc.find('\n', at);
            if (end == std::string::npos) end = doc.size();
            const std::string l = doc.substr(at, end - at);
            if (l.rfind("    (vmu) ", 0) == 0) script += l.substr(10) + "\n";
            at = end + 1;
        }
        put_text("debug", "session", script);
    }
    put_text("debug", "commands",
             "break main if acc == 3\nbreak fw write\nbreak irq t1\nwatch read score\n"
             "watch change ram1:$30 if ram1:$30 > 4\nbreaks\nstep 5\nnext 2\nrun 3 ticks\n"
             "continue\nfinish\ndelete 2\ndelete all\nregs\ntimers\nirq\ncounters\n"
             "x flash:$100 32\ndisasm main 8\nl\nlcd\nlcd shot.png\nbt\nset acc = $2a\n"
             "set pc $200\nkey a down\nrun 2\nkey a up\nsave-state s.state\nsymbols game.lst\n"
             "load-state s.state\nsource s.state\necho done\nhelp\nhelp x\nload game.vms\n"
             "quit\n");
    return 0;
}
