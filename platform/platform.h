#ifndef QV_PLATFORM_PLATFORM_H
#define QV_PLATFORM_PLATFORM_H

// Services of the host system that the libraries above rely on: the character display,
// the keyboard and files.

#include "platform/display.h"

#endif
