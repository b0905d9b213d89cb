// A game file as a player hands it: a bare game, or a whole card by its length, loaded and run
// for 50 ticks in each machine profile.
#include "cpu.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const Profile p : {Profile::Default, Profile::Hardware}) {
        fuzz::fresh_machine();
        vm.profile = p;
        if (loadflash(fuzz::scratch(".vms", data, size).c_str())) fuzz::reset_and_run(50);
    }
    return 0;
}
