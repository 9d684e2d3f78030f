// Hot keys: bindings sorted by key code, the switch, and dispatch.

#include <new>

#include "menus/keys_internal.h"
#include "menus/menus.h"

namespace {

struct HotKey {
    uint16_t key;
    int16_t busy;
    HotKey *next;
    HotKeyHandler handler;
    Window *window;
};

HotKey *hotkeys = nullptr;
int16_t hot_switch = 1;

} // namespace

int16_t k_activate(uint16_t key, HotKeyHandler handler, Window *window) {
    win_funcid = FID_K_ACTIVATE;
    if (key == K_HOTKEY_SWITCH) {
        ++hot_switch;
        return 0;
    }
    if (handler == nullptr) {
        win_seterror(WERR_NULL_POINTER);
        return -1;
    }
    if (window != nullptr && !window_is_open(window)) {
        win_seterror(WERR_NOT_OPEN);
        return -1;
    }
    auto *b = new (std::nothrow) HotKey{key, 0, nullptr, handler, window};
    if (b == nullptr) {
        win_seterror(WERR_NEAR_HEAP);
        return -1;
    }
    // In front of the bindings already there for the same key.
    HotKey **link = &hotkeys;
    while (*link && (*link)->key < key)
        link = &(*link)->next;
    b->next = *link;
    *link = b;
    return 0;
}

int16_t k_deactivate(uint16_t key, Window *window) {
    win_funcid = FID_K_DEACTIVATE;
    if (key == K_HOTKEY_SWITCH) {
        --hot_switch;
        return 0;
    }
    for (HotKey **link = &hotkeys; *link; link = &(*link)->next) {
        HotKey *b = *link;
        if (b->key == key && b->window == window) {
            // A binding whose handler is running is unlinked but kept until it returns.
            *link = b->next;
            if (b->busy == 0)
                delete b;
            else
                b->busy = static_cast<int16_t>(-b->busy);
            return 0;
        }
    }
    win_seterror(WERR_KEY_NOT_FOUND);
    return -1;
}

int16_t k_dispatch(uint16_t key) {
    if (hot_switch < 1)
        return 0;
    HotKey *b = hotkeys;
    while (b && b->key < key)
        b = b->next;
    if (b == nullptr || b->key != key || b->busy != 0)
        return 0;
    ++b->busy;
    b->handler(key);
    // A negative count marks a binding removed while its handler ran.
    if (b->busy < 0) {
        if (++b->busy == 0)
            delete b;
    } else {
        --b->busy;
    }
    return 1;
}

namespace keys {

void hotkeys_reset() {
    while (hotkeys) {
        HotKey *b = hotkeys;
        hotkeys = b->next;
        delete b;
    }
    hot_switch = 1;
}

} // namespace keys
