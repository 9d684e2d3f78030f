// The key queue and k_getkey.

#include <cstdio>
#include <cstdlib>

#include "menus/keys_internal.h"
#include "menus/menus.h"
#include "term/display.h"
#include "term/keyboard.h"
#include "term/signals.h"

namespace keys {

// Equal positions mean either an empty or a full ring, so full tells the two apart and all 64
// slots can be used.
uint16_t ring[ring_size];
int read_pos = 0;
int write_pos = 0;
bool full = false;
int32_t keystrokes = 0;
IdleHook idle_hook = nullptr;
// Nonzero while the idle hook runs, so a hook that itself waits for a key is not entered again
// from k_poll.
int idle_running = 0;

bool empty() {
    return read_pos == write_pos && !full;
}

} // namespace keys

using namespace keys;

int16_t k_addkey(uint16_t key) {
    win_funcid = FID_K_ADDKEY;
    if (full) {
        win_seterror(WERR_KEYBUF_FULL);
        return -1;
    }
    ring[write_pos] = key;
    write_pos = (write_pos + 1) % ring_size;
    full = write_pos == read_pos;
    return 0;
}

int16_t k_ungetkey(uint16_t key) {
    win_funcid = FID_K_UNGETKEY;
    if (full) {
        win_seterror(WERR_KEYBUF_FULL);
        return -1;
    }
    // Adding ring_size - 1 steps back without going negative: from 0 the position becomes 63. The
    // key is then the next one k_getkey takes.
    read_pos = (read_pos + ring_size - 1) % ring_size;
    ring[read_pos] = key;
    full = read_pos == write_pos;
    return 0;
}

int16_t k_poll() {
    platform::Keyboard *kb = platform::keyboard();
    uint16_t key = kb ? kb->read_key() : 0;
    if (key == 0) {
        if (idle_hook && idle_running == 0) {
            ++idle_running;
            idle_hook(keystrokes, 0);
            --idle_running;
        }
        return 0;
    }
    ++keystrokes;
    // A key consumed by a hot key still counts as a keystroke but never reaches the queue.
    if (k_dispatch(key))
        return 0;
    k_addkey(key);
    return 1;
}

uint16_t k_getkey() {
    for (;;) {
        // The idle hook or a hot-key handler may queue keys itself, so the queue is tested again
        // after a poll that returned 0.
        while (empty()) {
            if (k_poll())
                break;
            platform::signals_check();
            platform::Keyboard *kb = platform::keyboard();
            if (kb == nullptr) {
                std::fputs("k_getkey: no keyboard\n", stderr);
                std::abort();
            }
            if (!kb->key_waiting()) {
                if (platform::Display *d = platform::display())
                    d->present();
                // A bounded wait keeps the idle hook and the signal check going.
                kb->wait_key(idle_hook ? 50 : 200);
            }
        }
        uint16_t key = ring[read_pos];
        read_pos = (read_pos + 1) % ring_size;
        full = false;
        if (key == K_MOUSE && !platform::mouse_reporting())
            continue; // the mouse is off
        // Keys put in by k_addkey or k_ungetkey have not been through k_poll, so hot keys get
        // their chance here.
        if (!k_dispatch(key))
            return key;
    }
}

void k_flush() {
    // Keys still waiting at the keyboard are dropped too, neither counted nor dispatched.
    read_pos = write_pos = 0;
    full = false;
    if (platform::Keyboard *kb = platform::keyboard())
        while (kb->key_waiting())
            kb->read_key();
}

void k_idlehook(IdleHook hook) {
    idle_hook = hook;
}

int k_ctrlc_key(int on) {
    const int before = platform::interrupt_key() ? 1 : 0;
    platform::set_interrupt_key(on != 0);
    return before;
}

int k_mouse(int on) {
    const int before = platform::mouse_reporting() ? 1 : 0;
    platform::set_mouse_reporting(on != 0);
    return before;
}

const platform::MouseEvent &k_mouse_event() {
    return platform::mouse_event();
}

bool k_mouse_click(uint16_t key, int *x, int *y) {
    const platform::MouseEvent &e = platform::mouse_event();
    if (key != K_MOUSE || e.kind != platform::MouseKind::press || e.button != 1)
        return false;
    if (x)
        *x = e.column;
    if (y)
        *y = e.row;
    return true;
}

int32_t k_keystrokes() {
    return keystrokes;
}

int k_queued() {
    if (full)
        return ring_size;
    // Adding ring_size covers a wrapped write position: read 62 and write 2 give (2 - 62 + 64) %
    // 64 = 4. A full ring would give 0 here, hence the test above.
    return (write_pos - read_pos + ring_size) % ring_size;
}

// Unlike k_flush, this leaves keys waiting at the keyboard unread.
void k_reset() {
    read_pos = write_pos = 0;
    full = false;
    keystrokes = 0;
    idle_hook = nullptr;
    idle_running = 0;
    platform::set_interrupt_key(false);
    platform::set_mouse_reporting(false);
    hotkeys_reset();
    help_sethandler(nullptr);
}
