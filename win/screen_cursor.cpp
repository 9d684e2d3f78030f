// The hardware cursor and the mouse-pointer counter.

#include "win/window_internal.h"

namespace {

// Scan lines per character cell in the colour text mode.
constexpr int CELL_SCAN_LINES = 8;

platform::CursorShape lines_to_shape(int start, int end) {
    if (start & 0x20)
        return platform::CursorShape::hidden;
    start &= 0x1F;
    end &= 0x1F;
    if (start == 0 || (end >= start && (end - start + 1) * 2 > CELL_SCAN_LINES))
        return platform::CursorShape::block;
    return platform::CursorShape::underline;
}

// The driver keeps the lines even when no display is installed, since hide_cursor builds on them.
// The display is marked changed only when its shape differs.
void give_shape(int start, int end) {
    the_driver.cursor_start = static_cast<uint8_t>(start);
    the_driver.cursor_end = static_cast<uint8_t>(end);
    if (platform::Display *d = platform::display()) {
        platform::CursorShape shape = lines_to_shape(start, end);
        if (d->cursor_shape() != shape) {
            d->set_cursor_shape(shape);
            screen_touch();
        }
    }
}

} // namespace

void hide_cursor() {
    if (!the_screen.cursor_shown)
        return;
    // Adds the hide bit alone, so 6 becomes 26h and the line numbers survive.
    give_shape(the_driver.cursor_start | 0x20, the_driver.cursor_end);
    the_screen.cursor_shown = false;
}

void show_cursor(Window *win) {
    give_shape(win->layout->cursor_start, win->layout->cursor_end);
    the_screen.cursor_shown = true;
}

void place_cursor(Window *win) {
    const Window_Layout &l = *win->layout;
    // Window origin plus cursor less viewport offset: 10 + 5 - 2 gives display column 13.
    int col = l.col + l.cursor_col - l.view_col;
    int row = l.row + l.cursor_row - l.view_row;
    if (platform::Display *d = platform::display()) {
        if (d->cursor_col() != col || d->cursor_row() != row) {
            d->set_cursor(col, row);
            screen_touch();
        }
    }
}

void set_cursor_shape(int start, int end) {
    give_shape(start, end);
}

void mouse_hide_pointer() {
    if (the_driver.mouse_hide >= 0)
        --the_driver.mouse_hide;
}

void mouse_show_pointer() {
    if (the_driver.mouse_hide < 0)
        ++the_driver.mouse_hide;
}

int mouse_hide_count() {
    return the_driver.mouse_hide;
}
