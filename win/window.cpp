// Window records: creation, the window list, freeing, information, and the event hook.

#include "win/errors.h"
#include "win/settings.h"
#include "win/window_internal.h"

#include <cstring>
#include <new>

namespace {

// Number of WinApiScope objects alive; above 1 while a call runs inside another.
int api_depth = 0;
// Slot d - 1 keeps the identifier of the call at depth d while a deeper one runs. Beyond 16 levels
// the depth is still counted but identifiers are not saved.
int16_t outer_funcid[16];

// The slot owns the copy and the result only points into it. The old copy is freed first, so text
// must not point into it. A null text is no failure; failed is set but never cleared, so one flag
// can serve several calls.
char *copy_text(const char *text, std::unique_ptr<char[]> &slot, bool &failed) {
    slot.reset();
    if (!text)
        return nullptr;
    std::size_t n = std::strlen(text);
    slot.reset(win_new_text(n + 1));
    if (!slot) {
        failed = true;
        return nullptr;
    }
    std::memcpy(slot.get(), text, n + 1);
    return slot.get();
}

// Both links of win are overwritten, so it must not be in the list already.
void link_front(Window *win) {
    win->in_front = nullptr;
    win->behind = the_screen.front;
    if (the_screen.front)
        the_screen.front->in_front = win;
    the_screen.front = win;
    // The list was empty, so win is its back end as well.
    if (!the_screen.back)
        the_screen.back = win;
}

} // namespace

WindowHandler hook_window_event = default_window_event;
CursorMovedFn hook_cursor_moved = default_cursor_moved;
// Called by window_free for a window with a field list, while the record still exists; null means
// no call.
void (*hook_free_fields)(Window *win) = nullptr;

void default_cursor_moved(Window *, int) {}

int16_t default_window_event(Window *win, int event, int phase, int a, int b, int c, int d) {
    if (win && win->layout && win->layout->handler)
        return win->layout->handler(win, event, phase, a, b, c, d);
    return 0;
}

// Without a hook the answer is 0, which lets the change go ahead.
int16_t window_event(Window *win, int event, int phase, int a, int b, int c, int d) {
    return hook_window_event ? hook_window_event(win, event, phase, a, b, c, d) : 0;
}

// The caller's identifier is saved before it is replaced. When a handler running inside w_print
// calls w_info, slot 0 keeps FID_W_PRINT until w_info returns.
WinApiScope::WinApiScope(int funcid) {
    if (api_depth > 0 && api_depth <= 16)
        outer_funcid[api_depth - 1] = win_funcid;
    ++api_depth;
    win_funcid = static_cast<int16_t>(funcid);
}

WinApiScope::~WinApiScope() {
    // Counting down first makes the index below match the slot the constructor used.
    --api_depth;
    if (api_depth > 0) {
        // A nested operation (from an event handler) hands the identifier back to its caller.
        if (api_depth <= 16)
            win_funcid = outer_funcid[api_depth - 1];
        return;
    }
    // Only the outermost call gets here, so output from nested calls is presented together with
    // its own.
    screen_present();
}

// ---- The window list ------------------------------------------------------------------

int window_is_open(const Window *win) {
    if (!win)
        return 0;
    // Only addresses are compared and win itself is not read, so the answer does not depend on the
    // record still existing.
    for (const Window *w = the_screen.front; w; w = w->behind)
        if (w == win)
            return 1;
    return 0;
}

Window *window_behind(Window *w) {
    return w ? w->behind : nullptr;
}

// win must be in the list. With both links null it would be taken for the only window, and front
// and back would both become null.
void window_unlink(Window *win) {
    if (win->in_front)
        win->in_front->behind = win->behind;
    else
        the_screen.front = win->behind;
    if (win->behind)
        win->behind->in_front = win->in_front;
    else
        the_screen.back = win->in_front;
    win->behind = nullptr;
    win->in_front = nullptr;
}

void window_link_front(Window *win) {
    link_front(win);
}

// As with link_front, win must be unlinked first, since its links are overwritten.
void window_link_back(Window *win) {
    win->behind = nullptr;
    win->in_front = the_screen.back;
    if (the_screen.back)
        the_screen.back->behind = win;
    the_screen.back = win;
    if (!the_screen.front)
        the_screen.front = win;
}

// ---- Geometry -------------------------------------------------------------------------

