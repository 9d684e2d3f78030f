// Moving a window on the screen and changing its viewport's size.

#include "win/errors.h"
#include "win/window_internal.h"

namespace {

// Announces the report of a change to a visible window with output suspended, so that
// sub-windows that follow do not each repaint, then repaints once.
void report_and_repaint(Window *win, int event, int a, int b) {
    int before = screen_output(0);
    window_event(win, event, WPH_REPORT, a, b);
    compute_overlaps(nullptr);
    // Resuming from suspension repaints the screen and updates the cursor.
    screen_output(before);
    if (!before)
        update_cursor();
}

} // namespace

int w_moveto(Window *win, int col, int row) {
    WinApiScope api(FID_W_MOVETO);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window_Layout &l = *win->layout;
    if (!window_fits(win->border.get(), col, row, l.view_width, l.view_height)) {
        win_seterror(WERR_VIEWPORT_TOO_LARGE);
        return -1;
    }
    int dx = col - l.col, dy = row - l.row;
    if (window_event(win, WEV_MOVE, WPH_ASK, dx, dy) != 0)
        return -1;
    l.col = static_cast<int16_t>(col & 0xFF);
    l.row = static_cast<int16_t>(row & 0xFF);
    if (l.visible)
        report_and_repaint(win, WEV_MOVE, dx, dy);
    else
        window_event(win, WEV_MOVE, WPH_REPORT, dx, dy);
    return 0;
}

int w_viewsize(Window *win, int view_width, int view_height) {
    WinApiScope api(FID_W_VIEWSIZE);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window_Layout &l = *win->layout;
    if (view_width > l.width || view_height > l.height) {
        win_seterror(WERR_SMALLER_THAN_VIEWPORT);
        return -1;
    }
    if (view_width < 1 || view_height < 1) {
        win_seterror(WERR_TOO_SMALL);
        return -1;
    }
    if (!window_fits(win->border.get(), l.col, l.row, view_width, view_height)) {
        win_seterror(WERR_VIEWPORT_TOO_LARGE);
        return -1;
    }
    int dw = view_width - l.view_width, dh = view_height - l.view_height;
    if (window_event(win, WEV_VIEWSIZE, WPH_ASK, dw, dh) != 0)
        return -1;
    l.view_width = static_cast<uint16_t>(view_width);
    l.view_height = static_cast<uint16_t>(view_height);
    if (l.view_col + l.view_width > l.width)
        l.view_col = static_cast<uint16_t>(l.width - l.view_width);
    if (l.view_row + l.view_height > l.height)
        l.view_row = static_cast<uint16_t>(l.height - l.view_height);
    // The outer rectangle changed: the saved area no longer fits it.
    win->saved_under.reset();
    if (l.visible)
        report_and_repaint(win, WEV_VIEWSIZE, dw, dh);
    else
        window_event(win, WEV_VIEWSIZE, WPH_REPORT, dw, dh);
    return 0;
}
