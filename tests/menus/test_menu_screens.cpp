// Exact screens of menus on the memory display, looked at in the middle of a run (a 0 in the
// key script takes a snapshot).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_fixture.h"

namespace {

using menutest::Legend;
using menutest::Lines;
using menutest::MenuTest;
using menutest::region_is;
using menutest::Shot;

std::string rep(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string pad(const std::string &s, int n) {
    return s + std::string(n - s.size(), ' ');
}

// ---- The program's menu bar -------------------------------------------------------------

std::vector<std::string> commands_run;
void cmd_add() {
    commands_run.push_back("add");
}
void cmd_edit() {
    commands_run.push_back("edit");
}
void cmd_delete() {
    commands_run.push_back("delete");
}
void cmd_print() {
    commands_run.push_back("print");
}
void cmd_quit() {
    commands_run.push_back("quit");
    k_addkey('Q');
}

const uint16_t main_term_keys[] = {'Q', 'q', 0};

class MainMenu : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        commands_run.clear();
        startup_scheme();
    }

    // The main menu as the program builds it.
    Menu *build() {
        struct Command {
            const char *name, *help;
            ItemCallFn action;
        } table[] = {
            {" ~Add ", " Add an item", cmd_add},
            {" ~Edit ", " Edit an item", cmd_edit},
            {" ~Delete ", " Delete an item", cmd_delete},
            {" ~Print ", " Print list to 'output.txt'", cmd_print},
            {" ~Quit ", " Exit program", cmd_quit},
        };
        Menu *m = make(" Quorvale ", 22, 1, 36, 1);
        m_helppos(m, 0, 24);
        for (const Command &c : table) {
            Menu_Item *it = m_additem(m, c.name);
            m_itemhelp(it, pad(c.help, 80).c_str());
            m_itemclose(it, ITEM_CLOSE_STAY);
            m_itemcall(it, c.action);
        }
        m_termkeys(m, main_term_keys);
        return m;
    }

    // Letters: 's' the shaded background and the shadow (01h), 'b' windows and borders (1Fh),
    // 't' the title (B0h), 'h' hot letters (1Eh), 'H' the highlight (F1h).
    const Legend legend{{0x01, 's'}, {0x1F, 'b'}, {0xB0, 't'}, {0x1E, 'h'}, {0xF1, 'H'}};

    // Rows 0-3 of the screen with the bar, item `high` highlighted.
    static Lines bar_chars() {
        return {
            rep("░", 21) + "┌" + rep("─", 13) + " Quorvale " + rep("─", 13) + "┐" + rep("░", 21),
            rep("░", 21) + "│ Add   Edit   Delete   Print   Quit │" + rep("░", 21),
            rep("░", 21) + "└" + rep("─", 36) + "┘" + rep("░", 21),
            rep("░", 80),
        };
    }
    static Lines bar_attrs(int high) {
        std::string items[] = {"bhbbb", "bhbbbb", "bhbbbbbb", "bhbbbbb", "bhbbbb"};
        items[high] = std::string(items[high].size(), 'H');
        std::string row = items[0];
        for (int i = 1; i < 5; ++i)
            row += "b" + items[i];
        return {
            rep("s", 21) + "b" + rep("b", 13) + rep("t", 10) + rep("b", 13) + "b" + rep("s", 21),
            rep("s", 21) + "b" + row + "b" + rep("s", 21),
            rep("s", 21) + rep("b", 38) + rep("s", 21),
            rep("s", 80),
        };
    }
};

