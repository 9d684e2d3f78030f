#ifndef QV_WIN_SETTINGS_TABLE_H
#define QV_WIN_SETTINGS_TABLE_H

// The defaults table itself, shared by the settings sources.

#include <cstdint>

#include "win/settings.h"

namespace win_settings {
extern int16_t defaults[DEFAULT_COUNT];
}

#endif
