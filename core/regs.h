// The handheld's fixed names: register addresses, the bits within them, and the LCD's size.
// The core, the tools, the hosts and the tests all take them from here.
#pragma once

#include <cstdint>

// Data addresses of the special function registers.
namespace reg {
constexpr int ACC = 0x100;
constexpr int PSW = 0x101;
constexpr int B = 0x102;
constexpr int C = 0x103;
constexpr int TRL = 0x104;
constexpr int TRH = 0x105;
constexpr int SP = 0x106;
constexpr int PCON = 0x107;
constexpr int IE = 0x108;
constexpr int IP = 0x109;
constexpr int EXT = 0x10D;
constexpr int OCR = 0x10E;
constexpr int T0CON = 0x110;
constexpr int T0PRR = 0x111;
constexpr int T0L = 0x112;
constexpr int T0LR = 0x113;
constexpr int T0H = 0x114;
constexpr int T0HR = 0x115;
constexpr int T1CNT = 0x118;
constexpr int T1LC = 0x11A;
constexpr int T1LR = 0x11B;  // reads the live counter
constexpr int T1HC = 0x11C;
constexpr int T1HR = 0x11D;  // reads the live counter
constexpr int MCR = 0x120;
constexpr int STAD = 0x122;
constexpr int CNR = 0x123;
constexpr int TDR = 0x124;
constexpr int XBNK = 0x125;
constexpr int VCCR = 0x127;
constexpr int SCON0 = 0x130;
constexpr int SBUF0 = 0x131;
constexpr int SBR = 0x132;
constexpr int SCON1 = 0x134;
constexpr int SBUF1 = 0x135;
constexpr int P1 = 0x144;
constexpr int P1DDR = 0x145;
constexpr int P1FCR = 0x146;
constexpr int P3 = 0x14C;
constexpr int P3DDR = 0x14D;
constexpr int P3INT = 0x14E;
constexpr int FPR = 0x154;
constexpr int I01CR = 0x15D;
constexpr int I23CR = 0x15E;
constexpr int ISL = 0x15F;
constexpr int P7 = 0x15C;
constexpr int VSEL = 0x163;
constexpr int VRMAD1 = 0x164;
constexpr int VRMAD2 = 0x165;
constexpr int VTRBF = 0x166;
constexpr int VLREG = 0x167;
constexpr int BTCR = 0x17F;
constexpr int XRAM = 0x180;
}  // namespace reg

// PSW flag bits.
namespace psw {
constexpr int CY = 0x80;
constexpr int AC = 0x40;
constexpr int IRBK1 = 0x10;
constexpr int IRBK0 = 0x08;
constexpr int OV = 0x04;
constexpr int RAMBK0 = 0x02;
constexpr int P = 0x01;
}  // namespace psw

// Timer control bits, the same in T0CON and T1CNT.
namespace tcon {
constexpr int IE_LO = 0x01;  // low half's overflow requests an interrupt
constexpr int OV_LO = 0x02;  // low half overflowed
constexpr int IE_HI = 0x04;
constexpr int OV_HI = 0x08;
constexpr int LONG = 0x20;  // both halves as one 16-bit counter
constexpr int RUN_LO = 0x40;
constexpr int RUN_HI = 0x80;
constexpr int RUN = RUN_LO | RUN_HI;
constexpr int PWM = 0x10;  // timer 1: its output drives the tone
}  // namespace tcon

// OCR: the clock the CPU runs from, and its divider.
namespace ocr {
constexpr int DIV6 = 0x80;  // clear: divided by 12
constexpr int QUARTZ = 0x20;
constexpr int CERAMIC = 0x10;
}  // namespace ocr

// BTCR: the base timer. Both its interrupts share the vector of irq::BASE.
namespace btcr {
constexpr int FAST = 0x80;
constexpr int RUN = 0x40;
constexpr int INT1_PERIOD = 0x30;
constexpr int INT1_FLAG = 0x08;
constexpr int INT1_ENABLE = 0x04;
constexpr int INT0_FLAG = 0x02;
constexpr int INT0_ENABLE = 0x01;
}  // namespace btcr

