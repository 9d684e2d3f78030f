#ifndef QV_APP_APP_H
#define QV_APP_APP_H

// The application: start-up, the open database, the main menu and its commands, the record
// choice list, printing and the message boxes through which every failure is shown.

#include <cstdint>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "win/win.h"

// ---- Start-up and the open database ------------------------------------------------------

// The database opened from the base name "quorvale" at start-up, open until the program ends.
extern IsamDatabase *main_db;
// The database's index "item"; null when the lookup failed.
extern IsamIndex *item_index;

// Runs the program: names the spare row and lets Esc and q leave the too-small notice, opens the
// database, looks up its index, sets the window-library defaults, runs the main menu and closes the
// database. Returns the process exit status: 0 after a normal quit, 1 when start-up failed.
int app_run();

// When the first argument is --help or --version: writes the version and a short usage (what
// the program does, its files, how to make them) to standard output and returns true; the
// program then ends with status 0 without touching the terminal. Else false.
bool app_usage(int argc, const char *const *argv);

// Sets the window-library defaults that give the program its look (start-up step before the
// main menu): bright backgrounds, the colour scheme, the shaded background, saved screen and
// windows, shadows on windows and menus; and the help handler app_help.
void app_set_window_defaults();

// Help on the help key (F1): the help identifiers of the places with keys of their own, and
// the help handler that shows a window with the keys of the place named until any key is
// pressed (an unknown or null identifier shows nothing). app_set_window_defaults sets it.
constexpr const char *HELP_MENU = "menu";
constexpr const char *HELP_ADD = "add";
constexpr const char *HELP_EDIT = "edit";
constexpr const char *HELP_LIST = "list";
constexpr const char *HELP_DELETE = "delete";
void app_help(const char *help_id);

// Writes every change of main_db to disk (isam_flush) so that a completed add, update or
// delete survives a crash right after it; a failing flush shows "Database error:" with the
// ISAM text. True when the flush worked.
bool app_commit();

// Positions item_index on its first record, as the Edit, Delete and Print commands start: true
// when there is one; else false after the box "Database error:" (isam_first failed) or "No
// Records" (the index is empty).
bool first_record();
// The box "Database error:" with the text of the current isam_errno (isam_error_box).
void database_error_box();
// When main_db's changes cannot be saved (it was opened for reading only, or its folder may not
// be written): the box "Read-only database" with the reason, and true; the Add, Edit and Delete
// commands then end at once. Else false.
bool read_only_refused();

// Reads the record item_index is on (isam_read into a 13-byte buffer) and copies its item into
// text (ITEM_SIZE bytes; a longer item comes cut to 12 characters). The isam_read result: 1, or
// -1, -2, -3 with text left empty.
int read_item(char *text);

// The screen row that no screen of the program uses (between the choice list's shadow and the
// help line: only the background is ever there): named as the spare row at start-up, so that
// a terminal of 24 lines shows the whole program.
constexpr int SPARE_ROW = 23;

// ---- Main menu ---------------------------------------------------------------------------

// Builds the main menu, runs it until the user quits and frees it. False when the menu could
// not be built (nothing was shown then).
bool main_menu_run();
// The Quit item: pushes Q into the key queue, which ends the main menu.
void cmd_quit();

// ---- Item entry window, add and edit -----------------------------------------------------

// Longest item text, and the size of the buffers that hold one.
constexpr int ITEM_LENGTH = 12;
constexpr int ITEM_SIZE = ITEM_LENGTH + 1;

// The field termination list whenever no entry window is open: Esc, F10, 0. Installed with
// f_termkeys before the main menu opens and again whenever the entry window ends.
void set_main_termkeys();

// Runs the entry window in add mode (edit_mode 0, blank field) or edit mode (1, field starts
// with text). key receives the key that left the window; unless it is Esc, text (ITEM_SIZE
// bytes) receives the field's contents without trailing spaces. 0 when the window worked, 1
// when it failed (its box was shown).
int item_entry(uint16_t *key, int edit_mode, char *text);
// The Add and Edit commands of the main menu.
void cmd_add();
void cmd_edit();
// Reports the result of a step with isam_prev or isam_next in the edit command: -3 and -2
// show their box and step back onto the last or first record; -1 shows "Error finding
// record". 0 to go on, 1 to stop.
int step_check(int code);

// ---- Record choice list and delete -------------------------------------------------------

