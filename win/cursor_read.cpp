// Reading characters and attributes back from a window's buffer.

#include "win/errors.h"
#include "win/window_internal.h"

namespace {

// Checks the window and a run of count cells from (col, row).
bool run_ok(Window *win, int col, int row, int count) {
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return false;
    }
    const Window_Layout &l = *win->layout;
    // A run cannot wrap to the next row: with width 80, col 75 takes a count of 5 but not 6. A
    // count of 0 passes.
    if (col < 0 || row < 0 || count < 0 || long(col) + count > l.width || row >= l.height) {
        win_seterror(WERR_BEYOND_WINDOW);
        return false;
    }
    return true;
}

// Cells lie row after row at the buffer's width, not the viewport's: width 80, row 2, column 5 is
// index 165.
const Cell *cell_at(Window *win, int col, int row) {
    return &win->cells[std::size_t(row) * win->layout->width + col];
}

} // namespace

// Reads the window's own buffer, so it does not matter whether the window is shown or covered.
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

namespace {

// The cells of a run that a read-back copies out, or null after recording why it cannot.
const Cell *readable_run(Window *win, const void *buffer, int col, int row, int count) {
    // Checked before the buffer, so a closed window is the error recorded even when buffer is null
    // too.
    if (!run_ok(win, col, row, count))
        return nullptr;
    if (!buffer) {
        win_seterror(WERR_NULL_POINTER);
        return nullptr;
    }
    return cell_at(win, col, row);
}

} // namespace

// The buffer must hold count + 1 chars for the terminator; a count of 0 yields an empty string and
// returns 0.
int w_readtext(Window *win, char *buffer, int col, int row, int count) {
    WinApiScope api(FID_W_READTEXT);
    const Cell *c = readable_run(win, buffer, col, row, count);
    if (!c)
        return -1;
    for (int i = 0; i < count; ++i)
        buffer[i] = static_cast<char>(c[i].ch);
    buffer[count] = '\0';
    return count;
}

// An attribute of 0 looks like the terminator, so rely on the returned count, not on a string
// length.
int w_readattrs(Window *win, char *buffer, int col, int row, int count) {
    WinApiScope api(FID_W_READTEXT);
    const Cell *c = readable_run(win, buffer, col, row, count);
    if (!c)
        return -1;
    for (int i = 0; i < count; ++i)
        buffer[i] = static_cast<char>(c[i].attr);
    buffer[count] = '\0';
    return count;
}

// No terminator is added here, so room for count cells is enough.
int w_readcells(Window *win, Cell *buffer, int col, int row, int count) {
    WinApiScope api(FID_W_READTEXT);
    const Cell *c = readable_run(win, buffer, col, row, count);
    if (!c)
        return -1;
    for (int i = 0; i < count; ++i)
        buffer[i] = c[i];
    return count;
}
