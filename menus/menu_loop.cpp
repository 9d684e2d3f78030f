// Running a menu: the selection loop with its keys, highlight, help line and submenus.

#include "menus/menu_internal.h"
#include "menus/menus.h"
#include "win/win.h"

int m_process(Menu *menu) {
    WinApiScope api(FID_M_PROCESS);
    if (!menus::menu_valid(menu)) {
        win_seterror(WERR_BAD_MENU);
        return -1;
    }
    return -1;
}
