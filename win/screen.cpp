// Screen start-up and shut-down: recording the display's state, the write modes, the
// composition buffer, and putting everything back when the last window goes.

#include "win/errors.h"
#include "win/settings.h"
#include "win/window_internal.h"

#include "fault/fault.h"
#include "term/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

ScreenState the_screen;
ScreenDriver the_driver;
ScreenStats screen_stats;

const char *const SCREEN_MSG_NO_MEMORY = "ERROR-Insufficient far memory for window library use";
const char *const SCREEN_MSG_NO_MODE = "ERROR-Unable to set screen mode";

namespace {

int default_screen_mode(uint16_t, uint16_t) {
    return 0;
}

Cell *default_video_segment(uint16_t) {
    platform::Display *d = platform::display();
    return d ? d->cells() : nullptr;
}

platform::Display *default_display_open() {
    return platform::terminal_open();
}
void default_display_close(platform::Display *) {
    platform::terminal_close();
}

// The display that start-up opened itself (and shut-down closes), or null when the display
// was installed by the program.
platform::Display *opened_display = nullptr;

// Why the screen cannot be set up, as noted by the step that found out.
std::string failure_reason;

// Gives the display that start-up opened back to its owner.
void close_opened_display() {
    if (!opened_display)
        return;
    platform::Display *gone = opened_display;
    opened_display = nullptr;
    the_screen.display = nullptr;
    if (hook_display_close)
        hook_display_close(gone);
    if (platform::display() == gone)
        platform::set_display(nullptr);
}

std::string cells_text(std::size_t n) {
    return std::to_string(n) + " cells";
}

// Scan lines that stand for a display's cursor shape.
void shape_to_lines(platform::CursorShape shape, uint8_t &start, uint8_t &end) {
    switch (shape) {
    case platform::CursorShape::block:
        start = 0;
        end = 7;
        break;
    case platform::CursorShape::hidden:
        start = 0x20 | 6;
        end = 7;
        break;
    case platform::CursorShape::underline:
        start = 6;
        end = 7;
        break;
    }
}

// Called by a display that lost what it showed: rebuild it from the window list and hand
// all of it over again.
void repaint_from_display() {
    if (the_screen.initialised) {
        repaint_screen();
        update_cursor();
    }
    screen_touch();
    screen_present();
}

// Leaves the current write mode: releases the mirror and falls back to direct writes.
void leave_write_mode() {
    the_driver.mirror.reset();
    the_driver.mirror_cells = 0;
    the_driver.write_mode = 0;
}

// Enters write mode `mode`: in every mode but 0 a mirror of the display is kept. False when
// the mirror cannot be had or the display cannot hold the screen.
bool enter_write_mode(int mode) {
    leave_write_mode();
    platform::Display *d = platform::display();
    if (!d || !the_screen.display) {
        screen_note_failure("there is no display memory");
        return false;
    }
    // The display memory is addressed row after row with the screen's width.
    if (the_screen.columns != d->columns() || the_screen.rows > d->rows()) {
        screen_note_failure("the display is " + size_text(d->columns(), d->rows()) +
                            "; the screen needs " + size_text(the_screen.columns, the_screen.rows));
        return false;
    }
    the_driver.write_mode = mode;
    if (mode != 0) {
        std::size_t n = std::size_t(the_screen.columns) * the_screen.rows;
        the_driver.mirror = cell_buffer_alloc(n);
        if (!the_driver.mirror) {
            screen_note_failure("no memory for the display mirror (" + cells_text(n) + ")");
            return false;
        }
        for (std::size_t i = 0; i < n; ++i)
            the_driver.mirror[i] = the_screen.display[i];
        the_driver.mirror_cells = n;
        screen_stats.cells_read += n;
    }
    return true;
}

} // namespace

ScreenCopyFn hook_screen_copy = screen_copy;
ScreenModeFn hook_screen_mode = default_screen_mode;
VideoSegmentFn hook_video_segment = default_video_segment;
DisplayOpenFn hook_display_open = default_display_open;
DisplayCloseFn hook_display_close = default_display_close;

bool win_alloc_failing() {
    return platform::fault_hit(platform::FaultKind::alloc);
}

