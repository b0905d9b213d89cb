// Where each character's 8x8 cell lies in the glyph sheet "font.png". Shared by the text drawer
// and by the asset generator that draws the sheet, so the two can never disagree.
#pragma once

namespace glyphs {

constexpr int kCell = 8;          // cells are 8x8, in one row at y 0
constexpr int kSheetWidth = 416;  // one past the last cell ('<' at 408)

// x offset of the cell for character code c (taken as a signed byte), or -1 when the character
// has no glyph and leaves a gap.
constexpr int offset(int c) {
    if (c >= ',' && c <= ';') return (c - 40) * kCell;  // , - . / 0-9 : ;
    if (c >= 'A' && c <= 'Z') return (c - 45) * kCell;
    switch (c) {
        case '(': return 8;
        case ')': return 16;
        case '>': return 368;
        case '!': return 376;
        case '?': return 384;
        case '[': return 392;
        case ']': return 400;
        case '<': return 408;
        default: return -1;
    }
}

static_assert(offset(',') == 32 && offset('0') == 64 && offset('9') == 136 && offset(';') == 152);
static_assert(offset('A') == 160 && offset('Z') == 360 && offset('<') + kCell == kSheetWidth);
static_assert(offset(' ') == -1 && offset('a') == -1 && offset(-1) == -1);

}  // namespace glyphs
