// What the debugger prints about the machine: registers, timers, interrupts, memory, code,
// the LCD and the stack. Everything is read without side effects.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cpu.h"
#include "debug.h"
#include "disasm.h"
#include "runner.h"

namespace debug {

const char* const irq_names[10] = {"int0", "int1", "t0l",  "base",  "t0h",
                                   "t1",   "sio0", "sio1", nullptr, "port"};

const FwName fw_names[] = {{"write", 0x100}, {"verify", 0x110}, {"read", 0x120},
                           {"clock", 0x130}, {"exit", 0x1F0},   {nullptr, 0}};

namespace {

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

int sfr(int addr) {
    return peekmem(addr);
}

// "name=$xx" for each register in the list, one line.
std::string regs_line(std::initializer_list<int> addrs) {
    std::string s;
    for (int a : addrs) {
        for (const RegName* r = regnames; r->name; r++)
            if (r->addr == a) {
                s += fmt("%s%s=$%02x", s.empty() ? "" : "  ", r->name, sfr(a));
                break;
            }
    }
    return s + "\n";
}

std::string bits(int v, const char* const names[8]) {
    std::string s;
    for (int b = 7; b >= 0; b--)
        if (names[7 - b]) s += fmt("%s%s=%d", s.empty() ? "" : " ", names[7 - b], (v >> b) & 1);
    return s;
}

int op_length(int addr) {
    return optable[vm.rom[addr & 0xFFFF]].length;
}

}  // namespace

std::string show_registers() {
    static const char* const psw_bits[8] = {"cy",    "ac", nullptr,  "irbk1",
                                            "irbk0", "ov", "rambk0", "p"};
    const int p = sfr(reg::PSW);
    std::string s = fmt("pc=$%04x  acc=$%02x  b=$%02x  c=$%02x  sp=$%02x  trl=$%02x  trh=$%02x\n",
                        vm.pc & 0xFFFF, sfr(reg::ACC), sfr(reg::B), sfr(reg::C), sfr(reg::SP),
                        sfr(reg::TRL), sfr(reg::TRH));
    s += fmt("psw=$%02x  %s  (Ri bank %d, RAM bank %d)\n", p, bits(p, psw_bits).c_str(),
             (p >> 3) & 3, (p & psw::RAMBK0) ? 1 : 0);
    s += regs_line({reg::EXT, reg::OCR, reg::PCON, reg::FPR, reg::XBNK, reg::VCCR, reg::STAD});
    s += fmt("program memory %s, cycles per tick %d\n", vm.rom == vm.bios ? "bios" : "flash",
             vm.spd);
    return s;
}

std::string show_timers() {
    std::string s;
    s +=
        fmt("timer 0: t0con=$%02x  t0prr=$%02x (prescaler %d/%d)  t0l=$%02x t0lr=$%02x  "
            "t0h=$%02x t0hr=$%02x\n",
            sfr(reg::T0CON), sfr(reg::T0PRR), vm.t0base, vm.t0scale, vm.t0l, sfr(reg::T0LR), vm.t0h,
            sfr(reg::T0HR));
    // The reload registers share addresses with the live counters; the storage holds them.
    s +=
        fmt("timer 1: t1cnt=$%02x  t1l=$%02x t1lr=$%02x t1lc=$%02x  t1h=$%02x t1hr=$%02x "
            "t1hc=$%02x\n",
            sfr(reg::T1CNT), vm.t1l, vm.sfr[reg::T1LR - 0x100], sfr(reg::T1LC), vm.t1h,
            vm.sfr[reg::T1HR - 0x100], sfr(reg::T1HC));
    s += fmt("base timer: btcr=$%02x  tick %d of 50 to the next half second\n", sfr(reg::BTCR),
             vm.tickcount);
    return s;
}

std::string show_interrupts() {
    std::string req;
    for (int i = 0; i < 10; i++)
        if (vm.intreq & (1 << i))
            req += fmt(" %s($%02x)", irq_names[i] ? irq_names[i] : "?", 8 * i + 3);
    const int ie = sfr(reg::IE);
    std::string s = fmt("requests $%03x:%s\n", vm.intreq, req.empty() ? " none" : req.c_str());
    s += fmt("ie=$%02x (master %s)  ip=$%02x  nesting %d (%s)\n", ie, (ie & 0x80) ? "on" : "off",
             sfr(reg::IP), vm.imask, vm.imask == 0 ? "interrupts taken" : "in a handler or masked");
    s += regs_line({reg::T0CON, reg::T1CNT, reg::P3INT, reg::I01CR, reg::I23CR, reg::ISL});
    return s;
}

std::string show_counters() {
    const headless::HostState& h = headless::run.h;
    return fmt("ticks %" PRIu64 "  cycles %" PRIu64 "  frames %" PRIu32 "\n", h.ticks,
               h.cycles_base + static_cast<uint64_t>(vm.cyclesum), h.frames);
}

std::string show_dump(const Place& from, int32_t count) {
    std::string s;
    const int32_t end = from.addr + count;
    for (int32_t row = from.addr & ~15; row < end; row += 16) {
        std::string hex, text;
        for (int32_t a = row; a < row + 16; a++) {
            if (a < from.addr || a >= end) {
                hex += "   ";
                text += ' ';
                continue;
            }
            const int v = peek({from.space, a});
            hex += fmt(" %02x", v);
            text += v >= 0x20 && v < 0x7F ? static_cast<char>(v) : '.';
        }
        std::string line = place_text({from.space, row}) + ":" + hex + "  " + text;
        while (line.back() == ' ') line.pop_back();
        s += line + "\n";
    }
    return s;
}

namespace {

// A data address the disassembler writes as $xxx gets the name the source wrote there, when the
// source line of the instruction names a symbol of that value: "inc $01b <score>". Equates
// share values, so the name comes from what the author wrote, not from the value alone.
void name_data_operand(const Symbols& syms, int32_t addr, int op, std::string* text) {
    const Form f = optable[op].form;
    if (f != Form::D9 && f != Form::ImmD9 && f != Form::D9R8 && f != Form::D9BitR8 &&
        f != Form::D9Bit)
        return;
    const auto src = syms.source.find(addr);
    if (src == syms.source.end()) return;
    size_t at = 0;
    while ((at = text->find('$', at)) != std::string::npos) {
        size_t e = at + 1;
        while (e < text->size() && std::isxdigit(static_cast<unsigned char>((*text)[e]))) e++;
        if (e - at == 4 && (at == 0 || (*text)[at - 1] != '#')) break;
        at = e;
    }
    if (at == std::string::npos) return;
    const int32_t d9 = static_cast<int32_t>(std::strtol(text->c_str() + at + 1, nullptr, 16));
    const std::string& line = src->second;
    const size_t end = line.find(';');
    for (size_t i = 0; i < line.size() && i < end;) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (!(std::isalpha(c) || c == '_') ||
            (i > 0 && (std::isalnum(static_cast<unsigned char>(line[i - 1])) ||
                       line[i - 1] == '_' || line[i - 1] == '.'))) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) ||
                                   line[j] == '_' || line[j] == '.' || line[j] == '%'))
            j++;
        const std::string name = line.substr(i, j - i);
        const auto v = syms.values.find(name);
        if (v != syms.values.end() && v->second == d9) {
            text->insert(at + 4, " <" + v->first + ">");
            return;
        }
        // Written in another letter case, as the assembler takes it: named as defined.
        for (const auto& s : syms.values)
            if (s.second == d9 && s.first.size() == name.size() &&
                strcasecmp(s.first.c_str(), name.c_str()) == 0) {
                text->insert(at + 4, " <" + s.first + ">");
                return;
            }
        i = j;
    }
}

}  // namespace

