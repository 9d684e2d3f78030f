#ifndef QV_WIN_WINDOW_H
#define QV_WIN_WINDOW_H

// Windows: the window, layout and border records, opening, closing, showing and hiding with
// their events; borders, shadows and border messages; text output; the window cursor and
// read-back; moving, resizing, restacking and sub-windows.
//
// All coordinates are (column, row) from 0. A window handle is valid exactly while the window
// is in the window list; every operation that takes one checks it first (error WERR_NOT_OPEN).

#include "win/screen.h"

#include <cstdint>
#include <memory>

struct Window;
struct FieldAttachment; // the field list of a window; records of the forms layer

// Window events, sent through hook_window_event by the operations that change a window as a
// whole. Each is first asked (phase WPH_ASK: a non-zero answer refuses the change and the
// window stays as it was) and then reported (phase WPH_REPORT), except WEV_VIEWSCROLL, which is
// only reported. a and b carry the changes named; c and d are 0.
enum WindowEvent : int {
    WEV_CLOSE = 1,      // w_close
    WEV_FRONT = 2,      // w_front
    WEV_BACK = 3,       // w_back
    WEV_HIDE = 4,       // w_off
    WEV_SHOW = 5,       // w_on
    WEV_MOVE = 6,       // w_moveto; a, b: change of column and row
    WEV_VIEWSIZE = 7,   // w_viewsize; a, b: change of view width and height
    WEV_VIEWSCROLL = 8, // the viewport moved over the buffer; a, b: change of view_col, view_row
};
enum WindowPhase : int { WPH_REPORT = 0, WPH_ASK = 1 };

using WindowHandler = int16_t (*)(Window *win, int event, int phase, int a, int b, int c, int d);

// What hook_cursor_moved is told when a window's cursor has moved.
enum CursorMoveCode : int {
    CURSOR_MOVED_BOTH = 9, // the row changed, and maybe the column
    CURSOR_MOVED_COL = 10, // only the column changed
    CURSOR_MOVED_ROW = 11, // only the row changed
};
using CursorMovedFn = void (*)(Window *win, int code);

// The window event hook, which a program may replace (w_add_subwindow replaces it for good with
// the library's sub-window handler). The default, default_window_event, returns the answer of
// the window's layout handler when one is set, else 0.
extern WindowHandler hook_window_event;
int16_t default_window_event(Window *win, int event, int phase, int a, int b, int c, int d);
// Told of every move of a window's cursor, with a CursorMoveCode, after the move and before the
// viewport follows; the default, default_cursor_moved, does nothing. Never null: put the
// default back to stop listening.
extern CursorMovedFn hook_cursor_moved;
void default_cursor_moved(Window *win, int code);

// Border, shadow and border messages of a window (also built by menus for their windows).
struct Border {
    int16_t style = -1; // -1 none; 1-255 that character everywhere; else box-table row style/256
    uint8_t attr = 0;
    uint8_t upper_attr = 0, lower_attr = 0, left_attr = 0, right_attr = 0;
    uint8_t upper_just = 0, lower_just = 0, left_just = 0, right_just = 0; // 17 start, 18 end
    // Messages: in a window's record, copies owned by the window; in a template, the caller's.
    const char *upper_text = nullptr;
    const char *lower_text = nullptr;
    const char *left_text = nullptr;
    const char *right_text = nullptr;
    // Corner and top-line cells (character low byte, attribute high byte): never set, unused.
    uint16_t corner_tl = 0, corner_tr = 0, corner_bl = 0, corner_br = 0;
    uint16_t top_line[3] = {0, 0, 0};
    uint8_t shadow_flags = 0; // 0 none; bit 0 above (else below), bit 1 left (else right)
    uint8_t shadow_attr = 0;
    uint8_t shadow_mask = 0xFF; // FFh: shadow cells take shadow_attr; else these bits only
    uint8_t shadow_hchar = 0, shadow_vchar = 0, shadow_corner = 0; // 0: recolour only
};

// Message placement on a border side (Border::upper_just and the SYS*JUST defaults): at the
// start of the side (left end, or top end of a vertical side), at its end, or centred (any
// other value; JUST_CENTRE is the defaults' value).
constexpr int JUST_CENTRE = 16;
constexpr int JUST_START = 17;
constexpr int JUST_END = 18;

