// Borders: the box-character table, the template built from the defaults, drawing the frame
// with its messages, and joining border lines with lines already on the screen.

#include "win/settings.h"
#include "win/window_internal.h"

#include <cstring>

namespace {

// Top, top-right, right, bottom-right, bottom, bottom-left, left, top-left.
constexpr uint8_t BOX_TABLE[17][8] = {
    {0xC4, 0xBF, 0xB3, 0xD9, 0xC4, 0xC0, 0xB3, 0xDA},
    {0xC4, 0xBF, 0xB3, 0xD9, 0xC4, 0xD3, 0xBA, 0xD6},
    {0xC4, 0xBF, 0xB3, 0xBE, 0xCD, 0xD4, 0xB3, 0xDA},
    {0xC4, 0xBF, 0xB3, 0xBE, 0xCD, 0xC8, 0xBA, 0xD6},
    {0xC4, 0xB7, 0xBA, 0xBD, 0xC4, 0xC0, 0xB3, 0xDA},
    {0xC4, 0xB7, 0xBA, 0xBD, 0xC4, 0xD3, 0xBA, 0xD6},
    {0xC4, 0xB7, 0xBA, 0xBC, 0xCD, 0xD4, 0xB3, 0xDA},
    {0xC4, 0xB7, 0xBA, 0xBC, 0xCD, 0xC8, 0xBA, 0xD6},
    {0xCD, 0xB8, 0xB3, 0xD9, 0xC4, 0xC0, 0xB3, 0xD5},
    {0xCD, 0xB8, 0xB3, 0xD9, 0xC4, 0xD3, 0xBA, 0xC9},
    {0xCD, 0xB8, 0xB3, 0xBE, 0xCD, 0xD4, 0xB3, 0xD5},
    {0xCD, 0xB8, 0xB3, 0xBE, 0xCD, 0xC8, 0xBA, 0xC9},
    {0xCD, 0xBB, 0xBA, 0xBD, 0xC4, 0xC0, 0xB3, 0xD5},
    {0xCD, 0xBB, 0xBA, 0xBD, 0xC4, 0xD3, 0xBA, 0xC9},
    {0xCD, 0xBB, 0xBA, 0xBC, 0xCD, 0xD4, 0xB3, 0xD5},
    {0xCD, 0xBB, 0xBA, 0xBC, 0xCD, 0xC8, 0xBA, 0xC9},
    {0xDF, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB, 0xDB, 0xDB},
};

// The two ends of an unbroken range of 40 codes; they size LINE_MASKS and turn a character into
// its index there.
constexpr uint8_t BOX_FIRST = 0xB3;
constexpr uint8_t BOX_LAST = 0xDA;

// Line masks of B3h-DAh: two bits per direction, up 12-13, right 8-9, down 4-5, left 0-1;
// 1 single, 3 double.
constexpr uint16_t LINE_MASKS[BOX_LAST - BOX_FIRST + 1] = {
    0x1010, 0x1011, 0x1013, 0x3031, 0x0031, 0x0013, 0x3033, 0x3030, // B3-BA
    0x0033, 0x3003, 0x3001, 0x1003, 0x0011, 0x1100, 0x1101, 0x0111, // BB-C2
    0x1110, 0x0101, 0x1111, 0x1310, 0x3130, 0x3300, 0x0330, 0x3303, // C3-CA
    0x0333, 0x3330, 0x0303, 0x3333, 0x1303, 0x3101, 0x0313, 0x0131, // CB-D2
    0x3100, 0x1300, 0x0310, 0x0130, 0x3131, 0x1313, 0x1001, 0x0110, // D3-DA
};

// Guards each lookup in LINE_MASKS by character. The block characters of the last BOX_TABLE row
// lie above DAh and so never join.
bool is_box(uint8_t ch) {
    return ch >= BOX_FIRST && ch <= BOX_LAST;
}

// The directions of the existing character that point into the window, dropped per side.
constexpr uint16_t SIDE_KEEP[5] = {0x3333, 0x3303, 0x3330, 0x0333, 0x3033};

// Joins one axis: `hi` and `lo` are the bit positions of the pair's two ends.
uint16_t join_axis(uint16_t r, uint16_t n, uint16_t o, int hi, int lo) {
    // Each end is 0, 1 or 3. Where the new character has one end, the old line is added at the
    // other only if its weight is the same; where it has none, both old ends are taken; where it
    // has both, the old ones are ignored.
    int n_hi = (n >> hi) & 3, n_lo = (n >> lo) & 3;
    int o_hi = (o >> hi) & 3, o_lo = (o >> lo) & 3;
    if (n_hi && !n_lo) {
        if (o_lo == n_hi)
            r = static_cast<uint16_t>(r | (o_lo << lo));
    } else if (!n_hi && n_lo) {
        if (o_hi == n_lo)
            r = static_cast<uint16_t>(r | (o_hi << hi));
    } else if (!n_hi && !n_lo) {
        r = static_cast<uint16_t>(r | (o_hi << hi) | (o_lo << lo));
    }
    return r;
}

void put_plain(Cell *target, int x, int y, uint8_t ch, uint8_t attr) {
    screen_write_cell(target, x, y, Cell{ch, attr});
}

void put_border_char(Cell *target, int x, int y, uint8_t ch, uint8_t attr, int side, bool join) {
    if (join)
        join_cell(target, x, y, ch, attr, side);
    else
        put_plain(target, x, y, ch, attr);
}

// One side of n cells from (x, y) in steps of (dx, dy), with its message.
void draw_side(Cell *target, int x, int y, int dx, int dy, int n, uint8_t ch, uint8_t attr,
               const char *text, uint8_t text_attr, int just, int side, bool join) {
    int len = text ? int(std::strlen(text)) : 0;
    // With this setting, a side that carries a message takes the message's attribute along its
    // whole length, not just under the text.
    if (len > 0 && sys_default(SYSMSGSIDE) != 0)
        attr = text_attr;
    int pos = 0;
    if (len > 0) {
        if (len >= n)
            pos = 0; // a message longer than its side shows its first n characters
        else if (just == JUST_START)
            pos = 0;
        else if (just == JUST_END)
            pos = n - len;
        else
            pos = (n - len) / 2;
    }
    int next = 0; // next text character to place
    for (int i = 0; i < n; ++i, x += dx, y += dy) {
        if (len > 0 && i >= pos && next < len)
            put_plain(target, x, y, static_cast<uint8_t>(text[next++]), text_attr);
        else
            put_border_char(target, x, y, ch, attr, side, join);
    }
}

} // namespace