std::string insn_line(const Symbols& syms, int32_t addr) {
    addr &= 0xFFFF;
    const uint8_t b[3] = {vm.rom[addr], vm.rom[(addr + 1) & 0xFFFF], vm.rom[(addr + 2) & 0xFFFF]};
    const int len = optable[b[0]].length;
    std::string bytes;
    for (int i = 0; i < len; i++) bytes += fmt(i ? " %02x" : "%02x", b[i]);
    std::string text = disassemble(static_cast<uint16_t>(addr), b);
    // Name the targets: the disassembler prints them as $xxxx, the last operand.
    const size_t dollar = text.rfind('$');
    if (dollar != std::string::npos && text.size() - dollar == 5 &&
        optable[b[0]].form != Form::D9) {
        unsigned target;
        if (std::sscanf(text.c_str() + dollar + 1, "%4x", &target) == 1) {
            const std::string l = label_of(syms, static_cast<int>(target));
            if (!l.empty()) text += " <" + l + ">";
        }
    }
    name_data_operand(syms, addr, b[0], &text);
    std::string label;
    auto it = syms.labels.find(addr);
    if (it != syms.labels.end()) label = it->second + ":";
    return fmt("$%04x  %-9s %-8s  %s", addr, label.c_str(), bytes.c_str(), text.c_str());
}

