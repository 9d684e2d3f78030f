#ifndef QV_WIN_WINDOW_H
#define QV_WIN_WINDOW_H

// Windows: records, creation, the window list from front to back, showing, hiding and closing
// with their events, overlap bookkeeping, save-under, full repaint and clipped cell writes;
// borders, shadows and border messages; text output; the window cursor and read-back; moving,
// resizing, restacking and sub-windows.
//
// All coordinates are (column, row) from 0. A window handle is valid exactly while the window
// is in the window list; every operation that takes one checks it first (error WERR_NOT_OPEN).

#include "win/screen.h"

#include <cstdint>
#include <memory>

struct Window;
struct FieldAttachment; // the field list of a window; records of the forms layer

// Window events: phase 1 asks (non-zero refuses), phase 0 reports.
enum WindowEvent : int {
    WEV_CLOSE = 1,
    WEV_FRONT = 2,
    WEV_BACK = 3,
    WEV_HIDE = 4,
    WEV_SHOW = 5,
    WEV_MOVE = 6,       // a, b: change of column and row
    WEV_VIEWSIZE = 7,   // a, b: change of view width and height
    WEV_VIEWSCROLL = 8, // phase 0 only; a, b: change of view_col and view_row
};
enum WindowPhase : int { WPH_REPORT = 0, WPH_ASK = 1 };

using WindowHandler = int16_t (*)(Window *win, int event, int phase, int a, int b, int c, int d);
// Cursor-move codes: 9 row (and maybe column), 10 column only, 11 row only.
using CursorMovedFn = void (*)(Window *win, int code);

// Window event hook; the default calls the window's handler when one is set, else returns 0.
extern WindowHandler hook_window_event;
int16_t default_window_event(Window *win, int event, int phase, int a, int b, int c, int d);
// Told of every cursor move; the default does nothing.
extern CursorMovedFn hook_cursor_moved;
void default_cursor_moved(Window *win, int code);
// Releases a window's field list when the window is freed; installed by the forms layer.
// The default leaves the list alone.
extern void (*hook_free_fields)(Window *win);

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

// Message placement on a border side.
constexpr int JUST_START = 17;
constexpr int JUST_END = 18;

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
    uint8_t overlap = 0; // 0 untouched; 1 only border/shadow touched; 2 viewport covered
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

// ---- Windows: open, close, show, hide, information --------------------------------------

Window *w_open(int col, int row, int width, int height);
int w_close(Window *win);
int w_closeall();
int w_on(Window *win);
int w_off(Window *win);
int w_info(Window *win, int what);

// ---- Borders, shadows and messages ----------------------------------------------------

int w_borderchange(Window *win, int style, int attr);
int w_shadowchange(Window *win, int flags, int attr, int mask, int vchar, int hchar, int corner);
int w_umessage(Window *win, const char *text);
int w_lmessage(Window *win, const char *text);
int w_ltmessage(Window *win, const char *text);
int w_rtmessage(Window *win, const char *text);

// ---- Text output ----------------------------------------------------------------------

