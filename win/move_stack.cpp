// Bringing a window to the front of the window list or sending it to the back.

#include "win/errors.h"
#include "win/window_internal.h"

int w_front(Window *win) {
    WinApiScope api(FID_W_FRONT);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    if (win == the_screen.front)
        return 0;
    if (window_event(win, WEV_FRONT, WPH_ASK) != 0)
        return -1;
    if (win->layout->visible) {
        window_hide(win);
        window_unlink(win);
        window_link_front(win);
        window_show(win);
        update_cursor();
    } else {
        window_unlink(win);
        window_link_front(win);
    }
    window_event(win, WEV_FRONT, WPH_REPORT);
    return 0;
}

int w_back(Window *win) {
    WinApiScope api(FID_W_BACK);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    if (win == the_screen.back)
        return 0;
    if (window_event(win, WEV_BACK, WPH_ASK) != 0)
        return -1;
    // Reported before the change, so that sub-windows go back first and this one ends up
    // behind them.
    window_event(win, WEV_BACK, WPH_REPORT);
    if (!window_is_open(win) || win == the_screen.back)
        return 0;
    if (win->layout->visible) {
        window_hide(win);
        window_unlink(win);
        window_link_back(win);
        window_show(win);
        update_cursor();
    } else {
        window_unlink(win);
        window_link_back(win);
    }
    return 0;
}
