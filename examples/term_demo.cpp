// Shows the terminal display: a chart of the 256 code page 437 characters, a chart of the
// 256 attribute bytes, and the code of every key pressed. Esc or q ends it. With the
// argument "bright", attribute bit 7 gives bright backgrounds instead of blinking.

#include <cstdio>
#include <cstring>

#include "term/term.h"

namespace {

void put_text(platform::Display &d, int col, int row, const char *text, uint8_t attr) {
    for (; *text && col < d.columns(); ++text, ++col)
        d.at(col, row) = {static_cast<uint8_t>(*text), attr};
}

void draw_charts(platform::Display &d) {
    for (int i = 0; i < d.columns() * d.rows(); ++i)
        d.cells()[i] = {' ', 0x07};
    put_text(d, 0, 0, "Code page 437", 0x0F);
    // The heading takes two lines: one would run past the 80th column.
    put_text(d, 40, 0, "Attributes", 0x0F);
    put_text(d, 40, 1, "(background down, foreground across)", 0x0F);
    for (int i = 0; i < 256; ++i) {
        int row = 2 + i / 16, col = 2 + (i % 16) * 2;
        d.at(col, row) = {static_cast<uint8_t>(i), 0x07};
        d.at(40 + (i % 16) * 2, 2 + i / 16) = {'X', static_cast<uint8_t>(i)};
        d.at(41 + (i % 16) * 2, 2 + i / 16) = {'x', static_cast<uint8_t>(i)};
    }
    put_text(d, 0, 19,
             "\xC9\xCD\xCD\xBB \xDA\xC4\xBF \xB0\xB1\xB2\xDB \x01\x02\x03\x04\x05\x06 "
             "\x18\x19\x1A\x1B caf\x82 na\x8Bve \xE1\xE6\xF1\xFB",
             0x1E);
    put_text(d, 0, 21, "Press keys; Esc or q ends.", 0x07);
    put_text(d, 0, 22, "Key: none", 0x0A);
}

} // namespace

int main(int argc, char **argv) {
    platform::Display *d = platform::terminal_open();
    if (d == nullptr) {
        std::puts("ERROR-Unable to set screen mode");
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "bright") == 0)
        d->set_blink(false);
    draw_charts(*d);
    d->set_cursor(10, 22);
    d->set_cursor_shape(platform::CursorShape::underline);
    d->present();
    platform::Keyboard *kb = platform::keyboard();
    long count = 0;
    for (;;) {
        platform::signals_check();
        kb->wait_key(200);
        uint16_t key = kb->read_key();
        if (key == 0)
            continue;
        ++count;
        char line[80];
        std::snprintf(line, sizeof line, "Key: 0x%04X  count %ld      ", key, count);
        put_text(*d, 0, 22, line, 0x0A);
        // Ins switches the cursor between underline and block.
        if (key == K_INS)
            d->set_cursor_shape(d->cursor_shape() == platform::CursorShape::block
                                    ? platform::CursorShape::underline
                                    : platform::CursorShape::block);
        d->present();
        if (key == K_ESC || key == 'q')
            break;
    }
    platform::terminal_close();
    std::printf("term_demo: %ld keys\n", count);
    return 0;
}
