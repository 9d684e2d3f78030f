#ifndef QV_TERM_KEYCODES_H
#define QV_TERM_KEYCODES_H

// Key codes: an ordinary key's character code (1-255), or an extended key's scan code shifted
// left by 8 (low byte 0). 0 means no key.

#include <cstdint>

constexpr uint16_t K_BACKSPACE = 0x0008;
constexpr uint16_t K_TAB = 0x0009;
constexpr uint16_t K_ENTER = 0x000D;
constexpr uint16_t K_ESC = 0x001B;
constexpr uint16_t K_CTRL_AT = 0x0300; // Ctrl-@ / Ctrl-Space
constexpr uint16_t K_SHIFT_TAB = 0x0F00;
constexpr uint16_t K_F1 = 0x3B00;
constexpr uint16_t K_F2 = 0x3C00;
constexpr uint16_t K_F3 = 0x3D00;
constexpr uint16_t K_F4 = 0x3E00;
constexpr uint16_t K_F5 = 0x3F00;
constexpr uint16_t K_F6 = 0x4000;
constexpr uint16_t K_F7 = 0x4100;
constexpr uint16_t K_F8 = 0x4200;
constexpr uint16_t K_F9 = 0x4300;
constexpr uint16_t K_F10 = 0x4400;
constexpr uint16_t K_HOME = 0x4700;
constexpr uint16_t K_UP = 0x4800;
constexpr uint16_t K_PGUP = 0x4900;
constexpr uint16_t K_LEFT = 0x4B00;
constexpr uint16_t K_RIGHT = 0x4D00;
constexpr uint16_t K_END = 0x4F00;
constexpr uint16_t K_DOWN = 0x5000;
constexpr uint16_t K_PGDN = 0x5100;
constexpr uint16_t K_INS = 0x5200;
constexpr uint16_t K_DEL = 0x5300;
constexpr uint16_t K_SHIFT_F1 = 0x5400; // Shift-F1 to Shift-F10: 0x5400-0x5D00
constexpr uint16_t K_CTRL_F1 = 0x5E00;  // Ctrl-F1 to Ctrl-F10: 0x5E00-0x6700
constexpr uint16_t K_CTRL_LEFT = 0x7300;
constexpr uint16_t K_CTRL_RIGHT = 0x7400;
constexpr uint16_t K_CTRL_END = 0x7500;
constexpr uint16_t K_CTRL_PGDN = 0x7600;
constexpr uint16_t K_CTRL_HOME = 0x7700;
constexpr uint16_t K_CTRL_PGUP = 0x8400;
constexpr uint16_t K_F11 = 0x8500;
constexpr uint16_t K_F12 = 0x8600;
constexpr uint16_t K_CTRL_UP = 0x8D00;
constexpr uint16_t K_CTRL_DOWN = 0x9100;
// Not a key: k_activate and k_deactivate take it to raise or lower the hot-key switch.
constexpr uint16_t K_HOTKEY_SWITCH = 0xFFFF;
// A mouse event (term/keyboard.h mouse_event says which); only while mouse reporting is on.
constexpr uint16_t K_MOUSE = 0xFE00;

#endif
