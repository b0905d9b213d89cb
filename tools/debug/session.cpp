// Loading games and reading command lines: from a terminal through libedit (editing, and a
// history kept between runs), else line by line.
#include <editline/readline.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "commands.h"
#include "cpu.h"
#include "runner.h"

namespace debug {

namespace {

void flush(Session& s) {
    std::fputs(s.out.c_str(), stdout);
    std::fflush(stdout);
    s.out.clear();
}

}  // namespace

int64_t file_stamp(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return (static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) ^
           (static_cast<int64_t>(st.st_size) << 40);
}

bool load_game(Session& s, const std::string& path) {
    headless::run.h = headless::HostState{};
    headless::install_host(false);  // the reset already draws and sounds through it
    if (!::load_game(path.c_str(), s.bios.empty() ? nullptr : s.bios.c_str())) return false;
    start_game();
    headless::install_host(false);
    install_hooks();
    s.loaded = true;
    s.out += "loaded " + path + "\n";
    // The symbols given, read again when their file changed (the game rebuilt); else the
    // listing beside this game, or none (another game's names would be wrong).
    std::string lst = s.syms_file;
    if (lst.empty() || s.syms_beside) {
        const size_t slash = path.rfind('/'), dot = path.rfind('.');
        const bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        lst = (ext ? path.substr(0, dot) : path) + ".lst";
        if (access(lst.c_str(), R_OK) != 0) {
            if (s.syms_beside) s.syms = Symbols{};
            s.syms_file.clear();
            lst.clear();
        }
    }
    if (!lst.empty() && (lst != s.syms_file || file_stamp(lst) != s.syms_stamp)) {
        const std::string err = read_listing(lst, &s.syms);
        if (err.empty()) {
            s.syms_beside = lst != s.syms_file || s.syms_beside;
            s.syms_file = lst;
            s.syms_stamp = file_stamp(lst);
        }
        s.out += err.empty() ? "symbols from " + lst + "\n" : "error: " + err + "\n";
        if (err.empty()) reset_points(s);
    } else if (lst.empty() && !s.ctl.points.empty() && s.syms.values.empty()) {
        reset_points(s);  // the names are gone with the other game's listing
    }
    s.texts.clear();  // the sources too may have changed since
    s.out += "=> " + insn_line(s.syms, vm.pc) + "\n";
    return true;
}

namespace {

// $XDG_STATE_HOME/vmu/debug_history (~/.local/state/vmu/...), its folders made; "" when
// there is no home.
std::string history_file() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string dir;
    if (state && *state)
        dir = state;
    else if (home && *home)
        dir = std::string(home) + "/.local/state";
    else
        return "";
    for (size_t k = 1; k <= dir.size(); k++)
        if (k == dir.size() || dir[k] == '/') mkdir(dir.substr(0, k).c_str(), 0700);
    dir += "/vmu";
    mkdir(dir.c_str(), 0700);
    return dir + "/debug_history";
}

bool repeats(const std::string& line) {
    const Words w = split(line);
    return !w.empty() && (w[0] == "step" || w[0] == "s" || w[0] == "next" || w[0] == "n");
}

// The terminal: libedit reads each line; Enter alone runs step or next again, or goes on
// with a list, x or disasm.
void run_terminal(Session& s) {
    const std::string hist = history_file();
    using_history();
    stifle_history(1000);
    if (!hist.empty()) read_history(hist.c_str());
    catch_sigint();
    std::string last;  // the line last added to the history
    while (!s.quit) {
        take_sigint();  // one that came after the last run stopped has nothing to stop
        char* got = readline("(vmu) ");
        if (!got) {
            if (!take_sigint()) break;  // the end of the input
            std::fputs("\n", stdout);   // Ctrl-C at the prompt drops the line, as in a shell
            continue;
        }
        std::string line = got;
        std::free(got);
        if (split(line).empty()) {
            if (s.again.empty()) continue;
            line = s.again;
        } else if (line != last) {  // a line typed again and again is kept once
            add_history(line.c_str());
            last = line;
        }
        s.again.clear();
        run_command(s, line);
        if (repeats(line)) s.again = line;
        flush(s);
    }
    if (!hist.empty()) write_history(hist.c_str());
    if (!s.quit) std::fputs("\n", stdout);
}

}  // namespace

void run_stream(Session& s, std::istream& in, bool interactive) {
    if (interactive) {
        run_terminal(s);
        return;
    }
    std::string line;
    while (!s.quit) {
        if (!std::getline(in, line)) break;
        if (s.echo && !split(line).empty()) {
            s.out += "(vmu) " + line + "\n";
            flush(s);  // before anything the command's loaders write to standard error
        }
        run_command(s, line);
        flush(s);
    }
}

}  // namespace debug
