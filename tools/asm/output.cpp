/*
 * Stores assembled bytes in the flash image and builds the messages and the listing, all in the
 * shared Assembler. emit runs in both passes, but only the second stores bytes, tracks overlaps
 * and collects a line's bytes for list_line. A run of overwritten bytes is queued as a message at
 * its first byte, grows with the emits that follow, and is completed by end_overlap. A run still
 * open after the last emit needs one more end_overlap call.
 */
#include "output.h"

#include <cstdio>
#include <vector>

#include "lex.h"

namespace vmuasm {

using namespace asmlex;

namespace {

// A byte written a second time: one message for a whole run of such bytes, naming the
// line that wrote the first of them; assembly goes on at the address it was at.
void overlap(Assembler& a, int64_t at) {
    // A byte right at overlap_end only moves the end: writes to $0200, $0201 and $0202 give one
    // message and an end of $0203.
    if (a.overlap_msg >= 0 && at == a.overlap_end) {
        a.overlap_end++;
        return;
    }
    // The old run must get its extent before its fields are reused for the new one.
    end_overlap(a);
    const int32_t w = a.owner[static_cast<size_t>(at)];
    char buf[96];
    std::snprintf(buf, sizeof buf, "overwrites $%04llx, already written by the line at ",
                  (long long)at);
    a.overlap_text = buf + (w >= 0 ? a.writers[static_cast<size_t>(w)] : std::string("?"));
    if (a.opt.compat) a.overlap_text += "; the later byte is kept (--compat)";
    a.overlap_trace = a.trace;
    a.overlap_start = at;
    a.overlap_end = at + 1;
    if (a.opt.compat) {
        warn(a, a.overlap_text + a.overlap_trace);
        a.overlap_msg = static_cast<long>(a.out.warnings.size()) - 1;
    } else {
        // Taken before report adds the message, so it is the index the message will get.
        a.overlap_msg = static_cast<long>(a.out.errors.size());
        report(a, a.where, a.stmt_col, a.overlap_text + a.overlap_trace, a.raw ? *a.raw : "");
    }
}

}  // namespace

void emit(Assembler& a, int v) {
    a.col = a.stmt_col;  // what goes wrong here is the statement's, not an operand's
    if (a.loc >= ASM_FLASH_SIZE) fail("address $%llx is beyond the end of flash", (long long)a.loc);
    if (a.pass == 2) {
        const size_t at = static_cast<size_t>(a.loc);
        // The first byte registers where it was written; later bytes share that index until writer
        // is negative again.
        if (a.writer < 0) {
            a.writer = static_cast<int32_t>(a.writers.size());
            a.writers.push_back(a.where);
        }
        // This comes before the store below because overlap names the earlier writer from owner,
        // which --compat then replaces.
        if (a.written[at])
            overlap(a, a.loc);
        else
            end_overlap(a);
        // The first byte stays, unless old builds' rule (the later one wins) is asked for.
        if (!a.written[at] || a.opt.compat) {
            a.mem[at] = static_cast<uint8_t>(v);
            a.owner[at] = a.writer;
        }
        a.written[at] = true;
        // The listing shows what the line produced, even when the earlier byte stayed in mem.
        a.line_bytes.push_back(static_cast<uint8_t>(v));
        if (a.line_first < 0) a.line_first = a.loc;
        a.line_count++;
        if (a.loc + 1 > a.top) a.top = a.loc + 1;
    }
    // The address advances in both passes, since define_label takes label values from loc.
    a.loc++;
}

void end_overlap(Assembler& a) {
    if (a.overlap_msg < 0) return;
    const long k = a.overlap_msg;
    a.overlap_msg = -1;
    // A single byte needs no extent, as the message already gives its address.
    if (a.overlap_end - a.overlap_start < 2) return;
    char buf[80];
    // overlap_end is exclusive: a start of $0200 and an end of $0203 print as ($0200-$0202, 3
    // bytes).
    std::snprintf(buf, sizeof buf, " ($%04llx-$%04llx, %lld bytes)", (long long)a.overlap_start,
                  (long long)(a.overlap_end - 1), (long long)(a.overlap_end - a.overlap_start));
    std::vector<std::string>& list = a.opt.compat ? a.out.warnings : a.out.errors;
    if (k >= static_cast<long>(list.size())) return;
    std::string& m = list[static_cast<size_t>(k)];
    const std::string tail = a.overlap_text + a.overlap_trace;
    // With quiet set no message was queued and k may point at another one, so the text is checked
    // before the extent goes in ahead of the trace.
    if (m.size() >= tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0)
        m = m.substr(0, m.size() - tail.size()) + a.overlap_text + buf + a.overlap_trace;
}

void warn(Assembler& a, const std::string& msg) {
    if (a.pass == 2 && !a.quiet)
        a.out.warnings.push_back(a.where + ":" + std::to_string(a.col) + ": warning: " + msg);
}

void report(Assembler& a, const std::string& at, size_t column, const std::string& msg,
            const std::string& text) {
    if (a.quiet) return;
    a.out.errors.push_back(at + ":" + std::to_string(column) + ": error: " + msg);
    std::string caret;
    // Columns count from 1, so column 5 gets four characters of padding; tabs are copied to keep
    // the caret aligned.
    for (size_t k = 0; k + 1 < column && k < text.size(); k++)
        caret += text[k] == '\t' ? '\t' : ' ';
    // contexts gets an entry for each error, empty or not, so that both lists share their indexes.
    a.out.contexts.push_back(text.empty() ? "" : "    " + text + "\n    " + caret + "^");
    if (a.out.errors.size() >= MAX_ERRORS) {
        if (a.first_walk) {  // the macros further on must still be found
            a.quiet = true;
            return;
        }
        a.out.errors.push_back("vmu-asm: error: stopped after " + std::to_string(MAX_ERRORS) +
                               " errors");
        a.out.contexts.push_back("");
        throw AsmStop{};
    }
}

void list_text(Assembler& a, const std::string& text) {
    a.out.listing += "                   " + text + "\n";
}

void list_line(Assembler& a, int64_t start, const std::string& src) {
    char buf[64];
    size_t k = 0;
    bool first = true;
    // The body runs at least once, so a line without bytes still shows its address and source.
    do {
        std::string hex;
        for (size_t m = 0; m < 4 && k < a.line_bytes.size(); m++, k++) {
            std::snprintf(buf, sizeof buf, "%02x ", a.line_bytes[k]);
            hex += buf;
        }
        // k is already past this row, so the sum finds the row's first byte: with six bytes from
        // $0100, k is 4 and then 6, giving $0100 and $0104.
        std::snprintf(buf, sizeof buf, "%05llx  %-12s",
                      (long long)(start + (k ? (k - 1) / 4 * 4 : 0)), hex.c_str());
        a.out.listing += buf;
        if (first) a.out.listing += src;
        a.out.listing += '\n';
        first = false;
    } while (k < a.line_bytes.size());
}

void list_symbols(Assembler& a) {
    a.out.listing += "\n; symbols\n";
    char buf[64];
    for (const auto& s : a.symbols) {
        // The mask prints a negative value as 32 bits, -1 as ffffffff.
        std::snprintf(buf, sizeof buf, "%05llx  ", (long long)(s.second.value & 0xFFFFFFFF));
        a.out.listing += buf + s.first + "\n";
    }
    // Where each source line's bytes are, for stepping by line: "AAAAA  N FILE:LINE".
    a.out.listing += "\n; lines\n";
    for (const AsmLine& l : a.out.lines) {
        std::snprintf(buf, sizeof buf, "%05x  %d ", static_cast<unsigned>(l.addr), l.bytes);
        a.out.listing += buf + l.file + ":" + std::to_string(l.line) + "\n";
    }
}

}  // namespace vmuasm
