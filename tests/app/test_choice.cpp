// The record choice list (its screen, bar, keys and results, for small and very large lists)
// and the Delete command.

#include "app_fixture.h"
#include "fault/fault.h"

using apptest::AppTest;
using apptest::box_text;
using apptest::Canvas;
using apptest::Lines;

namespace {

constexpr int LIST_X = 32; // the border's column; the 13 x 15 interior starts at (33, 5)
constexpr int LIST_Y = 4;

// The list window showing lines first_line (from 1) onwards of items, the bar on bar_line.
Canvas list_screen(const std::vector<std::string> &items, int first_line, int bar_line) {
    Lines rows;
    for (int r = 0; r < 15; ++r) {
        const size_t i = size_t(first_line - 1 + r);
        std::string t = i < items.size() ? items[i] : "";
        rows.push_back(t + std::string(13 - t.size(), ' '));
    }
    Canvas c;
    apptest::boxed(c, LIST_X, LIST_Y, rows, 'b', 'b');
    c.color(LIST_X + 1, LIST_Y + 1 + (bar_line - first_line), 13, 1, 'h');
    return c;
}

struct ChoiceTest : AppTest {
    // Runs a list of these texts from start_line with the keys; the result of choice_run.
    int32_t run(const std::vector<std::string> &texts, std::initializer_list<uint16_t> k,
                int32_t start_line = 1) {
        ChoiceList *list = choice_create(33, 5, 13, 15);
        EXPECT_NE(list, nullptr);
        for (const auto &t : texts)
            EXPECT_EQ(choice_add(list, t.c_str()), 0);
        keys_shot(k);
        const int32_t got = choice_run(list, start_line);
        choice_free(list);
        return got;
    }
};

TEST_F(ChoiceTest, TwentyItemsScrollWithTheBar) {
    const auto items = numbered(20);
    EXPECT_EQ(run(items, {K_DOWN, K_END, K_UP, K_ENTER}), 19);
    EXPECT_TRUE(apptest::shows(before_key(1), list_screen(items, 1, 1)));
    EXPECT_TRUE(apptest::shows(before_key(2), list_screen(items, 1, 2)));
    // End takes the viewport to the last 15 lines; Up moves the bar within them.
    EXPECT_TRUE(apptest::shows(before_key(3), list_screen(items, 6, 20)));
    EXPECT_TRUE(apptest::shows(before_key(4), list_screen(items, 6, 19)));
}

TEST_F(ChoiceTest, KeysMoveTheBarWithinTheList) {
    const auto items = numbered(20);
    struct Case {
        std::initializer_list<uint16_t> keys;
        int32_t want;
    } cases[] = {
        {{K_ENTER}, 1},
        {{K_ESC}, 0},
        {{K_UP, K_HOME, K_ENTER}, 1},
        {{K_PGDN, K_ENTER}, 11},
        {{K_PGDN, K_PGDN, K_ENTER}, 20}, // only 9 lines were left
        {{K_PGDN, K_PGDN, K_PGDN, K_DOWN, K_ENTER}, 20},
        {{K_END, K_PGUP, K_ENTER}, 10},
        {{K_DOWN, K_DOWN, K_DOWN, K_PGUP, K_ENTER}, 1},
        {{K_END, K_HOME, K_ENTER}, 1},
        {{K_TAB, K_F1, K_LEFT, 'x', K_ENTER}, 1}, // ignored keys
        {{K_DOWN, K_DOWN, K_ESC}, 0},
    };
    for (const auto &c : cases) {
        shots.clear();
        EXPECT_EQ(run(items, c.keys), c.want) << "case ending in " << c.want;
    }
}

TEST_F(ChoiceTest, StartLineSetsBarAndViewport) {
    const auto items = numbered(20);
    EXPECT_EQ(run(items, {K_ENTER}, 18), 18);
    EXPECT_TRUE(apptest::shows(before_key(1), list_screen(items, 6, 18)));
    shots.clear();
    EXPECT_EQ(run(items, {K_ENTER}, 3), 3);
    EXPECT_TRUE(apptest::shows(before_key(1), list_screen(items, 3, 3)));
}

TEST_F(ChoiceTest, TypingSearchesTheLinesBelowWithoutWrapping) {
    const std::vector<std::string> items = {"apple",  "banana",  "berry",
                                            "cherry", "9 lives", "zebra"};
    struct Case {
        std::initializer_list<uint16_t> keys;
        int32_t want;
    } cases[] = {
        {{'b', K_ENTER}, 2},           {{'b', 'B', K_ENTER}, 3},
        {{'b', 'b', 'b', K_ENTER}, 3}, // no wrap-around
        {{'a', K_ENTER}, 1},           // only the lines below are searched
        {{'Z', K_ENTER}, 6},           {{'9', K_ENTER}, 5},
        {{'c', 'a', K_ENTER}, 4},      {{K_END, 'a', K_ENTER}, 6},
        {{' ', K_ENTER}, 1}, // not a letter or digit
    };
    for (const auto &c : cases) {
        shots.clear();
        EXPECT_EQ(run(items, c.keys), c.want) << "case ending in " << c.want;
    }
}

// Far more lines than a window buffer of one row per line could hold (32,750 cells), and more
// than a 16-bit count: the look, the keys and the line numbers hold.
TEST_F(ChoiceTest, VeryLongListKeepsItsLookAndKeys) {
    auto all = numbered(69999, "n");
    all.push_back("zz last");
    EXPECT_EQ(run(all, {K_PGDN, K_END, K_PGUP, K_ENTER}), 69990);
    EXPECT_TRUE(apptest::shows(before_key(1), list_screen(all, 1, 1)));
    EXPECT_TRUE(apptest::shows(before_key(2), list_screen(all, 1, 11)));
    EXPECT_TRUE(apptest::shows(before_key(3), list_screen(all, 69986, 70000)));
    EXPECT_TRUE(apptest::shows(before_key(4), list_screen(all, 69986, 69990)));
    shots.clear();
    EXPECT_EQ(run(all, {'Z', K_ENTER}), 70000);
    shots.clear();
    EXPECT_EQ(run(all, {K_ENTER}, 40000), 40000);
    EXPECT_TRUE(apptest::shows(before_key(1), list_screen(all, 40000, 40000)));
}

// A long run of keys in the list takes no memory that it keeps.
TEST_F(ChoiceTest, LongRunOfKeysDoesNotGrowTheHeap) {
    ChoiceList *list = choice_create(33, 5, 13, 15);
    for (const auto &t : numbered(500))
        ASSERT_EQ(choice_add(list, t.c_str()), 0);
    keys_sampled(2000, {K_DOWN, K_PGDN, 'i', K_END, K_UP, K_PGUP, K_HOME, 'x', K_F1});
    keys({K_ESC, K_ENTER}); // the last help window takes the Esc
    EXPECT_EQ(choice_run(list, 1), 1);
    choice_free(list);
    ASSERT_EQ(heap_samples.size(), 2000u);
    EXPECT_LE(heap_samples.back(), heap_samples[10] + 1024);
}

TEST_F(ChoiceTest, RefusedCalls) {
    ChoiceList *list = choice_create(33, 5, 13, 15);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(choice_run(list, 1), -1) << "empty list";
    EXPECT_EQ(choice_add(list, "apple"), 0);
    EXPECT_EQ(choice_add(list, "a long item text"), 0);
    EXPECT_EQ(choice_add(list, nullptr), -1);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(choice_run(list, 0), -1);
    EXPECT_EQ(choice_run(list, 3), -1);
    EXPECT_EQ(choice_run(nullptr, 1), -1);
    char text[ITEM_SIZE] = "x";
    EXPECT_EQ(choice_text(list, 1, text, ITEM_SIZE), 0);
    EXPECT_STREQ(text, "apple");
    EXPECT_EQ(choice_text(list, 2, text, ITEM_SIZE), 0);
    EXPECT_STREQ(text, "a long item ");
    EXPECT_EQ(choice_text(list, 3, text, ITEM_SIZE), -1);
    EXPECT_EQ(choice_text(list, 0, text, ITEM_SIZE), -1);
    EXPECT_EQ(choice_text(nullptr, 1, text, ITEM_SIZE), -1);
    choice_free(list);
    EXPECT_EQ(choice_create(33, 5, 0, 15), nullptr);
    // A window that cannot open makes the run fail.
    list = choice_create(70, 5, 13, 15);
    ASSERT_EQ(choice_add(list, "apple"), 0);
    EXPECT_EQ(choice_run(list, 1), -1);
    EXPECT_EQ(win_errno, WERR_VIEWPORT_TOO_LARGE);
    choice_free(list);
}

struct DeleteTest : AppTest {};

TEST_F(DeleteTest, AnswerDecidesAndTheChangeIsOnDiskAtOnce) {
    add_items({"cherry", "apple", "banana"});
    ASSERT_EQ(isam_flush(main_db), 1);
    // Choose banana, answer n: nothing happens.
    keys_shot({K_DOWN, K_ENTER, 'n'});
    cmd_delete();
    EXPECT_EQ(items(), (std::vector<std::string>{"apple", "banana", "cherry"}));
    Canvas ask;
    apptest::boxed(ask, 3, 11, {apptest::centred("DELETE record: <banana>? (Y/N)", 71)}, 'b', 'b');
    EXPECT_TRUE(apptest::shows(before_key(3), ask));
    // Choose it again, answer Y: it is gone, from the files on disk too.
    shots.clear();
    keys_shot({'b', K_ENTER, 'Y'});
    cmd_delete();
    EXPECT_EQ(records_on_disk(), 2);
    EXPECT_EQ(items(), (std::vector<std::string>{"apple", "cherry"}));
    shots.clear();
    keys_shot({K_END, K_ENTER, 'y'});
    cmd_delete();
    EXPECT_EQ(records_on_disk(), 1);
    EXPECT_EQ(items(), (std::vector<std::string>{"apple"}));
    expect_consistent();
}

TEST_F(DeleteTest, EscInTheListDeletesNothing) {
    add_items({"apple"});
    keys_shot({K_ESC});
    cmd_delete();
    EXPECT_EQ(shots.size(), 1u) << "no question asked";
    EXPECT_EQ(items(), (std::vector<std::string>{"apple"}));
}

TEST_F(DeleteTest, EmptyDatabaseOrNoIndexShowsItsBox) {
    struct Case {
        const char *what;
        bool no_index;
        Lines box;
    } cases[] = {
        {"empty", false, {"No Records", "in database", "", "Press any key..."}},
        {"no index", true, {"Database error:", "Invalid index handle", "", "Press any key..."}},
    };
    for (const auto &c : cases) {
        shots.clear();
        if (c.no_index)
            item_index = nullptr;
        keys_shot({'x'});
        cmd_delete();
        EXPECT_EQ(box_text(before_key(1)), c.box) << c.what;
        EXPECT_EQ(keyboard.remaining(), 0u) << c.what;
    }
}

// Delete and Edit work on a database whose list is far longer than a window buffer could be.
TEST_F(DeleteTest, LargeDatabaseDeletesTheLastItem) {
    const auto all = numbered(3000);
    add_items(all);
    keys({K_END, K_ENTER, 'Y'});
    cmd_delete();
    EXPECT_EQ(items(), (std::vector<std::string>(all.begin(), all.end() - 1)));
    EXPECT_EQ(records_on_disk(), 2999);
    keys({K_END, K_ENTER, K_CTRL_HOME});
    type("zz");
    keys({K_F10});
    cmd_edit();
    EXPECT_EQ(items().back(), "zz");
    expect_consistent();
}

// A list window that cannot be opened shows the library box with the reason.
TEST_F(DeleteTest, ListThatCannotRunShowsTheLibraryBox) {
    keep_screen();
    add_items({"apple"});
    keys_shot({'x'});
    platform::fault_arm(platform::FaultKind::alloc, 1);
    cmd_delete();
    platform::fault_arm(platform::FaultKind::alloc, 0);
    EXPECT_EQ(box_text(before_key(1)), (Lines{"Error processing records", "choice list",
                                              "Near heap exhausted", "", "Press any key..."}));
    EXPECT_EQ(items(), (std::vector<std::string>{"apple"}));
}

// Two records with the same text both show; choosing either deletes one of them.
TEST_F(DeleteTest, DuplicateItemsShowTwiceAndGoOneAtATime) {
    add_items({"pear", "pear", "fig"});
    keys_shot({K_END, K_ENTER, 'Y'});
    cmd_delete();
    EXPECT_TRUE(apptest::shows(before_key(1), list_screen({"fig", "pear", "pear"}, 1, 1)));
    EXPECT_EQ(items(), (std::vector<std::string>{"fig", "pear"}));
    expect_consistent();
}

// A record that cannot be read while the list is built ends the command without a list.
TEST_F(DeleteTest, UnreadableRecordGivesNoList) {
    add_items({"apple", "banana"});
    spoil_record("banana");
    cmd_delete();
    EXPECT_TRUE(shots.empty());
}

} // namespace

