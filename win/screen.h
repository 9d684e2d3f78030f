#ifndef QV_WIN_SCREEN_H
#define QV_WIN_SCREEN_H

// The screen beneath the windows: the cell model, suspending and resuming output, and the
// choice of a screen size before the first window.
//
// The screen is taken over when the first window is created and given back, contents, mode
// and cursor included, when the last window is closed.

#include "term/display.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A screen cell: character (code page 437) and attribute byte (bits 0-3 foreground, 4-6
// background, 7 blink or bright background).
using Cell = platform::Cell;

// An owned area of cells.
using CellBuffer = std::unique_ptr<Cell[]>;

// Suspends (on 0) or resumes (any other on) output to the display; returns the state before the
// call (0 or 1), which a caller passes back when it resumes, so that nested suspensions end where
// they began. While output is off nothing reaches the display or is read from it; resuming from
// off repaints the whole screen from the window list and updates the cursor. No events; no error.
int screen_output(int on);
// Hands what the windows show to the display now. Every operation does so as it returns, but
// not one called from inside another (from an item action or a hot-key handler that a menu or
// a key loop runs), whose changes show only once the outer one returns or waits for a key; a
// long task run from a menu calls this to show how far it has come. No events; no error.
void screen_flush();

// Screen size selection and adapter detection. There is no PC display adapter beneath this
// library: detection finds none, and a size is honoured when the display can show it.
enum AdapterCode : uint16_t {
    ADAPTER_NONE = 0,
    ADAPTER_MDA = 1,
    ADAPTER_CGA = 2,
    ADAPTER_EGA = 3,
    ADAPTER_MCGA = 4,
    ADAPTER_VGA = 5,
    ADAPTER_HGC = 6,
    ADAPTER_HGC_PLUS = 7,
    ADAPTER_INCOLOR = 8,
};
enum DisplayKind : uint16_t { DISPLAY_COLOUR = 1, DISPLAY_MONO = 2 };

// Requests a screen of columns x rows, put in place by the next start-up (the next first
// window), and detects the adapter once. 0; -1 with error WERR_SIZE_WINDOW_OPEN while a window
// is open (the screen in use keeps its size). The next start-up fails, with its fatal message,
// when the display cannot show that size.
int screen_size(uint16_t columns, uint16_t rows);
// Names the spare row: one row of the screen (from 0) in which the program draws nothing the
// user needs, at no time (background only), so that a display one row shorter than the screen
// may leave it out. Such a display shows every other row, the rows below the spare one a line
// higher, and the cursor moved with them (hidden while it is on the spare row); a display of
// the screen's size or larger shows the screen as without it. A negative row names none (the
// default). Takes effect at once on the screen in use, else at the next start-up, and stays
// named on the display after shut-down. Returns the row named before (-1: none).
int screen_spare_row(int row);
// Whether Esc or q typed while the terminal is too small for the screen (and shows its notice)
// ends the program in order: status 1, the sizes on standard error (on: 1). Off at start: every
// key typed meanwhile is dropped. Returns the setting before (0 or 1).
int screen_notice_ends(int on);
// The adapter code, found on the first call and kept: ADAPTER_NONE here.
uint16_t detect_adapter();

#endif
