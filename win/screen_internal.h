#ifndef QV_WIN_SCREEN_INTERNAL_H
#define QV_WIN_SCREEN_INTERNAL_H

// The screen layer inside the window library: the write driver and the display mirror,
// start-up and shut-down of the screen, the copies and fills through which cells reach the
// display, the composition buffer for full repaints, the hardware cursor and the mouse-pointer
// counter, and the screen-size hook.
//
// The display is the platform's display memory (platform::display()->cells()). Everything
// above this layer writes to it only through hook_screen_copy and screen_fill. Public
// operations that change what is visible end with screen_present(), which hands the display
// memory and cursor to the real output once per operation.

#include "win/extension.h"

#include "term/display.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Write-driver state: the mode in force and the display mirror (kept in every mode but 0, so
// that unchanged cells are not written again and the display need not be read back).
struct ScreenDriver {
    int write_mode = 0;
    CellBuffer mirror;
    std::size_t mirror_cells = 0;
    uint8_t cursor_start = 6; // scan lines last given to the hardware cursor
    uint8_t cursor_end = 7;
    int mouse_hide = 0; // mouse pointer hide counter
};
extern ScreenDriver the_driver;

// Counters of what reached the display, for benchmarks and tests.
struct ScreenStats {
    uint64_t cells_written = 0;  // display cells actually stored
    uint64_t cells_read = 0;     // display cells read (from the mirror where there is one)
    uint64_t display_copies = 0; // calls of screen_copy with a side on the display
    uint64_t presents = 0;
    uint64_t repaints = 0; // full repaints of the screen
};
extern ScreenStats screen_stats;

// Replaceable functions.
using ScreenCopyFn = void (*)(Cell *dest, const Cell *src, std::size_t n);
using ScreenModeFn = int (*)(uint16_t columns, uint16_t rows);
using VideoSegmentFn = Cell *(*)(uint16_t segment);
// Copy n cells; either side may be the display. Default: screen_copy.
extern ScreenCopyFn hook_screen_copy;
// Called at start-up and shut-down with the screen size; non-zero at start-up means that the
// screen cannot be set up. Default: returns 0.
extern ScreenModeFn hook_screen_mode;
// Turns a video segment number into a pointer to display memory. Default: the memory of the
// installed display, whatever the segment.
extern VideoSegmentFn hook_video_segment;

// Start-up: records the display's state and prepares the screen (run by window creation).
void screen_init();
// Shut-down: puts the start-up screen, cursor and mode back (last window closed).
void screen_shutdown();
// Records the display's state once (first step of start-up).
void screen_capture();

// The default of hook_screen_copy: moves n cells as the write mode requires; while output is
// suspended nothing reaches the display or is read from it.
void screen_copy(Cell *dest, const Cell *src, std::size_t n);
// Fills n cells with (ch, attr); into the display through a block of 128 cells.
void screen_fill(Cell *dest, std::size_t n, uint8_t ch, uint8_t attr);
// One cell of a screen-sized area (the display or the composition buffer), read or written
// through hook_screen_copy when the area is the display.
Cell screen_read_cell(const Cell *area, int x, int y);
void screen_write_cell(Cell *area, int x, int y, Cell c);
// Whether p points into the display memory in use.
bool screen_is_display(const Cell *p);
// Hands the display memory and cursor to the real output when anything changed since the
// last call.
void screen_present();
// Marks the display changed, for screen_present.
void screen_touch();

// Hardware cursor: shown in the shape of win's cursor lines, or put where win's cursor lies.
void show_cursor(Window *win);
void place_cursor(Window *win);

// Mouse pointer around drawing (there is no pointer device; the counter is kept).
void mouse_hide_pointer();
void mouse_show_pointer();
int mouse_hide_count();

// Points the screen at the display memory of the current video mode (through
// hook_video_segment); run at start-up and whenever the display memory has been remade.
void screen_locate_display();

// Ends the program when the screen cannot be set up: gives the terminal back, prints the
// status line message on standard output and, on standard error, one line saying why (the
// reason given, else the one noted with screen_note_failure), and exits with EXIT_FAILURE.
[[noreturn]] void screen_fatal(const char *message, const std::string &reason = {});
// Notes why the screen cannot be set up, for the next screen_fatal.
void screen_note_failure(std::string reason);
// "columns x rows", for those reasons.
inline std::string size_text(int columns, int rows) {
    return std::to_string(columns) + " x " + std::to_string(rows);
}
extern const char *const SCREEN_MSG_NO_MEMORY;
extern const char *const SCREEN_MSG_NO_MODE;

// What adapter detection found.
struct AdapterInfo {
    bool detected = false;
    uint16_t code = ADAPTER_NONE;
    uint16_t kind = DISPLAY_COLOUR;
    int mode = TEXT_MODE_COLOUR; // the video mode found at detection
};
extern AdapterInfo the_adapter;

// The size-setting hook that screen_size installs as hook_screen_mode: gives the display
// columns x rows and makes that the screen's size. 0; -1 with error WERR_SIZE_WINDOW_OPEN while
// the library is initialised, or error WERR_BAD_SCREEN_SIZE when the display cannot show that
// size (nothing changed).
int screen_size_apply(uint16_t columns, uint16_t rows);

// How start-up finds a display when none is installed: opens the terminal display and returns
// it, or null when there is no terminal. screen_shutdown passes it to the matching close.
using DisplayOpenFn = platform::Display *(*)();
using DisplayCloseFn = void (*)(platform::Display *);
extern DisplayOpenFn hook_display_open;
extern DisplayCloseFn hook_display_close;

// Restores the screen layer to its state at program start (tests): frees every window without
// shutting the display down, releases all buffers and resets the counters and hooks.
void screen_reset_for_tests();

#endif
