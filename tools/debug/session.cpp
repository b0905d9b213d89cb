// Loading games and reading command lines.
#include <unistd.h>

#include <cstdio>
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

bool load_game(Session& s, const std::string& path) {
    headless::run.h = headless::HostState{};
    vm.hasbios = 0;
    if (!s.bios.empty() && !loadbios(s.bios.c_str())) return false;
    if (!loadflash(path.c_str())) return false;
    resetcpu();
    vm.salir = 0;
    vm.cyclesum = 0;
    vm.tickcount = 0;
    headless::install_host(false);
    install_hooks();
    s.loaded = true;
    s.out += "loaded " + path + "\n";
    if (s.syms.values.empty()) {
        const size_t slash = path.rfind('/'), dot = path.rfind('.');
        const bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        const std::string lst = (ext ? path.substr(0, dot) : path) + ".lst";
        if (access(lst.c_str(), R_OK) == 0) {
            const std::string err = read_listing(lst, &s.syms);
            s.out += err.empty() ? "symbols from " + lst + "\n" : "error: " + err + "\n";
        }
    }
    s.out += "=> " + insn_line(s.syms, vm.pc) + "\n";
    return true;
}

void run_stream(Session& s, std::istream& in, bool interactive) {
    std::string line;
    while (!s.quit) {
        if (interactive) {
            std::fputs("(vmu) ", stdout);
            std::fflush(stdout);
        }
        if (!std::getline(in, line)) break;
        if (s.echo && !split(line).empty()) {
            s.out += "(vmu) " + line + "\n";
            flush(s);  // before anything the command's loaders write to standard error
        }
        run_command(s, line);
        flush(s);
    }
    if (interactive && !s.quit) std::fputs("\n", stdout);
}

}  // namespace debug