// Border styles (Border::style, w_borderchange, m_border, SYSBORDER, SYSMNUBORDER): BORDER_NONE,
// a character 1-255 drawn on all eight border places, or a row of the box table times 256.
// Rows 0-15 are line frames whose sides are single unless their BORDER_DOUBLE_* bit is set;
// row 16 is a frame of solid blocks.
constexpr int BORDER_NONE = -1;
constexpr int BORDER_SINGLE = 0x0000;
constexpr int BORDER_DOUBLE_LEFT = 0x0100;
constexpr int BORDER_DOUBLE_BOTTOM = 0x0200;
constexpr int BORDER_DOUBLE_RIGHT = 0x0400;
constexpr int BORDER_DOUBLE_TOP = 0x0800;
constexpr int BORDER_DOUBLE = 0x0F00;
constexpr int BORDER_SOLID = 0x1000;

// Shadow flags (Border::shadow_flags, w_shadowchange, m_border, SYSSHADOW, SYSMNUSHADOW):
// SHADOW_NONE, or a non-zero value whose bit 0 puts the shadow above (else below) and bit 1 on
// the left (else on the right); SHADOW_ON sets no side bit, for a shadow below and to the right.
constexpr int SHADOW_NONE = 0;
constexpr int SHADOW_ABOVE = 0x01;
constexpr int SHADOW_LEFT = 0x02;
constexpr int SHADOW_ON = 0x08;
// Shadow mask that gives shadow cells the shadow attribute whole (Border::shadow_mask).
constexpr int SHADOW_MASK_ALL = 0xFF;

// Most cells a window's buffer may hold (width x height).
constexpr long WINDOW_MAX_CELLS = 32750;

// The records below belong to the library: a program reads them (or asks w_info) and changes
// them only through the calls further down, with one exception: the layout's handler, which no
// call sets, is the program's place for a window's own event handler (default_window_event
// calls it).
struct Window_Layout {
    int16_t col = 0, row = 0; // screen position of the viewport's top-left cell
    uint16_t view_width = 0, view_height = 0;
    uint16_t width = 0, height = 0; // cell buffer
    uint16_t view_col = 0, view_row = 0;
    uint16_t cursor_col = 0, cursor_row = 0;
    uint8_t cursor_start = 6, cursor_end = 7;
    uint8_t attr = 0; // new and cleared cells, text output
    uint8_t has_border = 0;
    uint8_t has_shadow = 0;
    // How the windows in front touch it: 0 not at all, 1 only its border or shadow, 2 its
    // viewport. Never below what the visible windows in front give; hidden ones may raise it.
    uint8_t overlap = 0;
    uint8_t visible = 0;
    uint8_t flag = 0; // set by no operation
    uint8_t scroll = 0;
    WindowHandler handler = nullptr;
    WindowHandler sub_handler = nullptr;
};

struct Window {
    std::unique_ptr<Border> border; // null when the window has neither border nor shadow
    std::unique_ptr<Window_Layout> layout;
    CellBuffer cells;                  // width x height cells, row after row
    CellBuffer saved_under;            // save-under mode: the cells beneath the outer rectangle
    std::unique_ptr<char[]> texts[4];  // the border messages' copies: upper, lower, left, right
    FieldAttachment *fields = nullptr; // the window's field list (forms layer)
    void *list2 = nullptr;             // two further lists owned by the window; nothing fills them
    void *list3 = nullptr;
    Window *first_child = nullptr;
    Window *next_sibling = nullptr;
    Window *parent = nullptr;
    Window *behind = nullptr;   // next window towards the back
    Window *in_front = nullptr; // next window towards the front
};

