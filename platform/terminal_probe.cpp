// Reading a terminal type's description before the terminal is taken over.

#include "platform/terminal_impl.h"

// After the project's headers: the description header defines macros named like its
// capabilities (columns, lines).
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace platform {

namespace {

// tigetstr gives null for an absent capability and -1 for a name that is no string capability;
// both become an empty string.
std::string cap(const char *name) {
    char *s = tigetstr(const_cast<char *>(name));
    if (s == nullptr || s == reinterpret_cast<char *>(-1))
        return {};
    return s;
}

} // namespace

bool terminal_probe(const char *term, int fd, TermCaps &caps) {
    int err = 0;
    if (setupterm(const_cast<char *>(term), fd, &err) != OK)
        return false;
    caps.can_drive = !cap("cup").empty() && tigetflag(const_cast<char *>("hc")) <= 0 &&
                     tigetflag(const_cast<char *>("gn")) <= 0;
    caps.reset = cap("rmcup") + cap("cnorm") + cap("sgr0");
    std::string ss = cap("Ss");
    std::string se = cap("Se");
    if (!ss.empty()) {
        const char *block = tiparm(ss.c_str(), 2);
        caps.block_on = block ? block : "";
        caps.style_reset = !se.empty() ? se : std::string();
        if (caps.style_reset.empty()) {
            const char *def = tiparm(ss.c_str(), 0);
            caps.style_reset = def ? def : "";
        }
    }
    caps.reset += caps.style_reset;
    del_curterm(cur_term);
    return true;
}

} // namespace platform
