// Positioned writes into a window: single cells and texts, which leave the cursor alone.

#include "win/errors.h"
#include "win/window_internal.h"

#include <cstring>

// Cells outside the buffer are dropped silently, which lets put_text start left of it or run past
// its end. Callers that owe an error check the bounds themselves.
void put_cell(Window *win, int col, int row, uint8_t ch, uint8_t attr) {
    Window_Layout &l = *win->layout;
    if (col < 0 || row < 0 || col >= l.width || row >= l.height)
        return; // outside the buffer: nothing to write
    win->cells[std::size_t(row) * l.width + col] = Cell{ch, attr};
    // With the viewport at screen column 10 and view_col 5, buffer column 7 lands on screen column
    // 12.
    if (l.visible && the_screen.output_on && col >= l.view_col && col < l.view_col + l.view_width &&
        row >= l.view_row && row < l.view_row + l.view_height)
        put_screen_cell(win, l.col + col - l.view_col, l.row + row - l.view_row, ch, attr, 2);
}

void put_text(Window *win, int col, int row, const char *text, uint8_t attr) {
    const Window_Layout &l = *win->layout;
    bool hide = l.visible && the_screen.output_on && mouse_hide_count() >= 0;
    if (hide)
        mouse_hide_pointer();
    // The column advances for clipped characters too: from column -2 the third character lands in
    // column 0. Control codes are stored as cells, not acted on.
    for (const char *p = text; p && *p; ++p, ++col)
        put_cell(win, col, row, static_cast<uint8_t>(*p), attr);
    if (hide)
        mouse_show_pointer();
}

int w_putcat(Window *win, int col, int row, int ch) {
    WinApiScope api(FID_W_PUTCAT);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    const Window_Layout &l = *win->layout;
    if (col < 0 || row < 0 || col >= l.width || row >= l.height) {
        win_seterror(WERR_BEYOND_WINDOW);
        return -1;
    }
    put_cell(win, col, row, static_cast<uint8_t>(ch), l.attr);
    return 0;
}

int w_putsat(Window *win, int col, int row, const char *text) {
    WinApiScope api(FID_W_PUTSAT);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    const Window_Layout &l = *win->layout;
    long len = text ? long(std::strlen(text)) : 0;
    // A text may end exactly at the edge: with width 80 and column 75, 5 characters pass and 6
    // fail.
    if (col < 0 || row < 0 || row >= l.height || col + len > l.width) {
        win_seterror(WERR_BEYOND_WINDOW);
        return -1;
    }
    put_text(win, col, row, text, l.attr);
    return 0;
}

int w_puts_centered(Window *win, int row, const char *text) {
    WinApiScope api(FID_W_PUTS_CENTERED);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    const Window_Layout &l = *win->layout;
    // This is resolved before the bounds check, which therefore needs no test for a negative row.
    if (row < 0)
        row = l.cursor_row;
    long len = text ? long(std::strlen(text)) : 0;
    if (len > l.width || row >= l.height) {
        win_seterror(WERR_BEYOND_WINDOW);
        return -1;
    }
    // An odd leftover cell goes to the right: 5 characters in 80 columns start at 37, leaving 38
    // after them. The length check above keeps the column from being negative.
    put_text(win, int((l.width - len) / 2), row, text, l.attr);
    return 0;
}
