#ifndef QV_WIN_WINDOW_INTERNAL_H
#define QV_WIN_WINDOW_INTERNAL_H

// Windows inside the window library: the window list, overlap levels, cell ownership and
// clipped cell writes, save-under, full repaints, drawing borders and shadows, printing at the
// cursor, the viewport following the cursor, and the sub-window event handler.
//
// As for the calls of win/extension.h, none of these validates its window, sends events or
// records a function identifier, and none sets win_errno unless its contract says so.

#include "win/extension.h"
#include "win/screen_internal.h"

#include <cstdint>

// Frees win's record and everything it owns, its field list included (hook_free_fields): takes
// it out of the window list and out of its parent's sub-windows, leaves its own sub-windows
// open without a parent, and forgets it as the cursor window. Touches neither the display nor
// the overlap levels of the others, and never shuts the screen down: the caller repaints or
// closes everything (w_closeall, screen change). win must be in the list; null does nothing.
void window_free(Window *win);
// The window list: take a window out (its links cleared), or put a window that is not in the
// list at the front or the back. Only the links change: visibility, overlap levels and the
// display are the caller's to bring up to date.
void window_unlink(Window *win);
void window_link_front(Window *win);
void window_link_back(Window *win);
// 1 when a view_width x view_height viewport at (col, row) lies on the screen together with the
// border and shadow that border (may be null: neither) describes, else 0; sets no error.
int window_fits(const Border *border, int col, int row, int view_width, int view_height);
// Composes the whole screen afresh and copies it to the display: the background (the start-up
// screen when kept and SYSCLRSCR is 0), then every visible window from the back, border,
// shadow and viewport, refreshing their saved areas in save-under mode. Nothing while output
// is off or before the screen is set up. Overlap levels and the hardware cursor are untouched.
void repaint_screen();
// Writes one cell of win's, ch in attr, at screen position (x, y) as far as the visible windows
// in front of win let it through: covered by a frame or a drawn shadow character, nothing
// reaches the display; under recolouring shadows, attr changes as they change it; a shadow's
// free cell or an uncovered cell gets attr as given. need is the overlap level at which windows
// in front can reach the cell: 2 for a viewport cell, 1 for a cell of the border, shadow or
// saved area; while win's overlap is below need the cell goes straight to the display. A cell
// off the screen is dropped. In save-under mode the cell also goes into the saved areas of the
// windows in front that lie over it. win's own buffer is not changed.
void put_screen_cell(Window *win, int x, int y, uint8_t ch, uint8_t attr, int need);
// Recomputes the overlap level of every window behind w from the visible windows in front of
// it (0 for a hidden one), and raises w's own level to what every window in front of it would
// make it, hidden ones included (never lowering it); null: every window in the list, exactly.
void compute_overlaps(Window *w);
// Brings the overlap levels up to date after win's outer rectangle changed: every level from
// the visible windows when win is the front-most, else compute_overlaps from the window in
// front of it.
void overlaps_after_change(Window *win);
// How window b's outer rectangle touches window a: 0 not at all, 1 only a's border or shadow,
// 2 a's viewport. Visibility is not looked at.
int overlap(const Window *a, const Window *b);
// Cell owner codes besides 0 (covered): the cell lies under a recolouring shadow of the shadow
// column, row or corner (low byte: shadow attribute), or is one of a shadow's free cells.
constexpr int OWNER_SHADOW_COLUMN = 0x1000;
constexpr int OWNER_SHADOW_ROW = 0x2000;
constexpr int OWNER_SHADOW_CORNER = 0x3000;
constexpr int OWNER_SHADOW_FREE = 0x4000;
// What the visible windows from start towards the front make of screen cell (x, y): when one
// covers it with its frame or a drawn shadow character, the first that does, *code 0; else,
// when shadows only recolour it or leave it free, the first of those windows, *code the owner
// code of the frontmost such shadow (a free cell never undoing a recolouring one behind it);
// else null, *code 0. start null: null.
Window *cell_owner(int x, int y, Window *start, int *code);
// The frontmost visible window that shows screen cell (x, y) with its frame or its shadow;
// null when none does, or when the frontmost one leaves the cell as a shadow's free cell.
Window *window_at(int x, int y);
// The next window towards the back; null at the back or for null.
Window *window_behind(Window *w);
// Copies win's outer rectangle from source (a screen-sized area: the display or the
// composition buffer) into its saved area, which is allocated on first use; when that fails,
// error WERR_FAR_HEAP and nothing is saved.
void save_under(Window *win, const Cell *source);
// Puts win's saved area (which the caller has checked exists) back on the display, in one copy
// when nothing in front touches win, else cell by cell through put_screen_cell; win is marked
// invisible. Overlap levels are not recomputed.
void restore_under(Window *win);
// Copies win's viewport from its buffer into target, a screen-sized area, at the window's
// screen position, without regard to windows in front.
void copy_view(Window *win, Cell *target);
// Copies rows rows of cells cells from source, a row-major area source_width wide, at
// (source_col, source_row), to target at (target_col, target_row); through hook_screen_copy
// when either side is the display, else as memmove (the areas may overlap). Nothing when cells
// is below 1. No bounds are checked: the caller keeps both rectangles inside their areas.
void copy_rows(const Cell *source, int source_col, int source_row, int source_width, Cell *target,
               int target_col, int target_row, int target_width, int cells, int rows);

