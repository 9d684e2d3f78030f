#include "platform/display.h"

namespace platform {

namespace {
Display *current_display = nullptr;
}

Display *display() { return current_display; }
void set_display(Display *d) { current_display = d; }

} // namespace platform
