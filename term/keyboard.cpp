// The installed keyboard and the scripted keyboard.

#include <cstdio>
#include <cstdlib>

#include "term/keyboard.h"
#include "term/terminal.h"

namespace platform {

namespace {
// Keeps the installed keyboard and the last mouse event for the process, and implements the
// scripted keyboard, whose queue read_key drains and wait_key refills only once it is empty.
Keyboard *installed = nullptr;
MouseEvent last_mouse;
} // namespace

const MouseEvent &mouse_event() {
    return last_mouse;
}
void set_mouse_event(const MouseEvent &e) {
    last_mouse = e;
}

Keyboard *keyboard() {
    return installed ? installed : terminal_keyboard();
}
void set_keyboard(Keyboard *k) {
    installed = k;
}

void ScriptedKeyboard::type(std::string_view text) {
    for (char c : text)
        keys_.push_back(static_cast<uint8_t>(c));
}

uint16_t ScriptedKeyboard::read_key() {
    if (keys_.empty())
        return 0;
    uint16_t k = keys_.front();
    keys_.pop_front();
    if (k != 0)
        ++reads;
    return k;
}

bool ScriptedKeyboard::key_waiting() {
    // Leaves a leading 0 in the queue; read_key is what consumes it.
    return !keys_.empty() && keys_.front() != 0;
}

void ScriptedKeyboard::wait_key(int) {
    // A queued 0 ends the wait too; the read_key that follows then returns 0.
    if (!keys_.empty())
        return;
    if (exhausted_key_ != 0) {
        // exhausted_key_ stays set, so each later wait on an empty queue supplies it again and
        // handler_ is not asked.
        keys_.push_back(exhausted_key_);
        return;
    }
    if (handler_) {
        if (const uint16_t key = handler_(); key != 0) {
            keys_.push_back(key);
            return;
        }
    }
    std::fputs("scripted keyboard: no keys left\n", stderr);
    std::abort();
}

} // namespace platform
