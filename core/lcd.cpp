// The LCD walk: display memory from STAD to 48x32 dots and the four icons.
#include "cpu.h"
#include "host.h"

const uint8_t icon[28] = {
    0x2A, 0x23, 0x47, 0xFB, 0x23, 0x23, 0x3F,  // icon 0
    0xFF, 0x83, 0x93, 0xBB, 0x93, 0xBB, 0xFF,  // icon 1
    0x7C, 0x82, 0x92, 0x9B, 0x82, 0x82, 0x7C,  // icon 2
    0x10, 0x28, 0xEF, 0x6E, 0x6C, 0x7E, 0xC3,  // icon 3
};

namespace {

struct Walk {
    int b, o;
    int byte() const { return vm.xram[b * 128 + o]; }
    void step() {
        o++;
        if ((o & 0x0F) >= 12) o += 4;  // bytes 12-15 of a line are not shown
        if (o >= 128) {
            b++;
            o -= 128;
        }
        if (b == 2 && o >= 6) {  // after bank 2 byte 5 the walk returns to bank 0
            b = 0;
            o -= 6;
        }
    }
};

}  // namespace

void lcdrefresh() {
    int s = sfrget(reg::STAD);
    if (s >= 131) s -= 131;
    Walk w{s >> 6, (s & 0x3F) * 2};

    for (int y = 0; y < LCD_PICTURE_H; y++) {
        for (int x = 0; x < LCD_W; x += 8) {
            int v = vm.lcdon ? w.byte() : 0;
            for (int k = 0; k < 8; k++) vmputpixel(x + k, y, (v >> (7 - k)) & 1);
            w.step();
        }
    }
    w.step();  // one byte between the picture and the icons is not shown

    for (int l = 0; l < 4; l++) {
        int on = vm.lcdon && ((w.byte() >> (6 - 2 * l)) & 1);
        for (int m = 0; m < 7; m++) {
            int row = icon[7 * l + m];
            for (int g = 0; g < 7; g++)
                vmputpixel(12 * l + 2 + g, LCD_ICON_Y + m, on & (row >> (7 - g)));
        }
        w.step();
    }
    redrawlcd();
    vm.lcd_updated = 0;
}
