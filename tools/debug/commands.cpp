// The debugger's commands: one line each, words split at blanks. A command that cannot be
// carried out says why in one line and changes nothing.
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "cpu.h"
#include "readfile.h"
#include "runner.h"

namespace debug {

namespace {

// Turns one typed debugger line into an action on the emulated machine and text for the user.
// run_command splits the line, finds its row in COMMANDS and calls that row's function, which
// checks its words and works on the shared Session. Commands that run the game fill a Goal, pass
// it to resume with the session's breakpoints, and have report put the resulting Stop into words
// appended to s.out. Trouble is thrown as this struct by fail, caught in run_command, or per
// breakpoint in reset_points, which parses stored breakpoint words again against the current
// symbols.
struct Error {
    std::string msg;
};

// Never returns, so callers can use a parsed value on the next line without an else branch.
[[noreturn]] void fail(const std::string& msg) {
    throw Error{msg};
}

// digits is a minimum width, not a limit: hex(0x203, 4) gives $0203, while a negative value prints
// as eight digits, -1 as $ffffffff. The buffer has room for the dollar sign, eight digits and the
// closing null.
std::string hex(int32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%0*x", digits, static_cast<unsigned>(v));
    return buf;
}

int32_t number(Session& s, const std::string& w) {
    int32_t v;
    std::string err;
    if (!parse_number(w, s.syms, &v, &err)) fail(err);
    return v;
}

Place place(Session& s, const std::string& w) {
    Place p;
    std::string err;
    if (!parse_place(w, s.syms, &p, &err)) fail(err);
    return p;
}

// Bounds an address to the 64K that pc can reach. number alone would also accept negative values
// and symbols past $ffff.
int32_t code_address(Session& s, const std::string& w) {
    const int32_t a = number(s, w);
    if (a < 0 || a > 0xFFFF) fail("code address " + hex(a, 4) + " is past $ffff");
    return a;
}

// Reads plain decimal only: no sign, no hex, no symbol. The limit is tested after each digit, so
// with max 1000 the word "1001" passes at 1, 10 and 100 and fails at its last digit.
uint64_t count(const std::string& w, uint64_t max) {
    uint64_t v = 0;
    if (w.empty()) fail("missing count");
    for (char c : w) {
        if (c < '0' || c > '9') fail("\"" + w + "\" is not a count");
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > max) fail("count " + w + " is larger than " + std::to_string(max));
    }
    // Zero is refused here, so the loops of step line and next run at least once and the dump
    // sizes are at least 1.
    if (v == 0) fail("a count starts at 1");
    return v;
}

// The bounds count the command word itself: a command without arguments passes 1, 1.
void need(const Words& w, size_t lo, size_t hi, const char* usage) {
    if (w.size() < lo || w.size() > hi) fail(std::string("usage: ") + usage);
}

// ---- Reporting a stop ---------------------------------------------------------------------

std::string fw_name(int vector) {
    // fw_names ends with an entry whose name is null; the loop depends on that end mark.
    for (const FwName* f = fw_names; f->name; f++)
        if (f->vector == vector) return f->name;
    return "unknown";
}

std::string irq_name(int vector) {
    // Vectors lie 8 apart from $03, so $0b gives (11 - 3) / 8 = 1. The remainder test below is
    // needed for values in between and under 3: for 0 the division also gives 0, but the remainder
    // is -3, so the answer is "?".
    const int bit = (vector - 3) / 8;
    if ((vector - 3) % 8 == 0 && bit >= 0 && bit < 10 && irq_names[bit]) return irq_names[bit];
    return "?";
}

// "game.s:7  loop:   inc count" for the line whose bytes hold addr; "" when none does.
std::string source_line(Session& s, int32_t addr) {
    // Source lines count from 1, the text vector from 0. If the text can't be had, or is shorter
    // than the line number the symbols give, the result is still the file and line name, without
    // the text.
    const SourceLine* l = line_at(s.syms, addr);
    if (!l) return "";
    std::string err;
    const std::vector<std::string>* text = file_text(s, l->file, &err);
    std::string t = line_name(s.syms, *l);
    if (text && static_cast<size_t>(l->line) <= text->size())
        t += "  " + (*text)[static_cast<size_t>(l->line) - 1];
    return t + "\n";
}

// Prints up to three parts: why the machine stopped, the instruction at pc (or that the game has
// exited), and with with_line the source line there. A stop that merely reached its goal has no
// reason line, so a plain step prints just the next instruction.
void report(Session& s, const Stop& st, bool with_line = false) {
    std::string line;
    switch (st.why) {
        case Why::Done: break;
        case Why::Break:
            line = "breakpoint " + std::to_string(st.id) + " at " + hex(st.at, 4);
            if (!label_of(s.syms, st.at).empty()) line += " <" + label_of(s.syms, st.at) + ">";
            break;
        case Why::Watch: {
            // The Stop carries the id of the watchpoint but not its access kind, so that is looked
            // up in the list. Write and change watchpoints are both worded as a write, with old
            // and new value; a read shows one value.
            bool read = false;
            for (const Breakpoint& b : s.ctl.points)
                if (b.id == st.id) read = b.access == Access::Read;
            line = "watchpoint " + std::to_string(st.id) + ": " + (read ? "read " : "write ") +
                   place_text(st.cell) + " " + hex(st.old_value, 2);
            if (!read) line += " -> " + hex(st.new_value, 2);
            line += "\n  by " + insn_line(s.syms, st.at);
            break;
        }
        case Why::Firmware:
            line = "breakpoint " + std::to_string(st.id) + ": firmware call " + hex(st.vector, 4) +
                   " (" + fw_name(st.vector) + ") from " + hex(st.at, 4);
            break;
        case Why::Irq:
            line = "breakpoint " + std::to_string(st.id) + ": interrupt " + hex(st.vector, 2) +
                   " (" + irq_name(st.vector) + ") entered";
            break;
        case Why::Ticks: line = "ran to tick " + std::to_string(headless::run.h.ticks); break;
        // No reason line is needed, as the line after the switch says that the game has exited.
        case Why::Exit: break;
        case Why::Interrupted: line = "stopped"; break;
    }
    if (!line.empty()) s.out += line + "\n";
    s.out += game_exited() ? "the game has exited\n" : "=> " + insn_line(s.syms, vm.pc) + "\n";
    if (with_line && !game_exited()) s.out += source_line(s, vm.pc & 0xFFFF);
}

// The common way to run for commands that need one resume and one report. Both checks come before
// resume, so a refused command leaves the machine where it was.
void go(Session& s, const Goal& g) {
    if (!s.loaded) fail("no game loaded");
    if (game_exited()) fail("the game has exited; load it or a state again");
    report(s, resume(s.ctl, g));
}

// ---- Commands -----------------------------------------------------------------------------

// A breakpoint from the words of its command ("break loop if acc == 3"), not yet numbered;
// moved is set to the source line a FILE:LINE names.
Breakpoint parse_break(Session& s, const Words& w, std::string* moved) {
    need(w, 2, 64,
         "break ADDRESS|FILE:LINE [if CONDITION] | break fw [NAME|VECTOR] | break irq "
         "[NAME|VECTOR]");
    Breakpoint b;
    // Firmware and interrupt points return early without storing their words. reset_points skips
    // points without words, so these keep their vector when the symbols change.
    if (w[1] == "fw" || w[1] == "irq") {
        need(w, 2, 3, "break fw [NAME|VECTOR] | break irq [NAME|VECTOR]");
        b.kind = w[1] == "fw" ? Kind::Firmware : Kind::Irq;
        // Without a third word addr keeps its negative starting value, which point_text and
        // cmd_breaks print as every call or interrupt.
        if (w.size() == 3) {
            if (b.kind == Kind::Firmware)
                for (const FwName* f = fw_names; f->name; f++)
                    if (w[2] == f->name) b.addr = f->vector;
            if (b.kind == Kind::Irq)
                for (int i = 0; i < 10; i++)
                    if (irq_names[i] && w[2] == irq_names[i]) b.addr = 8 * i + 3;
            // Names are tried first; addr is still negative only if none matched, and then the
            // word is read as a number or symbol.
            if (b.addr < 0) b.addr = number(s, w[2]);
            // The ten vectors are 8 * i + 3 for i from 0 to 9, which ends at $4b. So $13 passes,
            // since 19 - 3 = 16 divides by 8, and $10 fails, since 13 does not.
            if (b.kind == Kind::Irq && (b.addr < 3 || b.addr > 0x4B || (b.addr - 3) % 8))
                fail(hex(b.addr, 2) + " is not an interrupt vector ($03, $0b, ... $4b)");
        }
        return b;
    }
    std::string file, err;
    int32_t line;
    // Stays null for a plain address; it is set only for FILE:LINE and decides below whether moved
    // is filled in.
    const SourceLine* at = nullptr;
    if (split_file_line(w[1], &file, &line)) {
        const int32_t f = file_named(s.syms, file, &err);
        if (f < 0) fail(err);
        // The line asked for may hold no code, a blank or comment line for instance, so the search
        // goes on to a later one. The text put in moved tells the user when that happened.
        at = line_from(s.syms, f, line);
        if (!at) fail(file + " has no line at or after " + std::to_string(line) + " that has code");
        b.addr = at->addr;
        // Listing lines can also describe data above the 64K code range, where pc never gets.
        if (b.addr > 0xFFFF) fail(line_name(s.syms, *at) + " is data past $ffff, not code");
    } else {
        b.addr = code_address(s, w[1]);
    }
    if (at) {
        *moved = line_name(s.syms, *at);
        if (at->line != line) *moved += ", the first line with code from " + std::to_string(line);
    }
    if (w.size() > 2) {
        // In "break loop if acc == 3" word 2 must be "if" and the condition starts at word 3.
        if (w[2] != "if") fail("after the address comes \"if CONDITION\"");
        if (!parse_condition(w, 3, s.syms, &b.cond, &err)) fail(err);
    }
    // The words as typed are kept so that reset_points can work out the address again once symbols
    // have changed.
    b.words = w;
    return b;
}

// "at $0203 <loop> if acc == $3", "on firmware call ...", "on write of $030 (count)".
std::string point_text(Session& s, const Breakpoint& b, const std::string& moved) {
    // Indexed by the value of Access, so the order here must match that enum; cmd_breaks has the
    // same table.
    static const char* const access[] = {"read", "write", "change"};
    std::string what;
    if (b.kind == Kind::Code) {
        what = "at " + hex(b.addr, 4);
        const std::string l = label_of(s.syms, b.addr);
        if (!l.empty()) what += " <" + l + ">";
        if (!moved.empty()) what += " (" + moved + ")";
    } else if (b.kind == Kind::Firmware) {
        what = b.addr < 0 ? "on every firmware call"
                          : "on firmware call " + hex(b.addr, 4) + " (" + fw_name(b.addr) + ")";
    } else if (b.kind == Kind::Irq) {
        what = b.addr < 0 ? "on every interrupt"
                          : "on interrupt " + hex(b.addr, 2) + " (" + irq_name(b.addr) + ")";
    } else {
        // Finds the word that named the place. In "watch read count" it is word 2; in "watch
        // count" and "watch count if acc == 3" it is word 1, because word 2 is absent or is "if".
        // The name is added in brackets only if it differs from the place's own text.
        const std::string& named = b.words[b.words.size() > 2 && b.words[2] != "if" ? 2 : 1];
        what = std::string("on ") + access[static_cast<int>(b.access)] + " of " +
               place_text(b.place) + (place_text(b.place) == named ? "" : " (" + named + ")");
    }
    if (b.cond.set) what += " if " + condition_text(b.cond);
    return what;
}

void cmd_break(Session& s, const Words& w) {
    std::string moved;  // the source line of a FILE:LINE breakpoint
    Breakpoint b = parse_break(s, w, &moved);
    // The number is taken after parsing has succeeded, so a mistyped command uses none up.
    // Watchpoints draw from the same counter, which lets delete take a bare number for either.
    b.id = s.ctl.next_id++;
    s.ctl.points.push_back(b);
    s.out += "breakpoint " + std::to_string(b.id) + " " + point_text(s, b, moved) + "\n";
}

// Cuts the condition off first, so that what is left can be counted: two words are a place with
// the default access, three name the access too. Also called by reset_points with stored words, so
// it must not add to the session's list itself.
Breakpoint parse_watch(Session& s, const Words& all) {
    need(all, 2, 64, "watch [read|write|change] PLACE [if COND]");
    Words w = all;
    Breakpoint b;
    b.kind = Kind::Watch;
    // Starts at word 2, as word 1 has to be an access or a place. For "watch write count if acc ==
    // 3" k stops at 3, the condition is read from word 4, and w shrinks to its first three words.
    for (size_t k = 2; k < all.size(); k++)
        if (all[k] == "if") {
            std::string err;
            if (!parse_condition(all, k + 1, s.syms, &b.cond, &err)) fail(err);
            w.resize(k);
            break;
        }
    need(w, 2, 3, "watch [read|write|change] PLACE [if COND]");
    size_t at = 1;
    if (w.size() == 3) {
        if (w[1] == "read")
            b.access = Access::Read;
        else if (w[1] == "write")
            b.access = Access::Write;
        else if (w[1] == "change")
            b.access = Access::Change;
        else
            fail("watch read, write or change, not \"" + w[1] + "\"");
        at = 2;
    }
    b.place = place(s, w[at]);
    if (b.place.space == Space::Flash || b.place.space == Space::Rom)
        fail("flash and program memory are not in the data space; they cannot be watched");
    // Stores the uncut words, condition included; with the shortened w a later reset_points would
    // lose the condition.
    b.words = all;
    return b;
}

void cmd_watch(Session& s, const Words& all) {
    Breakpoint b = parse_watch(s, all);
    b.id = s.ctl.next_id++;
    s.ctl.points.push_back(b);
    s.out += "watchpoint " + std::to_string(b.id) + " " + point_text(s, b, "") + "\n";
}

// Compares memory and address, so the same number in two memories counts as two places.
bool same_place(const Place& a, const Place& b) {
    return a.space == b.space && a.addr == b.addr;
}

void cmd_delete(Session& s, const Words& w) {
    need(w, 2, 2, "delete N|all");
    if (w[1] == "all") {
        s.ctl.points.clear();
        s.out += "all breakpoints deleted\n";
        return;
    }
    // Since count refuses 0 and anything that isn't digits, "delete 0" ends there and not in the
    // search.
    const uint64_t id = count(w[1], 1u << 30);
    for (size_t i = 0; i < s.ctl.points.size(); i++)
        if (static_cast<uint64_t>(s.ctl.points[i].id) == id) {
            s.ctl.points.erase(s.ctl.points.begin() + static_cast<long>(i));
            s.out += "breakpoint " + w[1] + " deleted\n";
            // Leaving at once matters: erase has shifted the elements behind i.
            return;
        }
    fail("no breakpoint " + w[1]);
}

void cmd_breaks(Session& s, const Words& w) {
    need(w, 1, 1, "breaks");
    if (s.ctl.points.empty()) s.out += "no breakpoints or watchpoints\n";
    static const char* const access[] = {"read", "write", "change"};
    for (const Breakpoint& b : s.ctl.points) {
        std::string t = std::to_string(b.id) + "  ";
        switch (b.kind) {
            case Kind::Code:
                t += "code " + hex(b.addr, 4);
                if (!label_of(s.syms, b.addr).empty()) t += " <" + label_of(s.syms, b.addr) + ">";
                if (b.words.size() > 1) {  // set by FILE:LINE: the line it stands for
                    std::string file;
                    int32_t line;
                    // The line is looked up from the present address, not copied from the typed
                    // words, so it shows where the breakpoint really sits, even if the typed line
                    // had no code.
                    const SourceLine* l = line_at(s.syms, b.addr);
                    if (l && split_file_line(b.words[1], &file, &line))
                        t += " (" + line_name(s.syms, *l) + ")";
                }
                if (b.cond.set) t += " if " + condition_text(b.cond);
                break;
            case Kind::Firmware:
                t += "firmware " + (b.addr < 0 ? std::string("any") : hex(b.addr, 4));
                break;
            case Kind::Irq: t += "irq " + (b.addr < 0 ? std::string("any") : hex(b.addr, 2)); break;
            case Kind::Watch:
                t += std::string("watch ") + access[static_cast<int>(b.access)] + " " +
                     place_text(b.place);
                if (b.cond.set) t += " if " + condition_text(b.cond);
                break;
        }
        s.out += t + "  (" + std::to_string(b.hits) + " hits)\n";
    }
}

void cmd_step_line(Session& s, const Words& w, bool over);

void cmd_step(Session& s, const Words& w) {
    // Must come before the count is read, or "line" would be refused as not being a number.
    if (w.size() >= 2 && w[1] == "line") return cmd_step_line(s, w, false);
    need(w, 1, 2, "step [N] | step line [N]");
    Goal g;
    g.insns = w.size() == 2 ? count(w[1], UINT64_MAX / 2) : 1;
    go(s, g);
}

// The mask leaves bits 0 to 2 and bit 4 free, so $08-$0f and $18-$1f all count as calls. The other
// two forms are single opcodes. cmd_next uses this to choose between running to the return and a
// single step.
bool is_call(int op) {
    return op == 0x10 || op == 0x20 || (op & 0xE8) == 0x08;  // CALLR, CALLF, CALL a12
}

// Runs to the first address of a source line (any line, this one again in a loop too), passing
// over an interrupt taken on the way, and for next over calls.
void cmd_step_line(Session& s, const Words& w, bool over) {
    need(w, 2, 3, over ? "next line [N]" : "step line [N]");
    const uint64_t n = w.size() == 3 ? count(w[2], 1u << 30) : 1;
    if (!s.loaded) fail("no game loaded");
    if (s.syms.lines.empty())
        fail("no source lines: read a listing or symbol file of this vmu-asm (symbols FILE)");
    // Built once for all rounds. Each Goal holds only a pointer into this vector, so it has to
    // outlive the calls to resume.
    const std::vector<uint8_t> starts = line_starts(s.syms);
    for (uint64_t i = 0; i < n; i++) {
        if (game_exited()) fail("the game has exited; load it or a state again");
        Goal g;
        g.lines = starts.data();
        // Interrupt mask and stack pointer are read afresh each round, since the line just run may
        // have changed them. A line_sp of -1 means that no stack level is given, as step line goes
        // into calls.
        g.line_imask = vm.imask;
        g.line_sp = over ? sfrget(reg::SP) : -1;
        const Stop st = resume(s.ctl, g);
        if (st.why != Why::Done || i + 1 == n) {
            report(s, st, true);
            return;
        }
    }
}

// Settles a file and a line first, from FILE:LINE, from an address or from pc, then prints up to
// five lines on either side of it.
void cmd_list(Session& s, const Words& w) {
    need(w, 1, 2, "list [FILE:LINE|ADDRESS]");
    std::string file, err;
    int32_t line = 0, f = -1;
    if (w.size() == 2 && split_file_line(w[1], &file, &line)) {
        f = file_named(s.syms, file, &err);
        if (f < 0) fail(err);
    } else {
        if (s.syms.lines.empty())
            fail("no source lines: read a listing or symbol file of this vmu-asm (symbols FILE)");
        const int32_t a = w.size() == 2 ? code_address(s, w[1]) : vm.pc & 0xFFFF;
        const SourceLine* l = line_at(s.syms, a);
        if (!l) fail("no source line has bytes at " + hex(a, 4));
        f = l->file;
        line = l->line;
    }
    const std::vector<std::string>* text = file_text(s, f, &err);
    if (!text) fail(err);
    // The line may come from the symbols as well as from the user, and the text on disk can be
    // shorter than either expects.
    if (static_cast<size_t>(line) > text->size())
        fail(s.syms.files[static_cast<size_t>(f)] + " has " + std::to_string(text->size()) +
             " lines");
    // Without a game pc means nothing, so no line gets the arrow.
    const SourceLine* here = s.loaded ? line_at(s.syms, vm.pc & 0xFFFF) : nullptr;
    const int32_t from = std::max(1, line - 5);
    const int32_t to = std::min(static_cast<int32_t>(text->size()), line + 5);
    s.out += file_short(s.syms, f) + ":\n";
    for (int32_t k = from; k <= to; k++) {
        char num[16];
        std::snprintf(num, sizeof num, "%5d  ", k);
        const bool at_pc = here && here->file == f && here->line == k;
        s.out +=
            (at_pc ? "=>" : "  ") + std::string(num) + (*text)[static_cast<size_t>(k) - 1] + "\n";
    }
    // Enter goes on with the eleven lines after these.
    const std::string& name = s.syms.files[static_cast<size_t>(f)];
    // A file name with blanks would fall apart when the repeated command is split into words, so
    // none is offered for it.
    if (static_cast<size_t>(to) < text->size() && split(name).size() == 1)
        s.again = "list " + name + ":" + std::to_string(to + 6);
}

void cmd_next(Session& s, const Words& w) {
    if (w.size() >= 2 && w[1] == "line") return cmd_step_line(s, w, true);
    need(w, 1, 2, "next [N] | next line [N]");
    const uint64_t n = w.size() == 2 ? count(w[1], 1u << 30) : 1;
    for (uint64_t i = 0; i < n; i++) {
        Goal g;
        const int op = vm.rom[vm.pc & 0xFFFF];
        if (is_call(op)) {
            // The address behind the call, wrapped to 16 bits: a 3-byte call at $0200 gives $0203.
            // The stack pointer goes along as it is before the call, so the goal also holds the
            // level that the return must restore.
            g.next_pc = (vm.pc + optable[op].length) & 0xFFFF;
            g.next_sp = sfrget(reg::SP);
        } else {
            g.insns = 1;
        }
        if (!s.loaded) fail("no game loaded");
        if (game_exited()) fail("the game has exited; load it or a state again");
        const Stop st = resume(s.ctl, g);
        // As in cmd_step_line, only the last round or an early stop is reported; a breakpoint
        // inside a called routine therefore ends the whole count.
        if (st.why != Why::Done || i + 1 == n) {
            report(s, st);
            return;
        }
    }
}

void cmd_finish(Session& s, const Words& w) {
    need(w, 1, 1, "finish");
    // The stack starts at $80: below two bytes on it there is nothing to return to.
    if (sfrget(reg::SP) < 0x81) fail("not in a routine: no return address on the stack");
    Goal g;
    g.finish_sp = sfrget(reg::SP);
    go(s, g);
}

void cmd_continue(Session& s, const Words& w) {
    need(w, 1, 1, "continue");
    // A Goal with nothing filled in sets no end, so the run lasts until a breakpoint, an exit or
    // an interruption.
    go(s, Goal{});
}

void cmd_run(Session& s, const Words& w) {
    need(w, 2, 3, "run N [ticks]");
    if (w.size() == 3 && w[2] != "ticks" && w[2] != "tick") fail("usage: run N [ticks]");
    Goal g;
    g.ticks = count(w[1], headless::MAX_TICKS);
    // The limit applies to the total since reset, not to this run: 5 ticks short of it, "run 5" is
    // taken and "run 6" refused.
    if (headless::run.h.ticks + g.ticks > headless::MAX_TICKS)
        fail("a run reaches at most tick " + std::to_string(headless::MAX_TICKS));
    go(s, g);
}

void cmd_x(Session& s, const Words& w) {
    need(w, 2, 3, "x PLACE [COUNT]");
    const Place p = place(s, w[1]);
    const uint64_t n = w.size() == 3 ? count(w[2], FLASH_SIZE) : 16;
    // end is one past the last byte. In a memory of 256 bytes, 16 bytes from $f0 give end $100 and
    // pass, while 17 fail and the message names $0ff as the last address.
    const int32_t end = p.addr + static_cast<int32_t>(n);
    if (end > space_size(p.space))
        fail("the dump runs past the end of " + std::string(space_name(p.space)) + " (" +
             hex(space_size(p.space) - 1, 3) + ")");
    s.out += show_dump(p, static_cast<int32_t>(n));
    // Enter repeats the dump from end on, but only if another full block of n bytes fits.
    if (end + static_cast<int32_t>(n) <= space_size(p.space))
        s.again = "x " + place_text({p.space, end}) + " " + std::to_string(n);
}

void cmd_disasm(Session& s, const Words& w) {
    need(w, 1, 3, "disasm [ADDRESS [COUNT]]");
    const int32_t a = w.size() >= 2 ? code_address(s, w[1]) : vm.pc & 0xFFFF;
    const int n = w.size() == 3 ? static_cast<int>(count(w[2], 1000)) : 8;
    int32_t end;
    // With no address given, three instructions before pc are asked for as context; a given
    // address comes first in the output. The instruction at a is one of the n, hence n - 1 after
    // it.
    s.out += show_disassembly(s.syms, a, w.size() >= 2 ? 0 : 3, n - 1, &end);
    if (end <= 0xFFFF) s.again = "disasm " + hex(end, 4) + " " + std::to_string(n);
}

void cmd_set(Session& s, const Words& w) {
    need(w, 3, 4, "set PLACE|pc [=] VALUE");
    // The equals sign is optional, so the value is the third word or, after "=", the fourth.
    const std::string& v = w.size() == 4 ? w[3] : w[2];
    if (w.size() == 4 && w[2] != "=") fail("usage: set PLACE|pc [=] VALUE");
    const int32_t value = number(s, v);
    // pc is handled before place is called, as it is no byte in a memory and takes 16 bits.
    if (w[1] == "pc") {
        if (value < 0 || value > 0xFFFF) fail("pc takes $0000-$ffff");
        vm.pc = value;
        s.out += "pc = " + hex(value, 4) + "\n";
        return;
    }
    const Place p = place(s, w[1]);
    // Allows both the signed and the unsigned reading of a byte: -1 and 255 stand for the same
    // bits.
    if (value < -128 || value > 255) fail("a byte takes -128 to 255");
    poke(p, value);
    // The value is read back with peek, so the line shows what the place now holds, which for a
    // register may differ from what was typed.
    s.out += place_text(p) + " = " + hex(peek(p), 2) + "\n";
}

void cmd_key(Session& s, const Words& w) {
    need(w, 3, 3, "key KEY down|up");
    int k = -1;
    for (int i = 0; i < headless::BUTTONS; i++)
        if (w[1] == headless::key_names[i]) k = i;
    if (k < 0) fail("no key \"" + w[1] + "\" (up down left right a b mode sleep)");
    if (w[2] != "down" && w[2] != "up") fail("a key goes down or up");
    // A key's index in key_names is also its bit in held: index 2 gives $04. The emulated key and
    // held are changed together below, so the record of pressed keys stays in step with the core.
    const uint8_t bit = static_cast<uint8_t>(1u << k);
    if (w[2] == "down") {
        keypress(k);
        headless::run.h.held |= bit;
    } else {
        keyrelease(k);
        headless::run.h.held &= static_cast<uint8_t>(~bit);
    }
    s.out += "key " + w[1] + " " + w[2] + "\n";
}

void cmd_load(Session& s, const Words& w) {
    need(w, 2, 2, "load GAME");
    if (!load_game(s, w[1])) fail(w[1] + ": can't load the game");
}

void cmd_symbols(Session& s, const Words& w) {
    need(w, 2, 2, "symbols LISTING");
    const std::string err = read_listing(w[1], &s.syms);
    if (!err.empty()) fail(err);
    // Texts kept so far belong to the file numbers of the earlier symbols, and a number may now
    // stand for another file.
    s.texts.clear();
    s.syms_file = w[1];
    s.syms_beside = false;
    s.syms_stamp = file_stamp(w[1]);
    s.out += std::to_string(s.syms.values.size()) + " symbols, " +
             std::to_string(s.syms.labels.size()) + " code labels";
    if (!s.syms.lines.empty())
        s.out += ", " + std::to_string(s.syms.lines.size()) + " source lines";
    s.out += "\n";
    // Comes last because it looks names up in the new s.syms; its messages then follow the symbol
    // counts.
    reset_points(s);
}

void cmd_save_state(Session& s, const Words& w) {
    need(w, 2, 2, "save-state FILE");
    if (!s.loaded) fail("no game loaded");
    headless::wav_fill(headless::tone_position());  // a state holds the tone up to its time
    if (!headless::save_state(w[1])) fail(w[1] + ": state not saved");
    s.out += "state saved to " + w[1] + "\n";
}

void cmd_load_state(Session& s, const Words& w) {
    need(w, 2, 2, "load-state FILE");
    if (!headless::load_state(w[1])) fail(w[1] + ": state not loaded");
    // A state is enough to go on from, with no load before it. The flag is set only after
    // load_state has succeeded, so a failed one doesn't open the way for step or continue.
    s.loaded = true;
    headless::install_host(false);
    install_hooks();
    s.out += "state loaded from " + w[1] + "\n=> " + insn_line(s.syms, vm.pc) + "\n";
}

void cmd_source(Session& s, const Words& w) {
    need(w, 2, 2, "source FILE");
    // Ends a script that sources itself. depth counts the scripts now open, raised before
    // run_stream and lowered after it, so scripts run one after another don't add up.
    if (s.depth >= 8) fail("sources nest at most 8 deep");
    std::string text, why;
    if (!read_file(w[1], FileKind::DebugScript, &text, &why)) fail(why);
    std::istringstream in(text);
    s.depth++;
    run_stream(s, in, false);
    s.depth--;
}

void cmd_quit(Session& s, const Words& w) {
    need(w, 1, 1, "quit");
    // Only sets a flag; whoever feeds run_command has to look at it and stop.
    s.quit = true;
}

void cmd_help(Session& s, const Words& w);

// Commands that print a view and take no words.
template <std::string (*View)()>
void view(Session& s, const Words& w) {
    need(w, 1, 1, w[0].c_str());
    s.out += View();
}

void cmd_lcd(Session& s, const Words& w) {
    need(w, 1, 2, "lcd [FILE.png]");
    if (w.size() == 1) {
        s.out += show_lcd();
        return;
    }
    if (!headless::write_png(w[1])) fail("cannot write " + w[1]);  // the core's dots, scale 4
    s.out += "LCD written to " + w[1] + "\n";
}

// The view is a template argument, so that each instance has the plain signature that Command::fn
// needs and can stand in the table directly.
template <std::string (*View)(const Symbols&)>
void view_with_symbols(Session& s, const Words& w) {
    need(w, 1, 1, w[0].c_str());
    s.out += View(s.syms);
}

// A row with a null fn exists for help alone. alias may be null, but args must be at least "",
// since cmd_help reads its first character.
struct Command {
    const char* name;
    const char* alias;
    void (*fn)(Session&, const Words&);
    const char* args;
    const char* what;
};

// Help prints the rows in this order. Names with a blank, such as "break fw", describe forms that
// the function of the first word handles; they can't be typed as one word, and run_command passes
// over their null fn.
const Command COMMANDS[] = {
    {"break", "b", cmd_break, "ADDRESS|FILE:LINE [if COND]",
     "stop before the instruction at ADDRESS, or the source line's first"},
    {"break fw", nullptr, nullptr, "[NAME|VECTOR]",
     "stop after a firmware call (write verify read clock exit)"},
    {"break irq", nullptr, nullptr, "[NAME|VECTOR]",
     "stop when an interrupt vector is entered (int0 int1 t0l base t0h t1 sio0 sio1 port)"},
    {"watch", "w", cmd_watch, "[read|write|change] PLACE [if COND]",
     "stop after an access to PLACE (default write), when COND holds after it"},
    {"delete", "d", cmd_delete, "N|all", "remove a breakpoint or watchpoint"},
    {"breaks", nullptr, cmd_breaks, "", "list breakpoints and watchpoints"},
    {"step", "s", cmd_step, "[N]", "run N instructions (1)"},
    {"step line", nullptr, nullptr, "[N]", "run to the start of the next source line, N times"},
    {"next", "n", cmd_next, "[N]", "like step, but a call runs until it returns"},
    {"next line", nullptr, nullptr, "[N]", "like step line, but a call runs until it returns"},
    {"finish", nullptr, cmd_finish, "", "run until the current routine returns"},
    {"continue", "c", cmd_continue, "", "run until something stops it"},
    {"run", nullptr, cmd_run, "N [ticks]", "run N ticks of 10 ms"},
    {"regs", "r", view<show_registers>, "", "registers and PSW flags"},
    {"timers", nullptr, view<show_timers>, "", "timer 0, timer 1 and the base timer"},
    {"irq", nullptr, view<show_interrupts>, "", "interrupt requests, enables and nesting"},
    {"counters", nullptr, view<show_counters>, "", "ticks, cycles and LCD frames since reset"},
    {"x", nullptr, cmd_x, "PLACE [COUNT]",
     "dump memory (data ram0 ram1 sfr xram0-2 wram flash rom)"},
    {"disasm", "l", cmd_disasm, "[ADDRESS [COUNT]]", "disassemble (around pc by default)"},
    {"list", nullptr, cmd_list, "[FILE:LINE|ADDRESS]",
     "the source around a line (around pc's by default), from the listing's files"},
    {"lcd", nullptr, cmd_lcd, "[FILE.png]",
     "the LCD and its icons as last drawn; to a 192x160 PNG with FILE"},
    {"bt", nullptr, view_with_symbols<show_backtrace>, "",
     "return addresses on the stack (best effort)"},
    {"set", nullptr, cmd_set, "PLACE|pc [=] VALUE", "change a byte, a register or pc"},
    {"key", nullptr, cmd_key, "KEY down|up", "press or release a button"},
    {"load", nullptr, cmd_load, "GAME", "load a game image and reset"},
    {"symbols", nullptr, cmd_symbols, "LISTING", "read symbols from a vmu-asm listing"},
    {"save-state", nullptr, cmd_save_state, "FILE", "save the machine"},
    {"load-state", nullptr, cmd_load_state, "FILE", "go on from a saved state"},
    {"source", nullptr, cmd_source, "FILE", "run the commands in FILE"},
    {"echo", nullptr,
     [](Session& s, const Words& w) {
         for (size_t i = 1; i < w.size(); i++) s.out += (i > 1 ? " " : "") + w[i];
         s.out += "\n";
     },
     "TEXT", "print TEXT"},
    {"help", "h", cmd_help, "[COMMAND]", "this list"},
    {"quit", "q", cmd_quit, "", "leave"},
};

void cmd_help(Session& s, const Words& w) {
    need(w, 1, 2, "help [COMMAND]");
    for (const Command& c : COMMANDS) {
        // Besides an exact name or alias, a name that begins with the word and a blank matches.
        // "help break" thus shows break, break fw and break irq but not breaks, and "help b" shows
        // break alone.
        if (w.size() == 2 && w[1] != c.name && !(c.alias && w[1] == c.alias) &&
            std::string(c.name).rfind(w[1] + " ", 0) != 0)
            continue;
        std::string head = std::string(c.name) + (c.args[0] ? " " : "") + c.args;
        if (c.alias) head += "  (" + std::string(c.alias) + ")";
        char buf[256];
        // Pads the head to 40 columns so the descriptions line up; a row too long for the buffer
        // is cut short.
        std::snprintf(buf, sizeof buf, "%-40s %s\n", head.c_str(), c.what);
        s.out += buf;
    }
    if (w.size() == 1)
        s.out +=
            "PLACE is [MEMORY:]ADDRESS; ADDRESS a number ($1f 0x1f 31 %11111), a symbol or\n"
            "register, with +N or -N; COND is PLACE|pc ==|!=|<|<=|>|>= VALUE\n";
    else if (s.out.empty())
        fail("no command \"" + w[1] + "\"");
}

}  // namespace

