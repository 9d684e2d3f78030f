#ifndef QV_WIN_EXTENSION_H
#define QV_WIN_EXTENSION_H

// The calls for the libraries built on the window library (menus, fields), not for programs:
// error recording and handle registries, allocation, the screen state with its cursor window,
// and windows made, shown, hidden and written without the checks, events and function
// identifiers of the public operations. A program uses win/win.h.
//
// None of the window calls validates its window: the caller has checked it is open
// (window_is_open) or holds a record it created. None sends events or records a function
// identifier unless its contract says so: the public operation around the call does both, with
// a WinApiScope. None sets win_errno unless its contract says so.

#include "win/errors.h"
#include "win/screen.h"
#include "win/settings.h"
#include "win/window.h"

#include <cstddef>
#include <cstdint>
#include <new>

// ---- Errors and registries --------------------------------------------------------------

// Records a failure of the running function.
void win_seterror(int code);

// Registries of validated objects, one list per kind. Kinds 1 and above 4 are not valid.
enum RegistryKind : int {
    REGISTRY_MENU = 0,
    REGISTRY_FIELD = 2,
    REGISTRY_KIND3 = 3,
    REGISTRY_KIND4 = 4,
};

// Appends object at the tail of the kind's list: 1, or 0 (error WERR_NEAR_HEAP when no node can be
// had; no error for an invalid kind).
int registry_add(int kind, const void *object);
// 1 when object is in the kind's list, else 0.
int registry_has(int kind, const void *object);
// Unlinks object from the kind's list: 1, or 0 when it is not there.
int registry_remove(int kind, const void *object);

// Entry and exit of a public operation: records the function identifier, and presents the
// display when the outermost operation returns.
class WinApiScope {
  public:
    explicit WinApiScope(int funcid);
    ~WinApiScope();
    WinApiScope(const WinApiScope &) = delete;
    WinApiScope &operator=(const WinApiScope &) = delete;
};

// ---- Settings and allocation ------------------------------------------------------------

// A default read or changed on the library's own behalf: the running function's identifier
// stays as it is.
inline int16_t sys_default(int id) {
    int16_t running = win_funcid;
    int16_t value = d_read(id);
    win_funcid = running;
    return value;
}
inline void sys_change(int id, int16_t value) {
    int16_t running = win_funcid;
    d_change(id, value);
    win_funcid = running;
}

// Allocates n cells without throwing; null when there is no memory.
CellBuffer cell_buffer_alloc(std::size_t n);

// Counts one allocation of a cell area, record or text at the alloc fault point of
// fault/fault.h; true when it is armed to fail.
bool win_alloc_failing();
// Allocates a T (or an array of n chars) for the window library without throwing; null when
// there is no memory or an armed fault says so.
template <class T, class... Args> T *win_new(Args &&...args) {
    if (win_alloc_failing())
        return nullptr;
    return new (std::nothrow) T(static_cast<Args &&>(args)...);
}
inline char *win_new_text(std::size_t n) {
    if (win_alloc_failing())
        return nullptr;
    return new (std::nothrow) char[n];
}

// ---- The screen state -------------------------------------------------------------------

// The one screen state of the program.
struct ScreenState {
    uint16_t columns = 0; // 0 until start-up takes the size from the display
    uint16_t rows = 0;
    Cell *display = nullptr; // the display memory, columns x rows cells in use

    CellBuffer compose; // composition buffer, columns x rows cells

    CellBuffer startup_screen; // display contents at start-up (SYSSAVESCR 1), else null
    uint16_t startup_columns = 0;
    uint16_t startup_rows = 0;
    int spare_row = -1; // screen_spare_row's row, -1 for none
    int startup_mode = 0;
    int current_mode = 0;
    int startup_cursor_col = 0;
    int startup_cursor_row = 0;
    uint8_t startup_cursor_start = 6;
    uint8_t startup_cursor_end = 7;

    bool initialised = false;
    bool captured = false;
    bool save_under = false; // SYSSAVEWIN as it was at start-up
    bool output_on = true;
    bool cursor_shown = false;
    Window *cursor_window = nullptr; // the window that shows the hardware cursor, if any

    Window *front = nullptr; // front-most window of the window list
    Window *back = nullptr;  // back-most window
};
extern ScreenState the_screen;

// The video modes the display stands for: 80-column colour text, and monochrome text.
constexpr int TEXT_MODE_COLOUR = 3;
constexpr int TEXT_MODE_MONO = 7;

// Hardware cursor: switched off (nothing when it is off already), or given a shape in scan
// lines without changing whether it is shown.
void hide_cursor();
void set_cursor_shape(int start, int end);
// Shows, places or hides the hardware cursor for the cursor window: shown where its cursor lies
// in its viewport and no window in front covers that cell, hidden otherwise and when there is
// no visible cursor window.
void update_cursor();

// ---- Windows ----------------------------------------------------------------------------

// Releases a window's field list when the window is freed; installed by the forms layer.
// The default leaves the list alone.
extern void (*hook_free_fields)(Window *win);

// Creates a window at (col, row) with a view_width x view_height viewport on a width x height
// buffer; border_template (may be null: no border, no shadow) is copied, texts included.
// Returns the window, at the front of the window list, its cells cleared to SYSCLRCHAR in attr,
// its cursor at (0, 0); shown when show is set, the hardware cursor hidden afterwards unless
// keep_cursor is set, else not visible and nothing drawn. Errors, null returned and nothing
// linked or kept: WERR_VIEWPORT_TOO_LARGE the viewport with its border and shadow does not fit
// on the screen there; WERR_TOO_SMALL a size below 1; WERR_WINDOW_TOO_BIG more than
// WINDOW_MAX_CELLS cells; WERR_SMALLER_THAN_VIEWPORT a viewport larger than the buffer;
// WERR_NEAR_HEAP and WERR_FAR_HEAP out of memory (records, cells). The first call takes the
// screen over even when it fails.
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
// list (the screen's shut-down puts back what lay beneath), then frees it with everything it
// owns, its field list included (through hook_free_fields), and shuts the screen down when the list
// is left empty. win must be open, not null. No events: w_close sends them and detaches win from
// its parent before the call.
void window_destroy(Window *win);
// Sends an event through hook_window_event; its answer, 0 when no hook is installed. In phase
// WPH_ASK a non-zero answer refuses the change. The handler may close windows, win included.
int16_t window_event(Window *win, int event, int phase, int a = 0, int b = 0, int c = 0, int d = 0);

// Copies win's viewport from its buffer to the display: in one copy when nothing in front
// covers the viewport (overlap below 2), else cell by cell, as far as the windows in front let
// each cell through. Nothing while output is off or win is not visible. The border is not
// drawn again.
void refresh_window(Window *win);
// Writes ch in attr into win's buffer at (col, row) and, when the cell lies in the viewport of
// a visible window and output is on, to the screen as far as the windows in front let it
// through. A place outside the buffer writes nothing (no error). The cursor stays.
void put_cell(Window *win, int col, int row, uint8_t ch, uint8_t attr);
// put_cell for each character of text (null: none) from (col, row) along the row; characters
// beyond the buffer's width are dropped.
void put_text(Window *win, int col, int row, const char *text, uint8_t attr);
// Moves the viewport of layout by as little as shows the cursor; 1 when it moved, else 0.
// Nothing is drawn.
int view_follow(Window_Layout *layout);

#endif