// Selectors of w_info: the Window_Layout field it returns.
enum WindowInfo : int {
    WI_VIEW_COL = 0,
    WI_VIEW_ROW = 1,
    WI_VIEW_WIDTH = 2,
    WI_VIEW_HEIGHT = 3,
    WI_WIDTH = 4,
    WI_HEIGHT = 5,
    WI_CURSOR_COL = 6,
    WI_CURSOR_ROW = 7,
    WI_HAS_BORDER = 8,
    WI_OVERLAP = 9,
    WI_VISIBLE = 16,
    WI_COL = 17,
    WI_ROW = 18,
    WI_ATTR = 19,
    WI_HAS_SHADOW = 20,
    WI_FLAG = 21, // the flag that no operation sets: always 0
    WI_SCROLL = 22,
};

// Every call below stores its function identifier in win_funcid first, then checks its window
// handle: one that is not open fails with error WERR_NOT_OPEN (null for the calls that return a
// window) and changes nothing. A call refused by an event handler in phase WPH_ASK returns -1
// (w_close: the handler's answer) without setting win_errno, the window as it was. The calls
// that show, hide, move, resize, restack or re-frame a window, and those that move its cursor,
// bring the hardware cursor up to date. None sends an event that its contract does not name.

// ---- Windows: open, close, show, hide, information --------------------------------------

// Opens a window whose viewport of width x height cells lies at screen (col, row) and shows the
// whole buffer. Its border and shadow come from the defaults (SYSBORDER, SYSBRDATTR, the message
// defaults, SYSSHADOW, SYSSHDATTR; neither when SYSBORDER is BORDER_NONE and SYSSHADOW is
// SHADOW_NONE), its attribute from SYSWINATTR, its scroll flag from SYSSCROLL; every cell holds
// SYSCLRCHAR, the cursor is at (0, 0). It enters the window list at the front and is shown at
// once when SYSWINSHOW is not 0 (the hardware cursor left as it was), else stays hidden. The
// first window takes the screen over (start-up ends the program with its fatal message when
// the display cannot be set up). Returns the window, or null with error
// WERR_VIEWPORT_TOO_LARGE (the window with its border and shadow would not lie on the screen),
// WERR_TOO_SMALL (a size below 1), WERR_WINDOW_TOO_BIG (more than WINDOW_MAX_CELLS cells),
// WERR_NEAR_HEAP (no memory for a record or a message copy) or WERR_FAR_HEAP (no memory for
// the cells); nothing is kept then, but a first window that fails leaves the screen taken over
// (w_closeall gives it back). No events.
Window *w_open(int col, int row, int width, int height);
// Closes win. Asks WEV_CLOSE: a non-zero answer is returned as it is and win stays. Then
// reports WEV_CLOSE (the sub-window handler closes the sub-windows then): a non-zero answer,
// or a handler that closed win itself, ends the call with 0 and win as the handler left it.
// Otherwise win leaves its parent's sub-windows, is hidden (what lay beneath comes back) unless
// it is the only window, and is freed with everything it owns: layout, cells, Border record,
// message copies, saved area and its field list (the attachments; the fields themselves stay
// until f_free). Its own sub-windows that are still open stay open without a parent. Closing the
// last window gives the screen back as it was before the first one (contents, cursor). 0 when
// closed; -1 with error WERR_NOT_OPEN. The handle is not valid afterwards.
int w_close(Window *win);
// Frees every window, from the back-most on, with everything each owns (as w_close), without
// hiding them and without events, then gives the screen back as w_close of the last window
// does. Always 0; no error. No window handle is valid afterwards.
int w_closeall();
// Shows win: asks WEV_SHOW (a non-zero answer: -1), draws it with its border and shadow in its
// place in the stack (nothing when it is visible already), then reports WEV_SHOW. In
// save-under mode (SYSSAVEWIN at start-up) the cells beneath are kept first; when there is no
// memory for them, error WERR_FAR_HEAP is recorded and win is shown all the same (result 0).
// 0; -1 with error WERR_NOT_OPEN.
int w_on(Window *win);
// Hides win: asks WEV_HIDE (a non-zero answer: -1), takes it off the screen (nothing when it is
// hidden already), what lay beneath coming back, then reports WEV_HIDE. win stays open, its
// contents kept. 0; -1 with error WERR_NOT_OPEN.
int w_off(Window *win);
// The layout field of win that what names (WindowInfo), a value of 0 or more; -1 without an
// error for any other what; -1 with error WERR_NOT_OPEN.
int w_info(Window *win, int what);

