#ifndef QV_MENUS_MENUS_H
#define QV_MENUS_MENUS_H

// Keyboard input and menus.
//
// All key input comes through k_getkey. In front of the platform's keyboard sits a ring of
// 64 key codes into which the program can push keys (k_addkey at the end, k_ungetkey at the
// front). Every key read is first offered to the hot keys: handlers bound to a key code that
// run whenever that key comes in, wherever the program is waiting.

#include <cstdint>

#include "platform/keycodes.h"
#include "win/win.h"

using HotKeyHandler = void (*)(uint16_t key);
// Called while the program waits for a key and none is there: the keystroke count and 0.
using IdleHook = void (*)(int32_t keystrokes, int32_t reserved);
// Called with the help identifier of the current menu item or field.
using HelpHandler = void (*)(const char *help_id);

// Waits until a key is there and returns it.
uint16_t k_getkey();
// Appends key at the end of the queue: 0, or -1 with error 37 when the queue is full.
int16_t k_addkey(uint16_t key);
// Puts key at the front of the queue, so that it is read next: 0, or -1 with error 37.
int16_t k_ungetkey(uint16_t key);
// Empties the queue and discards every key the keyboard has waiting.
void k_flush();
// Binds handler to key (window only tells bindings apart; null or an open window). The key
// 0xFFFF instead adds 1 to the hot-key switch. 0, or -1 with error 1, 8 or 6.
int16_t k_activate(uint16_t key, HotKeyHandler handler, Window *window);
// Removes the first binding with exactly this key and window. The key 0xFFFF instead takes 1
// from the hot-key switch. 0, or -1 with error 38 when there is no such binding.
int16_t k_deactivate(uint16_t key, Window *window);
// Runs the hot-key handler for key: 1 when one took it, else 0.
int16_t k_dispatch(uint16_t key);
// Takes one key from the keyboard into the queue without waiting: 1 when one was queued.
int16_t k_poll();
void k_idlehook(IdleHook hook);
void help_sethandler(HelpHandler handler);

// The help handler (null when none is set), and a call of it for a help identifier: 1 when a
// handler ran, 0 when none is set (the help key is then simply swallowed).
HelpHandler help_handler();
int help_call(const char *help_id);
// Whether key is the help key (SYSHELPKEY).
bool k_is_helpkey(uint16_t key);

// Keys taken from the keyboard so far.
int32_t k_keystrokes();
// Keys in the queue.
int k_queued();
// Empties the queue without touching the keyboard, removes every binding and puts the
// switch, the counters and both hooks back to their start values.
void k_reset();

#endif
