// Sleeping until the display has input: see control.h.
#include <SDL/SDL_syswm.h>
#include <sys/select.h>
#include <time.h>

#include "control.h"
#include "sdlwrapper.h"

namespace control {
namespace {

// The display connection's descriptor, -1 where there is none to watch.
int display_fd() {
    static int fd = -2;
    if (fd != -2 || !SDL_WasInit(SDL_INIT_VIDEO) || !SDL_GetVideoSurface()) return fd < 0 ? -1 : fd;
    fd = -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11)
        fd = ConnectionNumber(info.info.x11.display);
#endif
    return fd;
}

}  // namespace

bool can_block() {
    return display_fd() >= 0;
}

bool wait_input(int64_t timeout_us) {
    const int fd = display_fd();
    if (fd < 0 || has_pad()) {
        // Nothing to watch (or a gamepad, which has no descriptor of ours): short naps.
        const int64_t nap = timeout_us < 0 || timeout_us > 10000 ? 10000 : timeout_us;
        timespec ts{0, static_cast<long>(nap * 1000)};
        nanosleep(&ts, nullptr);
        return true;
    }
    fd_set in;
    FD_ZERO(&in);
    FD_SET(fd, &in);
    timeval tv{static_cast<time_t>(timeout_us / 1000000),
               static_cast<suseconds_t>(timeout_us % 1000000)};
    return select(fd + 1, &in, nullptr, nullptr, timeout_us < 0 ? nullptr : &tv) != 0;
}

int poll_event(SDL_Event* e) {
    for (;;) {
        // Pumped only when the queue runs dry: one read of the display per batch.
        if (SDL_PeepEvents(e, 1, SDL_GETEVENT, SDL_ALLEVENTS) != 1) {
            SDL_PumpEvents();
            if (SDL_PeepEvents(e, 1, SDL_GETEVENT, SDL_ALLEVENTS) != 1) return 0;
        }
        if (e->type == SDL_VIDEORESIZE) {
            // The picture follows the window; whoever reads on redraws as after an expose.
            sdlwrapper::resize(e->resize.w, e->resize.h);
            e->type = SDL_VIDEOEXPOSE;
            return 1;
        }
        if (e->type != SDL_KEYUP) return 1;
        SDL_Event next;
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 0 && can_block()) {
            wait_input(3000);  // the press of a repeat trails its release by a moment
            SDL_PumpEvents();
        }
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) != 1 ||
            next.type != SDL_KEYDOWN || next.key.keysym.sym != e->key.keysym.sym)
            return 1;
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_ALLEVENTS);
    }
}

}  // namespace control
