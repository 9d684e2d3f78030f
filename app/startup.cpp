// Start-up and shut-down of the program.
#include <cstdio>

#include "app/app.h"
#include "win/win.h"

IsamDatabase *main_db = nullptr;
IsamIndex *item_index = nullptr;

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;

// Opens the database; failures before the first window go to standard output and end the
// program. True when the database and its index file are open.
bool open_database() {
    main_db = isam_open("quorvale");
    if (main_db == nullptr) {
        std::fputs("Error opening quorvale database\n", stdout);
        isam_perror();
        std::fputs("Did you run sorbel to create database?\n", stdout);
        return false;
    }
    if (isam_errno != 0) {
        std::fputs("Index file is garbled\n", stdout);
        isam_perror();
        isam_close(main_db);
        main_db = nullptr;
        return false;
    }
    return true;
}

// Looks up the index "item". The program goes on without it: adding works, the other commands
// report the missing index themselves.
void look_up_index() {
    item_index = isam_index(main_db, "item");
    if (item_index == nullptr) {
        // Shown in the plain error box once message boxes exist in this build.
        std::fprintf(stderr, "Error opening item index: %s\n", isam_errtext(isam_errno));
    }
}

// Builds and runs the main menu until the user quits, then frees it. Returns false when this
// build has no interactive menu.
bool run_main_menu() {
    std::fputs("quorvale: the interactive menu is not available in this build\n", stderr);
    return false;
}

void close_database() {
    isam_close(main_db);
    main_db = nullptr;
    item_index = nullptr;
}

} // namespace

// The window-library defaults that give the program its look, set before the main menu opens
// the first window. The scheme sets the background character to 0, so the shade comes after it.
void app_set_window_defaults() {
    d_change(SYSBLINK, 0);
    scheme_define(0x01, 0x1F, 0xB0, 0x1E, 0x71, 0xF1, 0x01);
    d_change(SYSBGCHAR, 176);
    d_change(SYSSAVESCR, 1);
    d_change(SYSSHADOW, 8);
    d_change(SYSMNUSHADOW, 8);
    d_change(SYSSAVEWIN, 1);
}

int app_run() {
    if (!open_database())
        return exit_failed;
    look_up_index();
    app_set_window_defaults();
    const bool ran = run_main_menu();
    close_database();
    std::fflush(stdout);
    return ran ? exit_ok : exit_failed;
}
