// Reading characters and attributes back from a window's buffer.

#include "win/errors.h"
#include "win/window.h"

namespace {

// Checks the window and a run of count cells from (col, row).
bool run_ok(Window *win, int col, int row, int count) {
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return false;
    }
    const Window_Layout &l = *win->layout;
    if (col < 0 || row < 0 || count < 0 || long(col) + count > l.width || row >= l.height) {
        win_seterror(WERR_BEYOND_WINDOW);
        return false;
    }
    return true;
}

const Cell *cell_at(Window *win, int col, int row) {
    return &win->cells[std::size_t(row) * win->layout->width + col];
}

} // namespace

int w_readchar(Window *win, int col, int row) {
    WinApiScope api(FID_W_READCHAR);
    if (!run_ok(win, col, row, 1))
        return -1;
    return cell_at(win, col, row)->ch;
}

int w_readattr(Window *win, int col, int row) {
    WinApiScope api(FID_W_READATTR);
    if (!run_ok(win, col, row, 1))
        return -1;
    return cell_at(win, col, row)->attr;
}

int w_readtext(Window *win, char *buffer, int col, int row, int count) {
    WinApiScope api(FID_W_READTEXT);
    if (!run_ok(win, col, row, count))
        return -1;
    if (!buffer) {
        win_seterror(WERR_NULL_POINTER);
        return -1;
    }
    const Cell *c = cell_at(win, col, row);
    for (int i = 0; i < count; ++i)
        buffer[i] = static_cast<char>(c[i].ch);
    buffer[count] = '\0';
    return count;
}

int w_readattrs(Window *win, char *buffer, int col, int row, int count) {
    WinApiScope api(FID_W_READTEXT);
    if (!run_ok(win, col, row, count))
        return -1;
    if (!buffer) {
        win_seterror(WERR_NULL_POINTER);
        return -1;
    }
    const Cell *c = cell_at(win, col, row);
    for (int i = 0; i < count; ++i)
        buffer[i] = static_cast<char>(c[i].attr);
    buffer[count] = '\0';
    return count;
}

int w_readcells(Window *win, Cell *buffer, int col, int row, int count) {
    WinApiScope api(FID_W_READTEXT);
    if (!run_ok(win, col, row, count))
        return -1;
    if (!buffer) {
        win_seterror(WERR_NULL_POINTER);
        return -1;
    }
    const Cell *c = cell_at(win, col, row);
    for (int i = 0; i < count; ++i)
        buffer[i] = c[i];
    return count;
}
