#ifndef QV_MENUS_MENU_INTERNAL_H
#define QV_MENUS_MENU_INTERNAL_H

// Handle checks and helpers shared by the menu model, its display and the selection loop.

#include <cstdint>

#include "menus/menus.h"
#include "win/extension.h"

namespace menus {

// Whether menu is a live, registered menu. Never reads through the pointer.
bool menu_valid(const Menu *menu);
// Whether item is an item of a live menu. Never reads through a pointer that is not one.
bool item_valid(const Menu_Item *item);

// Length of an item's display text.
int text_length(const Menu_Item *item);

// Whether key is in the zero-terminated list (null: an empty list).
bool key_in(const uint16_t *list, uint16_t key);

// Sounds the bell of the display in use.
void bell();

} // namespace menus

#endif
