// Program entry: the menu and the games in turn until the menu is left.
#include <cstdlib>

#include "dingoo.h"
#include "selector.h"

int main(int, char**) {
    init_screen();
    for (;;) {
        drain_events();
        char* path = selector();
        if (!path) {
            SDL_Quit();
            std::exit(0);
        }
        dingoo_vms(path);
    }
}
