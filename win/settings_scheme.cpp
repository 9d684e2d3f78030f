// Colour schemes, the blink state and the attribute builders.

#include "term/display.h"
#include "win/settings.h"
#include "win/settings_table.h"

namespace {

// Keeps colour schemes as rows of eight bytes and copies a row into the defaults table through a
// list of slot and identifier pairs. Defining a scheme fills a row and applies it at once.
// Applying some of the rows also changes the blink state, which is remembered here and passed to
// the display. The attribute builders only compute a byte and touch none of this state.
constexpr int max_schemes = 32;

uint8_t schemes[max_schemes][8] = {
    {0x07, 0x07, 0x0F, 0x0F, 0x70, 0x70, 0x08, 0x00},
    {0x01, 0x70, 0x1F, 0x79, 0x71, 0x10, 0x70, 0xDB},
    {0x02, 0x70, 0x2F, 0x7A, 0x72, 0x20, 0x70, 0xDB},
    {0x03, 0x70, 0x3F, 0x7B, 0x73, 0x30, 0x70, 0xDB},
    {0x04, 0x70, 0x4F, 0x7C, 0x74, 0x40, 0x70, 0xDB},
    {0x05, 0x70, 0x5F, 0x7D, 0x75, 0x50, 0x70, 0xDB},
    {0x06, 0x70, 0x6F, 0x7E, 0x76, 0x60, 0x70, 0xDB},
    {0x70, 0x70, 0x7F, 0x7F, 0x0F, 0x07, 0x78, 0xDB},
    {0x87, 0x07, 0x8F, 0x8F, 0x70, 0x70, 0x08, 0x00},
    {0x09, 0x70, 0x90, 0x79, 0x79, 0x1F, 0x70, 0xDB},
    {0x0A, 0x70, 0xA0, 0x7A, 0x7A, 0x2F, 0x70, 0xDB},
    {0x0B, 0x70, 0xB0, 0x7B, 0x7B, 0x3F, 0x70, 0xDB},
    {0x0C, 0x70, 0xC0, 0x7C, 0x7C, 0x4F, 0x70, 0xDB},
    {0x0D, 0x70, 0xD0, 0x7D, 0x7D, 0x5F, 0x70, 0xDB},
    {0x0E, 0x70, 0xE0, 0x7E, 0x7E, 0x6F, 0x70, 0xDB},
    {0x0F, 0x70, 0xF0, 0x7F, 0x0F, 0x0F, 0x78, 0xDB},
    {0x07, 0x07, 0x0F, 0x01, 0x78, 0x70, 0x0F, 0x00},
};
// Both the count and the index of the next row to fill.
int schemes_defined = 17;
int blink = -1;

// Which slot feeds each colour default, in the order the defaults are written.
struct SlotTarget {
    uint8_t slot;
    uint8_t id;
};
constexpr SlotTarget targets[] = {
    {1, 6},  {2, 7},  {1, 9},  {1, 11}, {5, 12}, {1, 15}, {2, 16}, {2, 18}, {1, 20}, {4, 24},
    {1, 25}, {2, 32}, {2, 34}, {3, 36}, {6, 40}, {6, 42}, {0, 45}, {1, 60}, {5, 63}, {5, 64},
    {4, 65}, {4, 66}, {3, 67}, {6, 68}, {1, 69}, {3, 70}, {4, 71}, {1, 72}, {4, 73}, {7, 44},
};

} // namespace

int scheme_define(int s0, int s1, int s2, int s3, int s4, int s5, int s6) {
    int n = schemes_defined;
    const int slots[7] = {s0, s1, s2, s3, s4, s5, s6};
    for (int i = 0; i < 7; ++i)
        schemes[n][i] = static_cast<uint8_t>(slots[i]);
    schemes[n][7] = 0;
    // The count stops at 31, so row 31 is filled again by each further call: with 17 defined the
    // new scheme is 17 and the count 18, but with 31 defined it is 31 and the count stays.
    if (schemes_defined < max_schemes - 1)
        ++schemes_defined;
    scheme_apply(n);
    return n;
}

int scheme_apply(int n) {
    // Rows not yet defined pass this check too; they are all zero, so applying one sets every
    // listed default to 0.
    if (n < 0 || n >= max_schemes)
        return -1;
    for (const SlotTarget &t : targets)
        win_settings::defaults[t.id] = schemes[n][t.slot];
    // Other schemes leave the blink state alone, so bright backgrounds stay on when scheme 1
    // follows scheme 9.
    if (n >= 8 && n <= 15)
        set_blink(0);
    return 0;
}

const uint8_t *scheme_slots(int n) {
    return n >= 0 && n < max_schemes ? schemes[n] : nullptr;
}

int scheme_count() {
    return schemes_defined;
}

void set_blink(int on) {
    blink = on != 0 ? 1 : 0;
    if (platform::Display *d = platform::display())
        d->set_blink(blink == 1);
}

int blink_state() {
    return blink;
}

int attr_color(int fg, int bg, int bright, int blink_on) {
    // Plain addition, as callers have always relied on; the result is the low byte. Unsigned, so
    // that colours out of range wrap instead of overflowing.
    unsigned a = static_cast<unsigned>(fg) | static_cast<unsigned>(bg) << 4;
    if (bright == 1)
        a += 0x08;
    if (blink_on == 1)
        a += 0x80;
    // The carry at work: fg 15 on bg 1 is 1Fh, and bright makes it 27h, which is colour 7 on
    // background 2.
    return static_cast<int>(a & 0xFF);
}

int attr_mono(int reverse, int bright, int blink_on, int underline) {
    int a = reverse == 1 ? 0x70 : underline == 1 ? 0x01 : 0x07;
    if (bright == 1)
        a |= 0x08;
    if (blink_on == 1)
        a |= 0x80;
    return a;
}
