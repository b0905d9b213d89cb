// The libretro front end of the fuzz targets: options from a byte, frames and sound checked
// for their sizes, nothing shown.
#include "retro.h"

#include <libretro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support.h"

namespace fuzz {

namespace {

// Plays the front end to a libretro core in the same process: retro_begin registers the callbacks
// and loads a game, retro_frames runs it, and the core calls back for options, buttons, pictures
// and sound. The callbacks get no context argument, so their answers come from these three
// variables. A failed check aborts, which a fuzzer reports as a crash.
uint8_t options = 0;
bool options_changed = false;
uint8_t pad = 0;

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "libretro core: %s\n", what);
    std::abort();
}

const char* option_value(const char* key) {
    using namespace retro_option;
    const auto is = [&](const char* k) { return std::strcmp(key, k) == 0; };
    if (is("vmu_frame_rate")) return options & FPS_100 ? "100" : "60";
    // Smooth wins when both bits are set: 6 gives smooth, 2 sharp and 0 auto.
    if (is("vmu_lcd")) return options & SMOOTH ? "smooth" : options & SHARP ? "sharp" : "auto";
    if (is("vmu_lcd_dots")) return options & MATRIX ? "matrix" : "flat";
    if (is("vmu_volume")) return options & SILENT ? "0" : "50";
    if (is("vmu_profile")) return options & STANDARD ? "standard" : "hardware";
    return nullptr;
}

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            return *static_cast<retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_RGB565;
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* v = static_cast<retro_variable*>(data);
            v->value = option_value(v->key);
            return v->value != nullptr;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool*>(data) = options_changed;
            // Asking clears the flag, so one change is reported once.
            options_changed = false;
            return true;
        case RETRO_ENVIRONMENT_GET_CAN_DUPE: *static_cast<bool*>(data) = true; return true;
        case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
        case RETRO_ENVIRONMENT_SET_VARIABLES:
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: return true;
        default: return false;
    }
}

void video(const void* data, unsigned w, unsigned h, size_t pitch) {
    require(w == 192 && h == 160 && pitch == 2 * w, "a frame of another size");
    if (data) {
        // Every pixel is read, as a front end would: ASan sees a short buffer.
        const auto* p = static_cast<const uint8_t*>(data);
        unsigned sum = 0;
        for (size_t i = 0; i < pitch * h; i++) sum += p[i];
        (void)sum;
    }
}

size_t audio(const int16_t* data, size_t frames) {
    require(frames <= 4096, "more sound in a frame than the queue holds");
    int sum = 0;
    // A frame is two samples. At most 8192 of them, each down to -32768, sum to -268435456, which
    // fits an int.
    for (size_t i = 0; i < 2 * frames; i++) sum += data[i];
    (void)sum;
    return frames;
}

void poll() {}

int16_t input(unsigned port, unsigned device, unsigned, unsigned id) {
    // Ids 8 to 15 read the same bits as 0 to 7: a pad of 0x10 holds ids 4 and 12.
    return port == 0 && device == RETRO_DEVICE_JOYPAD && id < 16 ? (pad >> (id & 7)) & 1 : 0;
}

}  // namespace

bool retro_begin(uint8_t o, const char* path) {
    static bool started = false;
    options = o;
    options_changed = true;
    // The loaded game runs on here, with options_changed left true so that the core can pick up
    // the new options.
    if (started && !path) return true;
    if (started) {
        retro_unload_game();
        retro_deinit();
    }
    // libretro wants the environment callback set before retro_init.
    retro_set_environment(environment);
    retro_set_video_refresh(video);
    retro_set_audio_sample_batch(audio);
    retro_set_input_poll(poll);
    retro_set_input_state(input);
    retro_init();  // again: the seeds' other machines took the hooks meanwhile
    started = true;
    const std::vector<uint8_t> g = save_game();
    retro_game_info info{};
    // scratch returns a reference to a string that it keeps, so this pointer is still good at the
    // load below.
    info.path = path ? path : scratch(".vms", g.data(), g.size()).c_str();
    const bool ok = retro_load_game(&info);
    require(ok || path, "the game that loops was not loaded");
    options_changed = false;  // the load took them
    return ok;
}

void retro_frames(int n, uint32_t pads) {
    for (int i = 0; i < n; i++) {
        // The lowest byte comes first and the count restarts with each call: 0x0110 gives 0x10,
        // 0x01, 0, 0, then 0x10 again.
        pad = static_cast<uint8_t>(pads >> (8 * (i % 4)));
        retro_run();
    }
}

std::vector<uint8_t> retro_state() {
    std::vector<uint8_t> s(retro_serialize_size());
    require(retro_serialize(s.data(), s.size()), "a state was not saved");
    return s;
}

}  // namespace fuzz
