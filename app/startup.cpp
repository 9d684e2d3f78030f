// Start-up and shut-down of the program, and the database helpers the commands share: the
// first-record check, reading the current item, and the flush after every change.
#include <cstdio>
#include <cstring>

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
// report the missing index themselves. The box is then the program's first window.
void look_up_index() {
    item_index = isam_index(main_db, "item");
    if (item_index == nullptr)
        error_box("Error opening item index", isam_errtext(isam_errno));
}

// Closes the database after a commit of what a failed save left pending. When that commit
// fails too, a box and a line on standard error say so, the changes are dropped (so that no later
// step saves what the user was told is lost) and the result is false.
bool close_database() {
    if (isam_flush(main_db) == ISAM_OK) {
        const bool closed = isam_close(main_db) == ISAM_OK;
        main_db = nullptr;
        item_index = nullptr;
        return closed;
    }
    const int16_t error = isam_errno;
    const int cause = isam_system_errno;
    error_box("Changes not saved:", isam_errtext(error));
    std::fprintf(stderr, "quorvale: changes not saved: %s%s%s%s\n", isam_errtext(error),
                 cause != 0 ? " (" : "", cause != 0 ? std::strerror(cause) : "",
                 cause != 0 ? ")" : "");
    isam_discard(main_db);
    main_db = nullptr;
    item_index = nullptr;
    return false;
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

void database_error_box() {
    error_box("Database error:", isam_errtext(isam_errno));
}

bool app_commit() {
    if (isam_flush(main_db) == ISAM_OK)
        return true;
    database_error_box();
    return false;
}

bool first_record() {
    const int rc = isam_first(main_db, item_index);
    if (rc == ISAM_FAIL)
        database_error_box();
    else if (rc == ISAM_EOF)
        error_box("No Records", "in database");
    return rc != ISAM_FAIL && rc != ISAM_EOF;
}

int read_item(char *text) {
    char *fields[2] = {nullptr, nullptr}; // one per field and a null end
    char record[ITEM_SIZE];
    text[0] = '\0';
    const int rc = isam_read(main_db, item_index, fields, record, ITEM_SIZE);
    if (rc == ISAM_OK && fields[0] != nullptr) {
        size_t n = 0;
        while (n < ITEM_LENGTH && fields[0][n] != '\0')
            ++n;
        std::memcpy(text, fields[0], n);
        text[n] = '\0';
    }
    return rc;
}

int app_run() {
    if (!open_database())
        return exit_failed;
    look_up_index();
    app_set_window_defaults();
    const bool ran = main_menu_run();
    const bool saved = close_database();
    std::fflush(stdout);
    return ran && saved ? exit_ok : exit_failed;
}