int window_fits(const Border *border, int col, int row, int view_width, int view_height) {
    // 64-bit sums: a caller's place and size may be any int, and their sum must not overflow.
    const int64_t b = (border && border->style != BORDER_NONE) ? 1 : 0;
    const int f = border ? border->shadow_flags : 0;
    const int64_t columns = the_screen.columns;
    const int64_t rows = the_screen.rows;
    const int64_t c = col, r = row, w = view_width, h = view_height;
    if (c < b || r < b)
        return 0;
    // On 80 columns a bordered viewport at column 1 may be 78 wide: 1 + 78 + 1 = 80.
    if (c + w + b > columns || r + h + b > rows)
        return 0;
    if (f != 0) {
        const int64_t l = (f >> 1) & 1;
        const int64_t t = f & 1;
        if (c - b < l || r - b < t)
            return 0;
        // A shadow on the right or below takes one more cell there; one on the left or above was
        // checked against the near edge instead. The 78-wide example with a right shadow needs 81
        // columns and is refused.
        if (c + w + b - l + 1 > columns || r + h + b - t + 1 > rows)
            return 0;
    }
    return 1;
}

Rect view_rect(const Window *win) {
    const Window_Layout &l = *win->layout;
    return Rect{l.col, l.row, l.view_width, l.view_height};
}

Rect outer_rect(const Window *win) {
    const Window_Layout &l = *win->layout;
    int b = l.has_border ? 1 : 0;
    int s = 0, left = 0, top = 0;
    // The shadow adds one cell to both sizes whichever side it is on; only the origin depends on
    // the side. For a bordered viewport at column 10, 20 wide, a left shadow gives column 8 and
    // width 23, a right one column 9 and width 23.
    if (l.has_shadow && win->border) {
        s = 1;
        left = (win->border->shadow_flags >> 1) & 1;
        top = win->border->shadow_flags & 1;
    }
    return Rect{l.col - b - left, l.row - b - top, l.view_width + 2 * b + s,
                l.view_height + 2 * b + s};
}

// ---- Creation and release -------------------------------------------------------------

Window *window_create(int col, int row, int view_width, int view_height, int width, int height,
                      const Border *border_template, int attr, int keep_cursor, int show) {
    // The fit check below reads the screen's columns and rows, so the screen must be set up first.
    if (!the_screen.initialised)
        screen_init();
    if (!window_fits(border_template, col, row, view_width, view_height)) {
        win_seterror(WERR_VIEWPORT_TOO_LARGE);
        return nullptr;
    }
    // The fit check does not reject sizes below 1, and the cell limit would not either: -5 x -4
    // gives 20.
    if (view_width < 1 || view_height < 1 || width < 1 || height < 1) {
        win_seterror(WERR_TOO_SMALL);
        return nullptr;
    }
    // With 80 columns, 409 rows (32720 cells) pass and 410 (32800) do not. As both sizes are at
    // least 1, the limit also keeps each within the layout's 16-bit fields.
    if (long(width) * long(height) > WINDOW_MAX_CELLS) {
        win_seterror(WERR_WINDOW_TOO_BIG);
        return nullptr;
    }
    // A viewport larger than its buffer cannot be shown.
    if (view_width > width || view_height > height) {
        win_seterror(WERR_SMALLER_THAN_VIEWPORT);
        return nullptr;
    }

    // Until the release below, this pointer owns everything built so far, so each early return
    // frees it all, and no half-built window enters the list.
    std::unique_ptr<Window> win(win_new<Window>());
    if (!win) {
        win_seterror(WERR_NEAR_HEAP);
        return nullptr;
    }
    win->layout.reset(win_new<Window_Layout>());
    if (!win->layout) {
        win_seterror(WERR_NEAR_HEAP);
        return nullptr;
    }
    Window_Layout &l = *win->layout;
    l.col = static_cast<int16_t>(col & 0xFF);
    l.row = static_cast<int16_t>(row & 0xFF);
    l.view_width = static_cast<uint16_t>(view_width);
    l.view_height = static_cast<uint16_t>(view_height);
    l.width = static_cast<uint16_t>(width);
    l.height = static_cast<uint16_t>(height);
    l.attr = static_cast<uint8_t>(attr);
    l.scroll = sys_default(SYSSCROLL) != 0 ? 1 : 0;
    bool mono = the_screen.current_mode == 7;
    l.cursor_start = mono ? 11 : 6;
    l.cursor_end = mono ? 12 : 7;
    // Border and shadow are flagged separately because a Border record may exist for a shadow
    // alone, with style -1.
    l.has_border = (border_template && border_template->style != -1) ? 1 : 0;
    l.has_shadow = (border_template && border_template->shadow_flags != 0) ? 1 : 0;

    std::size_t n = std::size_t(width) * std::size_t(height);
    win->cells = cell_buffer_alloc(n);
    if (!win->cells) {
        win_seterror(WERR_FAR_HEAP);
        return nullptr;
    }
    const Cell blank{static_cast<uint8_t>(sys_default(SYSCLRCHAR)), l.attr};
    for (std::size_t i = 0; i < n; ++i)
        win->cells[i] = blank;

    if (border_template) {
        // This copies the caller's message pointers too; the four copy_text calls replace them, so
        // the record keeps none of the caller's text.
        win->border.reset(win_new<Border>(*border_template));
        if (!win->border) {
            win_seterror(WERR_NEAR_HEAP);
            return nullptr;
        }
        Border &b = *win->border;
        bool failed = false;
        b.upper_text = copy_text(border_template->upper_text, win->texts[0], failed);
        b.lower_text = copy_text(border_template->lower_text, win->texts[1], failed);
        b.left_text = copy_text(border_template->left_text, win->texts[2], failed);
        b.right_text = copy_text(border_template->right_text, win->texts[3], failed);
        if (failed) {
            win_seterror(WERR_NEAR_HEAP);
            return nullptr;
        }
    }

    // From here the window list holds the record and window_free deletes it. Whatever can fail
    // with an error return must come before this.
    Window *w = win.release();
    link_front(w);
    if (show) {
        window_show(w);
        if (!keep_cursor)
            hide_cursor();
    }
    return w;
}

