// The item entry window and the Add and Edit commands.

#include "app/app.h"

void set_main_termkeys() {}
int item_entry(uint16_t *, int, char *) {
    return 1;
}
void cmd_add() {}
void cmd_edit() {}
int step_check(int) {
    return 0;
}
