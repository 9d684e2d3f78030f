// Reading a terminal type's description before the terminal is taken over.

#include "term/terminal_impl.h"

// After the project's headers: the description header defines macros named like its
// capabilities (columns, lines).
#include <cstdlib>
#include <cstring>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace platform {

namespace {

// tigetstr gives null for a capability the type lacks and -1 for a name that is no string
// capability; both become an empty string. The result is a copy, so it outlives del_curterm.
std::string cap(const char *name) {
    char *s = tigetstr(const_cast<char *>(name));
    if (s == nullptr || s == reinterpret_cast<char *>(-1))
        return {};
    return s;
}

// Copied at once, because tiparm's next call overwrites its buffer. With an Ss of "\033[%p1%d q",
// p = 4 gives "\033[4 q".
std::string with_param(const char *ss, int p) {
    const char *s = tiparm(ss, p);
    return s ? s : "";
}

bool starts_with(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

} // namespace

CursorStyles cursor_styles(const char *name, const char *ss, const char *se, bool in_tmux) {
    // The shapes' numbers in CSI Ps SP q: 2 steady block, 4 steady underline, 0 the default.
    constexpr int steady_block = 2, steady_underline = 4, default_style = 0;
    CursorStyles st;
    if (ss != nullptr && *ss != 0) {
        st.underline = with_param(ss, steady_underline);
        st.block = with_param(ss, steady_block);
        // Without Se, style 0 sent through Ss brings back the default cursor.
        st.reset = se != nullptr && *se != 0 ? se : with_param(ss, default_style);
        return st;
    }
    if (name == nullptr)
        return st;
    // Prefixes, so that variants such as xterm-256color match too.
    if (starts_with(name, "xterm") || starts_with(name, "tmux") ||
        (starts_with(name, "screen") && in_tmux)) {
        st.underline = "\033[4 q";
        st.block = "\033[2 q";
        st.reset = "\033[0 q";
    }
    return st;
}

bool terminal_probe(const char *term, int fd, TermCaps &caps) {
    int err = 0;
    // With err passed, setupterm returns on failure instead of printing a message and exiting the
    // program.
    if (setupterm(const_cast<char *>(term), fd, &err) != OK)
        return false;
    // tigetflag returns -1 for a name that is no flag, hence the test for above 0.
    bool hardcopy = tigetflag(const_cast<char *>("hc")) > 0;
    bool generic = tigetflag(const_cast<char *>("gn")) > 0;
    caps.can_drive = !cap("cup").empty() && !hardcopy && !generic;
    if (!caps.can_drive)
        caps.why_not = hardcopy  ? "is a hardcopy terminal"
                       : generic ? "is a generic type that cannot address the cursor"
                                 : "cannot address the cursor (no cup capability)";
    caps.reset = cap("rmcup") + cap("cnorm") + cap("sgr0");
    std::string ss = cap("Ss");
    std::string se = cap("Se");
    const char *name = term ? term : std::getenv("TERM");
    const char *tmux = std::getenv("TMUX");
    // An empty Ss goes in as null, which selects the choice by name; an empty TMUX counts as
    // unset.
    CursorStyles st = cursor_styles(name, ss.empty() ? nullptr : ss.c_str(),
                                    se.empty() ? nullptr : se.c_str(), tmux && *tmux);
    caps.underline_on = st.underline;
    caps.block_on = st.block;
    caps.style_reset = st.reset;
    caps.reset += caps.style_reset;
    del_curterm(cur_term);
    // True means only that the description was found; can_drive may still be false.
    return true;
}

} // namespace platform
