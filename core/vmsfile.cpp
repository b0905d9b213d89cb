// The .vms header and the .vmi: checks that tell saved data from a game.
#include "vmsfile.h"

namespace vmsfile {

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

bool vmi_valid(const uint8_t vmi[VMI_BYTES]) {
    uint8_t sum[4];
    vmi_checksum(vmi + V_RESOURCE, sum);
    for (int i = 0; i < 4; i++)
        if (vmi[V_CHECKSUM + i] != sum[i]) return false;
    return true;
}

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
    const int64_t total = static_cast<int64_t>(HEADER_BYTES) + icons * ICON_BYTES + eyecatch +
                          get32(file + H_DATA_BYTES);
    return total <= size && size <= (total + 511) / 512 * 512;
}

void text(const uint8_t* p, int n, char* out) {
    int end = n;
    while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == 0)) end--;
    for (int i = 0; i < end; i++)
        out[i] = p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
    out[end] = 0;
}

}  // namespace vmsfile
