// Showing, hiding and closing windows through the API, with their events.

#include "win/errors.h"
#include "win/window_internal.h"

// Shows, hides and closes windows on behalf of API callers, checking that the window is open and
// sending the events around each change. An ask event comes first, and a non-zero answer stops the
// operation. Showing and hiding report after the change, while closing reports while the window
// still exists and then checks again that it is open. Destruction hides, frees and, once the
// window list is empty, shuts the screen down.
void window_destroy(Window *win) {
    // The only window in the list is not hidden first, since freeing it empties the list and the
    // shutdown below follows.
    if (win->layout->visible && !(win == the_screen.front && win == the_screen.back))
        window_hide(win);
    if (the_screen.cursor_window == win)
        the_screen.cursor_window = nullptr;
    window_free(win);
    if (!the_screen.front)
        screen_shutdown();
}

int w_close(Window *win) {
    WinApiScope api(FID_W_CLOSE);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    if (int16_t r = window_event(win, WEV_CLOSE, WPH_ASK))
        return r;
    // The report may close sub-windows, or have closed this one: look again.
    int16_t r = window_event(win, WEV_CLOSE, WPH_REPORT);
    if (!window_is_open(win))
        return 0;
    if (r != 0)
        return 0;
    if (Window *p = win->parent) {
        for (Window **link = &p->first_child; *link; link = &(*link)->next_sibling) {
            if (*link == win) {
                *link = win->next_sibling;
                break;
            }
        }
        win->parent = nullptr;
        win->next_sibling = nullptr;
    }
    window_destroy(win);
    return 0;
}

int w_closeall() {
    WinApiScope api(FID_W_CLOSEALL);
    // Each window_free takes the back window out of the list, so the loop ends; no events are
    // sent.
    while (the_screen.back)
        window_free(the_screen.back);
    if (the_screen.initialised || the_screen.captured)
        screen_shutdown();
    return 0;
}

int w_on(Window *win) {
    WinApiScope api(FID_W_ON);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    if (window_event(win, WEV_SHOW, WPH_ASK) != 0)
        return -1;
    window_show(win);
    window_event(win, WEV_SHOW, WPH_REPORT);
    return 0;
}

int w_off(Window *win) {
    WinApiScope api(FID_W_OFF);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    if (window_event(win, WEV_HIDE, WPH_ASK) != 0)
        return -1;
    window_hide(win);
    window_event(win, WEV_HIDE, WPH_REPORT);
    return 0;
}