// To be called after s.syms has changed. If loop moves from $0203 to $0210, "break loop" follows
// it and a line says so; a point whose address, place and condition come out the same is passed
// over silently.
void reset_points(Session& s) {
    for (Breakpoint& b : s.ctl.points) {
        if (b.words.empty()) continue;
        const char* kind = b.kind == Kind::Watch ? "watchpoint " : "breakpoint ";
        // Caught for each point, so one name that is gone doesn't keep the others from being
        // updated. Parsing fills a separate Breakpoint, which leaves b whole when it throws.
        try {
            std::string moved;
            const Breakpoint n =
                b.kind == Kind::Watch ? parse_watch(s, b.words) : parse_break(s, b.words, &moved);
            if (n.addr == b.addr && same_place(n.place, b.place) &&
                condition_text(n.cond) == condition_text(b.cond))
                continue;
            // Only what depends on symbols is copied; the number and the hit count stay with the
            // point.
            b.addr = n.addr;
            b.place = n.place;
            b.cond = n.cond;
            s.out += kind + std::to_string(b.id) + " now " + point_text(s, b, moved) + "\n";
        } catch (const Error& e) {
            s.out += kind + std::to_string(b.id) + " left as it was: " + e.msg + "\n";
        }
    }
}

// A # starts a comment only at the beginning of a word: "echo a#b # note" gives echo and a#b. An
// empty or blank line gives no words. There is no quoting, so a file name with blanks can't be
// passed.
Words split(const std::string& line) {
    Words w;
    size_t i = 0;
    // The casts to unsigned char are needed because isspace is undefined for negative values,
    // which bytes above 127 can be where char is signed.
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
        if (i == line.size() || line[i] == '#') break;
        const size_t b = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) i++;
        w.push_back(line.substr(b, i - b));
    }
    return w;
}

// Blank and comment lines do nothing and count as no error. A command that fails adds one "error:"
// line and raises s.errors, and the session goes on; exceptions other than Error pass through to
// the caller.
void run_command(Session& s, const std::string& line) {
    const Words w = split(line);
    if (w.empty()) return;
    try {
        for (const Command& c : COMMANDS)
            if (c.fn && (w[0] == c.name || (c.alias && w[0] == c.alias))) {
                c.fn(s, w);
                return;
            }
        // Thrown inside the try, so an unknown command is printed and counted like any other
        // failure.
        fail("unknown command \"" + w[0] + "\" (help lists them)");
    } catch (const Error& e) {
        s.out += "error: " + e.msg + "\n";
        s.errors++;
    }
}

}  // namespace debug
