// The runner's output files: pictures of the LCD as PNG, the tone stream as a WAV file, the
// trace, and whole files at the end; each replaces its target atomically when it is finished.
#include <cerrno>
#include <cstring>
#include <vector>

#include "atomicfile.h"
#include "lcdpng.h"
#include "runner.h"

namespace headless {

namespace {

// Writes the runner's results to disk and prints the reason to stderr when that fails. Pictures
// and whole files go out in one call, while the trace and the WAV are streams: a begin function
// opens an atomic file and lends its handle to run, other code writes through that, and a finish
// function takes the handle back and commits. The WAV header goes out first with its sizes at zero
// and is patched at the end.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool write_png(const std::string& path) {
    LcdFrame f;
    lcd_take(f, run.smooth);
    std::string why;
    if (write_lcd_png(path, f, run.colours, run.scale, run.dots, &why)) return true;
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
}

bool write_output(const std::string& path, const void* data, size_t n) {
    std::string why;
    if (write_file_atomic(path, data, n, &why)) return true;
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
}

bool check_output(const std::string& path) {
    std::string why;
    if (path.empty() || atomic_check(path, &why)) return true;
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
}

namespace {

// These own the open files; run.wav and run.trace borrow fp and are cleared before a commit or an
// abort.
AtomicFile wav_file, trace_file;

bool open_output(AtomicFile& f, const std::string& path) {
    std::string why;
    if (atomic_open(f, path, &why)) return true;
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
}

bool commit_output(AtomicFile& f) {
    std::string why;
    if (atomic_commit(f, &why)) return true;
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
}

}  // namespace

bool trace_begin(const std::string& path) {
    if (!open_output(trace_file, path)) return false;
    run.trace = trace_file.fp;
    // Static because the stream keeps using it after this returns; setvbuf must also come before
    // the first write.
    static char buf[1 << 16];
    std::setvbuf(run.trace, buf, _IOFBF, sizeof buf);
    return true;
}

bool trace_finish() {
    // No handle means either that no trace was begun, which is fine, or that it broke, which must
    // count as a failure.
    if (!run.trace) return !run.trace_broken;
    run.trace = nullptr;
    return commit_output(trace_file);
}

void trace_failed() {
    if (run.trace_broken) return;
    // Read first, before a later call can change errno; EIO stands in when none was set.
    const int err = errno ? errno : EIO;
    run.trace_broken = true;
    hooks.trace = nullptr;
    run.trace = nullptr;
    std::fprintf(stderr, "%s: %s; the trace stops here\n", trace_file.path.c_str(),
                 std::strerror(err));
    atomic_abort(trace_file);
}

bool wav_begin(const std::string& path) {
    if (!open_output(wav_file, path)) return false;
    run.wav = wav_file.fp;
    // A resumed run can start with wav_pos above 0, and the file holds what comes after: from 1000
    // to 5000 it is 4000 bytes of data.
    run.wav_start = run.h.wav_pos;
    uint8_t header[44] = {};  // sizes are filled in at the end
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);  // PCM
    put16(header + 22, 1);  // mono
    put32(header + 24, TONE_RATE);
    put32(header + 28, TONE_BYTES_PER_S);
    put16(header + 32, 2);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    if (std::fwrite(header, 1, sizeof header, run.wav) == sizeof header) return true;
    std::fprintf(stderr, "%s: can't write WAV\n", path.c_str());
    return false;
}

bool wav_finish() {
    if (!run.wav) return true;
    uint64_t data = run.h.wav_pos - run.wav_start;
    // Keeps 36 + data within the header's 32-bit field; the limit is even, so it falls on a whole
    // sample.
    if (data > 0xFFFFFF00u) data = 0xFFFFFF00u;
    bool ok = true;
    uint8_t size[4];
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 header bytes plus the
    // data.
    put32(size, static_cast<uint32_t>(36 + data));
    ok = ok && std::fseek(run.wav, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, run.wav) == 4;
    put32(size, static_cast<uint32_t>(data));
    ok = ok && std::fseek(run.wav, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, run.wav) == 4;
    run.wav = nullptr;
    if (run.wav_error) {
        std::fprintf(stderr, "%s: %s\n", wav_file.path.c_str(), std::strerror(run.wav_error));
        atomic_abort(wav_file);
        return false;
    }
    // A device or FIFO cannot seek back: its header keeps the sizes unset.
    if (!ok && !wav_file.tmp.empty()) {
        std::fprintf(stderr, "%s: can't write WAV header\n", wav_file.path.c_str());
        atomic_abort(wav_file);
        return false;
    }
    return commit_output(wav_file);
}

}  // namespace headless