TEST_F(MainMenu, BarHelpLineAndHighlightAsTheProgramShowsThem) {
    Menu *m = build();
    keys({0, K_RIGHT, 0, K_ESC, K_F10, 'x', 0, K_END, K_ENTER});
    EXPECT_EQ(m_open(m), 'Q');
    ASSERT_EQ(shots.size(), 3u);

    const Shot &first = shots[0];
    EXPECT_TRUE(region_is(first, 0, 0, bar_chars(), bar_attrs(0), legend));
    EXPECT_TRUE(region_is(first, 0, 24, {pad(" Add an item", 80)}, {rep("b", 80)}, legend));
    for (int r = 4; r < 24; ++r)
        ASSERT_TRUE(region_is(first, 0, r, {rep("░", 80)}, {rep("s", 80)}, legend)) << r;
    EXPECT_EQ(first.cursor_shape, platform::CursorShape::hidden);

    const Shot &second = shots[1];
    EXPECT_TRUE(region_is(second, 0, 0, bar_chars(), bar_attrs(1), legend));
    EXPECT_TRUE(region_is(second, 0, 24, {pad(" Edit an item", 80)}, {rep("b", 80)}, legend));

    // Esc, F10 and an unknown letter change nothing.
    EXPECT_EQ(shots[2].cells, shots[1].cells);
    // End and Enter chose Quit, whose pushed Q then ended the menu.
    EXPECT_EQ(commands_run, (std::vector<std::string>{"quit"}));
    // Erasing the last window gave the screen back.
    EXPECT_EQ(the_screen.front, nullptr);
}

TEST_F(MainMenu, HotLettersStartCommandsAndTheBarStaysOpen) {
    Menu *m = build();
    // e and P start their commands; the highlight stays on the last one chosen, the help line
    // comes back after the command; q ends the menu before the hot letter of Quit is looked at.
    keys({'e', 'P', 0, 'd', 'a', 'q'});
    EXPECT_EQ(m_open(m), 'q');
    EXPECT_EQ(commands_run, (std::vector<std::string>{"edit", "print", "delete", "add"}));
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(region_is(shots[0], 0, 0, bar_chars(), bar_attrs(3), legend));
    EXPECT_TRUE(region_is(shots[0], 0, 24, {pad(" Print list to 'output.txt'", 80)}, {}, legend));
    EXPECT_EQ(m->chosen, item(m, 0));
}

// ---- A vertical menu in several columns --------------------------------------------------

class Columns : public MenuTest {};

