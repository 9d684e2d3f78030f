// The list of all items for the Edit and Delete commands, and the Delete command itself.

#include <cstdio>

#include "app/app.h"
#include "menus/menus.h"

namespace {

// Where both commands show the list: 15 lines of 13 columns.
constexpr int LIST_COL = 33;
constexpr int LIST_ROW = 5;
constexpr int LIST_WIDTH = 13;
constexpr int LIST_HEIGHT = 15;

} // namespace

ChoiceList *choice_build() {
    ChoiceList *list = choice_create(LIST_COL, LIST_ROW, LIST_WIDTH, LIST_HEIGHT);
    if (list == nullptr) {
        error_box("Unable to define", "choice list of records");
        return nullptr;
    }
    for (;;) {
        char item[ITEM_SIZE];
        if (read_item(item) != ISAM_OK) {
            choice_free(list);
            return nullptr;
        }
        if (choice_add(list, item) != 0) {
            // No room for the next line: the list cannot be made.
            choice_free(list);
            error_box("Unable to define", "choice list of records");
            return nullptr;
        }
        const int rc = isam_next(main_db, item_index);
        if (rc == ISAM_FAIL) {
            database_error_box();
            choice_free(list);
            return nullptr;
        }
        if (rc != ISAM_OK)
            return list;
    }
}

void cmd_delete() {
    if (read_only_refused())
        return;
    char key_text[ITEM_SIZE] = "";
    if (!first_record())
        return;
    ChoiceList *list = choice_build();
    if (list == nullptr)
        return;
    const int32_t line = choice_run(list, 1);
    if (line == -1)
        error_box_win("Error processing records", "choice list");
    if (line > 0 && choice_text(list, line, key_text, ITEM_SIZE) == 0) {
        const void *values[1] = {key_text};
        isam_first(main_db, item_index);
        isam_find(main_db, item_index, values);
        char question[sizeof "DELETE record: <>? (Y/N)" + ITEM_LENGTH];
        std::snprintf(question, sizeof question, "DELETE record: <%s>? (Y/N)", key_text);
        status_show(question);
        uint16_t answer = k_getkey();
        // The help key shows the keys of the question and asks it again.
        while (k_is_helpkey(answer)) {
            help_call(HELP_DELETE);
            answer = k_getkey();
        }
        status_hide();
        if (answer == 'Y' || answer == 'y') {
            // The change goes to disk before the next key is read; a delete that failed (a
            // read-only or damaged database) says so instead of passing in silence.
            if (isam_delete(main_db, item_index) == ISAM_OK)
                app_commit();
            else
                database_error_box();
        }
    }
    choice_free(list);
}
