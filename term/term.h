#ifndef QV_TERM_TERM_H
#define QV_TERM_TERM_H

// The terminal room: the character display and the keyboard that the window library relies on,
// the key codes, code page 437, signals, and the terminal that realises them through ncurses.
// It knows nothing of files; the storage rooms know nothing of it.

#include "term/cp437.h"
#include "term/display.h"
#include "term/keyboard.h"
#include "term/keycodes.h"
#include "term/signals.h"
#include "term/terminal.h"

#endif