// ---- Borders, shadows and messages ----------------------------------------------------
// None of these sends events. A visible window is drawn again: its border alone when only the
// border's look changed and nothing in front touches it, else the whole screen is repainted.

// Gives win the border style (BORDER_NONE removes the border) in attribute attr. Adding a
// border to a window without one needs room for it on the screen around the viewport, else -1
// with error WERR_VIEWPORT_TOO_LARGE and win stays without a border; a window without a Border
// record gets one built from the defaults (error WERR_NEAR_HEAP when there is no memory, nothing
// changed). BORDER_NONE on a window without a border changes nothing. Adding or removing the
// border drops win's saved area and recomputes the overlap levels. 0; -1 with error
// WERR_NOT_OPEN.
int w_borderchange(Window *win, int style, int attr);
// Gives win a shadow: flags (low byte; SHADOW_NONE removes it) on the sides the flags name, in
// attribute attr through mask (SHADOW_MASK_ALL: the whole attribute, else the bits of mask
// only), with vchar down the shadow column, hchar along the shadow row and corner where they
// meet (0: the character beneath is kept and only recoloured). New flags need room for the
// shadow on the screen, else -1 with error WERR_VIEWPORT_TOO_LARGE and the shadow stays as it
// was; a window without a Border record gets one built from the defaults, without a border
// (error WERR_NEAR_HEAP when there is no memory, nothing changed). SHADOW_NONE on a window
// without a shadow changes nothing. New flags drop win's saved area and recompute the overlap
// levels. 0; -1 with error WERR_NOT_OPEN.
int w_shadowchange(Window *win, int flags, int attr, int mask, int vchar, int hchar, int corner);
// Put text (a copy of it; null: none) on the upper, lower, left or right side of win's border,
// in the attribute and placement the defaults give now (SYSUMSGATTR and SYSUMSGJUST, SYSLMSG*,
// SYSLTMSG*, SYSRTMSG*). 0; -1 with error WERR_NOT_OPEN, WERR_NO_BORDER (win has no border) or
// WERR_MESSAGE_TOO_LONG (text longer than the side: view_width for the upper and lower sides,
// view_height for the left and right), the message as it was; -1 with error WERR_NEAR_HEAP when
// the copy cannot be made, the side then without a message.
int w_umessage(Window *win, const char *text);
int w_lmessage(Window *win, const char *text);
int w_ltmessage(Window *win, const char *text);
int w_rtmessage(Window *win, const char *text);

// ---- Text output ----------------------------------------------------------------------
// Coordinates are buffer cells of win. Output goes into the buffer and, for a visible window,
// to the screen as far as the windows in front let it through; hidden windows and cells outside
// the viewport are written all the same. Characters are code page 437 bytes (the low byte of
// ch). A call that fails its bounds check writes nothing.

// Writes ch at (col, row) in win's attribute; the cursor stays. 0; -1 with error
// WERR_NOT_OPEN, or WERR_BEYOND_WINDOW when the cell lies outside the buffer.
int w_putcat(Window *win, int col, int row, int ch);
// Writes text (null: nothing) from (col, row) along the row in win's attribute; the cursor
// stays. 0; -1 with error WERR_NOT_OPEN, or WERR_BEYOND_WINDOW when col or row is negative, row
// lies below the buffer or the text does not end inside it (col + length > width).
int w_putsat(Window *win, int col, int row, const char *text);
// Writes text on row (negative: the cursor's row) from column (width - length) / 2, so that it
// is centred in the buffer, in win's attribute; the cursor stays. 0; -1 with error
// WERR_NOT_OPEN, or WERR_BEYOND_WINDOW when the text is longer than the width or row lies
// below the buffer.
int w_puts_centered(Window *win, int row, const char *text);
// Fill the rectangle from (x1, y1) to (x2, y2), both corners included: w_fillchar sets the
// characters and keeps the attributes, w_fillcolor the reverse, w_fillarea sets both. The
// viewport of a visible window is refreshed once; the cursor stays. 0; -1 with error
// WERR_NOT_OPEN, WERR_BEYOND_WINDOW (x1 or y1 negative, x2 or y2 beyond the buffer), or
// WERR_BAD_AREA (x1 > x2 or y1 > y2).
int w_fillchar(Window *win, int x1, int y1, int x2, int y2, int ch);
int w_fillcolor(Window *win, int x1, int y1, int x2, int y2, int attr);
int w_fillarea(Window *win, int x1, int y1, int x2, int y2, int ch, int attr);
// Fills the whole buffer with SYSCLRCHAR in win's attribute; the cursor and the viewport's
// place stay. 0; -1 with error WERR_NOT_OPEN.
int w_clear(Window *win);

