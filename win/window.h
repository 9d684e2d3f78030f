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

#endif
