// Whole-machine snapshots in a caller's buffer: a fixed little-endian layout written byte by
// byte (docs/state-format.md), the same on every host whatever its byte order or word size.
// One field list serves saving and loading; loading checks every field before any of it
// reaches vm. Hosts that keep fields of their own after the machine use the same writer and
// reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpu.h"

constexpr uint32_t SNAPSHOT_VERSION = 4;
constexpr char SNAPSHOT_MAGIC[8] = {'V', 'M', 'U', 'S', 'T', 'A', 'T', 'E'};
// Magic and version, memories, program memory selector, twenty-three 32-bit fields.
constexpr size_t SNAPSHOT_SIZE = 8 + 4 + sizeof(Machine::ram) + sizeof(Machine::sfr) +
                                 sizeof(Machine::xram) + sizeof(Machine::wram) + FLASH_SIZE +
                                 BIOS_SIZE + sizeof(Machine::parity) + 1 + 23 * 4;

// Writes fields at p, little-endian, the limits ignored (they are the reader's).
struct SnapshotWriter {
    uint8_t* p;
    void u8(uint8_t v, uint32_t = 0, const char* = nullptr) { *p++ = v; }
    void u32(uint32_t v, uint32_t = 0, const char* = nullptr) {
        for (int i = 0; i < 4; i++) *p++ = static_cast<uint8_t>(v >> (8 * i));
    }
    void i32(int32_t v, int32_t = 0, int32_t = 0, const char* = nullptr) {
        u32(static_cast<uint32_t>(v));
    }
    void u64(uint64_t v, uint64_t = 0, const char* = nullptr) {
        for (int i = 0; i < 8; i++) *p++ = static_cast<uint8_t>(v >> (8 * i));
    }
    void bytes(const void* v, size_t n) {
        std::memcpy(p, v, n);
        p += n;
    }
};

// Reads the same fields back and checks each against its limits; bad names the first field
// that failed (null: none). Bounds of the buffer are the caller's: it checks the size first.
struct SnapshotReader {
    const uint8_t* p;
    const char* bad = nullptr;

    void fail(bool out_of_range, const char* name) {
        if (out_of_range && !bad) bad = name;
    }
    void u8(uint8_t& v, uint32_t max = 0xFF, const char* name = nullptr) {
        v = *p++;
        fail(v > max, name);
    }
    void u32(uint32_t& v, uint32_t max = 0xFFFFFFFFu, const char* name = nullptr) {
        v = 0;
        for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(*p++) << (8 * i);
        fail(v > max, name);
    }
    void i32(int32_t& v, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX,
             const char* name = nullptr) {
        uint32_t u;
        u32(u);
        // Two's complement without relying on the cast.
        v = u < 0x80000000u ? static_cast<int32_t>(u) : -static_cast<int32_t>(~u) - 1;
        fail(v < lo || v > hi, name);
    }
    void u64(uint64_t& v, uint64_t max = UINT64_MAX, const char* name = nullptr) {
        v = 0;
        for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(*p++) << (8 * i);
        fail(v > max, name);
    }
    void bytes(void* v, size_t n) {
        std::memcpy(v, p, n);
        p += n;
    }
};

// Why a snapshot was not taken. With DAMAGED, field names the first field out of range.
enum class SnapshotFault : uint8_t { NONE, NOT_A_SNAPSHOT, TRUNCATED, VERSION, DAMAGED };
struct SnapshotCheck {
    SnapshotFault fault;
    uint32_t version;   // the data's version, once its header could be read
    const char* field;  // with DAMAGED
};

// Writes vm into out; false (nothing written) when room is less than SNAPSHOT_SIZE.
bool save_snapshot(uint8_t* out, size_t room);
// Reads the snapshot at the start of in (n bytes, of which the first SNAPSHOT_SIZE are the
// snapshot; more may follow) into *m and checks it. vm is not touched.
SnapshotCheck read_snapshot(const uint8_t* in, size_t n, Machine* m);
// Puts the handheld of a machine that read_snapshot accepted in the place of vm's, the
// session kept (vm.session) and the rest settled (machine_settle); vm.salir starts at 0. The
// machine read into is the caller's, so nothing of a refused snapshot reaches vm.
void restore_snapshot(const Machine& m);
