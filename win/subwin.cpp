// Sub-windows: tying windows to a parent so that they follow its close, restacking, hiding,
// showing and moves, and the event hook that passes the parent's events on.

#include "fault/fault.h"
#include "win/errors.h"
#include "win/window_internal.h"

#include <new>
#include <vector>

namespace {

// Links windows into a tree through parent, first_child and next_sibling, and carries a window's
// events down it. Adding a sub-window installs subwindow_event as the event hook. In the asking
// phase the hook lets sub-windows and the window's own handler refuse before anything changes; in
// the other phase the sub-windows repeat the action themselves. Those actions can close or detach
// windows, so this phase works from a copied list and checks each window again before using it.
std::vector<Window *> children_of(const Window *win) {
    std::vector<Window *> list;
    for (Window *s = win->first_child; s; s = s->next_sibling)
        list.push_back(s);
    return list;
}

// Whether s is still a sub-window of win (an earlier step may have closed or detached it).
bool still_child(const Window *win, const Window *s) {
    // The open test must come first, because s may already be closed and its parent field must not
    // be read then.
    return window_is_open(s) && s->parent == win;
}

// For a move, a and b are offsets, not a position: a sub-window at column 12 whose parent moved by
// 3 goes to column 15. Events without a case need no action here.
void act_on(Window *s, int event, int a, int b) {
    switch (event) {
    case WEV_CLOSE:
        w_close(s);
        break;
    case WEV_FRONT:
        w_front(s);
        break;
    case WEV_BACK:
        w_back(s);
        break;
    case WEV_HIDE:
        w_off(s);
        break;
    case WEV_SHOW:
        w_on(s);
        break;
    case WEV_MOVE:
        w_moveto(s, s->layout->col + a, s->layout->row + b);
        break;
    default:
        break;
    }
}

// Passes an event of win on to its sub-windows.
int pass_to_children(Window *win, int event, int phase, int a, int b, int c, int d) {
    if (!win->first_child)
        return 0;
    // Nothing is changed in this phase, so the live list can be walked. A negative answer from a
    // sub-window's handler refuses for all, a positive one accepts and skips the built-in check,
    // and 0 leaves the decision to that check.
    if (phase == WPH_ASK) {
        for (Window *s = win->first_child; s; s = s->next_sibling) {
            if (s->layout->sub_handler) {
                int16_t r = s->layout->sub_handler(s, event, phase, a, b, c, d);
                if (r < 0)
                    return -1;
                if (r > 0)
                    continue;
            }
            const Window_Layout &l = *s->layout;
            if (event == WEV_MOVE) {
                if (!window_fits(s->border.get(), l.col + a, l.row + b, l.view_width,
                                 l.view_height))
                    return -1;
                // A move takes the whole subtree along, so sub-windows of sub-windows must fit at
                // their shifted places too.
                if (pass_to_children(s, event, phase, a, b, c, d) == -1)
                    return -1;
            } else if (event == WEV_VIEWSIZE) {
                if (!window_fits(s->border.get(), l.col, l.row, l.view_width + a,
                                 l.view_height + b))
                    return -1;
            }
        }
        return 0;
    }
    int result = 0;
    auto visit = [&](Window *s) {
        if (!still_child(win, s))
            return;
        if (s->layout->sub_handler) {
            // A non-zero result means the handler dealt with the event itself, so act_on is
            // skipped. The handler may also have closed or detached s, hence the second
            // still_child test.
            result = s->layout->sub_handler(s, event, phase, a, b, c, d);
            if (result != 0 || !still_child(win, s))
                return;
        }
        act_on(s, event, a, b);
    };
    std::vector<Window *> list;
    try {
        platform::fault_alloc_point();
        list = children_of(win);
    } catch (const std::bad_alloc &) {
        // No memory for the list, and win has changed already: its sub-windows still follow,
        // walked live with each next one taken before the current one acts (a sub-window
        // closed by its sibling's action ends the walk early).
        win_seterror(WERR_NEAR_HEAP);
        for (Window *s = win->first_child; s != nullptr;) {
            Window *next = s->next_sibling;
            visit(s);
            s = still_child(win, next) ? next : nullptr;
        }
        return result;
    }
    if (event == WEV_FRONT)
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            visit(*it);
    for (Window *s : list)
        visit(s);
    return result;
}

bool ancestor_or_self(const Window *a, const Window *w) {
    for (; w; w = w->parent)
        if (w == a)
            return true;
    return false;
}

} // namespace

