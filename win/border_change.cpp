// Changing a window's border style.

#include "win/errors.h"
#include "win/window_internal.h"

#include <new>

// Adds, restyles or removes a window's border, style -1 meaning removal. The record is created on
// first need and kept on removal, so has_border, not the pointer, tells whether a border is in
// force. Adding or removing changes the window's outline and recomputes overlaps; restyling skips
// that and the fit test.
int w_borderchange(Window *win, int style, int attr) {
    WinApiScope api(FID_W_BORDERCHANGE);
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window_Layout &l = *win->layout;
    bool frame_change = false;
    if (l.has_border) {
        if (style == -1) {
            l.has_border = 0;
            frame_change = true;
        }
    } else {
        if (style == -1)
            return 0;
        if (!win->border) {
            win->border.reset(win_new<Border>());
            if (!win->border) {
                win_seterror(WERR_NEAR_HEAP);
                return -1;
            }
            border_template(win->border.get());
            win->border->shadow_flags = 0;
        }
        win->border->style = static_cast<int16_t>(style);
        // The fit test is given the record, so the style goes in first; has_border is still 0 when
        // it fails.
        if (!window_fits(win->border.get(), l.col, l.row, l.view_width, l.view_height)) {
            win->border->style = -1;
            win_seterror(WERR_VIEWPORT_TOO_LARGE);
            return -1;
        }
        l.has_border = 1;
        frame_change = true;
    }
    win->border->style = static_cast<int16_t>(style);
    win->border->attr = static_cast<uint8_t>(attr);
    if (frame_change) {
        // The area saved beneath matches the old outline and must not be put back later.
        win->saved_under.reset();
        overlaps_after_change(win);
    }
    if (l.visible) {
        if (frame_change || l.overlap > 0)
            repaint_screen();
        else
            draw_border(the_screen.display, win);
        update_cursor();
    }
    return 0;
}
