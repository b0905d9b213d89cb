// Placeholder loop: runs instructions until salir is set or the firmware asks to stop.
#include "cpu.h"
#include "host.h"

void (*trace_hook)() = nullptr;

void advance_deadline(timeval* deadline) {
    deadline->tv_usec += 10000;
    if (deadline->tv_usec >= 1000000) {
        deadline->tv_usec -= 1000000;
        deadline->tv_sec += 1;
    }
}

timeval remaining_time(const timeval& deadline, const timeval& now) {
    timeval r{0, 0};
    (void)deadline;
    (void)now;
    return r;
}

void run_loop() {
    while (!vm.salir) exec_insn();
}

void run_cpu() {
    vm.salir = 0;
    vm.cyclesum = 0;
    vm.tickcount = 0;
    run_loop();
}
