#include "menus/menus.h"