namespace {

// A data file that could only be opened for reading: the delete reports its failure and the
// files stay as they were.
TEST_F(DeleteTest, ReadOnlyDatabaseReportsTheFailedDelete) {
    add_items({"apple", "banana"});
    const auto files = reopen_read_only();
    keys_shot({K_ENTER, 'Y', 'x'});
    cmd_delete();
    EXPECT_EQ(box_text(before_key(3)).at(0), "Database error:");
    EXPECT_EQ(items(), (std::vector<std::string>{"apple", "banana"}));
    expect_files(files);
}

} // namespace

namespace {

void mouse_is(platform::MouseKind kind, int x = 0, int y = 0) {
    platform::MouseEvent e;
    e.kind = kind;
    e.button = kind == platform::MouseKind::press ? 1 : 0;
    e.column = x;
    e.row = y;
    platform::set_mouse_event(e);
}

} // namespace

TEST_F(ChoiceTest, WheelMovesTheBarThreeLinesAndAClickMovesOrChooses) {
    const auto items = numbered(20);
    k_mouse(1);
    mouse_is(platform::MouseKind::wheel_down, 70, 20); // the wheel anywhere
    EXPECT_EQ(run(items, {K_MOUSE, K_MOUSE, K_ENTER}), 7);
    EXPECT_EQ(run(items, {K_END, K_MOUSE, K_ENTER}), 20) << "not past the end";
    mouse_is(platform::MouseKind::wheel_up);
    EXPECT_EQ(run(items, {K_MOUSE, K_ENTER}, 10), 7);
    EXPECT_EQ(run(items, {K_MOUSE, K_ENTER}, 2), 1) << "not past the top";

    shots.clear();
    mouse_is(platform::MouseKind::press, 40, 5 + 4); // the fifth row of the viewport
    EXPECT_EQ(run(items, {K_MOUSE, K_ESC}), 0) << "a click only moves the bar";
    EXPECT_TRUE(apptest::shows(before_key(2), list_screen(items, 1, 5)));
    EXPECT_EQ(run(items, {K_MOUSE, K_MOUSE}), 5) << "a click on the bar chooses it";
    EXPECT_EQ(run(items, {K_END, K_MOUSE, K_ENTER}), 10) << "the line shown there";
    mouse_is(platform::MouseKind::press, 32, 5 + 4); // on the border
    EXPECT_EQ(run(items, {K_MOUSE, K_ENTER}), 1);
    mouse_is(platform::MouseKind::press, 40, 5 + 8); // below the last of five lines
    EXPECT_EQ(run(numbered(5), {K_MOUSE, K_ENTER}), 1);
    k_mouse(0);
}

TEST_F(DeleteTest, ClickAnswersTheQuestionAndTheBoxAsAnyKey) {
    add_items({"apple", "banana"});
    k_mouse(1);
    mouse_is(platform::MouseKind::press, 5, 12); // on the question's line
    keys_shot({K_DOWN, K_ENTER, K_MOUSE});
    cmd_delete();
    EXPECT_EQ(items(), (std::vector<std::string>{"apple", "banana"})) << "the item is kept";
    EXPECT_EQ(keyboard.remaining(), 0u);

    shots.clear();
    item_index = nullptr; // the box of the missing index
    keys_shot({K_MOUSE});
    cmd_delete();
    EXPECT_EQ(box_text(before_key(1)),
              (Lines{"Database error:", "Invalid index handle", "", "Press any key..."}));
    EXPECT_EQ(keyboard.remaining(), 0u) << "the click answered it";
    k_mouse(0);
}