// Outer rectangle: the viewport with its border and its shadow's column and row.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool meets(const Rect &o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};
// The rectangles of a window in screen coordinates, not clipped to the screen.
Rect outer_rect(const Window *win);
// The viewport alone.
Rect view_rect(const Window *win);
// The viewport with its border.
Rect frame_rect(const Window *win);

// Where a window's shadow lies: the shadow column at x = column_x over rows column_top to
// column_bottom, the shadow row at y = row_y over columns row_left to row_right, the corner
// where they meet, and the two cells of the outer rectangle that the shadow leaves free.
struct ShadowGeometry {
    int column_x, column_top, column_bottom;
    int row_y, row_left, row_right;
    int corner_x, corner_y;
    int free1_x, free1_y; // in the shadow column, beside the frame row farthest from the row
    int free2_x, free2_y; // in the shadow row, beside the frame column farthest from the column
};
// Fills g and returns true; false (g untouched) when the window has no shadow.
bool shadow_geometry(const Window *win, ShadowGeometry *g);

// Borders and shadows. The drawing calls write into target, a screen-sized area (the display or
// the composition buffer), through screen_write_cell; they set no error.
// Overwrites record with the border and shadow the settings give a new window (no messages).
void border_template(Border *record);
// Draws win's border around its viewport, messages placed on their sides and, with SYSJOIN,
// lines joined with the box characters already in target. Nothing without a border.
void draw_border(Cell *target, Window *win);
// Draws win's shadow: its characters, or where it has none the shadow attribute through the
// mask over what target holds. Cells off the screen are skipped; nothing without a shadow.
void draw_shadow(Cell *target, Window *win);
// Writes box character ch in attr at (x, y), joined with the box character already there: the
// lines of both are merged where they meet, those of the old one that point into the window
// from side (1 top, 2 right, 3 bottom, 4 left; 0 none) dropped. A character that is not a box
// character on either side, or the same one, is written as it is.
void join_cell(Cell *target, int x, int y, uint8_t ch, uint8_t attr, int side);
// Line mask of a box character (B3h-DAh), 0 for any other character.
uint16_t box_line_mask(uint8_t ch);
// The eight characters of a border style: top, top-right, right, bottom-right, bottom,
// bottom-left, left, top-left.
void border_chars(int style, uint8_t out[8]);

// Printing at the cursor.
// Prints ch at the cursor in the window's attribute and advances the cursor, wrapping with
// SYSWRAP and scrolling at the bottom when the window scrolls; 8 backspace, 10 new line and
// 13 carriage return move the cursor only. With SYSFOLLOW the viewport follows the cursor
// (refreshed, WEV_VIEWSCROLL reported). Tells hook_cursor_moved; does not place the hardware
// cursor.
void print_char(Window *win, uint8_t ch);
// print_char for each character of text (null: none), then places the hardware cursor;
// returns the number of characters printed.
int print_text(Window *win, const char *text);
// Moves the buffer's rows up by one, the last row cleared to blanks in the window's attribute,
// and refreshes a visible window. The cursor stays.
void scroll_up(Window *win);

// Cursor.
// After the cursor of win moved: with SYSFOLLOW moves the viewport to show it, and for a
// visible window refreshes it and reports WEV_VIEWSCROLL when the viewport moved, then places
// the hardware cursor.
void cursor_follow(Window *win);

// Sub-windows.
// 1 when other is win or one of win's direct sub-windows, else 0 (null on either side: 0).
int is_window_or_child(const Window *win, const Window *other);
// The event handler of a window with sub-windows. Asking (WPH_ASK): each sub-window's
// sub_handler is asked first (negative refuses, positive leaves that sub-window out), a move or
// a viewport resize is refused when a sub-window would not fit on the screen, then win's own
// handler (non-zero refuses); returns -1 refused, else 0. Reporting: the sub-windows are closed,
// restacked, hidden, shown or moved along with win, win's own handler told (before them for
// WEV_FRONT, after them otherwise); returns -1 when that handler fails, else 0.
int16_t subwindow_event(Window *win, int event, int phase, int a, int b, int c, int d);

#endif
