// Emulated cycles per host second of run_loop over small programs in flash. Each iteration
// runs one emulated second (100 ticks) of a program that loops forever; "speed" is emulated
// seconds per host second at the reset clock (600,000 cycles a second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <initializer_list>

#include "cpu.h"
#include "null_host.h"

namespace {

constexpr int TICKS = 100;

void put(int addr, std::initializer_list<int> bytes) {
    for (int b : bytes) vm.flash[addr++] = static_cast<uint8_t>(b);
}

void fresh_machine() {
    std::memset(static_cast<void*>(&vm), 0, sizeof vm);
    vm.rom = vm.flash;
    hooks.trace = nullptr;
    install_null_host();
}

void start() {
    resetcpu();
    sfrset(reg::IE, 0x00);  // the programs have no handlers
    vm.salir = 0;
    vm.cyclesum = 0;
    vm.tickcount = 0;
}

// One emulated second as run_cpu runs it: paced (the null host never sleeps), until the host
// sets the quit flag.
void paced_run() {
    null_ticks_left = TICKS;
    vm.salir = 0;
    run_loop();
}

void measure(benchmark::State& state, void (*one_second)() = paced_run) {
    int64_t cycles = 0;
    for (auto _ : state) {
        const int32_t before = vm.cyclesum;
        one_second();
        cycles += int64_t(TICKS) * vm.spd + vm.cyclesum - before;
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["speed"] =
        benchmark::Counter(double(cycles) / 600000.0, benchmark::Counter::kIsRate);
}

// Zeroed flash: NOP after NOP, one cycle each; the pc wraps at 64 KiB.
void Nops(benchmark::State& state) {
    fresh_machine();
    start();
    measure(state);
}

// BR -2 (jumps to itself), two cycles a pass. Flash is filled with it so that an
// interpreter that only steps over instructions runs the same count.
void BranchToSelf(benchmark::State& state) {
    fresh_machine();
    for (int a = 0; a < 0x10000; a += 2) put(a, {0x01, 0xFE});
    start();
    measure(state);
}

// A small loop of loads, arithmetic, a far call and branches.
void mixed_program() {
    fresh_machine();
    put(0x0000, {0x02, 0x30});        // LD 0x30
    put(0x0002, {0x81, 0x01});        // ADD #1
    put(0x0004, {0x12, 0x30});        // ST 0x30
    put(0x0006, {0x62, 0x31});        // INC 0x31
    put(0x0008, {0x20, 0x00, 0x20});  // CALLF 0x0020
    put(0x000B, {0x90, 0xF3});        // BNZ 0x0000
    put(0x000D, {0x01, 0xF1});        // BR 0x0000
    put(0x0020, {0xE1, 0x0F});        // AND #0x0F
    put(0x0022, {0xA0});              // RET
    start();
}

void MixedLoop(benchmark::State& state) {
    mixed_program();
    measure(state);
}

// NOPs with both timers running in 8-bit mode: the slow path of every pass.
void NopsTimersRunning(benchmark::State& state) {
    fresh_machine();
    start();
    writemem(reg::T0PRR, 0xFF);  // timer 0 counts every cycle
    sfrset(reg::T0CON, 0xC0);
    sfrset(reg::T1CNT, 0xC0);
    measure(state);
}

// NOPs with a trace hook set.
long traced = 0;
void count_pass() {
    traced++;
}

void NopsTraced(benchmark::State& state) {
    fresh_machine();
    start();
    hooks.trace = count_pass;
    measure(state);
    hooks.trace = nullptr;
    benchmark::DoNotOptimize(traced);
}

// NOPs under run_until with a budget and an empty breakpoint map that never stop them: the
// checked passes a debugger runs.
void checked_run() {
    static const uint8_t map[BREAKMAP_BYTES] = {};
    null_ticks_left = TICKS + 1;
    RunRequest q;
    q.mask = stop::TICKS | stop::BUDGET | stop::BREAK;
    q.ticks = TICKS;
    q.insns = UINT64_MAX - 1;
    q.breakpoints = map;
    run_until(q);
}

void NopsChecked(benchmark::State& state) {
    fresh_machine();
    start();
    measure(state, checked_run);
}

// NOPs in the hardware profile on the 6 MHz ceramic (1,000,000 cycles a second) with the base
// timer running: the hardware passes' own cost beside the default's Nops.
void NopsHardware(benchmark::State& state) {
    fresh_machine();
    vm.profile = Profile::Hardware;
    start();
    writemem(reg::OCR, 0x92);
    measure(state);
}

// The hardware profile on the RC clock: a game waits for timer 0 (every 65536 cycles) either
// spinning on BR or halted. One iteration runs an emulated second of each; the counters are
// the host time each takes per emulated second and how many times cheaper halting is.
void waiting_game(bool halt) {
    fresh_machine();
    vm.profile = Profile::Hardware;
    put(0x000, {0x21, 0x02, 0x00});  // JMPF 0x200
    put(0x013, {0xD9, 0x10, 0xB0});  // CLR1 T0CON,1; RETI
    put(0x200, {0x23, 0x0E, 0x81});  // MOV #0x81, OCR
    put(0x203, {0x23, 0x7F, 0x00});  // MOV #0, BTCR
    put(0x206, {0x23, 0x11, 0x00});  // MOV #0, T0PRR: a count every 256 cycles
    put(0x209, {0x23, 0x10, 0x41});  // MOV #0x41, T0CON
    put(0x20C, {0x23, 0x08, 0x80});  // MOV #0x80, IE
    if (halt)
        put(0x20F, {0xF8, 0x07, 0x01, 0xFC});  // SET1 PCON,0; BR back to it
    else
        put(0x20F, {0x01, 0xFE});  // BR to itself
    resetcpu();
    vm.salir = 0;
    vm.cyclesum = 0;
}

double host_seconds_of_emulated_second() {
    const auto t0 = std::chrono::steady_clock::now();
    paced_run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void HaltedAgainstSpinning(benchmark::State& state) {
    double spin = 0, halt = 0;
    for (auto _ : state) {
        waiting_game(false);
        spin += host_seconds_of_emulated_second();
        waiting_game(true);
        halt += host_seconds_of_emulated_second();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["spin_us/s"] = 1e6 * spin / n;
    state.counters["halt_us/s"] = 1e6 * halt / n;
    state.counters["cheaper"] = halt > 0 ? spin / halt : 0;
}

// The mixed loop self-paced for 100 ticks, as a host with a loop of its own runs it ...
void self_paced_run() {
    null_ticks_left = TICKS + 1;
    RunRequest q;
    q.mask = stop::TICKS;
    q.ticks = TICKS;
    run_until(q);
}

void MixedLoopSelfPaced(benchmark::State& state) {
    mixed_program();
    measure(state, self_paced_run);
}

// ... and as vmu-debug's continue runs it with no breakpoint or watchpoint set: its firmware
// hook in place, no trace or data hook, the same request (tools/debug/control.cpp).
int debugger_fwcall(int vector) {
    return handle_fwcall(vector);
}

void MixedLoopDebugger(benchmark::State& state) {
    mixed_program();
    hooks.fwcall = debugger_fwcall;
    measure(state, self_paced_run);
    hooks.fwcall = handle_fwcall;
}

}  // namespace

BENCHMARK(Nops)->Unit(benchmark::kMillisecond);
BENCHMARK(BranchToSelf)->Unit(benchmark::kMillisecond);
BENCHMARK(MixedLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(NopsTimersRunning)->Unit(benchmark::kMillisecond);
BENCHMARK(NopsTraced)->Unit(benchmark::kMillisecond);
BENCHMARK(NopsChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(NopsHardware)->Unit(benchmark::kMillisecond);
BENCHMARK(HaltedAgainstSpinning)->Unit(benchmark::kMillisecond);
BENCHMARK(MixedLoopSelfPaced)->Unit(benchmark::kMillisecond);
BENCHMARK(MixedLoopDebugger)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
