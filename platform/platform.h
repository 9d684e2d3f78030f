#ifndef QV_PLATFORM_PLATFORM_H
#define QV_PLATFORM_PLATFORM_H

// Services of the host system that the libraries above rely on: the character display,
// the keyboard and files.

#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "platform/signals.h"
#include "platform/terminal.h"

#endif
