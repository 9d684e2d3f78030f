// The main menu: a one-row bar of five commands with a help line at the bottom of the screen,
// run until Q or q; and the Quit command.

#include <cstdio>
#include <iterator>

#include "app/app.h"
#include "menus/menus.h"

namespace {

struct Command {
    const char *name;
    const char *help;
    ItemCallFn action;
};

const Command commands[] = {
    {" ~Add ", " Add an item", cmd_add},
    {" ~Edit ", " Edit an item", cmd_edit},
    {" ~Delete ", " Delete an item", cmd_delete},
    {" ~Print ", " Print list to 'output.txt'", cmd_print},
    {" ~Quit ", " Exit program", cmd_quit},
};

// The bar: a menu window at column 22, row 1, 36 columns wide and one row high; its help lines
// go to column 0 of the bottom row.
constexpr int BAR_COL = 22;
constexpr int BAR_ROW = 1;
constexpr int BAR_WIDTH = 36;
constexpr int BAR_HEIGHT = 1;
constexpr int HELP_COL = 0;
constexpr int HELP_ROW = 24;

// Help lines cover the whole bottom row: the words, then spaces up to 80 characters.
constexpr int HELP_WIDTH = 80;

// Q and q end the main menu; Esc therefore does not, and Enter stays the selection key.
const uint16_t main_termkeys[] = {'Q', 'q', 0};

} // namespace

bool main_menu_run() {
    Menu *menu = m_create(" Quorvale ", BAR_COL, BAR_ROW, BAR_WIDTH, BAR_HEIGHT);
    if (menu == nullptr)
        return false;
    m_helppos(menu, HELP_COL, HELP_ROW);
    for (size_t i = 0; i < std::size(commands); ++i) {
        Menu_Item *item = m_additem(menu, commands[i].name);
        char help[HELP_WIDTH + 1];
        std::snprintf(help, sizeof help, "%-*s", HELP_WIDTH, commands[i].help);
        m_itemhelp(item, help);
        m_itemhelpid(item, HELP_MENU);
        m_itemclose(item, ITEM_CLOSE_STAY);
        m_itemcall(item, commands[i].action);
    }
    m_termkeys(menu, main_termkeys);
    set_main_termkeys();
    m_open(menu);
    m_free(menu);
    return true;
}

void cmd_quit() {
    k_addkey('Q');
}