// Takes the record out of the list and breaks every link to it before deleting it. It neither
// redraws the screen nor sends events; that is up to the caller.
void window_free(Window *win) {
    if (!win)
        return;
    window_unlink(win);
    if (Window *p = win->parent) {
        // Walking the links rather than the windows lets the first child and later ones be removed
        // by the same assignment.
        for (Window **link = &p->first_child; *link; link = &(*link)->next_sibling) {
            if (*link == win) {
                *link = win->next_sibling;
                break;
            }
        }
    }
    // Sub-windows stay open on their own; they must not keep a link to the freed record.
    for (Window *c = win->first_child; c;) {
        // Read before the link is cleared, or the walk would end after one child.
        Window *next = c->next_sibling;
        c->parent = nullptr;
        c->next_sibling = nullptr;
        c = next;
    }
    win->first_child = nullptr;
    // Otherwise the screen would keep pointing at the deleted record.
    if (the_screen.cursor_window == win)
        the_screen.cursor_window = nullptr;
    // This must precede the delete, as the hook is handed the window itself.
    if (win->fields && hook_free_fields)
        hook_free_fields(win);
    // The layout, border, cells, saved area and message copies go with the record through their
    // owning members.
    delete win;
}

// ---- API ------------------------------------------------------------------------------

Window *w_open(int col, int row, int width, int height) {
    WinApiScope api(FID_W_OPEN);
    Border tmpl;
    const Border *use = nullptr;
    if (sys_default(SYSBORDER) != -1 || sys_default(SYSSHADOW) != 0) {
        // The template may live on the stack, because window_create copies the record and its
        // messages.
        border_template(&tmpl);
        use = &tmpl;
    }
    // Passing the size twice makes the buffer as large as the viewport; the 1 leaves the hardware
    // cursor as it is.
    return window_create(col, row, width, height, width, height, use,
                         sys_default(SYSWINATTR) & 0xFF, 1, sys_default(SYSWINSHOW));
}

int w_info(Window *win, int what) {
    WinApiScope api(FID_W_INFO);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    const Window_Layout &l = *win->layout;
    // Unsigned fields widen to int, so even 65535 cannot be mistaken for the -1 of a failure.
    switch (what) {
    case WI_VIEW_COL:
        return l.view_col;
    case WI_VIEW_ROW:
        return l.view_row;
    case WI_VIEW_WIDTH:
        return l.view_width;
    case WI_VIEW_HEIGHT:
        return l.view_height;
    case WI_WIDTH:
        return l.width;
    case WI_HEIGHT:
        return l.height;
    case WI_CURSOR_COL:
        return l.cursor_col;
    case WI_CURSOR_ROW:
        return l.cursor_row;
    case WI_HAS_BORDER:
        return l.has_border;
    case WI_OVERLAP:
        return l.overlap;
    case WI_VISIBLE:
        return l.visible;
    case WI_COL:
        return l.col;
    case WI_ROW:
        return l.row;
    case WI_ATTR:
        return l.attr;
    case WI_HAS_SHADOW:
        return l.has_shadow;
    case WI_FLAG:
        return l.flag;
    case WI_SCROLL:
        return l.scroll;
    default:
        return -1;
    }
}
