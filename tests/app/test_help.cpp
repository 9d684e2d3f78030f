// The help key everywhere in the program: a window with the keys of the place the user is in,
// closed by the next key, which does nothing else, and the screen exactly as before.

#include <functional>
#include <string>
#include <vector>

#include "app_fixture.h"

using apptest::AppTest;
using apptest::Shot;

namespace {

using Items = std::vector<std::string>;

bool same_screen(const Shot &a, const Shot &b) {
    return a.chars == b.chars && a.attrs == b.attrs && a.cursor_col == b.cursor_col &&
           a.cursor_row == b.cursor_row && a.cursor == b.cursor;
}

// Whether some row of the shot holds text.
bool has_text(const Shot &s, const std::string &text) {
    for (const auto &row : s.chars)
        if (row.find(text) != std::string::npos)
            return true;
    return false;
}

struct HelpTest : AppTest {};

TEST_F(HelpTest, F1ShowsTheKeysOfEachPlaceAndAnyKeyPutsTheScreenBack) {
    struct Case {
        const char *where;
        Items items;
        std::function<void()> command;
        std::vector<uint16_t> before;  // keys up to the place
        uint16_t closing;              // the key that closes the help window
        std::vector<uint16_t> after;   // keys that end the command
        std::vector<std::string> help; // the title and lines the window shows
        Items result;                  // the items at the end
    } cases[] = {
        {"menu bar",
         {},
         [] { EXPECT_TRUE(main_menu_run()); },
         {K_RIGHT},
         'q', // would quit
         {'q'},
         {" Keys: menu bar ", "Left, Right, Home, End   move the highlight",
          "A, E, D, P               start Add, Edit, Delete, Print"},
         {}},
        {"Add",
         {},
         cmd_add,
         {'f', 'i', 'g'},
         'x', // would be typed
         {K_F10},
         {" Keys: Add ", "Enter or F9   save it and offer a blank entry",
          "Esc           end without saving"},
         {"fig"}},
        {"Edit",
         {"apple", "pear"},
         cmd_edit,
         {K_DOWN, K_ENTER, 'b'},
         K_F10, // would save
         {K_ESC},
         {" Keys: Edit ", "F8    save and show the previous item", "Esc   end without saving"},
         {"apple", "pear"}},
        {"list",
         {"apple", "pear"},
         cmd_delete,
         {K_DOWN},
         K_HOME, // would move the bar
         {K_ENTER, 'n'},
         {" Keys: list ", "Up, Down, PgUp, PgDn (10 lines), Home, End   move the bar",
          "Enter               choose"},
         {"apple", "pear"}},
        {"Delete question",
         {"apple", "pear"},
         cmd_delete,
         {K_ENTER},
         'y', // would delete
         {'n'},
         {" Keys: Delete ", "Y or y          delete the chosen item", "any other key   keep it"},
         {"apple", "pear"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        while (isam_first(main_db, item_index) == ISAM_OK)
            ASSERT_EQ(isam_delete(main_db, item_index), ISAM_OK);
        add_items(c.items);
        shots.clear();
        for (uint16_t k : c.before)
            keys_shot({k});
        keys_shot({K_F1, c.closing});
        for (uint16_t k : c.after)
            keys_shot({k});
        c.command();
        EXPECT_EQ(keyboard.remaining(), 0u);
        const long f1 = long(c.before.size()) + 1;
        ASSERT_EQ(long(shots.size()), f1 + 1 + long(c.after.size()));
        const Shot &under = before_key(f1), &help = before_key(f1 + 1), &again = before_key(f1 + 2);
        for (const auto &line : c.help)
            EXPECT_TRUE(has_text(help, line)) << line;
        EXPECT_FALSE(same_screen(under, help));
        EXPECT_TRUE(same_screen(under, again));
        EXPECT_EQ(items(), c.result);
    }
}

// Each window opens on the program's screen (it fits) and reads one key; an identifier of no
// place shows nothing and reads none.
TEST_F(HelpTest, EachWindowOpensAndUnknownPlacesShowNothing) {
    keep_screen();
    const Shot background = snap();
    for (const char *id : {HELP_MENU, HELP_ADD, HELP_EDIT, HELP_LIST, HELP_DELETE}) {
        SCOPED_TRACE(id);
        shots.clear();
        keys_shot({'x'});
        app_help(id);
        ASSERT_EQ(shots.size(), 1u) << "the window read its key";
        EXPECT_TRUE(has_text(shots[0], "Any key closes this window."));
        EXPECT_TRUE(same_screen(snap(), background));
    }
    shots.clear();
    app_help("nowhere");
    app_help(nullptr);
    EXPECT_TRUE(shots.empty());
}

} // namespace