TEST_F(Columns, SeparatorsBetweenColumnsAndAnEmptyItemDrawnAsALine) {
    d_change(SYSMNUSEPAR, 1);
    d_change(SYSMNUSHADOW, SHADOW_NONE);
    d_change(SYSBGCHAR, '.');
    d_change(SYSBGATTR, 0x07);
    d_change(SYSMNUATTR, 0x70);
    d_change(SYSITEMATTR, 0x70);
    d_change(SYSMNUBRDATTR, 0x1F);
    d_change(SYSITEMHIGH, 0x0F);
    d_change(SYSHOTATTR, 0x30);
    Menu *m = make_with(nullptr, 2, 1, 18, 3,
                        {"~Alpha", "", "~Gamma", "~Delta", "~Eps", "~Zeta", "Th~ird"});
    ASSERT_EQ(item(m, 3)->col, 6);
    ASSERT_EQ(item(m, 6)->col, 12);
    // Down from Alpha skips the line; Down again wraps to Alpha; Right goes to Delta.
    keys({0, K_DOWN, 0, K_DOWN, K_RIGHT, 0, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    ASSERT_EQ(shots.size(), 3u);
    const Legend legend{{0x07, '.'}, {0x70, 'w'}, {0x1F, 'b'}, {0x0F, 'H'}, {0x30, 'h'}};
    const Lines chars = {
        ".┌──────────────────┐..", ".│Alpha│Delta│Third │..", ".│─────│Eps  │      │..",
        ".│Gamma│Zeta │      │..", ".└──────────────────┘..",
    };
    EXPECT_TRUE(region_is(shots[0], 0, 0, chars,
                          {
                              ".bbbbbbbbbbbbbbbbbbbb..",
                              ".bHHHHHbhwwwwbwwhwwwb..",
                              ".bwwwwwbhwwwwbwwwwwwb..",
                              ".bhwwwwbhwwwwbwwwwwwb..",
                              ".bbbbbbbbbbbbbbbbbbbb..",
                          },
                          legend));
    // Down went to Gamma, past the line.
    EXPECT_TRUE(region_is(shots[1], 0, 0, chars,
                          {
                              ".bbbbbbbbbbbbbbbbbbbb..",
                              ".bhwwwwbhwwwwbwwhwwwb..",
                              ".bwwwwwbhwwwwbwwwwwwb..",
                              ".bHHHHHbhwwwwbwwwwwwb..",
                              ".bbbbbbbbbbbbbbbbbbbb..",
                          },
                          legend));
    // Down wrapped to Alpha, Right went along the row to Delta.
    EXPECT_TRUE(region_is(shots[2], 0, 0, chars,
                          {
                              ".bbbbbbbbbbbbbbbbbbbb..",
                              ".bhwwwwbHHHHHbwwhwwwb..",
                              ".bwwwwwbhwwwwbwwwwwwb..",
                              ".bhwwwwbhwwwwbwwwwwwb..",
                              ".bbbbbbbbbbbbbbbbbbbb..",
                          },
                          legend));
}

TEST_F(Columns, HotLettersAreTheMarkedSpanOrTheKeysFirstOccurrence) {
    d_change(SYSBGCHAR, '.');
    d_change(SYSBGATTR, 0x07);
    d_change(SYSMNUSHADOW, SHADOW_NONE);
    d_change(SYSMNUATTR, 0x70);
    d_change(SYSITEMATTR, 0x70);
    d_change(SYSMNUBRDATTR, 0x70);
    d_change(SYSHOTATTR, 0x30);
    Menu *m = make_with(nullptr, 1, 1, 8, 6, {"xx", "~AB~Cd", "banana", "banana", "plum", "Ex~it"});
    m_itemkey(item(m, 2), 'n');      // no span: the first n
    m_itemkey(item(m, 3), 'N');      // the same case only: none
    m_itemname(item(m, 5), "Qu~it"); // shown as it stands; the old span (2-3) stays
    ASSERT_NE(m_display(m), nullptr);
    const Legend legend{{0x07, '.'}, {0x70, 'w'}, {0x30, 'h'}};
    EXPECT_TRUE(region_is(
        now(), 1, 1, {"xx      ", "ABCd    ", "banana  ", "banana  ", "plum    ", "Qu~it   "},
        {"wwwwwwww", "hhwwwwww", "wwhwwwww", "wwwwwwww", "wwwwwwww", "wwhwwwww"}, legend));
    EXPECT_EQ(m_erase(m), 0);
}

// ---- A bar with pull-down submenus ------------------------------------------------------

const uint16_t sub_term_keys[] = {K_ESC, K_LEFT, K_RIGHT, 0};
const uint16_t bar_term_keys[] = {'q', 0};

class PullDown : public MenuTest {
  protected:
    Menu *bar = nullptr;
    Menu *subs[3] = {};

    void SetUp() override {
        MenuTest::SetUp();
        d_change(SYSBGCHAR, '.');
        d_change(SYSBGATTR, 0x07);
        d_change(SYSMNUSHADOW, SHADOW_NONE);
        bar = make_with(nullptr, 1, 1, 20, 1, {" ~File ", " ~Edit ", " ~View "});
        m_termkeys(bar, bar_term_keys);
        const char *names[3][2] = {{"Open", "Save"}, {"Cut", "Copy"}, {"Zoom", "Grid"}};
        for (int i = 0; i < 3; ++i) {
            Menu_Item *it = item(bar, i);
            subs[i] = make_with(nullptr, 1 + it->col, 4, 6, 2, {names[i][0], names[i][1]});
            m_termkeys(subs[i], sub_term_keys);
            m_itemsub(it, subs[i]);
            m_itemclose(it, ITEM_CLOSE_STAY);
        }
    }
};

TEST_F(PullDown, LeftAndRightInASubmenuOpenTheNeighbourAndEscReturnsToTheBar) {
    // Enter opens File's submenu; Right hands the key back and Edit's opens at once; Left from
    // there (after moving down) opens File's again; Esc closes it and the bar takes keys.
    keys({K_ENTER, 0, K_RIGHT, 0, K_DOWN, K_LEFT, 0, K_ESC, 0, 'q'});
    EXPECT_EQ(m_open(bar), 'q');
    ASSERT_EQ(shots.size(), 4u);
    const Lines bar_rows = {
        "┌────────────────────┐",
        "│ File   Edit   View │",
        "└────────────────────┘",
    };
    auto sub_box = [](const char *a, const char *b) {
        return Lines{"┌──────┐", std::string("│") + a + "│", std::string("│") + b + "│",
                     "└──────┘"};
    };
    // File's submenu below File.
    EXPECT_TRUE(region_is(shots[0], 0, 0, bar_rows));
    EXPECT_TRUE(region_is(shots[0], 0, 3, sub_box("Open  ", "Save  ")));
    // Edit's submenu below Edit, File's gone.
    EXPECT_TRUE(region_is(shots[1], 0, 3, {".......", ".......", ".......", "......."}));
    EXPECT_TRUE(region_is(shots[1], 7, 3, sub_box("Cut   ", "Copy  ")));
    EXPECT_EQ(shots[1].at(8, 1).attr, 0x07) << "Edit is highlighted on the bar";
    // Left went back to File's submenu.
    EXPECT_TRUE(region_is(shots[2], 0, 3, sub_box("Open  ", "Save  ")));
    EXPECT_TRUE(region_is(shots[2], 8, 3, {".......", ".......", ".......", "......."}));
    // Esc: no submenu, the bar with File highlighted.
    EXPECT_TRUE(region_is(shots[3], 0, 0, bar_rows));
    const std::string dots(22, '.');
    EXPECT_TRUE(region_is(shots[3], 0, 3, {dots, dots, dots, dots}));
    EXPECT_EQ(shots[3].at(2, 1).attr, 0x07);
    EXPECT_EQ(bar->chosen, item(bar, 0));
}

// ---- Scrolling ----------------------------------------------------------------------------

class Scrolling : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        d_change(SYSBGCHAR, '.');
        d_change(SYSBGATTR, 0x07);
        d_change(SYSMNUSHADOW, SHADOW_NONE);
        hook_window_event = count_events;
        scrolls = 0;
    }
    void TearDown() override {
        hook_window_event = default_window_event;
        MenuTest::TearDown();
    }
    static inline int scrolls = 0;
    static int16_t count_events(Window *, int event, int phase, int a, int b, int, int) {
        if (event == WEV_VIEWSCROLL && phase == WPH_REPORT && a == 0 && b == 0)
            ++scrolls;
        return 0;
    }
};