uint16_t box_line_mask(uint8_t ch) {
    return is_box(ch) ? LINE_MASKS[ch - BOX_FIRST] : 0;
}

void border_chars(int style, uint8_t out[8]) {
    if (style >= 1 && style <= 255) {
        std::memset(out, style, 8);
        return;
    }
    int row = style / 256;
    if (row < 0 || row > 16)
        row = 0; // outside the table: the single-line frame
    std::memcpy(out, BOX_TABLE[row], 8);
}

void border_template(Border *record) {
    *record = Border{};
    auto byte = [](int id) { return static_cast<uint8_t>(sys_default(id)); };
    record->style = sys_default(SYSBORDER);
    record->attr = byte(SYSBRDATTR);
    record->upper_attr = byte(SYSUMSGATTR);
    record->lower_attr = byte(SYSLMSGATTR);
    record->left_attr = byte(SYSLTMSGATTR);
    record->right_attr = byte(SYSRTMSGATTR);
    record->upper_just = byte(SYSUMSGJUST);
    record->lower_just = byte(SYSLMSGJUST);
    record->left_just = byte(SYSLTMSGJUST);
    record->right_just = byte(SYSRTMSGJUST);
    record->shadow_flags = byte(SYSSHADOW);
    record->shadow_attr = byte(SYSSHDATTR);
    record->shadow_mask = 0xFF;
}

void join_cell(Cell *target, int x, int y, uint8_t ch, uint8_t attr, int side) {
    uint8_t c = screen_read_cell(target, x, y).ch;
    if (!is_box(c) || c == ch || !is_box(ch)) {
        put_plain(target, x, y, ch, attr);
        return;
    }
    uint16_t n = box_line_mask(ch);
    uint16_t o = box_line_mask(c);
    if (side >= 1 && side <= 4)
        o &= SIDE_KEEP[side];
    uint16_t r = n;
    r = join_axis(r, n, o, 12, 4); // up, down
    r = join_axis(r, n, o, 8, 0);  // right, left
    uint8_t out = ' ';
    for (int k = BOX_FIRST; k <= BOX_LAST; ++k) {
        if (LINE_MASKS[k - BOX_FIRST] == r) {
            out = static_cast<uint8_t>(k);
            break;
        }
    }
    put_plain(target, x, y, out, attr);
}

void draw_border(Cell *target, Window *win) {
    if (!win->border || !win->layout->has_border || win->border->style == -1)
        return;
    const Border &b = *win->border;
    const Window_Layout &l = *win->layout;
    uint8_t ch[8];
    border_chars(b.style, ch);
    bool hide = l.visible && the_screen.output_on && mouse_hide_count() >= 0;
    if (hide)
        mouse_hide_pointer();
    bool join = sys_default(SYSJOIN) != 0;
    int left = l.col - 1, top = l.row - 1, right = l.col + l.view_width,
        bottom = l.row + l.view_height;
    put_border_char(target, left, top, ch[7], b.attr, 0, join);
    put_border_char(target, right, top, ch[1], b.attr, 0, join);
    put_border_char(target, right, bottom, ch[3], b.attr, 0, join);
    put_border_char(target, left, bottom, ch[5], b.attr, 0, join);
    draw_side(target, l.col, top, 1, 0, l.view_width, ch[0], b.attr, b.upper_text, b.upper_attr,
              b.upper_just, 1, join);
    draw_side(target, right, l.row, 0, 1, l.view_height, ch[2], b.attr, b.right_text, b.right_attr,
              b.right_just, 2, join);
    draw_side(target, l.col, bottom, 1, 0, l.view_width, ch[4], b.attr, b.lower_text, b.lower_attr,
              b.lower_just, 3, join);
    draw_side(target, left, l.row, 0, 1, l.view_height, ch[6], b.attr, b.left_text, b.left_attr,
              b.left_just, 4, join);
    if (hide)
        mouse_show_pointer();
}
