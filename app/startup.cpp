// Start-up and shut-down of the program, and the database helpers the commands share: the
// first-record check, reading the current item, and the flush after every change.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "menus/menus.h"
#include "storage/fs.h"
#include "win/win.h"

IsamDatabase *main_db = nullptr;
IsamIndex *item_index = nullptr;

namespace {

const char *const damage_advice = "The database is damaged: `sorbel check` tells where, and\n"
                                  "`sorbel rebuild` makes a new index file from the data file.\n";

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;

// The lines after the error text that say what to do about a database that cannot be opened.
// Creating it is no remedy for one that another program holds.
void open_failure_advice(int error) {
    if (error == ISAM_EINUSE) {
        std::fputs("Another program has the database open for changes: end it, then start quorvale "
                   "again.\n",
                   stdout);
        return;
    }
    std::fputs("Did you run sorbel to create database?\n", stdout);
    if (error == ISAM_ENOTFOUND) {
        std::string folder;
        if (!platform::current_directory(folder))
            folder = "the current folder";
        std::printf("No quorvale.DB in %s:\n"
                    "`sorbel create` run there makes quorvale.DB and quorvale.IDX.\n",
                    folder.c_str());
    } else if (error == ISAM_ECORRUPT) {
        std::fputs(damage_advice, stdout);
    }
}

// The notice of the last open (a damaged or foreign log), as a line of its own when there is one.
void print_notice() {
    const char *notice = isam_notice();
    if (notice[0] != '\0')
        std::printf("%s\n", notice);
}

// Opens the database; failures before the first window go to standard output and end the
// program. True when the database and its index file are open.
bool open_database() {
    main_db = isam_open("quorvale");
    if (main_db == nullptr) {
        const int16_t error = isam_errno;
        std::fputs("Error opening quorvale database\n", stdout);
        isam_perror();
        print_notice();
        open_failure_advice(error);
        return false;
    }
    if (isam_errno != 0) {
        std::fputs("Index file is garbled\n", stdout);
        isam_perror();
        print_notice();
        std::fputs(damage_advice, stdout);
        isam_close(main_db);
        main_db = nullptr;
        return false;
    }
    return true;
}

// The folder of the database's files, where each commit also writes the log.
std::string database_folder() {
    return main_db->data_path.substr(0, main_db->data_path.find_last_of('/') + 1);
}

// Whether this process may write to path; errno tells why not.
bool writable(const std::string &path) {
    errno = 0;
    return platform::name_writable(path.c_str());
}

// Whether main_db's changes cannot be saved: it was opened for reading only, or its folder may
// not be written, so that the first commit could not make its log.
bool database_read_only() {
    if (!main_db->for_changes)
        return true;
    return !writable(database_folder()) && (errno == EACCES || errno == EPERM || errno == EROFS);
}

// Why the open database cannot be changed, for its box at start-up and the refusals after it.
std::string read_only_reason() {
    const char *const read_only_mount = "The files lie on a file system mounted read-only";
    if (!writable(main_db->data_path))
        return errno == EROFS ? read_only_mount
                              : "quorvale.DB may not be written (the file's permission)";
    if (!writable(main_db->index_path))
        return errno == EROFS ? read_only_mount
                              : "quorvale.IDX may not be written (the file's permission)";
    if (!writable(database_folder()))
        return errno == EROFS ? read_only_mount
                              : "Its folder may not be written (the folder's permission)";
    return "Its files cannot be opened for writing";
}

// Announces a database whose changes cannot be saved, once, before the main menu.
void announce_read_only() {
    if (database_read_only())
        error_box("Read-only database", read_only_reason().c_str());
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
    d_change(SYSSHADOW, SHADOW_ON);
    d_change(SYSMNUSHADOW, SHADOW_ON);
    d_change(SYSSAVEWIN, 1);
    help_sethandler(app_help);
}

void database_error_box() {
    isam_error_box("Database error:", isam_errtext(isam_errno));
}

bool read_only_refused() {
    if (main_db == nullptr || !database_read_only())
        return false;
    error_box("Read-only database", read_only_reason().c_str());
    return true;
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
    // Before any window: the index lookup's box may be the first.
    screen_spare_row(SPARE_ROW);
    screen_notice_ends(1);
    k_mouse(1); // where the terminal reports it
    if (!open_database())
        return exit_failed;
    look_up_index();
    app_set_window_defaults();
    announce_read_only();
    const bool ran = main_menu_run();
    const bool saved = close_database();
    std::fflush(stdout);
    return ran && saved ? exit_ok : exit_failed;
}
