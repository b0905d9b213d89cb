// Pictures of the LCD as PNG and the tone stream as a WAV file.
#include <cstring>
#include <vector>

#include "lcdpng.h"
#include "runner.h"

namespace headless {

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool write_png(const std::string& path, const uint8_t lcd[LCD_H][LCD_W], int scale) {
    std::string why;
    if (write_lcd_png(path, lcd, scale, &why)) return true;
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
}

namespace {
std::string wav_path;
}

bool wav_begin(const std::string& path) {
    run.wav = std::fopen(path.c_str(), "wb");
    if (!run.wav) {
        std::perror(path.c_str());
        return false;
    }
    wav_path = path;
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
    return std::fwrite(header, 1, sizeof header, run.wav) == sizeof header;
}

bool wav_finish() {
    if (!run.wav) return true;
    uint64_t data = run.h.wav_pos - run.wav_start;
    if (data > 0xFFFFFF00u) data = 0xFFFFFF00u;
    bool ok = true;
    uint8_t size[4];
    put32(size, static_cast<uint32_t>(36 + data));
    ok = ok && std::fseek(run.wav, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, run.wav) == 4;
    put32(size, static_cast<uint32_t>(data));
    ok = ok && std::fseek(run.wav, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, run.wav) == 4;
    ok = std::fclose(run.wav) == 0 && ok;
    run.wav = nullptr;
    if (!ok) std::fprintf(stderr, "%s: can't write WAV\n", wav_path.c_str());
    return ok;
}

}  // namespace headless
