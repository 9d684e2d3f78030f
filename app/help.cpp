// Help on the help key: a window over the screen with the keys of the place the user is in,
// closed again by any key.

#include <cstring>
#include <iterator>

#include "app/app.h"
#include "menus/menus.h"

namespace {

// One help window: the id that selects it, its title and its text. The pointers are not owned;
// they refer to string literals and the arrays below, which last for the whole run.
struct Topic {
    const char *id;
    const char *title;
    const char *const *lines;
    // Length of lines, needed because the arrays carry no null end.
    int count;
};

const char *const menu_lines[] = {
    "Left, Right, Home, End   move the highlight",
    "Enter                    start the highlighted command",
    "A, E, D, P               start Add, Edit, Delete, Print",
    "Q or q                   quit",
    "",
    "Any key closes this window.",
};
const char *const add_lines[] = {
    "Type the item (at most 12 characters).",
    "Enter or F9   save it and offer a blank entry",
    "F10           save and end",
    "Esc           end without saving",
    "A blank entry is never saved.",
    "",
    "Any key closes this window.",
};
// Seven strings, though some source rows hold two; a lost comma would silently join neighbours and
// lower the count.
const char *const edit_lines[] = {
    "F5    save and go back to the list", "F8    save and show the previous item",
    "F9    save and show the next item",  "F10   save and end",
    "Esc   end without saving",           "",
    "Any key closes this window.",
};
const char *const list_lines[] = {
    "Up, Down, PgUp, PgDn (10 lines), Home, End   move the bar",
    "A letter or digit   move down to the next item starting with it",
    "Enter               choose",
    "Esc                 end the command",
    "",
    "Any key closes this window.",
};
// The help key is the exception to "any other key": cmd_delete loops on it and reads another
// answer.
const char *const delete_lines[] = {
    "Y or y          delete the chosen item",
    "any other key   keep it",
    "",
    "Any key closes this window.",
};

// std::size needs the arrays themselves, so a line added above is counted without a change here.
const Topic topics[] = {
    {HELP_MENU, " Keys: menu bar ", menu_lines, int(std::size(menu_lines))},
    {HELP_ADD, " Keys: Add ", add_lines, int(std::size(add_lines))},
    {HELP_EDIT, " Keys: Edit ", edit_lines, int(std::size(edit_lines))},
    {HELP_LIST, " Keys: list ", list_lines, int(std::size(list_lines))},
    {HELP_DELETE, " Keys: Delete ", delete_lines, int(std::size(delete_lines))},
};

} // namespace

// Installed by app_set_window_defaults through help_sethandler. An id without a topic shows
// nothing.
void app_help(const char *help_id) {
    // strcmp must not be given a null pointer.
    if (help_id == nullptr)
        return;
    // Compares the text, not the pointers, so equal ids match wherever they are stored.
    for (const Topic &t : topics)
        if (std::strcmp(t.id, help_id) == 0) {
            help_box(t.title, t.lines, t.count);
            return;
        }
}
