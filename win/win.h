#ifndef QV_WIN_WIN_H
#define QV_WIN_WIN_H

// The window library's API: error state and object registries, settings and colour schemes,
// the screen layer, and windows with borders, shadows, messages, text output and cursor.

#include "win/errors.h"
#include "win/screen.h"
#include "win/settings.h"
#include "win/window.h"

#endif
