#ifndef QV_WIN_WIN_H
#define QV_WIN_WIN_H

// The window library's API for programs: error state, settings and colour schemes, the
// screen, and windows with borders, shadows, messages, text output and cursor. The libraries
// built on it (menus, fields) add win/extension.h.

#include "win/errors.h"
#include "win/screen.h"
#include "win/settings.h"
#include "win/window.h"

#endif
