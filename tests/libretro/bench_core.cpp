// vmu-libretro-bench: the core's speed as a front end sees it, not a test. Loads a game into the
// core (dlopened, as RetroArch does), runs it unpaced and prints frames a second and the
// multiple of real time, with the frames repeated and the samples sent.
//   vmu-libretro-bench GAME [FRAMES] [KEY=VALUE...]   (options such as vmu_frame_rate=100)
// VMU_LIBRETRO_CORE=PATH runs another build of the core.
#include <dlfcn.h>
#include <libretro.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string> options;
unsigned long long dupes = 0, samples = 0;

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* v = static_cast<retro_variable*>(data);
            auto it = options.find(v->key);
            v->value = it == options.end() ? nullptr : it->second.c_str();
            return v->value != nullptr;
        }
        case RETRO_ENVIRONMENT_GET_CAN_DUPE: *static_cast<bool*>(data) = true; return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        case RETRO_ENVIRONMENT_SET_VARIABLES:
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: return true;
        default: return false;
    }
}
void video(const void* data, unsigned, unsigned, size_t) {
    dupes += data == nullptr;
}
size_t audio(const int16_t*, size_t n) {
    samples += n;
    return n;
}
void audio1(int16_t, int16_t) {}
void poll() {}
int16_t state(unsigned, unsigned, unsigned, unsigned) {
    return 0;
}

template <typename F>
F sym(void* h, const char* name) {
    void* p = dlsym(h, name);
    if (!p) {
        std::fprintf(stderr, "%s missing\n", name);
        std::exit(1);
    }
    return reinterpret_cast<F>(p);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s GAME [FRAMES] [KEY=VALUE...]\n", argv[0]);
        return 2;
    }
    const long frames = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 60000;
    for (int i = 3; i < argc; i++)
        if (const char* eq = std::strchr(argv[i], '='))
            options[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = eq + 1;
    // VMU_LIBRETRO_CORE in the environment names another build of the core, to compare.
    const char* core = std::getenv("VMU_LIBRETRO_CORE");
    void* h = dlopen(core ? core : VMU_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    sym<void (*)(retro_environment_t)>(h, "retro_set_environment")(environment);
    sym<void (*)(retro_video_refresh_t)>(h, "retro_set_video_refresh")(video);
    sym<void (*)(retro_audio_sample_batch_t)>(h, "retro_set_audio_sample_batch")(audio);
    sym<void (*)(retro_audio_sample_t)>(h, "retro_set_audio_sample")(audio1);
    sym<void (*)(retro_input_poll_t)>(h, "retro_set_input_poll")(poll);
    sym<void (*)(retro_input_state_t)>(h, "retro_set_input_state")(state);
    sym<void (*)()>(h, "retro_init")();
    retro_game_info game{argv[1], nullptr, 0, nullptr};
    if (!sym<bool (*)(const retro_game_info*)>(h, "retro_load_game")(&game)) return 1;
    retro_system_av_info av{};
    sym<void (*)(retro_system_av_info*)>(h, "retro_get_system_av_info")(&av);
    auto run = sym<void (*)()>(h, "retro_run");
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < frames; i++) run();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double emulated = static_cast<double>(frames) / av.timing.fps;
    std::printf(
        "%ld frames at %.0f a second (%.1f emulated s) in %.3f s: %.0f frames/s, %.0fx "
        "real time; %llu repeated, %llu samples\n",
        frames, av.timing.fps, emulated, s, static_cast<double>(frames) / s, emulated / s, dupes,
        samples);
    sym<void (*)()>(h, "retro_unload_game")();
    sym<void (*)()>(h, "retro_deinit")();
    return 0;
}