// A scrolling list of texts with a highlight bar. Line numbers run from 1. A list filled with
// choice_add keeps its texts in one block of zero-terminated copies; the list of choice_build
// keeps none: it reads the records of item_index as they come on show, so that it opens in the
// same short time at any size. Its window is only as large as the viewport, and the lines are
// drawn into it as the bar moves, so any number of lines fits.
struct ChoiceList {
    Window *window = nullptr; // while choice_run runs, else null
    int16_t col = 0, row = 0; // screen position of the window (w_open coordinates)
    int16_t width = 0, height = 0;
    int32_t count = 0;            // lines added with choice_add
    std::vector<char> texts;      // their texts, each ended by a zero
    std::vector<uint32_t> starts; // offset of each line's text in texts
    bool from_index = false;      // the lines are the records of item_index (choice_build)
    // After choice_run chose a line: its number and its text; 0 before.
    int32_t chosen = 0;
    std::string chosen_text;

    const char *text(int32_t line) const { return texts.data() + starts[size_t(line)]; }
};

// A new empty list for a window at (col, row) of width x height; null when the size is not at
// least 1 x 1 or there is no memory.
ChoiceList *choice_create(int col, int row, int width, int height);
// Adds a line at the end, numbered count + 1, with a copy of text: 0, or -1 when list or text
// is null, the list is full (INT32_MAX lines) or is an index's list, or there is no memory.
int choice_add(ChoiceList *list, const char *text);
// Shows the list with the bar on start_line and lets the user move it: the number of the
// chosen line for Enter, 0 for Esc, -1 when list is null, start_line is not a line of it, or the
// window cannot be opened or written (win_errno tells why). An index's list moves item_index
// while it runs, and a record that cannot be read or stepped to ends the run with 0 (the window
// closed, and the box "Database error:" for a failed step), as they end choice_build.
int32_t choice_run(ChoiceList *list, int32_t start_line);
// Copies line number's text into destination (size bytes, cut to size - 1 characters): 0, or
// -1 when there is no such line, list or destination is null or size is below 1. For an
// index's list any line but the one just chosen is read by counting from the first record of
// item_index, which it moves.
int choice_text(const ChoiceList *list, int32_t number, char *destination, int size);
// Frees the list (null is allowed).
void choice_free(ChoiceList *list);
// The list of all items in the order of item_index (called right after isam_first succeeded),
// for a window at (33, 5) of 13 x 15; its lines are read when they come on show. Null after
// the box "Unable to define" when there is no memory, or without a box when the first record
// cannot be read.
ChoiceList *choice_build();
// The Delete command of the main menu.
void cmd_delete();

// ---- Printing ----------------------------------------------------------------------------

// The Print command: every item in index order to "output.txt", four columns of 28 a page.
// A run that takes a while shows the status box "Printing: N items" with the count of items
// so far; the box goes before any message box, and at the end.
void cmd_print();
// When the Print command's box first shows (once a run has taken delay_ms) and how often it
// is brought up to date (every_ms at most; it is looked at once a page). 200 and 200 at start.
void print_timing(int delay_ms, int every_ms);
// Appends the page buffer to "output.txt" as one page: 0, or 1 when the file cannot be opened
// for appending or the page cannot be written (its box was shown).
int print_page();

// ---- Message boxes -----------------------------------------------------------------------

// The status box: text centred on one row across the middle of the screen, in the default
// window attribute, until status_hide. When its window cannot be opened nothing is shown.
void status_show(const char *text);
// Replaces the text of the status box on show (nothing when none is).
void status_update(const char *text);
void status_hide();
// The plain error box: two lines and "Press any key...", in yellow on red; waits for one key.
void error_box(const char *line1, const char *line2);
// As error_box, with a third line: the text of the window library's current error code (the
// empty text when it is 0), taken before the box opens.
void error_box_win(const char *line1, const char *line2);
// The plain error box after a failed ISAM call; when isam_errno tells of a damaged index (the
// ISAM layer's, or the tree's through ISAM_ECBT) a third line says to run `sorbel rebuild`.
void isam_error_box(const char *line1, const char *line2);
// 1 when every character of text is a space (the empty text included), else 0.
int is_blank(const char *text);

// The attribute of the error boxes: yellow on red.
constexpr int ERROR_BOX_ATTR = 0x4E;

#endif
