// Teletype-style printing at a window's cursor: advancing, wrapping, scrolling.

#include "win/errors.h"
#include "win/settings.h"
#include "win/window_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Formatted text of w_printf is limited to this many characters.
constexpr int PRINTF_BUFFER = 256;

// The hook is left to the caller. On the last row without the scroll flag nothing moves, so later
// output overwrites that row.
void next_row_or_scroll(Window *win) {
    Window_Layout &l = *win->layout;
    if (l.cursor_row < l.height - 1)
        ++l.cursor_row;
    else if (l.scroll)
        scroll_up(win);
}

// The hook is told after the cursor has moved. With wrapping in an 80-column window, (79, 3)
// becomes (0, 4).
void cursor_forward(Window *win) {
    Window_Layout &l = *win->layout;
    if (l.cursor_col < l.width - 1) {
        ++l.cursor_col;
        hook_cursor_moved(win, CURSOR_MOVED_COL);
    } else if (sys_default(SYSWRAP) != 0) {
        l.cursor_col = 0;
        next_row_or_scroll(win);
        hook_cursor_moved(win, CURSOR_MOVED_BOTH);
    }
    // Without wrapping the cursor stays in the last column.
}

// At (0, 0), or in column 0 without wrapping, nothing moves and the hook is not told.
void cursor_backward(Window *win) {
    Window_Layout &l = *win->layout;
    if (l.cursor_col > 0) {
        --l.cursor_col;
        hook_cursor_moved(win, CURSOR_MOVED_COL);
    } else if (sys_default(SYSWRAP) != 0 && l.cursor_row > 0) {
        l.cursor_col = static_cast<uint16_t>(l.width - 1);
        --l.cursor_row;
        hook_cursor_moved(win, CURSOR_MOVED_BOTH);
    }
}

} // namespace

// Rows are copied from the top down, so each is read before it is overwritten. With a height of 1
// nothing is copied and the only row is blanked. The cursor fields are not touched.
void scroll_up(Window *win) {
    Window_Layout &l = *win->layout;
    std::size_t w = l.width;
    for (std::size_t y = 1; y < l.height; ++y)
        for (std::size_t x = 0; x < w; ++x)
            win->cells[(y - 1) * w + x] = win->cells[y * w + x];
    const Cell blank{' ', l.attr};
    for (std::size_t x = 0; x < w; ++x)
        win->cells[std::size_t(l.height - 1) * w + x] = blank;
    if (l.visible)
        refresh_window(win);
}

// The caller checks that the window is open beforehand and calls update_cursor afterwards, once
// for a whole text.
void print_char(Window *win, uint8_t ch) {
    Window_Layout &l = *win->layout;
    switch (ch) {
    case 8:
        cursor_backward(win);
        break;
    case 10:
        l.cursor_col = 0;
        next_row_or_scroll(win);
        hook_cursor_moved(win, CURSOR_MOVED_BOTH);
        break;
    case 13:
        l.cursor_col = 0;
        hook_cursor_moved(win, CURSOR_MOVED_COL);
        break;
    default: {
        int col = l.cursor_col, row = l.cursor_row;
        // The cell is stored before the cursor steps on, so wrapping follows the last column at
        // once. In a window 10 wide, w_printl of 10 characters from column 0 with SYSWRAP on
        // advances two rows, scrolling if needed.
        win->cells[std::size_t(row) * l.width + col] = Cell{ch, l.attr};
        if (l.visible && the_screen.output_on && col >= l.view_col &&
            col < l.view_col + l.view_width && row >= l.view_row &&
            row < l.view_row + l.view_height)
            put_screen_cell(win, l.col + col - l.view_col, l.row + row - l.view_row, ch, l.attr, 2);
        cursor_forward(win);
        break;
    }
    }
    if (sys_default(SYSFOLLOW) != 0) {
        // The old place is kept because view_follow changes it and the event carries the
        // difference.
        int old_col = l.view_col, old_row = l.view_row;
        // view_follow stands first so that a hidden window's viewport follows too; only the
        // refresh and the event need a visible window.
        if (view_follow(&l) && l.visible) {
            refresh_window(win);
            window_event(win, WEV_VIEWSCROLL, WPH_REPORT, l.view_col - old_col,
                         l.view_row - old_row);
        }
    }
}

int print_text(Window *win, const char *text) {
    const Window_Layout &l = *win->layout;
    // Decided once and kept, so that the pointer is shown again exactly when it was hidden here.
    bool hide = l.visible && the_screen.output_on && mouse_hide_count() >= 0;
    if (hide)
        mouse_hide_pointer();
    int n = 0;
    for (const char *p = text; p && *p; ++p, ++n)
        print_char(win, static_cast<uint8_t>(*p));
    if (hide)
        mouse_show_pointer();
    update_cursor();
    return n;
}

int w_print(Window *win, const char *text) {
    WinApiScope api(FID_W_PRINT);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    return print_text(win, text);
}

int w_printc(Window *win, int ch) {
    WinApiScope api(FID_W_PRINTC);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    print_char(win, static_cast<uint8_t>(ch));
    update_cursor();
    return 0;
}

int w_printl(Window *win, const char *text) {
    WinApiScope api(FID_W_PRINTL);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    // The count is taken before the line feed, which goes through print_char and so needs its own
    // cursor update.
    int n = print_text(win, text);
    print_char(win, 10);
    update_cursor();
    return n;
}

int w_printf(Window *win, const char *format, ...) {
    WinApiScope api(FID_W_PRINTF);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    char buffer[PRINTF_BUFFER];
    // An empty string makes a null format print nothing and return 0.
    buffer[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        // A longer result is cut to the buffer's 255 characters.
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
    }
    return print_text(win, buffer);
}
