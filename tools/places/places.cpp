// Numbers, places in the machine's memories, and reading and writing them for the user.
#include "places.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "cpu.h"

namespace places {

namespace {

struct SpaceInfo {
    Space space;
    const char* name;
    // One past the highest address, which is not always a byte count: sfr runs from $100 to $17f,
    // so its size is 0x180 although it holds only 0x80 addresses.
    int32_t size;
};

// Data has to stay first, because info() falls back to the first entry. parse_place matches these
// names exactly, in lower case, and its error text lists them separately, so a new memory needs
// adding there too.
constexpr SpaceInfo SPACES[] = {
    {Space::Data, "data", 0x200},        {Space::Ram0, "ram0", 0x100},
    {Space::Ram1, "ram1", 0x100},        {Space::Sfr, "sfr", 0x180},
    {Space::Xram0, "xram0", 0x80},       {Space::Xram1, "xram1", 0x80},
    {Space::Xram2, "xram2", 0x80},       {Space::Wram, "wram", 0x200},
    {Space::Flash, "flash", FLASH_SIZE}, {Space::Rom, "rom", 0x10000},
};

const SpaceInfo& info(Space s) {
    for (const SpaceInfo& i : SPACES)
        if (i.space == s) return i;
    return SPACES[0];
}

// Anything but Xram0 and Xram1 gives 2, so call it only for the three XRAM spaces.
int xram_bank(Space s) {
    return s == Space::Xram0 ? 0 : s == Space::Xram1 ? 1 : 2;
}

std::string lower(const std::string& w) {
    std::string l;
    // tolower is only defined for unsigned char values and EOF, so a negative char must be cast
    // first.
    for (char c : w) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

// Builds the value digit by digit: "1f" in base 16 gives 1, then 1 * 16 + 15 = 31. Empty text, a
// digit too big for the base ("1f" in base 10) or a value over $ffffff fails and leaves *out
// alone. The limit is tested after each digit, so a long string of digits cannot overflow v.
bool digits(const std::string& s, int base, int32_t* out) {
    if (s.empty()) return false;
    int64_t v = 0;
    for (char ch : s) {
        const int c = std::tolower(static_cast<unsigned char>(ch));
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        if (d >= base) return false;
        v = v * base + d;
        if (v > 0xFFFFFF) return false;  // larger than any address
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// As the assembler finds names: as written, else the names that differ from it only in
// letter case, when they agree on the value.
bool find_symbol(const Symbols& syms, const std::string& w, int32_t* out, std::string* err) {
    // An exact match wins even when other symbols differ from it only in case.
    auto it = syms.values.find(w);
    if (it != syms.values.end()) {
        *out = it->second;
        return true;
    }
    const std::string l = lower(w);
    int found = 0;
    for (const auto& s : syms.values) {
        if (lower(s.first) != l) continue;
        // Once found is nonzero, *out holds the value of an earlier match, so names that differ in
        // case but share a value are not ambiguous.
        if (found && s.second != *out) {
            *err = "\"" + w + "\" names several symbols; write it as defined";
            return false;
        }
        *out = s.second;
        found++;
    }
    if (found || w.size() < 2 || w[0] != '.') return found > 0;
    // ".loop" alone: the local label of that name, of the routine pc is in (the last label
    // without a dot at or before it) when several routines have one.
    std::string routine;
    // labels is ordered by address, so the last assignment that passes the test is the nearest
    // routine label at or before pc. routine stays empty when there is none, and then matches no
    // candidate below.
    for (const auto& a : syms.labels)
        if (a.first <= (vm.pc & 0xFFFF) && a.second.find_first_of(".%") == std::string::npos)
            routine = lower(a.second);
    std::vector<std::string> all;
    std::string best;
    for (const auto& s : syms.values) {
        const size_t dot = s.first.rfind('.');
        // Splits at the last dot: "draw.loop" gives ".loop" to compare with the word and "draw" to
        // compare with the routine.
        if (dot == 0 || dot == std::string::npos || lower(s.first.substr(dot)) != l) continue;
        all.push_back(s.first);
        if (lower(s.first.substr(0, dot)) == routine) best = s.first;
    }
    // A single candidate is taken wherever pc is.
    if (all.size() == 1) best = all[0];
    if (!best.empty()) {
        *out = syms.values.at(best);
        return true;
    }
    // With no candidate at all, err stays empty, which tells atom() to go on to pc and the
    // registers.
    if (all.size() > 1) {
        *err = "\"" + w + "\" is local to several routines, none of them pc's:";
        for (const std::string& n : all) *err += " " + n;
    }
    return false;
}

// The prefix picks the base: $ or 0x for hex, % for binary, a leading digit for decimal. "0x"
// alone is too short for the hex case, is tried as decimal and fails at the x. Other words are
// tried as a symbol, then pc, then a register, so a symbol called "acc" hides the register.
bool atom(const std::string& w, const Symbols& syms, int32_t* out, std::string* err) {
    if (w.empty()) {
        *err = "missing number";
        return false;
    }
    bool ok;
    if (w[0] == '$')
        ok = digits(w.substr(1), 16, out);
    else if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
        ok = digits(w.substr(2), 16, out);
    else if (w[0] == '%')
        ok = digits(w.substr(1), 2, out);
    else if (std::isdigit(static_cast<unsigned char>(w[0])))
        ok = digits(w, 10, out);
    else {
        if (find_symbol(syms, w, out, err)) return true;
        // A message here means the name was ambiguous, not unknown. This works only if *err is
        // empty on entry, so callers must pass an empty string.
        if (!err->empty()) return false;
        if (w == "pc") {
            *out = vm.pc;
            return true;
        }
        const int r = register_address(w.c_str());
        if (r >= 0) {
            *out = r;
            return true;
        }
        *err = "no symbol or register \"" + w + "\"";
        return false;
    }
    if (!ok) *err = "bad number \"" + w + "\"";
    return ok;
}

}  // namespace

const char* space_name(Space s) {
    return info(s).name;
}

int32_t space_size(Space s) {
    return info(s).size;
}

bool parse_number(const std::string& word, const Symbols& syms, int32_t* out, std::string* err) {
    // A sign after the first character splits off an offset: "loop+3", "buf-1".
    size_t k = 1;
    while (k < word.size() && word[k] != '+' && word[k] != '-') k++;
    int32_t base;
    // Starting k at 1 leaves a leading sign in the first part, where it is no number. An empty
    // word gives an empty part and the "missing number" error.
    if (!atom(word.substr(0, k), syms, &base, err)) return false;
    if (k < word.size()) {
        int32_t off;
        // The offset may itself be a symbol or register, but only one is allowed: in "a+1+2" the
        // second part is "1+2", which is not a number. "loop+" fails as a missing number.
        if (!atom(word.substr(k + 1), syms, &off, err)) return false;
        base = word[k] == '+' ? base + off : base - off;
    }
    *out = base;
    return true;
}

bool parse_place(const std::string& word, const Symbols& syms, Place* out, std::string* err) {
    // Filled in locally and copied out at the end, so a failed parse leaves *out unchanged.
    // Without a colon the space stays Data.
    Place p;
    std::string rest = word;
    const size_t colon = word.find(':');
    if (colon != std::string::npos) {
        const std::string name = word.substr(0, colon);
        bool found = false;
        for (const SpaceInfo& i : SPACES)
            if (name == i.name) {
                p.space = i.space;
                found = true;
            }
        if (!found) {
            *err = "no memory called \"" + name +
                   "\" (data ram0 ram1 sfr xram0 xram1 xram2 wram flash rom)";
            return false;
        }
        rest = word.substr(colon + 1);
    }
    if (!parse_number(rest, syms, &p.addr, err)) return false;
    // XRAM and SFRs may be named by their data addresses too.
    if (p.space >= Space::Xram0 && p.space <= Space::Xram2 && p.addr >= 0x180 && p.addr < 0x200)
        p.addr -= 0x180;
    // SFR places keep their data-space addresses, so sfr:$30 is refused. The test below also
    // catches negative results such as "0-1".
    const int32_t lo = p.space == Space::Sfr ? 0x100 : 0;
    if (p.addr < lo || p.addr >= space_size(p.space)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "address $%x is outside %s ($%x-$%x)",
                      static_cast<unsigned>(p.addr), space_name(p.space), static_cast<unsigned>(lo),
                      static_cast<unsigned>(space_size(p.space) - 1));
        *err = buf;
        return false;
    }
    *out = p;
    return true;
}

std::string place_text(const Place& p) {
    char buf[32];
    // Wide enough for the highest address of each space, so ram1 $30 prints as "ram1:$030".
    const int digits = p.space == Space::Flash ? 5 : p.space == Space::Rom ? 4 : 3;
    // A register prints as its bare name even when the space is Sfr. Both spaces use the same
    // address for it, and peek and poke treat them alike.
    if (p.space == Space::Data || p.space == Space::Sfr)
        for (const RegName* r = regnames; r->name; r++)
            if (r->addr == p.addr) return r->name;
    if (p.space == Space::Data)
        std::snprintf(buf, sizeof buf, "$%0*x", digits, static_cast<unsigned>(p.addr));
    else
        std::snprintf(buf, sizeof buf, "%s:$%0*x", space_name(p.space), digits,
                      static_cast<unsigned>(p.addr));
    return buf;
}

// The masks keep each index inside its own bank even for a Place that did not come from
// parse_place. The banks lie one after another: ram1:$30 is ram[256 + 48] = ram[304], and
// xram2:$05 is xram[128 * 2 + 5] = xram[261].
int peek(const Place& p) {
    switch (p.space) {
        case Space::Data:
        case Space::Sfr: return peekmem(p.addr);
        case Space::Ram0: return vm.ram[p.addr & 0xFF];
        case Space::Ram1: return vm.ram[256 + (p.addr & 0xFF)];
        case Space::Xram0:
        case Space::Xram1:
        case Space::Xram2: return vm.xram[128 * xram_bank(p.space) + (p.addr & 0x7F)];
        case Space::Wram: return vm.wram[p.addr & 0x1FF];
        case Space::Flash: return vm.flash[p.addr & 0x1FFFF];
        case Space::Rom: return vm.rom[p.addr & 0xFFFF];
    }
    return 0;
}

void poke(const Place& p, int v) {
    // Only the low byte is stored: $1ff writes $ff.
    const uint8_t b = static_cast<uint8_t>(v);
    switch (p.space) {
        case Space::Data:
        case Space::Sfr: writemem(p.addr, b); return;
        case Space::Ram0: vm.ram[p.addr & 0xFF] = b; return;
        case Space::Ram1: vm.ram[256 + (p.addr & 0xFF)] = b; return;
        case Space::Xram0:
        case Space::Xram1:
        case Space::Xram2:
            vm.xram[128 * xram_bank(p.space) + (p.addr & 0x7F)] = b;
            // This store bypasses writemem, so the display flag is set here. It takes the value of
            // lcdon, so it ends up false while the LCD is off.
            vm.lcd_updated = vm.lcdon;
            return;
        case Space::Wram: vm.wram[p.addr & 0x1FF] = b; return;
        case Space::Flash: vm.flash[p.addr & 0x1FFFF] = b; return;
        case Space::Rom: vm.rom[p.addr & 0xFFFF] = b; return;
    }
}

// The answer depends on PSW, XBNK and VRMAD at the time of the call, so ask again after any of
// them may have changed. Addresses wrap to 9 bits.
Place cell_of(int addr) {
    addr &= 0x1FF;
    if (addr < 0x100) return {(sfrget(reg::PSW) & psw::RAMBK0) ? Space::Ram1 : Space::Ram0, addr};
    if (addr >= 0x180) {
        const int bank = sfrget(reg::XBNK);
        // Must come before the next line, which takes any bank other than 0 and 1 as Xram2. With
        // XBNK at 1, address $185 becomes xram1:$05.
        if (bank >= 3) return {Space::Data, addr};  // reaches nothing
        return {bank == 0 ? Space::Xram0 : bank == 1 ? Space::Xram1 : Space::Xram2, addr - 0x180};
    }
    // VRMAD2 supplies the ninth address bit: VRMAD2 = 1 and VRMAD1 = $20 give wram:$120.
    if (addr == reg::VTRBF)
        return {Space::Wram, ((sfrget(reg::VRMAD2) << 8) | sfrget(reg::VRMAD1)) & 0x1FF};
    return {Space::Sfr, addr};
}

namespace {

struct OpName {
    const char* text;
    Op op;
};
// Two-character operators first, so "<=" is not read as "<".
constexpr OpName OPS[] = {{"==", Op::Eq}, {"!=", Op::Ne}, {"<=", Op::Le},
                          {">=", Op::Ge}, {"<", Op::Lt},  {">", Op::Gt}};

}  // namespace

bool parse_condition(const std::vector<std::string>& words, size_t from, const Symbols& syms,
                     Condition* out, std::string* err) {
    std::string text;
    // The words are joined without blanks, so "acc == 3" and "acc==3" parse the same.
    for (size_t i = from; i < words.size(); i++) text += words[i];
    const size_t at = text.find_first_of("=!<>");
    if (text.empty() || at == std::string::npos || at == 0) {
        *err = "a condition is PLACE|pc ==|!=|<|<=|>|>= VALUE";
        return false;
    }
    Condition c;
    c.set = true;
    size_t len = 0;
    for (const OpName& o : OPS)
        if (text.compare(at, std::strlen(o.text), o.text) == 0) {
            c.op = o.op;
            len = std::strlen(o.text);
            break;
        }
    // A lone "=" or "!" is found by the search above but matches no entry in OPS, so it ends here.
    if (len == 0) {
        *err = "no operator in \"" + text + "\" (== != < <= > >=)";
        return false;
    }
    // In "ram1:count>=$10" the operator is at 10 and 2 long, leaving "ram1:count" and "$10".
    const std::string lhs = text.substr(0, at), rhs = text.substr(at + len);
    // Tested before any symbol lookup, so on the left "pc" means the program counter, read afresh
    // by holds(). On the right, "pc" or a symbol becomes a fixed number now.
    if (lhs == "pc")
        c.on_pc = true;
    else if (!parse_place(lhs, syms, &c.place, err))
        return false;
    if (!parse_number(rhs, syms, &c.value, err)) return false;
    *out = c;
    return true;
}

// Reads the machine afresh on each call. It does not look at c.set, so the caller must: a default
// Condition compares data address 0 with 0.
bool holds(const Condition& c) {
    const int32_t v = c.on_pc ? (vm.pc & 0xFFFF) : peek(c.place);
    switch (c.op) {
        case Op::Eq: return v == c.value;
        case Op::Ne: return v != c.value;
        case Op::Lt: return v < c.value;
        case Op::Le: return v <= c.value;
        case Op::Gt: return v > c.value;
        case Op::Ge: return v >= c.value;
    }
    return false;
}

std::string condition_text(const Condition& c) {
    std::string t = c.on_pc ? "pc" : place_text(c.place);
    for (const OpName& o : OPS)
        if (o.op == c.op) t += std::string(" ") + o.text + " ";
    char buf[16];
    // A negative value prints as its 32-bit pattern: -1 gives $ffffffff, which still fits the
    // buffer.
    std::snprintf(buf, sizeof buf, "$%x", static_cast<unsigned>(c.value));
    return t + buf;
}

}  // namespace places