int w_putcat(Window *win, int col, int row, int ch);
int w_putsat(Window *win, int col, int row, const char *text);
int w_puts_centered(Window *win, int row, const char *text);
int w_fillchar(Window *win, int x1, int y1, int x2, int y2, int ch);
int w_fillcolor(Window *win, int x1, int y1, int x2, int y2, int attr);
int w_fillarea(Window *win, int x1, int y1, int x2, int y2, int ch, int attr);
int w_clear(Window *win);
int w_print(Window *win, const char *text);
int w_printc(Window *win, int ch);
int w_printl(Window *win, const char *text);
int w_printf(Window *win, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- Cursor and read-back -------------------------------------------------------------

int w_cursup(Window *win, int n);
int w_cursdown(Window *win, int n);
int w_cursleft(Window *win, int n);
int w_cursright(Window *win, int n);
int w_poscurs(Window *win, int col, int row);
int w_readchar(Window *win, int col, int row);
int w_readattr(Window *win, int col, int row);
int w_readtext(Window *win, char *buffer, int col, int row, int count);
int w_readattrs(Window *win, char *buffer, int col, int row, int count);
int w_readcells(Window *win, Cell *buffer, int col, int row, int count);

// ---- Moving, resizing, restacking and sub-windows -------------------------------------

int w_moveto(Window *win, int col, int row);
int w_viewsize(Window *win, int view_width, int view_height);
int w_size(Window *win, int width, int height);
int w_front(Window *win);
int w_back(Window *win);
int w_add_subwindow(Window *parent, Window *child, WindowHandler handler);
int w_del_subwindow(Window *child);
Window *w_get_parent(Window *win);
Window *w_get_child(Window *win);
Window *w_get_sibling(Window *win);

// ---- Internal operations, used by menus, fields and message boxes ---------------------
//
// None of these validates its window: the caller has checked it is open (window_is_open) or
// holds a record it created. None sends events or records a function identifier: the public
// operation around the call does both. None sets win_errno unless its contract says so.

// Creates a window at (col, row) with a view_width x view_height viewport on a width x height
// buffer; border_template (may be null: no border, no shadow) is copied, texts included.
// Returns the window, at the front of the window list, its cells cleared to SYSCLRCHAR in attr,
// its cursor at (0, 0); shown when show is set, the hardware cursor hidden afterwards unless
// keep_cursor is set, else not visible and nothing drawn. Errors, null returned and nothing
// linked or kept: 18 the viewport with its border and shadow does not fit on the screen there;
// 16 a size below 1; 19 more than 32750 cells; 17 a viewport larger than the buffer; 6 and 2
// out of memory. The first call takes the screen over (screen_init) even when it fails.
Window *window_create(int col, int row, int view_width, int view_height, int width, int height,
                      const Border *border_template, int attr, int keep_cursor, int show);
// 1 when win is in the window list, 0 otherwise (null included); sets no error.
int window_is_open(const Window *win);
// Makes win visible: brings the overlap levels up to date, then draws it (border, shadow,
// viewport) by a full repaint when a window in front touches it, else straight over the
// display, saving what lies beneath first in save-under mode; places the hardware cursor.
// Nothing when it is visible already. A saved area that cannot be had sets error WERR_FAR_HEAP; the
// window is drawn all the same, without one.
void window_show(Window *win);
// Makes win invisible: puts back its saved area in save-under mode when it has one, else
// repaints the whole screen without it; then brings the overlap levels of the windows behind it
// up to date and places the hardware cursor. Nothing when it is not visible. win stays open.
void window_hide(Window *win);
// Closes win for good, the record freed: hides it first, unless it is the only window in the
// list (the screen's shut-down puts back what lay beneath), then frees it as window_free does,
// and shuts the screen down (screen_shutdown) when the list is left empty. win must be open,
// not null. No events: w_close sends them and detaches win from its parent before the call.
void window_destroy(Window *win);
// Frees win's record and everything it owns, fields included (through hook_free_fields): takes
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
// Copies win's viewport from its buffer to the display: in one copy when nothing in front
// covers the viewport (overlap below 2), else cell by cell through put_screen_cell. Nothing
// while output is off or win is not visible. The border is not drawn again.
void refresh_window(Window *win);
// Writes one cell of win's, ch in attr, at screen position (x, y) as far as the visible windows
// in front of win let it through: covered by a frame or a drawn shadow character, nothing
// reaches the display; under recolouring shadows, attr changes as they change it; a shadow's
// free cell or an uncovered cell gets attr as given. need is the overlap level at which windows
// in front can reach the cell: 2 for a viewport cell, 1 for a cell of the border, shadow or
// saved area; while win's overlap is below need the cell goes straight to the display. A cell
// off the screen is dropped. In save-under mode the cell also goes into the saved areas of the
// windows in front that lie over it. win's own buffer is not changed.
void put_screen_cell(Window *win, int x, int y, uint8_t ch, uint8_t attr, int need);
// Recomputes the overlap level of every window behind w from the windows in front of it (0 for
// a hidden one), and raises w's own level to the windows in front of it (never lowering it);
// null: every window in the list.
void compute_overlaps(Window *w);
// Brings every overlap level up to date after win's outer rectangle changed.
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
// Sends an event through hook_window_event; its answer, 0 when no hook is installed. In phase
// WPH_ASK a non-zero answer refuses the change. The handler may close windows, win included.
int16_t window_event(Window *win, int event, int phase, int a = 0, int b = 0, int c = 0, int d = 0);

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

// Text. The cursor is left alone by the positioned writes and moved by the printing calls.
// Writes ch in attr into win's buffer at (col, row) and, when the cell lies in the viewport of
// a visible window and output is on, to the screen through put_screen_cell. A place outside
// the buffer writes nothing (no error).
void put_cell(Window *win, int col, int row, uint8_t ch, uint8_t attr);
// put_cell for each character of text (null: none) from (col, row) along the row; characters
// beyond the buffer's width are dropped.
void put_text(Window *win, int col, int row, const char *text, uint8_t attr);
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
// Moves the viewport of layout by as little as shows the cursor; 1 when it moved, else 0.
// Nothing is drawn.
int view_follow(Window_Layout *layout);
// Shows, places or hides the hardware cursor for the cursor window: shown where its cursor lies
// in its viewport and no window in front covers that cell, hidden otherwise and when there is
// no visible cursor window.
void update_cursor();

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

// Entry and exit of a public operation: records the function identifier, and presents the
// display when the outermost operation returns.
class WinApiScope {
  public:
    explicit WinApiScope(int funcid);
    ~WinApiScope();
    WinApiScope(const WinApiScope &) = delete;
    WinApiScope &operator=(const WinApiScope &) = delete;
};

#endif
