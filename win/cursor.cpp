// The window cursor: moving it, the viewport following it, and the hardware cursor's place.

#include "win/errors.h"
#include "win/settings.h"
#include "win/window_internal.h"

namespace {

// Moves a window's cursor within its buffer, scrolls the viewport after it and keeps the hardware
// cursor in step. The public calls check the target, store it, call the moved hook and end in
// cursor_follow, which may scroll through view_follow and, for a visible window, goes on to
// update_cursor. That last step works on the_screen.cursor_window, which need not be the window
// just moved. Cursor and viewport origins are buffer coordinates; the layout's col and row are
// screen coordinates.
bool cursor_in_view(const Window_Layout &l) {
    return l.cursor_col >= l.view_col && l.cursor_col < l.view_col + l.view_width &&
           l.cursor_row >= l.view_row && l.cursor_row < l.view_row + l.view_height;
}

// Moves the cursor by (dx, dy) when the new place lies in the buffer. 64-bit distances: the
// negation of any int count fits.
int move_cursor(Window *win, int64_t dx, int64_t dy, int code) {
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window_Layout &l = *win->layout;
    const int64_t col = int64_t{l.cursor_col} + dx;
    const int64_t row = int64_t{l.cursor_row} + dy;
    // A miss is refused, not clamped: moving right by 5 from column 78 of 80 fails and leaves the
    // cursor at 78.
    if (col < 0 || row < 0 || col > l.width - 1 || row > l.height - 1) {
        win_seterror(WERR_OUTSIDE_WINDOW);
        return -1;
    }
    l.cursor_col = static_cast<uint16_t>(col);
    l.cursor_row = static_cast<uint16_t>(row);
    hook_cursor_moved(win, code);
    cursor_follow(win);
    return 0;
}

} // namespace

int view_follow(Window_Layout *layout) {
    Window_Layout &l = *layout;
    int moved = 0;
    if (l.cursor_col < l.view_col) {
        l.view_col = l.cursor_col;
        moved = 1;
    } else if (l.cursor_col > l.view_col + l.view_width - 1) {
        // With view_col 0, view_width 80 and cursor_col 85 the last visible column is 79, so
        // view_col becomes 6 and the cursor sits at the right edge.
        l.view_col =
            static_cast<uint16_t>(l.view_col + (l.cursor_col - (l.view_col + l.view_width - 1)));
        moved = 1;
    }
    if (l.cursor_row < l.view_row) {
        l.view_row = l.cursor_row;
        moved = 1;
    } else if (l.cursor_row > l.view_row + l.view_height - 1) {
        l.view_row =
            static_cast<uint16_t>(l.view_row + (l.cursor_row - (l.view_row + l.view_height - 1)));
        moved = 1;
    }
    return moved;
}

void cursor_follow(Window *win) {
    Window_Layout &l = *win->layout;
    int old_col = l.view_col, old_row = l.view_row;
    // The viewport moves even in a hidden window; only the drawing and the event are skipped for
    // it.
    int moved = sys_default(SYSFOLLOW) != 0 ? view_follow(&l) : 0;
    if (!l.visible)
        return;
    if (moved) {
        refresh_window(win);
        // The handler may close win, so neither win nor l may be used after this call;
        // update_cursor starts afresh from the screen state.
        window_event(win, WEV_VIEWSCROLL, WPH_REPORT, l.view_col - old_col, l.view_row - old_row);
    }
    update_cursor();
}

void update_cursor() {
    Window *cw = the_screen.cursor_window;
    if (!cw) {
        hide_cursor();
        return;
    }
    const Window_Layout &l = *cw->layout;
    if (!l.visible) {
        hide_cursor();
        return;
    }
    bool inside = cursor_in_view(l);
    // Below level 2 nothing in front covers the viewport, so the search for the cell's owner can
    // be skipped.
    if (l.overlap < 2) {
        if (inside) {
            if (!the_screen.cursor_shown)
                show_cursor(cw);
            place_cursor(cw);
        } else {
            hide_cursor();
        }
        return;
    }
    // Buffer to screen: col 10, cursor_col 6 and view_col 2 give x 14.
    int x = l.col + l.cursor_col - l.view_col;
    int y = l.row + l.cursor_row - l.view_row;
    int code = 0;
    Window *owner = cell_owner(x, y, cw->in_front, &code);
    // A cell owned with the code OWNER_SHADOW_FREE does not count as covered, so the cursor stays
    // visible there.
    bool covered = owner && code != OWNER_SHADOW_FREE;
    if (the_screen.cursor_shown) {
        if (covered || !inside)
            hide_cursor();
        else
            place_cursor(cw);
    } else if (!covered && inside) {
        show_cursor(cw);
        place_cursor(cw);
    }
}

int w_cursup(Window *win, int n) {
    WinApiScope api(FID_W_CURSUP);
    return move_cursor(win, 0, -int64_t{n}, CURSOR_MOVED_ROW);
}

int w_cursdown(Window *win, int n) {
    WinApiScope api(FID_W_CURSDOWN);
    return move_cursor(win, 0, n, CURSOR_MOVED_ROW);
}

int w_cursleft(Window *win, int n) {
    WinApiScope api(FID_W_CURSLEFT);
    return move_cursor(win, -int64_t{n}, 0, CURSOR_MOVED_COL);
}

int w_cursright(Window *win, int n) {
    WinApiScope api(FID_W_CURSRIGHT);
    return move_cursor(win, n, 0, CURSOR_MOVED_COL);
}

// Takes an absolute buffer position, which may lie outside the viewport; cursor_follow deals with
// that.
int w_poscurs(Window *win, int col, int row) {
    WinApiScope api(FID_W_POSCURS);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window_Layout &l = *win->layout;
    if (col < 0 || row < 0 || col > l.width - 1 || row > l.height - 1) {
        win_seterror(WERR_OUTSIDE_WINDOW);
        return -1;
    }
    l.cursor_col = static_cast<uint16_t>(col);
    l.cursor_row = static_cast<uint16_t>(row);
    hook_cursor_moved(win, CURSOR_MOVED_BOTH);
    cursor_follow(win);
    return 0;
}
