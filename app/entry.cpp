// The item entry window (one field of twelve characters) and the Add and Edit commands.

#include <cstring>

#include "app/app.h"
#include "forms/forms.h"
#include "menus/menus.h"

namespace {

// The entry window: column 5, row 10, 70 x 3, the field at (29, 1).
constexpr int ENTRY_COL = 5;
constexpr int ENTRY_ROW = 10;
constexpr int ENTRY_WIDTH = 70;
constexpr int ENTRY_HEIGHT = 3;
constexpr int FIELD_COL = 29;
constexpr int FIELD_ROW = 1;
const char *const ITEM_MASK = "____________";
const char *const ITEM_PICTURE = "____________"; // every slot takes every character

// Field termination lists: outside the entry window, and in its two modes.
const uint16_t main_termkeys[] = {K_ESC, K_F10, 0};
const uint16_t add_termkeys[] = {K_ESC, K_F9, K_F10, 0};
const uint16_t edit_termkeys[] = {K_ESC, K_F5, K_F8, K_F9, K_F10, 0};
const char *const ADD_HELP = "ESC-quit   ENTER/F9-save add another   F10-save";
const char *const EDIT_HELP = "ESC-quit   F5-save/jump   F8-save/prev   F9-save/next   F10-save";

// Opens the window with its field and runs it; the result of item_entry. The field is detached
// and freed before the window closes.
int run_entry(uint16_t *key, int edit_mode, char *text) {
    Window *win = w_open(ENTRY_COL, ENTRY_ROW, ENTRY_WIDTH, ENTRY_HEIGHT);
    if (win == nullptr) {
        error_box_win("Unable to open data", "entry window");
        return 1;
    }
    int result = 0;
    w_umessage(win, " Item ");
    Field *field = f_create("", ITEM_MASK);
    bool attached = false;
    if (field == nullptr) {
        error_box_win("Unable to create field", "for data entry");
        result = 1;
    } else {
        f_picture(field, ITEM_PICTURE);
        f_help(field, edit_mode ? HELP_EDIT : HELP_ADD);
        attached = f_append(win, FIELD_COL, FIELD_ROW, field) == 0;
        if (!attached) {
            error_box_win("Error placing field", "in data window");
            result = 1;
        }
    }
    if (result == 0) {
        if (edit_mode) {
            f_setbuffer(field, text);
            f_termkeys(edit_termkeys);
            w_lmessage(win, EDIT_HELP);
        } else {
            f_termkeys(add_termkeys);
            w_lmessage(win, ADD_HELP);
        }
        // Typing into the twelfth slot keeps the cursor there.
        f_return(field, 1);
        const int got = f_batch(win, field);
        if (got == -1) {
            error_box_win("f_batch error", "on data window");
            result = 1;
        } else {
            *key = uint16_t(got);
            if (*key != K_ESC)
                f_getstring(field, text, ITEM_SIZE);
        }
    }
    if (field != nullptr) {
        if (attached)
            f_delete(win, field);
        f_free(field);
    }
    if (w_close(win) != 0)
        error_box_win("Error closing", "data entry window");
    return result;
}

// Shows "Saving" around one database change; the change goes to disk before the box closes.
void save_add(char *text) {
    status_show("Saving");
    const void *values[1] = {text};
    // No index is given: the record is added to every index.
    if (isam_add(main_db, nullptr, values) != ISAM_OK)
        isam_error_box("Error adding", "record to database");
    else
        app_commit();
    status_hide();
}

// Finds the record as it was read (read_text) and replaces it with text; after a successful
// update the index is stepped back one record, so that the following step lands next to it.
void save_update(const char *read_text, char *text) {
    status_show("Saving");
    const void *found[1] = {read_text};
    isam_find(main_db, item_index, found);
    const void *values[1] = {text};
    if (isam_update(main_db, item_index, values) == ISAM_OK) {
        app_commit();
        isam_prev(main_db, item_index);
    } else {
        isam_error_box("Error updating record", isam_errtext(isam_errno));
    }
    status_hide();
}

// F5: the choice list of all items, and a position on the chosen one. False to stop.
bool jump(char *text) {
    if (!first_record())
        return false;
    ChoiceList *list = choice_build();
    if (list == nullptr)
        return false;
    const int32_t line = choice_run(list, 1);
    bool chosen = false;
    if (line == -1) {
        error_box_win("Error processing records", "choice list");
    } else if (line > 0 && choice_text(list, line, text, ITEM_SIZE) == 0) {
        const void *values[1] = {text};
        isam_first(main_db, item_index);
        isam_find(main_db, item_index, values);
        chosen = true;
    }
    choice_free(list);
    return chosen;
}

} // namespace

void set_main_termkeys() {
    f_termkeys(main_termkeys);
}

int item_entry(uint16_t *key, int edit_mode, char *text) {
    const int result = run_entry(key, edit_mode, text);
    set_main_termkeys();
    return result;
}

void cmd_add() {
    if (read_only_refused())
        return;
    char text[ITEM_SIZE] = "";
    uint16_t key = 0;
    do {
        if (item_entry(&key, 0, text) != 0)
            return;
        if (key != K_ESC && !is_blank(text))
            save_add(text);
    } while (key == K_F9 || key == K_ENTER);
}

void cmd_edit() {
    if (read_only_refused())
        return;
    char text[ITEM_SIZE] = "";
    char read_text[ITEM_SIZE] = "";
    uint16_t key = K_F5;
    do {
        bool go_on = true;
        if (key == K_F5)
            go_on = jump(text);
        else if (key == K_F8)
            go_on = step_check(isam_prev(main_db, item_index)) == 0;
        else if (key == K_F9)
            go_on = step_check(isam_next(main_db, item_index)) == 0;
        if (!go_on)
            return;
        // A record that cannot be read ends the command: a blank entry saved in its place
        // would be written over whichever record the empty text finds.
        if (read_item(text) != ISAM_OK) {
            database_error_box();
            return;
        }
        std::memcpy(read_text, text, ITEM_SIZE);
        if (item_entry(&key, 1, text) != 0)
            return;
        if (key != K_ESC && !is_blank(text))
            save_update(read_text, text);
    } while (key == K_F5 || key == K_F8 || key == K_F9);
}

int step_check(int code) {
    switch (code) {
    case ISAM_EOF:
        error_box("", "At end of database...");
        return isam_prev(main_db, item_index) == ISAM_OK ? 0 : 1;
    case ISAM_BOF:
        error_box("", "At beginning of database...");
        return isam_next(main_db, item_index) == ISAM_OK ? 0 : 1;
    case ISAM_FAIL:
        isam_error_box("Error finding record", isam_errtext(isam_errno));
        return 1;
    default:
        return 0;
    }
}