int16_t subwindow_event(Window *win, int event, int phase, int a, int b, int c, int d) {
    // Read before the sub-windows act, because their actions may close win, after which its layout
    // must not be used.
    WindowHandler own = win->layout->handler;
    if (phase == WPH_ASK) {
        if (pass_to_children(win, event, phase, a, b, c, d) == -1)
            return -1;
        if (own && own(win, event, phase, a, b, c, d) != 0)
            return -1;
        return 0;
    }
    if (event == WEV_FRONT) {
        if (own && own(win, event, phase, a, b, c, d) < 0)
            return -1;
        pass_to_children(win, event, phase, a, b, c, d);
        return 0;
    }
    pass_to_children(win, event, phase, a, b, c, d);
    // The own handler runs last here, and only if win survived what its sub-windows did.
    if (own && window_is_open(win) && own(win, event, phase, a, b, c, d) < 0)
        return -1;
    return 0;
}

// Looks one level up only: a sub-window of a sub-window gives 0, unlike in ancestor_or_self.
int is_window_or_child(const Window *win, const Window *other) {
    if (!win || !other)
        return 0;
    return (other == win || other->parent == win) ? 1 : 0;
}

int w_add_subwindow(Window *parent, Window *child, WindowHandler handler) {
    WinApiScope api(FID_W_ADD_SUBWINDOW);
    if (!window_is_open(parent) || !window_is_open(child)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    if (child->parent) {
        win_seterror(WERR_ALREADY_SUBWINDOW);
        return -1;
    }
    // A window cannot be its own sub-window, directly or through its sub-windows.
    if (ancestor_or_self(child, parent)) {
        win_seterror(WERR_BAD_PARAMETER);
        return -1;
    }
    // New sub-windows go to the head of the list: after adding A and then B, w_get_child gives B
    // and w_get_sibling of B gives A.
    child->next_sibling = parent->first_child;
    parent->first_child = child;
    child->parent = parent;
    child->layout->sub_handler = handler;
    // Stays installed after sub-windows are detached; for a window without any, only its own
    // handler is called.
    hook_window_event = subwindow_event;
    return 0;
}

int w_del_subwindow(Window *child) {
    WinApiScope api(FID_W_DEL_SUBWINDOW);
    if (!window_is_open(child)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window *p = child->parent;
    if (p) {
        // Walking the links rather than the windows lets the first sub-window be unlinked in the
        // same way as a later one.
        for (Window **link = &p->first_child; *link; link = &(*link)->next_sibling) {
            if (*link == child) {
                *link = child->next_sibling;
                child->next_sibling = nullptr;
                // w_add_subwindow accepts only a window with no parent, so this is what allows
                // child to be attached again.
                child->parent = nullptr;
                return 0;
            }
        }
    }
    win_seterror(WERR_NOT_SUBWINDOW);
    return -1;
}

Window *w_get_parent(Window *win) {
    WinApiScope api(FID_W_GET_PARENT);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return nullptr;
    }
    // Null is also the normal answer for a window without a parent; only the failure above sets
    // WERR_NOT_OPEN.
    return win->parent;
}

Window *w_get_child(Window *win) {
    WinApiScope api(FID_W_GET_CHILD);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return nullptr;
    }
    return win->first_child;
}

Window *w_get_sibling(Window *win) {
    WinApiScope api(FID_W_GET_SIBLING);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return nullptr;
    }
    return win->next_sibling;
}
