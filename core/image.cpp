// Game and BIOS images: reading them into flash and bios, the game's size, and the start of
// a game. Images are only ever read; nothing the machine does reaches a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cpu.h"

namespace {

constexpr int BARE_GAME_LIMIT = 0x1E200;  // at or above: a whole flash dump
constexpr int FLASH_MIN = 1152;
constexpr int FLASH_MIN_HARDWARE = 513;  // two blocks: the header sits in the second
constexpr int BIOS_MIN = 512;
constexpr int ROOT_BLOCK = 0x1FE00;
constexpr int BLOCK = 512;
constexpr int ENTRIES_PER_BLOCK = 16;
constexpr int ENTRY_SIZE = 32;
constexpr uint8_t GAME_ENTRY = 0xCC;

int flash16(int offset) {
    return vm.flash[offset] | (vm.flash[offset + 1] << 8);
}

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

// Clears mem and reads up to limit bytes into it. Returns the count read, or 0 on a read
// error or when fewer than min bytes came. An interrupted read is simply retried.
int read_image(int fd, uint8_t* mem, int limit, int min) {
    std::memset(mem, 0, static_cast<size_t>(limit));
    int total = 0;
    while (total < limit) {
        ssize_t r;
        do {
            r = read(fd, mem + total, static_cast<size_t>(limit - total));
        } while (r < 0 && errno == EINTR);
        if (r < 0) return 0;
        if (r == 0) break;
        total += static_cast<int>(r);
    }
    return total < min ? 0 : total;
}

}  // namespace

int initflash(int fd) {
    return read_image(fd, vm.flash, FLASH_SIZE,
                      hardware_profile() ? FLASH_MIN_HARDWARE : FLASH_MIN);
}

int initbios(int fd) {
    return read_image(fd, vm.bios, BIOS_SIZE, BIOS_MIN) ? 1 : 0;
}

int loadflash(const char* path) {
    const int fd = open_image(path);
    if (fd < 0) return 0;
    const int n = initflash(fd);
    close(fd);
    if (n == 0) {
        error_msg("%s: can't load FLASH image", path);
        return 0;
    }
    vm.gamesize = n;
    if (n < BARE_GAME_LIMIT) fakeflash(path, n);
    check_gamesize();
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
    const int fat = flash16(ROOT_BLOCK + 0x46);
    const int dir = flash16(ROOT_BLOCK + 0x4A);
    const int dirblocks = flash16(ROOT_BLOCK + 0x4C);
    if (fat > 255 || dirblocks == 0 || dirblocks > 255) return;

    int b = dir;
    for (int visited = 0; visited < dirblocks && b < 256; visited++) {
        const int next = flash16(fat * BLOCK + 2 * b);
        for (int i = 0; i < ENTRIES_PER_BLOCK; i++) {
            const int e = b * BLOCK + ENTRY_SIZE * i;
            if (vm.flash[e] != GAME_ENTRY) continue;
            const int blocks = flash16(e + 0x18);
            if (blocks >= 2 && blocks <= 200) {
                vm.gamesize = blocks * BLOCK;
                return;
            }
        }
        b = next;
    }
}

int do_vmsgame(const char* game, const char* biosfile) {
    if (!game && !biosfile) return 0;
    if (biosfile && !loadbios(biosfile)) return 0;
    if (game && !loadflash(game)) return 0;
    resetcpu();
    std::puts("reseteada cpu");
    std::fflush(stdout);
    run_cpu();
    return 1;
}
