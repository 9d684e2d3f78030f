// Messages on the four sides of a window's border.

#include "win/errors.h"
#include "win/settings.h"
#include "win/window_internal.h"

#include <cstring>
#include <new>

namespace {

// Sets, replaces or clears the text on one side of a window's border. The four entry points differ
// in the Side they pass to set_message, whose value indexes the parallel tables there as well as
// win->texts. The window owns the characters through win->texts and the Border merely points at
// them, so both must change together.
enum Side { UPPER = 0, LOWER = 1, LEFT = 2, RIGHT = 3 };

int set_message(Window *win, const char *text, Side side) {
    if (!window_is_open(win)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    Window_Layout &l = *win->layout;
    if (!l.has_border || !win->border) {
        win_seterror(WERR_NO_BORDER);
        return -1;
    }
    // The limit is the viewport, not the buffer: a 20 x 5 viewport takes 20 characters above or
    // below but 5 at the left or right.
    std::size_t room = (side == UPPER || side == LOWER) ? l.view_width : l.view_height;
    std::size_t len = text ? std::strlen(text) : 0;
    if (len > room) {
        win_seterror(WERR_MESSAGE_TOO_LONG);
        return -1;
    }
    Border &b = *win->border;
    const char **slot[4] = {&b.upper_text, &b.lower_text, &b.left_text, &b.right_text};
    uint8_t *attr[4] = {&b.upper_attr, &b.lower_attr, &b.left_attr, &b.right_attr};
    uint8_t *just[4] = {&b.upper_just, &b.lower_just, &b.left_just, &b.right_just};
    static constexpr int attr_id[4] = {SYSUMSGATTR, SYSLMSGATTR, SYSLTMSGATTR, SYSRTMSGATTR};
    static constexpr int just_id[4] = {SYSUMSGJUST, SYSLMSGJUST, SYSLTMSGJUST, SYSRTMSGJUST};

    *slot[side] = nullptr;
    // The border's pointer is nulled before its buffer goes, so it does not dangle if the
    // allocation below fails.
    win->texts[side].reset();
    int result = 0;
    if (text) {
        win->texts[side].reset(win_new_text(len + 1));
        if (win->texts[side]) {
            std::memcpy(win->texts[side].get(), text, len + 1);
            *slot[side] = win->texts[side].get();
            *attr[side] = static_cast<uint8_t>(sys_default(attr_id[side]));
            *just[side] = static_cast<uint8_t>(sys_default(just_id[side]));
        } else {
            win_seterror(WERR_NEAR_HEAP);
            result = -1;
        }
    }
    // Reached after a failed allocation too, since the old message is already gone and must leave
    // the display.
    if (l.visible) {
        if (l.overlap > 0)
            repaint_screen();
        else
            draw_border(the_screen.display, win);
    }
    return result;
}

} // namespace

// A null text removes the message, while an empty one stores a lone terminator.
int w_umessage(Window *win, const char *text) {
    WinApiScope api(FID_W_UMESSAGE);
    return set_message(win, text, UPPER);
}

int w_lmessage(Window *win, const char *text) {
    WinApiScope api(FID_W_LMESSAGE);
    return set_message(win, text, LOWER);
}

int w_ltmessage(Window *win, const char *text) {
    WinApiScope api(FID_W_LTMESSAGE);
    return set_message(win, text, LEFT);
}

int w_rtmessage(Window *win, const char *text) {
    WinApiScope api(FID_W_RTMESSAGE);
    return set_message(win, text, RIGHT);
}