constexpr int IE_MASTER = 0x80;  // IE bit 7: interrupts taken at all
constexpr int PCON_HALT = 0x01;  // PCON bit 0: the CPU halts until an interrupt request
constexpr int EXT_FLASH = 0x01;  // EXT bit 0: program from flash (clear: the BIOS or firmware)
constexpr int VCCR_ON = 0x80;    // VCCR bit 7: the LCD shows its memory

// P3INT: a change of P3 sets REQ while CHANGE is set; REQ with IE raises the port's request.
namespace p3int {
constexpr int IE = 0x01;
constexpr int REQ = 0x02;
constexpr int CHANGE = 0x04;
}  // namespace p3int

// vm.intreq: bit i asks for the interrupt whose handler starts at 8 * i + 3.
namespace irq {
constexpr int32_t T0L = 0x004;
constexpr int32_t BASE = 0x008;  // the base timer, every 50 ticks
constexpr int32_t T0H = 0x010;
constexpr int32_t T1 = 0x020;
constexpr int32_t PORT = 0x200;
constexpr int32_t ALL = 0x3FF;
}  // namespace irq

// The dots a host is handed through vmputpixel: the 48x32 picture, a blank row, then the four
// 7x7 icons on rows 33 to 39.
constexpr int LCD_W = 48;
constexpr int LCD_H = 40;
constexpr int LCD_PICTURE_H = 32;
constexpr int LCD_ICON_Y = 33;

// Register names as games and the tools write them (lower case), ending with {nullptr, 0}.
struct RegName {
    const char* name;
    int addr;
};
// clang-format off
inline constexpr RegName regnames[] = {
    {"acc", reg::ACC},     {"psw", reg::PSW},       {"b", reg::B},           {"c", reg::C},
    {"trl", reg::TRL},     {"trh", reg::TRH},       {"sp", reg::SP},         {"pcon", reg::PCON},
    {"ie", reg::IE},       {"ip", reg::IP},         {"ext", reg::EXT},       {"ocr", reg::OCR},
    {"t0con", reg::T0CON}, {"t0prr", reg::T0PRR},   {"t0l", reg::T0L},       {"t0lr", reg::T0LR},
    {"t0h", reg::T0H},     {"t0hr", reg::T0HR},     {"t1cnt", reg::T1CNT},   {"t1lc", reg::T1LC},
    {"t1lr", reg::T1LR},   {"t1hc", reg::T1HC},     {"t1hr", reg::T1HR},     {"mcr", reg::MCR},
    {"stad", reg::STAD},   {"cnr", reg::CNR},       {"tdr", reg::TDR},       {"xbnk", reg::XBNK},
    {"vccr", reg::VCCR},   {"scon0", reg::SCON0},   {"sbuf0", reg::SBUF0},   {"sbr", reg::SBR},
    {"scon1", reg::SCON1}, {"sbuf1", reg::SBUF1},   {"p1", reg::P1},         {"p1ddr", reg::P1DDR},
    {"p1fcr", reg::P1FCR}, {"p3", reg::P3},         {"p3ddr", reg::P3DDR},   {"p3int", reg::P3INT},
    {"fpr", reg::FPR},     {"p7", reg::P7},         {"i01cr", reg::I01CR},   {"i23cr", reg::I23CR},
    {"isl", reg::ISL},     {"vsel", reg::VSEL},     {"vrmad1", reg::VRMAD1}, {"vrmad2", reg::VRMAD2},
    {"vtrbf", reg::VTRBF}, {"vlreg", reg::VLREG},   {"btcr", reg::BTCR},     {nullptr, 0},
};
// clang-format on

// The register a name gives, in any case ("P3" as "p3"): its address, or -1.
inline int register_address(const char* name) {
    for (const RegName* r = regnames; r->name; r++) {
        int i = 0;
        for (; name[i] && r->name[i]; i++) {
            const char c =
                name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
            if (c != r->name[i]) break;
        }
        if (!name[i] && !r->name[i]) return r->addr;
    }
    return -1;
}
