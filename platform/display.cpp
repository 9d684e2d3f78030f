#include "platform/display.h"

namespace platform {

namespace {
Display *current_display = nullptr;
RepaintHook current_repaint_hook = nullptr;
} // namespace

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
