#ifndef QV_APP_APP_H
#define QV_APP_APP_H

// The application: start-up, the open database and the commands of the main menu.

#include "isam/isam.h"

// The database opened from the base name "quorvale" at start-up, open until the program ends.
extern IsamDatabase *main_db;
// The database's index "item"; null when the lookup failed.
extern IsamIndex *item_index;

// Runs the program: opens the database, looks up its index, sets the window-library defaults,
// runs the main menu and closes the database. Returns the process exit status: 0 after a
// normal quit, 1 when start-up failed.
int app_run();

// Sets the window-library defaults that give the program its look (start-up step before the
// main menu): bright backgrounds, the colour scheme, the shaded background, saved screen and
// windows, shadows on windows and menus.
void app_set_window_defaults();

#endif