TEST_F(Scrolling, WideBarScrollsSidewaysWithTheHighlight) {
    // Six items of 3 characters in a 12-column viewport: the buffer is 23 columns wide.
    Menu *m = make_with(nullptr, 1, 1, 12, 1, {"one", "two", "six", "ten", "red", "sky"});
    ASSERT_EQ(m->width, 23);
    keys({0, K_END, 0, K_LEFT, K_LEFT, K_LEFT, 0, K_HOME, 0, K_LEFT, 0, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    ASSERT_EQ(shots.size(), 5u);
    EXPECT_TRUE(region_is(shots[0], 1, 1, {"one two six "}));
    EXPECT_TRUE(region_is(shots[1], 1, 1, {" ten red sky"})); // End: view_col 11
    EXPECT_TRUE(region_is(shots[2], 1, 1, {"six ten red "})); // back to six: view_col 8
    EXPECT_TRUE(region_is(shots[3], 1, 1, {"one two six "})); // Home
    EXPECT_TRUE(region_is(shots[4], 1, 1, {" ten red sky"})); // Left from the first: the last
    EXPECT_EQ(shots[4].at(10, 1).attr, 0x07) << "sky highlighted";
    EXPECT_EQ(scrolls, 4);
}

TEST_F(Scrolling, PageKeysWalkAColumnAViewportAtATime) {
    // Two columns of 7 items in a viewport 3 rows high (the buffer grows to 7 rows).
    Menu *m = make(nullptr, 1, 1, 5, 3);
    m_limits(m, 100, 7);
    for (const char *n : {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "b1", "b2", "b3"})
        m_additem(m, n);
    ASSERT_EQ(m->height, 7);
    ASSERT_EQ(item(m, 7)->col, 3);
    m_itemprotect(item(m, 3), 1); // a4
    keys({K_PGDN, 0, K_PGDN, 0, K_PGDN, 0, K_PGUP, 0, K_HOME, K_RIGHT, K_PGDN, 0, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    ASSERT_EQ(shots.size(), 5u);
    auto high = [&](const Shot &s) {
        // The highlighted cell pair in the viewport, read back as its text.
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 5; ++c)
                if (s.at(c, r).attr == 0x07 && s.at(c, r).ch != ' ')
                    return std::string{char(s.at(c, r).ch), char(s.at(c + 1, r).ch)};
        return std::string("none");
    };
    EXPECT_EQ(high(shots[0]), "a3"); // a2 and a3 passed, a4 protected, the walk took 3 steps
    EXPECT_TRUE(region_is(shots[0], 1, 1, {"a1 b1", "a2 b2", "a3 b3"}));
    EXPECT_EQ(high(shots[1]), "a6");
    EXPECT_TRUE(region_is(shots[1], 1, 1, {"a4   ", "a5   ", "a6   "}));
    EXPECT_EQ(high(shots[2]), "a7"); // the end of the column
    EXPECT_EQ(high(shots[3]), "a5"); // back three items of the column: a6, a5, a4 (protected)
    EXPECT_EQ(high(shots[4]), "b3");
}

TEST_F(Scrolling, DownFollowsTheHighlightInAFramedColumnWithShadowAboveLeft) {
    // A column of six rows (one a line) in a viewport three rows high, then a second column;
    // a double frame with the title at its start and the shadow to the left and above.
    Menu *m = make("T", 3, 3, 6, 3);
    m_limits(m, 100, 6);
    for (const char *n : {"a1", "~a2", "a3", "a4", "a5", "", "b1"})
        m_additem(m, n);
    ASSERT_EQ(m->height, 6);
    ASSERT_EQ(item(m, 6)->col, 3);
    m_border(m, BORDER_DOUBLE, SHADOW_ABOVE | SHADOW_LEFT, JUST_START);
    m_colors(m, 0x70, 0x70, 0x70, 0x08);
    keys({0, K_DOWN, K_DOWN, K_DOWN, K_DOWN, 0, K_END, 0, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    ASSERT_EQ(shots.size(), 3u);
    const Legend legend{{0x07, '.'}, {0x08, 's'}, {0x70, 'w'}, {0x7F, 'h'}};
    auto frame = [](const char *a, const char *b, const char *c) {
        return Lines{".........",
                     ".╔T═════╗",
                     std::string(".║") + a + "║",
                     std::string(".║") + b + "║",
                     std::string(".║") + c + "║",
                     ".╚══════╝"};
    };
    auto attrs = [](const char *a, const char *b, const char *c) {
        return Lines{"ssssssss.",
                     "swwwwwwww",
                     std::string("sw") + a + "w",
                     std::string("sw") + b + "w",
                     std::string("sw") + c + "w",
                     ".wwwwwwww"};
    };
    EXPECT_TRUE(region_is(shots[0], 1, 1, frame("a1 b1 ", "a2    ", "a3    "),
                          attrs("..wwww", "hwwwww", "wwwwww"), legend));
    // Down to a5, two rows below the viewport: the view follows, one row at a time.
    EXPECT_TRUE(region_is(shots[1], 1, 1, frame("a3    ", "a4    ", "a5    "),
                          attrs("wwwwww", "wwwwww", "..wwww"), legend));
    // End: b1, at the top of the second column; the view goes back up.
    EXPECT_TRUE(region_is(shots[2], 1, 1, frame("a1 b1 ", "a2    ", "a3    "),
                          attrs("www..w", "hwwwww", "wwwwww"), legend));
    EXPECT_EQ(scrolls, 3);
}

} // namespace
