// Register names as the tools read and write them.
#include "cpu.h"

// Pairs each lower-case register name with its data address, for lookup by a linear walk that
// stops at the null name, so that entry has to stay last. Names must be lower case because
// register_address folds only the caller's text: "P3" becomes "p3" and gives 0x14C, while an entry
// spelled with capitals could never match. Were a name listed twice, the earlier entry would win.
const RegName regnames[] = {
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
