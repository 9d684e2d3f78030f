#ifndef QV_TERM_TERM_H
#define QV_TERM_TERM_H

// Services of the host system that the libraries above rely on: the character display,
// the keyboard and files.

#include "term/cp437.h"
#include "term/display.h"
#include "term/keyboard.h"
#include "term/keycodes.h"
#include "term/signals.h"
#include "term/terminal.h"

#endif
