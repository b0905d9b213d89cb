// Game and BIOS images: reading them into flash and bios, the game's size, and the start of
// a game. A game file is a bare game, a whole flash image (a memory card) or a .dci file.
// Images are only ever read here; keeping what a game writes is the host's business.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cpu.h"
#include "flashlayout.h"
#include "vmsfile.h"

namespace {

using namespace flashfs;

constexpr int BARE_GAME_LIMIT = FS_START;  // at or above: a whole flash dump
constexpr int BIOS_MIN = 512;

// Opens an image for reading, or reports why not (perror style) and returns -1. Only regular
// files are taken: a FIFO or device with a game's name must neither block the open nor the
// reads. O_NONBLOCK keeps the open itself from waiting on a FIFO without a writer.
int open_image(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        std::perror(path);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        std::perror(path);
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        std::perror(path);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Reads up to limit bytes into mem, retrying an interrupted read. Returns the count read
// (short only at the end of the file), or -1 on a read error.
int read_upto(int fd, uint8_t* mem, int limit) {
    int total = 0;
    while (total < limit) {
        ssize_t r;
        do {
            r = read(fd, mem + total, static_cast<size_t>(limit - total));
        } while (r < 0 && errno == EINTR);
        if (r < 0) return -1;
        if (r == 0) break;
        total += static_cast<int>(r);
    }
    return total;
}

// Clears mem and reads up to limit bytes into it. Returns the count read, or 0 on a read
// error or when fewer than min bytes came.
int read_image(int fd, uint8_t* mem, int limit, int min) {
    std::memset(mem, 0, static_cast<size_t>(limit));
    const int total = read_upto(fd, mem, limit);
    return total < min ? 0 : total;
}

bool read_exact(int fd, uint8_t* mem, int n) {
    return read_upto(fd, mem, n) == n;
}

// ".dci" in any case.
bool is_dci(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strchr(dot, '/')) return false;
    const char want[] = ".dci";
    for (int i = 0; i < 5; i++) {
        const char c = dot[i] >= 'A' && dot[i] <= 'Z' ? static_cast<char>(dot[i] + 32) : dot[i];
        if (c != want[i]) return false;
    }
    return true;
}

int refuse(const char* path, LoadFault fault) {
    vm.session.load_fault = fault;
    error_msg("%s: %s", path, load_fault_text(fault));
    return 0;
}

// A .dci file: the game's 32-byte directory entry, then its blocks with every 4-byte word
// byte-reversed. The game goes to flash address 0 with a file system around it, as a bare game
// does, and its own entry (name, time) takes the place of the one built from the file name.
int load_dci(int fd, const char* path) {
    uint8_t entry[ENTRY_SIZE];
    std::memset(vm.flash, 0, sizeof vm.flash);
    if (!read_exact(fd, entry, ENTRY_SIZE)) return refuse(path, LoadFault::DciDamaged);
    if (entry[E_TYPE] == DATA_ENTRY) return refuse(path, LoadFault::DciData);
    const int blocks = get16(entry + E_SIZE);
    const int bytes = blocks * BLOCK_SIZE;
    if (entry[E_TYPE] != GAME_ENTRY || blocks == 0 || bytes >= BARE_GAME_LIMIT ||
        !read_exact(fd, vm.flash, bytes))
        return refuse(path, LoadFault::DciDamaged);
    for (int i = 0; i < bytes; i += 4) {
        uint8_t* w = vm.flash + i;
        const uint8_t a = w[0], b = w[1];
        w[0] = w[3];
        w[1] = w[2];
        w[2] = b;
        w[3] = a;
    }
    vm.gamesize = bytes;
    fakeflash(path, bytes);
    uint8_t* e = vm.flash + DIR_LAST * BLOCK_SIZE;
    std::memcpy(e, entry, ENTRY_SIZE);
    put16(e + E_FIRST, 0);
    check_gamesize();
    vm.session.image_kind = ImageKind::Dci;
    return 1;
}

// A whole flash image runs the game its directory names, as the handheld's firmware starts it:
// from block 0. One without a game is refused rather than run from whatever lies at 0.
int take_dump(const char* path, int n) {
    const GameSearch s = find_game(vm.flash);
    if (!s.root_ok) return refuse(path, LoadFault::RootDamaged);
    if (s.entry < 0) return refuse(path, LoadFault::NoGame);
    if (get16(vm.flash + s.entry + E_FIRST) != 0) return refuse(path, LoadFault::GameDamaged);
    vm.gamesize = n;
    check_gamesize();
    vm.session.image_kind = ImageKind::Dump;
    return 1;
}

}  // namespace

