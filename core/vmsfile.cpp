// The .vms header and the .vmi: checks that tell saved data from a game.
#include "vmsfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vmsfile {

// Decides whether a file is saved data or a game. saved_data_file reads the start of a file and
// hands it to saved_data, which goes by a valid .vmi beside the file and otherwise tests the bytes
// with data_header. That test combines the text fields, the icon count, the picture size for the
// eye-catch type and the stated data length into a total that must fit the file's length.
int eyecatch_bytes(int type) {
    switch (type) {
        case 0: return 0;
        case 1: return 72 * 56 * 2;
        case 2: return 512 + 72 * 56;
        case 3: return 32 + 72 * 56 / 2;
    }
    return -1;
}

void vmi_checksum(const uint8_t resource[RESOURCE_LEN], uint8_t out[4]) {
    static constexpr uint8_t SEGA[4] = {'S', 'E', 'G', 'A'};
    for (int i = 0; i < 4; i++) out[i] = resource[i] & SEGA[i];
}

// The checksum depends on the resource name alone, so it says nothing about the other fields.
bool vmi_valid(const uint8_t vmi[VMI_BYTES]) {
    if (vmi[V_RESOURCE] == 0) return false;  // it names no .vms
    uint8_t sum[4];
    vmi_checksum(vmi + V_RESOURCE, sum);
    for (int i = 0; i < 4; i++)
        if (vmi[V_CHECKSUM + i] != sum[i]) return false;
    return true;
}

// The first byte must be a printable one, so an empty field fails. After the first NUL only NULs
// may follow: "AB" with two NULs passes, "A", NUL, "B" does not.
bool text_field(const uint8_t* p, int n) {
    if (p[0] < 0x20) return false;
    for (int i = 0; i < n; i++) {
        if (p[i] == 0) {
            for (int k = i; k < n; k++)
                if (p[k] != 0) return false;
            return true;
        }
        if (p[i] < 0x20 || p[i] == 0x7F) return false;
    }
    return true;
}

bool data_header(const uint8_t* file, int size) {
    if (size < HEADER_BYTES) return false;
    // Texts: no control bytes (Shift-JIS lies above 0x80), NULs only as a field's padding.
    if (!text_field(file + H_MENU_TEXT, MENU_TEXT_LEN) ||
        !text_field(file + H_DC_TEXT, DC_TEXT_LEN))
        return false;
    const int icons = get16(file + H_ICONS);
    const int eyecatch = eyecatch_bytes(get16(file + H_EYECATCH));
    if (icons < 1 || icons > MAX_ICONS || eyecatch < 0) return false;
    // Summed in 64 bits because the stated length can be any 32-bit value. One icon, no eye-catch
    // and 1000 data bytes give 128 + 512 + 1000 = 1640, so sizes from 1640 up to the block end at
    // 2048 pass.
    const int64_t total = static_cast<int64_t>(HEADER_BYTES) + icons * ICON_BYTES + eyecatch +
                          get32(file + H_DATA_BYTES);
    return total <= size && size <= (total + 511) / 512 * 512;
}

namespace {

// Up to n bytes from the start of a regular file (no waiting on a FIFO); -1 when it is none.
int read_start(const char* path, uint8_t* out, int n, int64_t* size) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    int got = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        *size = st.st_size;
        got = 0;
        // Short reads are continued and interrupted ones retried. End of file or an error ends the
        // loop with the count so far, so a short file is not reported as -1.
        while (got < n) {
            const ssize_t r = read(fd, out + got, static_cast<size_t>(n - got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<int>(r);
        }
    }
    close(fd);
    return got;
}

}  // namespace

bool read_vmi_beside(const char* path, uint8_t vmi[VMI_BYTES]) {
    char name[4096];
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(path, '.');
    // A dot counts only after the last slash; in "dir.d/game" the whole path is the stem.
    const size_t stem =
        dot && (!slash || dot > slash) ? static_cast<size_t>(dot - path) : std::strlen(path);
    // Five more bytes are needed: the dot, three letters and the NUL.
    if (stem + 5 > sizeof name) return false;
    std::memcpy(name, path, stem);
    // Bit i of variant puts letter i in upper case: 0 gives "vmi", 5 gives "VmI", 7 gives "VMI".
    for (int variant = 0; variant < 8; variant++) {
        const char* ext = "vmi";
        name[stem] = '.';
        for (int i = 0; i < 3; i++)
            name[stem + 1 + i] = static_cast<char>(variant >> i & 1 ? ext[i] - 32 : ext[i]);
        name[stem + 4] = 0;
        int64_t size = 0;
        const int got = read_start(name, vmi, VMI_BYTES, &size);
        // The first spelling that opens as a regular file settles the answer; with a wrong length
        // the other spellings are not tried.
        if (got >= 0) return got == VMI_BYTES && size == VMI_BYTES;
    }
    return false;
}

bool saved_data(const char* path, const uint8_t* image, int n) {
    uint8_t vmi[VMI_BYTES];
    if (read_vmi_beside(path, vmi) && vmi_valid(vmi)) return !vmi_is_game(vmi);
    return data_header(image, n);
}

bool saved_data_file(const char* path) {
    uint8_t head[HEADER_BYTES];
    int64_t size = 0;
    const int got = read_start(path, head, HEADER_BYTES, &size);
    if (got < 0) return false;
    // Capped at 0x200 * 256 = 131072 before the cast, so the 64-bit size fits an int.
    const int n = size < GAME_HEADER_AT * 256 ? static_cast<int>(size) : GAME_HEADER_AT * 256;
    if (got < HEADER_BYTES) return false;
    return saved_data(path, head, n);
}

void text(const uint8_t* p, int n, char* out) {
    // Only the tail is trimmed; a NUL inside the text comes out as '?'.
    int end = n;
    while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == 0)) end--;
    for (int i = 0; i < end; i++)
        out[i] = p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
    out[end] = 0;
}

}  // namespace vmsfile