CellBuffer cell_buffer_alloc(std::size_t n) {
    if (win_alloc_failing())
        return nullptr;
    return CellBuffer(new (std::nothrow) Cell[n == 0 ? 1 : n]);
}

int screen_notice_ends(int on) {
    const int before = platform::notice_ends() ? 1 : 0;
    platform::set_notice_ends(on != 0);
    return before;
}

void screen_note_failure(std::string reason) {
    failure_reason = std::move(reason);
}

void screen_fatal(const char *message, const std::string &reason) {
    // The terminal first, so that the lines are written on the user's own screen and not
    // into the one the program took over.
    close_opened_display();
    platform::terminal_close();
    std::fputs(message, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    const std::string &why = reason.empty() ? failure_reason : reason;
    if (!why.empty())
        std::fprintf(stderr, "%s\n", why.c_str());
    // Status 0 would tell the caller that the program ran; it never started.
    std::exit(EXIT_FAILURE);
}

void screen_locate_display() {
    the_screen.display =
        hook_video_segment(the_screen.current_mode == TEXT_MODE_MONO ? 0xB000 : 0xB800);
}

void screen_capture() {
    if (the_screen.captured)
        return;
    platform::Display *d = platform::display();
    if (!d) {
        d = hook_display_open ? hook_display_open() : nullptr;
        if (!d) {
            const char *why = platform::terminal_open_failure();
            screen_fatal(SCREEN_MSG_NO_MODE, *why ? why : "no display could be opened");
        }
        if (platform::display() != d)
            platform::set_display(d);
        opened_display = d;
    }
    platform::set_repaint_hook(repaint_from_display);
    // Before the size is set: a display one row short can take the screen with the spare row.
    d->set_spare_row(the_screen.spare_row);

    // 1. The mode, and the display's columns.
    the_screen.startup_mode = TEXT_MODE_COLOUR;
    the_screen.current_mode = TEXT_MODE_COLOUR;
    the_screen.startup_columns = static_cast<uint16_t>(d->columns());
    if (the_screen.columns == 0)
        the_screen.columns = the_screen.startup_columns;
    // 2. Rows: the display's row count when it lies in 12-60, else 25.
    if (the_screen.rows == 0) {
        int rows = d->rows();
        if (the_screen.current_mode == TEXT_MODE_MONO || rows < 12 || rows > 60)
            rows = 25;
        the_screen.rows = static_cast<uint16_t>(rows);
        the_screen.startup_rows = the_screen.rows;
    } else if (the_screen.startup_rows == 0) {
        // A size was requested before the first start-up: the display's own rows are still
        // what shut-down must give it back.
        the_screen.startup_rows = static_cast<uint16_t>(d->rows());
    }
    // 3. Display memory.
    screen_locate_display();
    // 4. Cursor position and shape.
    the_screen.startup_cursor_col = d->cursor_col();
    the_screen.startup_cursor_row = d->cursor_row();
    shape_to_lines(d->cursor_shape(), the_screen.startup_cursor_start,
                   the_screen.startup_cursor_end);
    the_driver.cursor_start = the_screen.startup_cursor_start;
    the_driver.cursor_end = the_screen.startup_cursor_end;
    // 5. The display's contents.
    the_screen.startup_screen.reset();
    if (sys_default(SYSSAVESCR) == 1) {
        std::size_t n = std::size_t(the_screen.startup_columns) * the_screen.startup_rows;
        std::size_t have = std::size_t(d->columns()) * d->rows();
        the_screen.startup_screen = cell_buffer_alloc(n);
        if (!the_screen.startup_screen)
            screen_fatal(SCREEN_MSG_NO_MEMORY,
                         "no memory for the start-up screen (" + cells_text(n) + ")");
        if (the_screen.display && n <= have)
            hook_screen_copy(the_screen.startup_screen.get(), the_screen.display, n);
        else
            screen_fill(the_screen.startup_screen.get(), n, ' ', 0x07);
    }
    // 6.
    the_screen.captured = true;
}

void screen_init() {
    screen_capture();

    // Write mode: the graphics modes have no font in this library, and anything above them
    // is unknown; both carry on through the BIOS path.
    int mode = sys_default(SYSWRTMODE);
    if (mode >= 3 && mode <= 8) {
        win_seterror(WERR_NO_FONT);
        win_seterror(WERR_BAD_FONT);
        sys_change(SYSWRTMODE, 2);
        mode = 2;
    } else if (mode >= 9 || mode < 0) {
        win_seterror(WERR_BAD_WRITE_MODE);
        sys_change(SYSWRTMODE, 2);
        mode = 2;
    }

    int blink = sys_default(SYSBLINK);
    if (blink != -1)
        set_blink(blink);

    the_screen.cursor_window = nullptr;
    the_screen.cursor_shown = true;
    hide_cursor();

    the_screen.save_under = sys_default(SYSSAVEWIN) != 0;

    std::size_t n = std::size_t(the_screen.columns) * the_screen.rows;
    the_screen.compose = cell_buffer_alloc(n);
    if (!the_screen.compose)
        screen_fatal(SCREEN_MSG_NO_MEMORY,
                     "no memory for the composition buffer (" + cells_text(n) + ")");

    failure_reason.clear();
    if (hook_screen_mode(the_screen.columns, the_screen.rows) != 0) {
        if (failure_reason.empty())
            failure_reason = "the screen size " + size_text(the_screen.columns, the_screen.rows) +
                             " cannot be set";
        screen_fatal(SCREEN_MSG_NO_MODE);
    }
    if (!enter_write_mode(mode))
        screen_fatal(SCREEN_MSG_NO_MODE);

    if (sys_default(SYSCLRSCR) != 0)
        screen_fill(the_screen.display, n, static_cast<uint8_t>(sys_default(SYSBGCHAR)),
                    static_cast<uint8_t>(sys_default(SYSBGATTR)));

    the_screen.initialised = true;
}

void screen_shutdown() {
    // 1. Direct writes, no mirror.
    leave_write_mode();
    // 2. The display never leaves the start-up mode.
    the_screen.current_mode = the_screen.startup_mode;
    // 3. The size hook gets the start-up size.
    the_screen.initialised = false;
    hook_screen_mode(the_screen.startup_columns, the_screen.startup_rows);
    // 4. Contents, even while output is suspended: the display goes back to its owner.
    bool output_was_on = the_screen.output_on;
    the_screen.output_on = true;
    platform::Display *d = platform::display();
    if (d && the_screen.display) {
        std::size_t have = std::size_t(d->columns()) * d->rows();
        std::size_t n = std::size_t(the_screen.startup_columns) * the_screen.startup_rows;
        if (the_screen.startup_screen && n <= have) {
            hook_screen_copy(the_screen.display, the_screen.startup_screen.get(), n);
        } else {
            std::size_t m = std::size_t(the_screen.columns) * the_screen.rows;
            screen_fill(the_screen.display, m <= have ? m : have, ' ', 0x07);
        }
    }
    the_screen.startup_screen.reset();
    the_screen.output_on = output_was_on;
    // 5. Cursor position and shape.
    if (d) {
        d->set_cursor(the_screen.startup_cursor_col, the_screen.startup_cursor_row);
        set_cursor_shape(the_screen.startup_cursor_start, the_screen.startup_cursor_end);
        screen_touch();
    }
    // 6.
    the_screen.compose.reset();
    // 7.
    the_screen.front = nullptr;
    the_screen.back = nullptr;
    the_screen.cursor_window = nullptr;
    the_screen.initialised = false;
    the_screen.captured = false;
    screen_present();
    if (platform::repaint_hook() == repaint_from_display)
        platform::set_repaint_hook(nullptr);

    close_opened_display();
}

void screen_reset_for_tests() {
    // Free every window without touching the display.
    while (the_screen.back)
        window_free(the_screen.back);
    leave_write_mode();
    the_screen = ScreenState{};
    the_driver = ScreenDriver{};
    screen_stats = ScreenStats{};
    hook_screen_copy = screen_copy;
    hook_screen_mode = default_screen_mode;
    hook_video_segment = default_video_segment;
    hook_display_open = default_display_open;
    hook_display_close = default_display_close;
    hook_window_event = default_window_event;
    hook_cursor_moved = default_cursor_moved;
    platform::fault_arm(platform::FaultKind::alloc, 0);
    opened_display = nullptr;
    failure_reason.clear();
    the_adapter = AdapterInfo{};
}
