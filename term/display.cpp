// The installed display and the repaint hook; display sizes.

#include "term/display.h"

#include <cstdio>

namespace platform {

namespace {
// Holds the process-wide display and repaint hook as plain pointers it never frees, and decides
// which sizes a display takes: set_size asks can_show first, then replaces the cells and tells the
// subclass through size_changed.
Display *current_display = nullptr;
RepaintHook current_repaint_hook = nullptr;
} // namespace

void Display::beep() {
    std::fputc('\a', stdout);
    std::fflush(stdout);
}

Display *display() {
    return current_display;
}
void set_display(Display *d) {
    current_display = d;
}

bool Display::can_show(int columns, int rows) const {
    if (columns < 1 || rows < 1)
        return false;
    if (columns == home_columns_ && rows == home_rows_)
        return true;
    // The spare row can be left out when drawing, so a room of 24 rows still takes a 25-row screen
    // if spare_row_ is, say, 20.
    const int spare = spare_within(rows) ? 1 : 0;
    return columns <= room_columns() && rows <= room_rows() + spare;
}

void Display::set_spare_row(int row) {
    if (row < 0)
        row = -1;
    if (row == spare_row_)
        return;
    spare_row_ = row;
    size_changed();
}

bool Display::set_size(int columns, int rows) {
    if (!can_show(columns, rows))
        return false;
    columns_ = columns;
    rows_ = rows;
    // Every cell is blanked and the storage may move, so pointers taken from cells() earlier must
    // be fetched again.
    cells_.assign(static_cast<size_t>(columns) * rows, Cell{});
    size_changed();
    return true;
}

void set_repaint_hook(RepaintHook hook) {
    current_repaint_hook = hook;
}
RepaintHook repaint_hook() {
    return current_repaint_hook;
}

} // namespace platform
