// The help key and the help handler.

#include "menus/menus.h"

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
