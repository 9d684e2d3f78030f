// The display in use and the repaint hook.

#include "platform/display.h"

#include <cstdio>

namespace platform {

namespace {
Display *current_display = nullptr;
RepaintHook current_repaint_hook = nullptr;
} // namespace

void Display::beep() {
    std::fputc('\a', stdout);
    std::fflush(stdout);
}

Display *display() {
    return current_display;
}
void set_display(Display *d) {
    current_display = d;
}

void set_repaint_hook(RepaintHook hook) {
    current_repaint_hook = hook;
}
RepaintHook repaint_hook() {
    return current_repaint_hook;
}

} // namespace platform
