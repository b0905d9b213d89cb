// Running the machine under the debugger, through the core's run_until. Code breakpoints,
// interrupt vectors and the end of a `next` are breakpoints of the run call; watchpoints,
// firmware calls and `finish` set the quit flag from their hooks, so the run stops before the
// next instruction. The per-instruction hook is set only while something needs it; the
// interrupt hook, which costs nothing between interrupts, always is (for bt).
#include <csignal>

#include "cpu.h"
#include "debug.h"

namespace debug {

namespace {

constexpr int OP_RET = 0xA0;
constexpr int OP_RETI = 0xB0;

struct RunState {
    Control* ctl = nullptr;
    Goal goal;
    bool finishing = false;
    int32_t insn_at = 0;     // pc of the instruction running now
    int32_t last_imask = 0;  // interrupt nesting before it
    bool pending = false;    // a watch or firmware hit, reported before the next instruction
    Stop hit;
    uint8_t breaks[BREAKMAP_BYTES] = {};
    // What the last run set in breaks, cleared by the next: the addresses, or all of it after a
    // line step's map. `next N` is a run an instruction, so a clear of the whole map each
    // would cost more than the step.
    std::vector<int32_t> set_at;
    bool all_set = false;
};

RunState rs;
std::vector<IrqFrame> frames;
volatile std::sig_atomic_t sigint = 0;

void mark(int32_t addr) {
    set_breakpoint(rs.breaks, addr);
    rs.set_at.push_back(addr);
}

// The first breakpoint of kind k at addr (or at any address) whose condition holds, counted.
bool first_hit(Kind k, int32_t addr, Why why, Stop* s) {
    for (Breakpoint& b : rs.ctl->points) {
        if (b.kind != k || (b.addr >= 0 && b.addr != addr) || (b.cond.set && !holds(b.cond)))
            continue;
        b.hits++;
        s->why = why;
        s->id = b.id;
        s->vector = addr;
        return true;
    }
    return false;
}

void before_insn() {
    const int32_t pc = vm.pc & 0xFFFF;
    rs.last_imask = vm.imask;
    rs.insn_at = pc;
    const int op = vm.rom[pc];
    if (rs.goal.finish_sp >= 0 && (op == OP_RET || op == OP_RETI) &&
        sfrget(reg::SP) <= rs.goal.finish_sp) {
        rs.finishing = true;
        vm.salir = 1;  // seen before the next instruction
    }
}

void hit(const Stop& s) {
    rs.pending = true;
    rs.hit = s;
    vm.salir = 1;
}

bool matches(const Place& w, int addr, const Place& cell) {
    switch (w.space) {
        case Space::Data:
        case Space::Sfr: return w.addr == addr;
        default: return w.space == cell.space && w.addr == cell.addr;
    }
}

void on_data(int addr, int value) {
    if (rs.pending) return;  // the first hit of an instruction is the one reported
    const Place cell = cell_of(addr);
    for (Breakpoint& b : rs.ctl->points) {
        if (b.kind != Kind::Watch || !matches(b.place, addr, cell)) continue;
        const bool read = value < 0;
        const int old = peek(cell);
        if (read != (b.access == Access::Read)) continue;
        if (b.access == Access::Change && old == value) continue;
        b.hits++;
        Stop s;
        s.why = Why::Watch;
        s.id = b.id;
        s.at = rs.insn_at;
        s.cell = cell;
        s.old_value = old;
        s.new_value = read ? old : value;
        hit(s);
        return;
    }
}

int on_firmware(int vector) {
    Stop s;
    if (!rs.pending && rs.ctl && first_hit(Kind::Firmware, vector, Why::Firmware, &s)) {
        s.at = rs.insn_at;
        hit(s);
    }
    return handle_fwcall(vector);
}

// A new frame at sp means every frame at or above it has been returned from.
void on_interrupt(int vector, int32_t from) {
    const int sp = sfrget(reg::SP);
    while (!frames.empty() && frames.back().sp >= sp) frames.pop_back();
    if (frames.size() >= 64) frames.erase(frames.begin());
    frames.push_back({sp, vector, from & 0xFFFF});
}

void on_sigint(int) {
    sigint = 1;
    vm.salir = 1;
}

// What stopped a run whose quit flag was set.
Stop quit_stop() {
    if (rs.pending) return rs.hit;
    Stop s;
    s.why = rs.finishing ? Why::Done : Why::Interrupted;  // Ctrl-C, or the quit key
    return s;
}

}  // namespace

const std::vector<IrqFrame>& irq_frames() {
    return frames;
}

void install_hooks() {
    hooks.fwcall = on_firmware;
    hooks.interrupt = on_interrupt;
    frames.clear();
    catch_sigint();
}

void catch_sigint() {
    std::signal(SIGINT, on_sigint);
}

bool take_sigint() {
    const bool got = sigint;
    sigint = 0;
    vm.salir = 0;
    return got;
}

Stop resume(Control& c, const Goal& g) {
    rs.ctl = &c;
    rs.goal = g;
    rs.finishing = false;
    rs.pending = false;
    rs.insn_at = vm.pc & 0xFFFF;
    rs.last_imask = vm.imask;
    if (rs.all_set)
        std::fill(std::begin(rs.breaks), std::end(rs.breaks), 0);
    else
        for (int32_t a : rs.set_at) rs.breaks[(a & 0xFFFF) >> 3] = 0;
    rs.set_at.clear();
    rs.all_set = false;
    bool any_break = false, any_watch = false, any_fw = false, any_irq = false;
    for (const Breakpoint& b : c.points) {
        if (b.kind == Kind::Code) mark(b.addr);
        if (b.kind == Kind::Irq)
            for (int i = 0; i < 10; i++)
                if (b.addr < 0 || b.addr == 8 * i + 3) mark(8 * i + 3);
        any_break |= b.kind == Kind::Code || b.kind == Kind::Irq;
        any_watch |= b.kind == Kind::Watch;
        any_fw |= b.kind == Kind::Firmware;
        any_irq |= b.kind == Kind::Irq;
    }
    if (g.next_pc >= 0) {
        mark(g.next_pc);
        any_break = true;
    }
    if (g.lines) {
        for (int k = 0; k < BREAKMAP_BYTES; k++) rs.breaks[k] |= g.lines[k];
        rs.all_set = true;
        any_break = true;
    }
    // The hook tells a watch or a firmware call which instruction it is in, finish when a
    // return comes, and an interrupt breakpoint whether its vector was entered by one.
    hooks.trace = any_watch || any_fw || any_irq || g.finish_sp >= 0 ? before_insn : nullptr;
    hooks.data = any_watch ? on_data : nullptr;

    uint64_t insns_left = g.insns, ticks_left = g.ticks;
    Stop s;
    for (;;) {
        RunRequest q;
        // With nothing set and no count the run takes the core's plain passes, at full speed.
        q.mask = (g.insns ? stop::BUDGET : 0) | (any_break ? stop::BREAK : 0) |
                 (g.ticks ? stop::TICKS : 0);
        q.insns = insns_left;
        q.ticks = ticks_left;
        q.breakpoints = rs.breaks;
        vm.salir = sigint;  // a Ctrl-C since the command was read stops it at once
        const RunResult r = run_until(q);
        insns_left -= g.insns ? r.insns : 0;
        ticks_left -= g.ticks ? r.ticks : 0;
        const int32_t pc = vm.pc & 0xFFFF;
        if (r.stopped & stop::EXIT) {
            s = rs.pending ? rs.hit : Stop{};
            if (!rs.pending) s.why = Why::Exit;
            break;
        }
        if (r.stopped & stop::QUIT) {
            // A watch with a condition stops only if it holds once the instruction is done.
            if (rs.pending && rs.hit.why == Why::Watch && !sigint && !(r.stopped & stop::BUDGET)) {
                for (Breakpoint& b : c.points)
                    if (b.id == rs.hit.id && b.cond.set && !holds(b.cond)) {
                        b.hits--;
                        rs.pending = false;
                    }
                if (!rs.pending) continue;
            }
            s = quit_stop();
            break;
        }
        if (r.stopped & stop::BREAK) {
            if (any_irq && vm.imask > rs.last_imask && first_hit(Kind::Irq, pc, Why::Irq, &s))
                break;
            if (first_hit(Kind::Code, pc, Why::Break, &s)) break;        // also where a next ends
            if (pc == g.next_pc && sfrget(reg::SP) <= g.next_sp) break;  // Done
            if (g.lines && ((g.lines[pc >> 3] >> (pc & 7)) & 1) && vm.imask <= g.line_imask &&
                (g.line_sp < 0 || sfrget(reg::SP) <= g.line_sp))
                break;                                                  // Done
            if (!(r.stopped & (stop::BUDGET | stop::TICKS))) continue;  // a condition not met
        }
        if (r.stopped & stop::TICKS) s.why = Why::Ticks;
        break;  // BUDGET: Done
    }
    if (s.why != Why::Watch && s.why != Why::Firmware) s.at = vm.pc & 0xFFFF;
    hooks.trace = nullptr;
    hooks.data = nullptr;
    vm.salir = 0;
    sigint = 0;
    return s;
}

}  // namespace debug
