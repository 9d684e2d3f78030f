// The main menu: the bar over the shaded background with each help line, the keys that start
// commands, and the three ways to quit.

#include "app_fixture.h"

using apptest::AppTest;
using apptest::Canvas;
using apptest::Lines;

namespace {

struct MenuTest : AppTest {
    // Runs the program on the fixture's database (closed first: the program opens it itself).
    int run_program() {
        close_db();
        testing::internal::CaptureStdout();
        const int status = app_run();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return status;
    }
};

// The screen with the bar's item `high` (0 Add to 4 Quit) highlighted and its help line.
Canvas bar_screen(int high) {
    static const char *const helps[] = {" Add an item", " Edit an item", " Delete an item",
                                        " Print list to 'output.txt'", " Exit program"};
    static const int columns[] = {0, 6, 13, 22, 30}, widths[] = {5, 6, 8, 7, 6};
    Canvas c;
    apptest::boxed(c, 21, 0, {" Add   Edit   Delete   Print   Quit "}, 'b', 'b');
    c.put(35, 0, {" Quorvale "});
    c.color(35, 0, 10, 1, 'u');
    for (int i = 0; i < 5; ++i) {
        c.color(22 + columns[i] + 1, 1, 1, 1, 'y'); // the hot letter
        if (i == high)
            c.color(22 + columns[i], 1, widths[i], 1, 'h');
    }
    std::string help = helps[high];
    c.put(0, 24, {help + std::string(80 - help.size(), ' ')});
    c.color(0, 24, 80, 1, 'b');
    return c;
}

TEST_F(MenuTest, BarShowsEachItemsHelpLine) {
    keys_shot({K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_HOME, 'Q'});
    EXPECT_EQ(run_program(), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(apptest::shows(before_key(i + 1), bar_screen(i))) << "item " << i;
    EXPECT_TRUE(apptest::shows(before_key(6), bar_screen(0)));
    EXPECT_EQ(main_db, nullptr);
}

TEST_F(MenuTest, ThreeWaysToQuit) {
    struct Case {
        const char *what;
        std::initializer_list<uint16_t> keys;
    } cases[] = {
        {"Q", {'Q'}},
        {"q", {'q'}},
        {"the Quit item", {K_END, K_ENTER}},
        {"Esc, F10 and X do nothing first", {K_ESC, K_F10, 'X', 'x', 'q'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        shots.clear();
        keys_shot(c.keys);
        EXPECT_EQ(run_program(), 0);
        EXPECT_EQ(keyboard.remaining(), 0u);
        // Every key but the last left the bar as it was.
        for (size_t k = 1; k < shots.size(); ++k)
            EXPECT_TRUE(apptest::shows(shots[k], bar_screen(c.keys.size() == 2 ? 4 : 0))) << k;
        EXPECT_TRUE(isam_check_name("quorvale").empty());
    }
}

// Each hot letter, in either case, starts its command (each reports the empty database).
TEST_F(MenuTest, HotLettersStartTheirCommands) {
    keys_shot({'D', 'x', 'p', 'x', 'e', 'x', 'Q'});
    EXPECT_EQ(run_program(), 0);
    for (int k : {2, 4, 6})
        EXPECT_EQ(apptest::box_text(before_key(k)),
                  (Lines{"No Records", "in database", "", "Press any key..."}))
            << k;
    // The bar stays on the screen under the box, with the command's item highlighted.
    EXPECT_TRUE(
        apptest::rows_are(before_key(2).chars, 21, 0, {"┌───────────── Quorvale ─────────────┐"}));
    EXPECT_EQ(before_key(2).attrs[1].substr(35, 8), "hhhhhhhh");
}

// A long run of commands from the bar takes no memory that it keeps.
TEST_F(MenuTest, LongRunOfCommandsDoesNotGrowTheHeap) {
    add_items(numbered(40));
    keys_sampled(300, {K_RIGHT, K_END, K_HOME, 'd', K_END, K_ESC, 'p', 'e', K_ENTER, K_F9, K_ESC,
                       'a', 'x', K_ESC});
    keys({'q'});
    EXPECT_EQ(run_program(), 0);
    ASSERT_EQ(heap_samples.size(), 300u);
    EXPECT_LE(heap_samples.back(), heap_samples[10] + 1024);
}

} // namespace
