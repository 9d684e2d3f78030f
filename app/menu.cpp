// The main menu: the bar of five commands and the Quit command.

#include "app/app.h"
#include "menus/menus.h"

bool main_menu_run() {
    return false;
}

void cmd_quit() {
    k_addkey('Q');
}
