// The Delete command: the item chosen from the list of all items is deleted after a question.

#include <cstdio>

#include "app/app.h"
#include "menus/menus.h"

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