std::string show_disassembly(const Symbols& syms, int32_t addr, int before, int after,
                             int32_t* end) {
    addr &= 0xFFFF;
    // Decoding backwards has no one answer: take the farthest start within a few bytes whose
    // instructions lead exactly to addr, counting before instructions back.
    int32_t start = addr;
    for (int32_t s = addr - 3 * before; s < addr; s++) {
        if (s < 0) continue;
        int32_t a = s;
        int n = 0;
        while (a < addr) {
            a += op_length(a);
            n++;
        }
        if (a == addr && n <= before) {
            start = s;
            break;
        }
    }
    std::string out;
    int32_t a = start;
    for (int n = 0; a < addr || n <= after; a += op_length(a)) {
        if (a >= addr) n++;
        if (a > 0xFFFF) break;
        out += (a == (vm.pc & 0xFFFF) ? "=> " : "   ") + insn_line(syms, a) + "\n";
    }
    if (end) *end = a;
    return out;
}

std::string show_lcd() {
    // Two dot rows a character: upper half, lower half, both or none.
    static const char* const cells[4] = {" ", "\u2580", "\u2584", "\u2588"};
    LcdFrame f;
    lcd_take(f, false);
    const auto& lcd = f.shade;
    std::string bar;
    for (int x = 0; x < LCD_W; x++) bar += "\u2500";
    std::string s = "\u250c" + bar + "\u2510\n";
    for (int y = 0; y < LCD_H; y += 2) {
        if (y == 32) s += "\u251c" + bar + "\u2524\n";  // the icons below the picture
        s += "\u2502";
        for (int x = 0; x < LCD_W; x++)
            s += cells[(lcd[y][x] ? 1 : 0) | (y + 1 < LCD_H && lcd[y + 1][x] ? 2 : 0)];
        s += "\u2502\n";
    }
    return s + "\u2514" + bar + "\u2518\n";
}

std::string show_backtrace(const Symbols& syms) {
    // Each call pushes the return address low byte first. A pair on the stack is an interrupt's
    // frame when the interrupt hook saw one taken there that returns to it, else a return
    // address when the instruction just before it is a call; other bytes (pushed data) are
    // passed over.
    std::string s = "#0  " + insn_line(syms, vm.pc) + "\n";
    int frame = 1;
    const int sp = sfr(reg::SP);
    // Only as many frames as the interrupts not yet returned from (the nesting count) are
    // live: one whose RETI has run can match a call's return address pushed later in its place.
    const std::vector<IrqFrame>& all = irq_frames();
    const std::vector<IrqFrame> irqs(
        all.end() - static_cast<std::ptrdiff_t>(
                        std::min(all.size(), static_cast<size_t>(std::max(0, vm.imask)))),
        all.end());
    for (int at = sp; at >= 0x81 && frame < 32;) {
        const int ret = (vm.ram[at] << 8) | vm.ram[at - 1];
        std::string how;
        bool entered = false;
        for (const IrqFrame& f : irqs)
            if (f.sp == at && f.from == ret) {
                entered = true;
                const int bit = (f.vector - 3) / 8;
                const char* name = bit >= 0 && bit < 10 ? irq_names[bit] : nullptr;
                how = fmt("interrupt $%02x (%s) entered", f.vector, name ? name : "?");
            }
        for (int len : {2, 3}) {
            if (entered) break;
            const int c = (ret - len) & 0xFFFF;
            const int op = vm.rom[c];
            const bool is_call =
                (len == 2 && (op & 0xE8) == 0x08) || (len == 3 && (op == 0x20 || op == 0x10));
            if (is_call) how = "called from $" + fmt("%04x", c);
        }
        if (how.empty()) {
            at--;
            continue;
        }
        const std::string l = label_of(syms, ret);
        s += fmt("#%d  $%04x%s%s  (%s, stack $%02x)\n", frame++, ret, l.empty() ? "" : " ",
                 l.empty() ? "" : ("<" + l + ">").c_str(), how.c_str(), at);
        at -= 2;
    }
    if (frame == 1) s += "no return addresses on the stack\n";
    return s;
}

}  // namespace debug
