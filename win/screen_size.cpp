// Screen size selection and adapter detection. Beneath this library there is no PC display
// adapter to program: the display (a terminal, or memory in tests) takes a size when it can
// show it, and detection finds no adapter, so no adapter setting is ever changed.

#include "win/errors.h"
#include "win/screen_internal.h"
#include "win/settings.h"

#include <string>

AdapterInfo the_adapter;

namespace {

// The graphics write mode a Hercules card needs for 90 x 43.
constexpr int HERCULES_WRITE_MODE = 3;

bool is_hercules(uint16_t code) {
    return code == ADAPTER_HGC || code == ADAPTER_HGC_PLUS;
}

} // namespace

uint16_t detect_adapter() {
    if (!the_adapter.detected) {
        the_adapter.detected = true;
        the_adapter.code = ADAPTER_NONE;
        the_adapter.kind = DISPLAY_COLOUR;
        the_adapter.mode = TEXT_MODE_COLOUR;
    }
    return the_adapter.code;
}

int screen_size(uint16_t columns, uint16_t rows) {
    // Changing the size under open windows would leave their screen, composition buffer and
    // display memory of different sizes: refused, as the size hook refuses it.
    if (the_screen.initialised) {
        win_seterror(WERR_SIZE_WINDOW_OPEN);
        return -1;
    }
    the_screen.columns = columns;
    the_screen.rows = rows;
    hook_screen_mode = screen_size_apply;
    uint16_t adapter = detect_adapter();
    if (columns == 90 && rows == 43 && is_hercules(adapter))
        sys_change(SYSWRTMODE, HERCULES_WRITE_MODE);
    return 0;
}

int screen_spare_row(int row) {
    const int before = the_screen.spare_row;
    the_screen.spare_row = row < 0 ? -1 : row;
    if (the_screen.captured)
        if (platform::Display *d = platform::display())
            d->set_spare_row(the_screen.spare_row);
    return before;
}

int screen_size_apply(uint16_t columns, uint16_t rows) {
    if (the_screen.initialised) {
        win_seterror(WERR_SIZE_WINDOW_OPEN);
        return -1;
    }
    // SYSSAVEVID would save the adapter's video state here; there is none to save.
    platform::Display *d = platform::display();
    if (d && (d->columns() != columns || d->rows() != rows)) {
        if (!d->set_size(columns, rows)) {
            win_seterror(WERR_BAD_SCREEN_SIZE);
            screen_note_failure("the screen needs " + size_text(columns, rows) +
                                "; the display has room for " +
                                size_text(d->room_columns(), d->room_rows()));
            return -1;
        }
        screen_locate_display(); // the display memory has been made anew
    }
    the_screen.cursor_shown = true;
    hide_cursor();
    the_screen.columns = columns;
    the_screen.rows = rows;
    return 0;
}
