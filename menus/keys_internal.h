#ifndef QV_MENUS_KEYS_INTERNAL_H
#define QV_MENUS_KEYS_INTERNAL_H

// State shared by the key layer's sources.

#include <cstdint>

#include "menus/menus.h"
#include "win/extension.h"

namespace keys {

constexpr int ring_size = 64;

// Removes every hot-key binding and puts the switch back to 1.
void hotkeys_reset();

} // namespace keys

#endif