// Printing at the cursor, in win's attribute. Each character is written at the cursor, which
// then steps on; past the last column it goes to column 0 of the next row when SYSWRAP is on,
// else it stays in the last column. Backspace (8) steps back without erasing (to the end of the
// previous row with SYSWRAP), line feed (10) goes to column 0 of the next row, carriage return
// (13) to column 0. Past the last row the buffer scrolls up one row, the new last row blank in
// win's attribute, when win's scroll flag is set (SYSSCROLL at its opening); else the cursor
// stays on the last row. hook_cursor_moved is told CURSOR_MOVED_COL for a step along the row
// and a carriage return, CURSOR_MOVED_BOTH for a line feed and a step to another row. With
// SYSFOLLOW on, the
// viewport moves as little as shows the cursor; a visible window is then refreshed and reports
// WEV_VIEWSCROLL with the change of view_col and view_row. No other events; no failure once win
// is found open (-1 with error WERR_NOT_OPEN).

// Prints text (null: nothing); the number of characters printed.
int w_print(Window *win, const char *text);
// Prints the character ch; 0.
int w_printc(Window *win, int ch);
// Prints text, then a line feed; the length of text, the line feed not counted.
int w_printl(Window *win, const char *text);
// Prints what format and the arguments give, as std::printf would, cut to 255 characters (null
// format: nothing); the number of characters printed.
int w_printf(Window *win, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- Cursor and read-back -------------------------------------------------------------

// Move win's cursor n rows up or down, or n columns left or right (a negative n the other
// way). hook_cursor_moved is told CURSOR_MOVED_ROW (up, down) or CURSOR_MOVED_COL (left,
// right), also for n 0. With SYSFOLLOW on the viewport follows as when printing, WEV_VIEWSCROLL
// reported by a visible window whose viewport moved. 0; -1 with error WERR_NOT_OPEN, or
// WERR_OUTSIDE_WINDOW when the new place lies outside the buffer (the cursor stays).
int w_cursup(Window *win, int n);
int w_cursdown(Window *win, int n);
int w_cursleft(Window *win, int n);
int w_cursright(Window *win, int n);
// Puts win's cursor at (col, row) and tells hook_cursor_moved CURSOR_MOVED_BOTH; the viewport
// follows as for w_cursup. 0; -1 with error WERR_NOT_OPEN, or WERR_OUTSIDE_WINDOW when the
// place lies outside the buffer (the cursor stays).
int w_poscurs(Window *win, int col, int row);
// The character, or the attribute, of buffer cell (col, row), 0-255, read from the buffer (so
// also for hidden windows and cells outside the viewport); -1 with error WERR_NOT_OPEN, or
// WERR_BEYOND_WINDOW when the cell lies outside the buffer.
int w_readchar(Window *win, int col, int row);
int w_readattr(Window *win, int col, int row);
// Copy the count cells from (col, row) along the row into buffer: w_readtext their characters
// and w_readattrs their attributes, each followed by a NUL (buffer holds count + 1 bytes),
// w_readcells the cells whole, without a terminator. count; -1 with error WERR_NOT_OPEN,
// WERR_BEYOND_WINDOW (count negative, row outside the buffer or col + count beyond the width)
// or WERR_NULL_POINTER (null buffer), buffer untouched. All three record their errors under the
// function identifier of w_readtext.
int w_readtext(Window *win, char *buffer, int col, int row, int count);
int w_readattrs(Window *win, char *buffer, int col, int row, int count);
int w_readcells(Window *win, Cell *buffer, int col, int row, int count);

// ---- Moving, resizing, restacking and sub-windows -------------------------------------

// Moves win's viewport to screen (col, row). The window with its border and shadow must lie on
// the screen there (else -1 with error WERR_VIEWPORT_TOO_LARGE). Asks WEV_MOVE with the change
// of column and row (a non-zero answer: -1; the sub-window handler refuses when a sub-window
// would leave the screen), moves, then reports it (sub-windows move by as much), and a visible
// window's screen is repainted once. A move by (0, 0) is a move too. 0; -1 with error
// WERR_NOT_OPEN.
int w_moveto(Window *win, int col, int row);
// Gives win's viewport view_width x view_height cells at the same screen place; the viewport's
// place on the buffer is pulled back where it would reach past the buffer, without
// WEV_VIEWSCROLL. Asks WEV_VIEWSIZE with the change of width and height (a non-zero answer:
// -1), resizes, drops the saved area, reports WEV_VIEWSIZE, and a visible window's screen is
// repainted once. Sub-windows are asked whether they fit but not resized. 0; -1 with error
// WERR_NOT_OPEN, WERR_SMALLER_THAN_VIEWPORT (larger than the buffer), WERR_TOO_SMALL (a size
// below 1) or WERR_VIEWPORT_TOO_LARGE (it would not lie on the screen), nothing changed.
int w_viewsize(Window *win, int view_width, int view_height);
// Gives win a buffer of width x height cells: blanks (spaces, not SYSCLRCHAR) in win's
// attribute, with the part of the old contents that fits kept in place. A cursor beyond the new
// buffer is pulled back into it (hook_cursor_moved told CURSOR_MOVED_BOTH); a viewport that
// would reach past it is moved back, reported as WEV_VIEWSCROLL. A visible window's viewport is
// refreshed. No other events. 0; -1 with error WERR_NOT_OPEN, WERR_SMALLER_THAN_VIEWPORT
// (smaller than the viewport), WERR_WINDOW_TOO_BIG (more than WINDOW_MAX_CELLS cells) or
// WERR_FAR_HEAP (no memory), win unchanged.
int w_size(Window *win, int width, int height);
// Brings win to the front of the window list: asks WEV_FRONT (a non-zero answer: -1), puts it
// in front of every other (a visible window drawn again in front), then reports WEV_FRONT
// (sub-windows come to the front after it). Nothing, and no events, when it is the front-most
// already. 0; -1 with error WERR_NOT_OPEN.
int w_front(Window *win);
// Sends win to the back of the window list: asks WEV_BACK (a non-zero answer: -1), reports
// WEV_BACK before the change (so that sub-windows go back first and win ends up behind them),
// then puts it behind every other (a visible window drawn again behind the rest). Nothing, and
// no events, when it is the back-most already. 0; -1 with error WERR_NOT_OPEN.
int w_back(Window *win);
// Makes child a sub-window of parent (the first of its list), with handler (may be null),
// which is asked before each event of the parent is passed on to child: in phase WPH_ASK a
// negative answer refuses the parent's change and a positive one leaves child out; in phase
// WPH_REPORT a non-zero answer leaves child alone. From then on the parent's close, restacking,
// hiding, showing and moves are done to its sub-windows too: hook_window_event is replaced for
// good by the library's sub-window handler, which calls each window's layout handler as the
// default does. Sub-windows are ordinary windows, not clipped to their parent. 0; -1 with
// error WERR_NOT_OPEN (either window), WERR_ALREADY_SUBWINDOW (child has a parent) or
// WERR_BAD_PARAMETER (child is parent, or parent is a sub-window of child's, at any depth),
// nothing changed.
int w_add_subwindow(Window *parent, Window *child, WindowHandler handler);
// Unties child from its parent; both stay open and hook_window_event stays as it is. 0; -1
// with error WERR_NOT_OPEN, or WERR_NOT_SUBWINDOW when child has no parent.
int w_del_subwindow(Window *child);
// win's parent, first sub-window, or next sub-window of the same parent; null when there is
// none (no error) and null with error WERR_NOT_OPEN.
Window *w_get_parent(Window *win);
Window *w_get_child(Window *win);
Window *w_get_sibling(Window *win);

#endif
