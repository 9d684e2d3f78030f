// Changing the size of a window's cell buffer.

#include "win/errors.h"
#include "win/window_internal.h"

#include <algorithm>

// Replaces a window's cell buffer with one of another size, leaving the viewport's size alone.
// Sizes below the viewport or above the cell limit are refused, but no event asks for permission.
// The overlapping top-left cells are kept, and the cursor and view origin are pulled inside; hooks
// and repaint follow once the new buffer is in place.
int w_size(Window *win, int width, int height) {
    WinApiScope api(FID_W_SIZE);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window_Layout &l = *win->layout;
    if (width < l.view_width || height < l.view_height) {
        win_seterror(WERR_SMALLER_THAN_VIEWPORT);
        return -1;
    }
    if (long(width) * long(height) > WINDOW_MAX_CELLS) {
        win_seterror(WERR_WINDOW_TOO_BIG);
        return -1;
    }
    // Allocated before the window changes, so a failure leaves it as it was.
    CellBuffer cells = cell_buffer_alloc(std::size_t(width) * std::size_t(height));
    if (!cells) {
        win_seterror(WERR_FAR_HEAP);
        return -1;
    }
    const Cell blank{' ', l.attr};
    for (std::size_t i = 0, n = std::size_t(width) * height; i < n; ++i)
        cells[i] = blank;
    // Must precede the update of l.width, the old buffer's row stride: widening 3 to 5 moves row
    // 1's first cell from index 3 to 5.
    int keep_w = std::min<int>(width, l.width), keep_h = std::min<int>(height, l.height);
    for (int y = 0; y < keep_h; ++y)
        for (int x = 0; x < keep_w; ++x)
            cells[std::size_t(y) * width + x] = win->cells[std::size_t(y) * l.width + x];

    l.width = static_cast<uint16_t>(width);
    l.height = static_cast<uint16_t>(height);
    bool cursor_moved = false;
    if (l.cursor_col > l.width - 1) {
        l.cursor_col = static_cast<uint16_t>(l.width - 1);
        cursor_moved = true;
    }
    if (l.cursor_row > l.height - 1) {
        l.cursor_row = static_cast<uint16_t>(l.height - 1);
        cursor_moved = true;
    }
    int old_vc = l.view_col, old_vr = l.view_row;
    // Cannot go negative, since width is at least view_width: origin 10 with view 20 in width 25
    // becomes 5.
    if (l.view_col + l.view_width > l.width)
        l.view_col = static_cast<uint16_t>(l.width - l.view_width);
    if (l.view_row + l.view_height > l.height)
        l.view_row = static_cast<uint16_t>(l.height - l.view_height);
    win->cells = std::move(cells);
    if (cursor_moved)
        hook_cursor_moved(win, CURSOR_MOVED_BOTH);
    if (l.view_col != old_vc || l.view_row != old_vr)
        window_event(win, WEV_VIEWSCROLL, WPH_REPORT, l.view_col - old_vc, l.view_row - old_vr);
    // Openness is tested again after the hooks, before layout is read.
    if (window_is_open(win) && win->layout->visible) {
        refresh_window(win);
        update_cursor();
    }
    return 0;
}