const char* load_fault_text(LoadFault f) {
    switch (f) {
        case LoadFault::None: return "";
        case LoadFault::Unreadable: return "can't load FLASH image";
        case LoadFault::NoGame: return "no game on this card";
        case LoadFault::RootDamaged: return "the card's root block or directory is damaged";
        case LoadFault::GameDamaged: return "the card's game is damaged";
        case LoadFault::DciDamaged: return "damaged .dci file";
        case LoadFault::DciData: return "this .dci file holds saved data, not a game";
        case LoadFault::SaveData: return "this file holds saved data, not a game";
    }
    return "";
}

int initflash(int fd) {
    return read_image(fd, vm.flash, FLASH_SIZE,
                      hardware_profile() ? FLASH_MIN_HARDWARE : FLASH_MIN);
}

int initbios(int fd) {
    return read_image(fd, vm.bios, BIOS_SIZE, BIOS_MIN) ? 1 : 0;
}

int loadflash(const char* path) {
    vm.session.image_kind = ImageKind::None;
    vm.session.load_fault = LoadFault::Unreadable;
    const int fd = open_image(path);
    if (fd < 0) return 0;
    if (is_dci(path)) {
        const int ok = load_dci(fd, path);
        close(fd);
        return ok;
    }
    const int n = initflash(fd);
    close(fd);
    if (n == 0) return refuse(path, LoadFault::Unreadable);
    vm.session.load_fault = LoadFault::None;
    if (n >= BARE_GAME_LIMIT) return take_dump(path, n);
    if (vmsfile::saved_data(path, vm.flash, n)) return refuse(path, LoadFault::SaveData);
    vm.gamesize = n;
    fakeflash(path, n);
    check_gamesize();
    vm.session.image_kind = ImageKind::Bare;
    return 1;
}

int loadbios(const char* path) {
    const int fd = open_image(path);
    if (fd < 0) return 0;
    const int ok = initbios(fd);
    close(fd);
    if (!ok) {
        error_msg("%s: can't load BIOS image", path);
        return 0;
    }
    vm.hasbios = 1;
    return 1;
}

// The first game entry of 2 to 200 blocks in the directory gives the game's size; a missing
// or damaged file system leaves the loaded length.
void check_gamesize() {
    const GameSearch s = find_game(vm.flash);
    if (s.entry >= 0) vm.gamesize = s.blocks * BLOCK_SIZE;
}

int load_game(const char* game, const char* biosfile) {
    if (!game && !biosfile) return 0;
    vm.hasbios = 0;  // an earlier game's BIOS stays out of this one
    if (biosfile && !loadbios(biosfile)) return 0;
    if (game && !loadflash(game)) return 0;
    if (game && hooks.loaded) hooks.loaded(game);
    return 1;
}

void start_game() {
    resetcpu();
    vm.salir = 0;
    vm.cyclesum = 0;
    vm.tickcount = 0;
}

int launch_game(const char* game, const char* biosfile) {
    if (!load_game(game, biosfile)) return 0;
    start_game();
    std::puts("reseteada cpu");
    std::fflush(stdout);
    return 1;
}

int do_vmsgame(const char* game, const char* biosfile) {
    if (!launch_game(game, biosfile)) return 0;
    run_loop();
    return 1;
}
