// The help key, the help handler and the help window.

#include <algorithm>
#include <cstring>

#include "menus/menus.h"
#include "win/extension.h"

namespace {
HelpHandler handler_now = nullptr;
}

void help_sethandler(HelpHandler handler) {
    handler_now = handler;
}

HelpHandler help_handler() {
    return handler_now;
}

// Returns 1 once the handler has run, 0 when none is set.
int help_call(const char *help_id) {
    if (handler_now == nullptr)
        return 0;
    handler_now(help_id);
    return 1;
}

bool k_is_helpkey(uint16_t key) {
    // Put back after d_read, so that this test leaves the running operation's identifier
    // unchanged.
    int16_t saved = win_funcid;
    bool is = key == static_cast<uint16_t>(d_read(SYSHELPKEY));
    win_funcid = saved;
    return is;
}

int help_box(const char *title, const char *const *lines, int count) {
    if (lines == nullptr || count < 1) {
        win_seterror(WERR_NULL_POINTER);
        return -1;
    }
    int width = 0;
    for (int i = 0; i < count; ++i)
        if (lines[i] != nullptr)
            width = std::max(width, static_cast<int>(std::strlen(lines[i])));
    width += 2; // a blank column on either side
    // Before start-up the screen has no size yet: the window opens on the default 80 x 25.
    const int columns = the_screen.columns ? the_screen.columns : 80;
    const int rows = the_screen.rows ? the_screen.rows : 25;
    Window *box = w_open((columns - width) / 2, (rows - count) / 2, width, count);
    if (box == nullptr)
        return -1;
    if (title != nullptr)
        w_umessage(box, title);
    for (int i = 0; i < count; ++i)
        if (lines[i] != nullptr)
            w_putsat(box, 1, i, lines[i]);
    k_getkey();
    w_close(box);
    return 0;
}
