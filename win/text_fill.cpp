// Filling rectangles of a window's buffer, and clearing it.

#include "win/errors.h"
#include "win/settings.h"
#include "win/window_internal.h"

namespace {

// Changes cells in a window's own buffer and then redraws the window if it is visible. The three
// rectangle operations share one routine, and this selector tells it whether to store the
// character, the attribute or both, so the unused argument they pass as 0 is never written.
// Clearing needs no rectangle and runs over the whole buffer directly.
enum class FillWhat { chars, attrs, both };

int fill(Window *win, int x1, int y1, int x2, int y2, int ch, int attr, FillWhat what) {
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window_Layout &l = *win->layout;
    // Corners are inclusive, so in a window 80 wide the largest x2 is 79. With the order test
    // below, this keeps every index inside the buffer.
    if (x1 < 0 || y1 < 0 || x2 >= l.width || y2 >= l.height) {
        win_seterror(WERR_BEYOND_WINDOW);
        return -1;
    }
    if (x1 > x2 || y1 > y2) {
        win_seterror(WERR_BAD_AREA);
        return -1;
    }
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            // Cells lie row by row: with width 20, x 3 and y 2 is cell 43.
            Cell &c = win->cells[std::size_t(y) * l.width + x];
            if (what != FillWhat::attrs)
                c.ch = static_cast<uint8_t>(ch);
            if (what != FillWhat::chars)
                c.attr = static_cast<uint8_t>(attr);
        }
    // A hidden window only has its buffer changed.
    if (l.visible)
        refresh_window(win);
    return 0;
}

} // namespace

int w_fillchar(Window *win, int x1, int y1, int x2, int y2, int ch) {
    WinApiScope api(FID_W_FILLCHAR);
    return fill(win, x1, y1, x2, y2, ch, 0, FillWhat::chars);
}

int w_fillcolor(Window *win, int x1, int y1, int x2, int y2, int attr) {
    WinApiScope api(FID_W_FILLCOLOR);
    return fill(win, x1, y1, x2, y2, 0, attr, FillWhat::attrs);
}

int w_fillarea(Window *win, int x1, int y1, int x2, int y2, int ch, int attr) {
    WinApiScope api(FID_W_FILLAREA);
    return fill(win, x1, y1, x2, y2, ch, attr, FillWhat::both);
}

int w_clear(Window *win) {
    WinApiScope api(FID_W_CLEAR);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window_Layout &l = *win->layout;
    // The character is the current default, but the attribute is the window's own.
    const Cell blank{static_cast<uint8_t>(sys_default(SYSCLRCHAR)), l.attr};
    std::size_t n = std::size_t(l.width) * l.height;
    for (std::size_t i = 0; i < n; ++i)
        win->cells[i] = blank;
    if (l.visible)
        refresh_window(win);
    return 0;
}
