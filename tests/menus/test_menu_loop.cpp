// The selection loop: results, the close rule, key lists, protected items, call functions,
// help lines and the help key, the bell, and runs that fail.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace {

using menutest::MenuTest;
using menutest::Shot;

// Shared by menu_call and action, which append to it in the order they run, so one vector
// comparison checks both the calls and their order.
std::vector<std::string> events;

class Loop : public MenuTest {
  protected:
    // Menus copy their shadow setting when they are created, so it must be switched off here,
    // before a test makes one. The log is a global and would otherwise carry entries over from the
    // test before.
    void SetUp() override {
        MenuTest::SetUp();
        events.clear();
        d_change(SYSMNUSHADOW, SHADOW_NONE);
    }
};

// Key lists end with a 0. This one names both cases of the letter, because a run ends with the key
// exactly as it was typed.
const uint16_t quit_keys[] = {'Q', 'q', 0};
const uint16_t space_key[] = {' ', 0};
// A list that holds only its terminator: empty, yet not a null pointer. The close rule must treat
// both alike.
const uint16_t no_keys[] = {0};

// Each row opens a fresh bar of three items, where item 0 has code 5 and the others have none. An
// item without a code answers with the key that chose it, so the result tells which item was
// reached. In the wrap-around row, for example, Left, Right, Right goes from item 0 to 2, 0 and 1,
// and Enter returns item 1's code 7.
TEST_F(Loop, ResultsAndTheCloseRule) {
    struct Case {
        const char *what;
        std::function<void(Menu *)> setup;
        std::vector<uint16_t> keys;
        int result;
        // How many scripted keys the run must leave unread. The default of 0 demands that the
        // whole script is used; 1 shows that the run ended before the last key.
        size_t keys_left = 0;
    } cases[] = {
        {"the chosen item's code", [](Menu *) {}, {K_ENTER}, 5},
        {"the selection key when the item has no code", [](Menu *) {}, {K_RIGHT, K_ENTER}, K_ENTER},
        {"a termination key", [](Menu *) {}, {K_RIGHT, K_ESC}, K_ESC},
        {"the code of an item chosen earlier in a run that stayed",
         [](Menu *m) { m_itemclose(item(m, 0), ITEM_CLOSE_STAY); },
         {K_ENTER, K_RIGHT, K_ESC},
         5},
        {"SYSMNUCLOSE 0 keeps the menu after an item of close 127",
         [](Menu *) { d_change(SYSMNUCLOSE, 0); },
         {K_RIGHT, K_ENTER, K_LEFT, K_ESC},
         K_ESC},
        {"any other close value ends it all the same",
         [](Menu *m) {
             // Close value 1 on the item overrides the setting of 0. Enter on item 1 ends the run,
             // so the Esc behind it stays in the queue and keys_left is 1.
             d_change(SYSMNUCLOSE, 0);
             m_itemclose(item(m, 1), 1);
         },
         {K_RIGHT, K_ENTER, K_ESC},
         K_ENTER,
         1},
        {"a hot letter, typed small, chooses and ends with the letter", [](Menu *) {}, {'c'}, 'c'},
        {"a hot letter of an item with a code", [](Menu *) {}, {'A'}, 5},
        {"a protected item's hot letter is not taken",
         [](Menu *m) { m_itemprotect(item(m, 2), 1); },
         {'c', K_ESC},
         K_ESC},
        {"termination keys come before hot letters; Esc is then ignored",
         [](Menu *m) {
             // The new list replaces the default one, so Esc no longer ends the run; it is read
             // and passed over.
             m_termkeys(m, quit_keys);
             m_itemkey(item(m, 2), 'Q');
         },
         {K_ESC, 'q'},
         'q'},
        {"a selection list of its own",
         [](Menu *m) { m_selectkeys(m, space_key); },
         {K_ENTER, K_RIGHT, ' '},
         ' '},
        {"a null selection list chooses nothing",
         [](Menu *m) { m_selectkeys(m, nullptr); },
         {K_ENTER, K_ESC},
         K_ESC},
        {"a start item",
         [](Menu *m) {
             // Code 9 sets item 2 apart from item 0, whose code 5 would come back if the start
             // item were ignored.
             m_start(m, item(m, 2));
             m_itemcode(item(m, 2), 9);
         },
         {K_ENTER},
         9},
        {"a protected start item gives way to the next",
         [](Menu *m) {
             // Item 2 is the last, so the search for the next free item wraps round to item 0 and
             // Enter gives its code 5.
             m_start(m, item(m, 2));
             m_itemprotect(item(m, 2), 1);
         },
         {K_ENTER},
         5},
        {"Right skips a protected item",
         [](Menu *m) {
             // From item 0 one Right must land on item 2. Stopping at item 1 would return K_ENTER,
             // and not moving at all would return 5.
             m_itemprotect(item(m, 1), 1);
             m_itemcode(item(m, 2), 9);
         },
         {K_RIGHT, K_ENTER},
         9},
        {"Up and Down stay in a bar", [](Menu *) {}, {K_DOWN, K_UP, K_ENTER}, 5},
        {"Left from the first is the last; Right from the last the first",
         [](Menu *m) { m_itemcode(item(m, 1), 7); },
         {K_LEFT, K_RIGHT, K_RIGHT, K_ENTER},
         7},
        {"every item protected: only a termination key ends the run",
         [](Menu *m) {
             // Enter then has nothing to choose, the hot letter is refused and Right has nowhere
             // to go. All three keys are read without effect until Esc ends the run.
             for (int i = 0; i < 3; ++i)
                 m_itemprotect(item(m, i), 1);
         },
         {K_ENTER, 'a', K_RIGHT, K_ESC},
         K_ESC},
        {"every item protected and no termination list: 0 at once",
         [](Menu *m) {
             // With nothing to select and no key that could end the run, waiting would last for
             // ever. The run returns 0 before its first read, which is why Esc is still queued.
             for (int i = 0; i < 3; ++i)
                 m_itemprotect(item(m, i), 1);
             m_termkeys(m, nullptr);
         },
         {K_ESC},
         0,
         1},
        {"every item protected and an empty termination list: 0 at once",
         [](Menu *m) {
             for (int i = 0; i < 3; ++i)
                 m_itemprotect(item(m, i), 1);
             // The same outcome as for the null list above: what counts is whether the list holds
             // a key, not whether there is a list.
             m_termkeys(m, no_keys);
         },
         {K_ESC},
         0,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Some setups change this global setting to 0, and it would stay that way for the rows
        // after them.
        d_change(SYSMNUCLOSE, 1);
        Menu *m = make_with(nullptr, 1, 1, 20, 1, {"~A", "~B", "~C"});
        m_itemcode(item(m, 0), 5);
        c.setup(m);
        // Rows with keys_left 1 leave an Esc behind, which would become the first key of the next
        // row.
        kb.clear();
        for (uint16_t k : c.keys)
            kb.push(k);
        // m_open displays the menu, runs it and erases it again, so after the call no window may
        // be left.
        EXPECT_EQ(m_open(m), c.result);
        EXPECT_EQ(kb.remaining(), c.keys_left);
        EXPECT_EQ(the_screen.front, nullptr) << "the menu's window is closed";
    }
}

TEST_F(Loop, EveryItemProtectedShowsNoHighlight) {
    // Both attributes are copied into the items at creation, so they are set before make_with.
    d_change(SYSITEMHIGH, 0x0F);
    d_change(SYSITEMATTR, 0x70);
    Menu *m = make_with(nullptr, 1, 1, 10, 1, {"one", "two"});
    m_itemprotect(item(m, 0), 1);
    m_itemprotect(item(m, 1), 1);
    // A 0 in a script is not a key: it takes a shot of the screen at that point of the run. The
    // number of shots therefore equals the number of zeros read.
    keys({0, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    ASSERT_EQ(shots.size(), 1u);
    // The view starts at column 1 and is 10 wide, so this covers the texts, the gap between them
    // and the blank rest of the row.
    for (int c = 1; c <= 10; ++c)
        EXPECT_EQ(shots[0].at(c, 1).attr, 0x70) << c;
}

// ---- Call functions -------------------------------------------------------------------

void menu_call(Menu *, int flag) {
    // The flag is 1 when the run begins and 0 when it ends, so the two entries enclose whatever
    // the items' functions log.
    events.push_back(flag ? "menu 1" : "menu 0");
}
void action() {
    // The help line is hidden while the item's function runs.
    Shot s = menutest::shot_of(*platform::display());
    // Column 0 of row 24 is where the first item's help text begins: 'H' while it is shown, the
    // background character while it is hidden.
    events.push_back(std::string("action, row 24: ") + char(s.at(0, 24).ch));
    k_addkey(0x4D00); // a library call of its own: Right, to the next item
}

TEST_F(Loop, CallFunctionsRunAroundTheRunAndWithTheHelpLineHidden) {
    // A visible background character lets the test tell a hidden help line from one that is still
    // drawn.
    d_change(SYSBGCHAR, '.');
    Menu *m = make_with(nullptr, 1, 1, 20, 1, {"~Go", "~Stay"});
    m_call(m, menu_call);
    m_helppos(m, 0, 24);
    m_itemhelp(item(m, 0), "H");
    m_itemcall(item(m, 0), action);
    // The item must not end the run, or the Right queued by action would not be read and the
    // second item not reached.
    m_itemclose(item(m, 0), ITEM_CLOSE_STAY);
    // The second item's help line does not fit: its error is the run's, not the action's.
    m_itemhelp(item(m, 1), std::string(81, 'x').c_str());
    // The key that action queues is read ahead of the rest of this script. The second shot is
    // therefore taken after the move to the second item.
    keys({0, K_ENTER, 0, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    EXPECT_EQ(events, (std::vector<std::string>{"menu 1", "action, row 24: .", "menu 0"}));
    // The item is highlighted and its help line is shown, also after the function.
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].at(0, 24).ch, 'H');
    EXPECT_EQ(shots[0].at(1, 1).attr, d_read(SYSITEMHIGH));
    EXPECT_EQ(shots[1].at(0, 24).ch, '.');
    // "Go" takes 2 columns and the gap 1, so the second item begins at column 3 of the view, which
    // is screen column 4.
    EXPECT_EQ(shots[1].at(4, 1).attr, d_read(SYSITEMHIGH)) << "the action's Right moved on";
    EXPECT_EQ(win_errno, WERR_BAD_HELP_POS);
    EXPECT_EQ(win_errfunc, FID_M_PROCESS);
}

// ---- Help lines, the help key and the bell --------------------------------------------

TEST_F(Loop, HelpLineMustFitTheScreen) {
    // Exactly as long as a row of the 80-column screen, so it fits at column 0 and nowhere else.
    const std::string full(80, 'h');
    struct Case {
        int col, row;
        // Rows run from 0 to 24. At column 1 the text would end one column past the edge, row 25
        // is below the screen, and a negative column is refused as well.
        bool shown;
    } cases[] = {{0, 24, true}, {1, 24, false}, {0, 25, false}, {-1, 3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.col << "," << c.row);
        shots.clear();
        Menu *m = make_with(nullptr, 1, 1, 10, 1, {"one", "two"});
        m_helppos(m, c.col, c.row);
        m_itemhelp(item(m, 0), full.c_str());
        m_itemhelp(item(m, 1), "two");
        win_errno = 0;
        keys({0, K_RIGHT, 0, K_ESC});
        EXPECT_EQ(m_open(m), K_ESC); // the run goes on either way
        ASSERT_EQ(shots.size(), 2u);
        if (c.shown) {
            EXPECT_EQ(win_errno, 0);
            EXPECT_EQ(shots[0].at(79, 24).ch, 'h');
            EXPECT_EQ(shots[0].at(0, 24).attr, d_read(SYSHELPATTR));
        } else {
            // Right goes on to the short text "two", which does fit at 1,24. The error from the
            // first item still stands, since a help line that succeeds does not clear it.
            EXPECT_EQ(win_errno, WERR_BAD_HELP_POS);
            EXPECT_EQ(win_errfunc, FID_M_PROCESS);
            for (int x = 0; x < 80; ++x)
                ASSERT_NE(shots[0].at(x, 24).ch, 'h') << x;
        }
    }
}

std::vector<std::string> help_calls;
// An item without an identifier gives a null id, which must not reach the std::string constructor.
// The cursor position is taken from the front window, which is the menu's own while the handler
// runs.
void help_handler_fn(const char *id) {
    Window *w = the_screen.front;
    help_calls.push_back(std::string(id ? id : "(null)") + " at " +
                         std::to_string(w_info(w, WI_CURSOR_COL)) + "," +
                         std::to_string(w_info(w, WI_CURSOR_ROW)));
}

TEST_F(Loop, HelpKeyCallsTheHandlerWithTheItemsIdentifier) {
    // The fixture clears only events, so this global list has to be emptied here.
    help_calls.clear();
    Menu *m = make_with(nullptr, 1, 1, 20, 1, {"one", "two"});
    m_itemhelpid(item(m, 1), "topic-two");
    d_change(SYSMNUBEEP, 1);
    // Without a handler the help key is swallowed without a bell.
    keys({K_F1, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    EXPECT_EQ(display.beeps, 0);

    help_sethandler(help_handler_fn);
    keys({K_F1, K_RIGHT, K_F1, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    // The cursor is in the window's own coordinates and sits at the start of the current item:
    // "one" is 3 wide and the gap 1, so "two" is at column 4.
    EXPECT_EQ(help_calls, (std::vector<std::string>{"(null) at 0,0", "topic-two at 4,0"}));

    // Another help key.
    d_change(SYSHELPKEY, K_F5);
    // The menu was made before the setting changed and still obeys it, so the help key is looked
    // up during the run and not copied into the record. F5 adds the third call.
    keys({K_F1, K_F5, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    EXPECT_EQ(help_calls.size(), 3u);
    EXPECT_EQ(display.beeps, 1) << "F1 is now a key the menu does not use";
}

// A handler that shows the item's help identifier in a help window.
void help_box_handler(const char *id) {
    const char *lines[] = {"F1  this help", id ? id : "(none)"};
    help_box(" Help ", lines, 2);
}

// The cursor's place and shape count as well as the cells: a box that restored the text but left
// the cursor moved or hidden would not pass as the same screen.
bool same_screen(const Shot &a, const Shot &b) {
    return a.cells == b.cells && a.cursor_col == b.cursor_col && a.cursor_row == b.cursor_row &&
           a.cursor_shape == b.cursor_shape;
}

TEST_F(Loop, HelpBoxOverTheMenuTakesOneKeyAndLeavesTheScreenAsItWas) {
    Menu *m = make_with(nullptr, 1, 1, 20, 1, {"one", "two"});
    m_itemhelpid(item(m, 0), "topic-one");
    m_termkeys(m, quit_keys);
    help_sethandler(help_box_handler);
    // The q that closes the window does not reach the menu, which q would end.
    keys({0, K_F1, 0, 'q', 0, 'Q'});
    EXPECT_EQ(m_open(m), 'Q');
    // The longest line has 13 characters, 15 with its two blanks. On a screen of 80 by 25 that
    // puts the text at column (80 - 15) / 2 = 32 and row (25 - 2) / 2 = 11.
    ASSERT_EQ(shots.size(), 3u);
    // Centred: 15 x 2 inside its border, a blank column either side of the lines.
    EXPECT_TRUE(menutest::region_is(shots[1], 32, 11, {" F1  this help ", " topic-one     "}));
    EXPECT_FALSE(same_screen(shots[0], shots[1]));
    EXPECT_TRUE(same_screen(shots[0], shots[2]));
}

TEST_F(Loop, HelpBoxThatCannotOpenReadsNoKey) {
    const char *wide[] = {"a line far wider than the screen, which no window of the 80-column "
                          "screen can hold at all"};
    const char *one[] = {"x"};
    struct Case {
        const char *const *lines;
        int count;
        // The expected win_errno, or -1 where any nonzero error will do because it comes from the
        // window layer.
        int error;
    } cases[] = {{nullptr, 1, WERR_NULL_POINTER}, {one, 0, WERR_NULL_POINTER}, {wide, 1, -1}};
    for (const auto &c : cases) {
        win_errno = 0;
        EXPECT_EQ(help_box(nullptr, c.lines, c.count), -1);
        if (c.error >= 0)
            EXPECT_EQ(win_errno, c.error);
        else
            EXPECT_NE(win_errno, 0);
        // A box that failed to open must return without waiting, or it would take a key meant for
        // whoever called it.
        EXPECT_EQ(kb.reads, 0);
    }
    // Without a title it shows and closes as well.
    keys({'k'});
    EXPECT_EQ(help_box(nullptr, one, 1), 0);
    EXPECT_EQ(kb.reads, 1);
    EXPECT_EQ(k_queued(), 0);
}

TEST_F(Loop, BellOnlyWhenAskedFor) {
    Menu *m = make_with(nullptr, 1, 1, 20, 1, {"one", "two"});
    keys({'x', K_F10, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    EXPECT_EQ(display.beeps, 0);
    d_change(SYSMNUBEEP, 1);
    // The letter and F10 mean nothing to this menu and ring once each; Right and Esc are used and
    // ring nothing, which makes 2.
    keys({'x', K_F10, K_RIGHT, K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    EXPECT_EQ(display.beeps, 2);
}

// ---- Display state around a run ------------------------------------------------------

TEST_F(Loop, HiddenMenuIsShownForTheRunAndTheCursorWindowComesBack) {
    d_change(SYSWINSHOW, 0);
    Menu *m = make_with(nullptr, 1, 1, 20, 1, {"one", "two"});
    Window *win = m_display(m);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(w_info(win, WI_VISIBLE), 0);
    // Switched back before the next w_open, since the field's window has to be visible to show a
    // cursor.
    d_change(SYSWINSHOW, 1);
    Window *field = w_open(5, 10, 10, 1);
    the_screen.cursor_window = field;
    show_cursor(field);
    place_cursor(field);
    // Guards the check after the run: the cursor must be visible beforehand for its return to mean
    // anything.
    ASSERT_NE(display.cursor_shape(), platform::CursorShape::hidden);

    keys({0, K_ESC});
    // m_process works on a menu that is already displayed, so it has to put back what it changed
    // instead of closing the window, as m_open does.
    EXPECT_EQ(m_process(m), K_ESC);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].cursor_shape, platform::CursorShape::hidden);
    EXPECT_EQ(shots[0].at(2, 1).ch, 'n') << "shown during the run";
    EXPECT_EQ(w_info(win, WI_VISIBLE), 0) << "hidden again";
    EXPECT_EQ(the_screen.cursor_window, field);
    EXPECT_NE(display.cursor_shape(), platform::CursorShape::hidden);
    EXPECT_EQ(m_erase(m), 0);
}

TEST_F(Loop, SubmenuThatCannotBeDisplayedFailsTheRun) {
    Menu *m = make_with(nullptr, 1, 1, 20, 1, {"~One", "~Two"});
    // A submenu whose window cannot lie on the screen.
    Menu *off = make_with(nullptr, 70, 23, 20, 5, {"x"});
    m_itemsub(item(m, 0), off);
    m_itemcode(item(m, 0), 5);
    ASSERT_NE(m_display(m), nullptr);
    // There is no Esc in the script: the failing submenu has to end the run by itself.
    keys({K_ENTER});
    win_errno = 0;
    EXPECT_EQ(m_process(m), -1) << "the failure, not the chosen item's code";
    EXPECT_EQ(win_errno, WERR_VIEWPORT_TOO_LARGE);
    // Only the run fails. The menu's window is still there and the caller has to erase it.
    EXPECT_NE(m->window, nullptr) << "the menu stays displayed";
    EXPECT_EQ(m_erase(m), 0);
}

TEST_F(Loop, SubmenuResultIsItsItemCodeOrItsKey) {
    Menu *m = make_with(nullptr, 1, 1, 20, 1, {"~One", "~Two"});
    Menu *sub = make_with(nullptr, 1, 4, 8, 2, {"~Red", "~Blue"});
    m_itemsub(item(m, 0), sub);
    m_itemcode(item(sub, 1), 42);
    m_itemclose(item(m, 0), ITEM_CLOSE_STAY);
    // Blue's code ends the submenu; the bar stays (close 0) until Esc.
    keys({K_ENTER, 'b', K_ESC});
    EXPECT_EQ(m_open(m), K_ESC);
    // The record keeps the key that ended the submenu's run, while the code 42 stays with the item
    // that chosen points to.
    EXPECT_EQ(sub->result, 'b');
    EXPECT_EQ(sub->chosen, item(sub, 1));
    EXPECT_EQ(sub->window, nullptr) << "erased again after its run";
    // With the bar item's default close, a submenu's Esc ends the bar with the selection key.
    m_itemclose(item(m, 0), ITEM_CLOSE_DEFAULT);
    keys({K_ENTER, K_ESC});
    EXPECT_EQ(m_open(m), K_ENTER);
}

TEST_F(Loop, FreedSubmenuIsNotRun) {
    Menu *m = make_with(nullptr, 1, 1, 20, 1, {"~One"});
    Menu *sub = m_create(nullptr, 1, 4, 8, 2);
    m_additem(sub, "x");
    m_itemsub(item(m, 0), sub);
    // The item was linked to the submenu before this call. Enter on it must then act as on an item
    // with neither submenu nor code, and return the key.
    m_free(sub);
    keys({K_ENTER});
    EXPECT_EQ(m_open(m), K_ENTER);
}

} // namespace

TEST_F(Loop, ClickOnAnItemChoosesItAsEnterWould) {
    Menu *m = make_with(nullptr, 1, 1, 30, 1, {"one", "two", "three"});
    m_itemprotect(item(m, 1), 1);
    d_change(SYSMNUBEEP, 1);
    ASSERT_NE(m_display(m), nullptr);
    const Window_Layout &l = *m->window->layout;
    // Turns an item's place in the buffer into screen coordinates by adding the window's position
    // and taking off the scrolled part of the view. "three" is at buffer column 8, hence screen
    // column 9 here, so offset 4 hits its last letter at 13 and offset 5 misses at 14.
    auto click_on = [&](const Menu_Item *it, int offset) {
        platform::MouseEvent e;
        e.kind = platform::MouseKind::press;
        e.button = 1;
        e.column = l.col + it->col - l.view_col + offset;
        e.row = l.row + it->row - l.view_row;
        // This only stores the event. The run looks at it when it reads K_MOUSE, so the event must
        // be set before the run starts.
        platform::set_mouse_event(e);
    };

    k_mouse(1);
    click_on(item(m, 2), 4); // the last letter of "three"
    keys({K_MOUSE});
    EXPECT_EQ(m_process(m), K_ENTER);
    EXPECT_EQ(m->chosen, item(m, 2));

    click_on(item(m, 1), 0); // protected: nothing happens, and no bell
    // A click that chooses nothing leaves the run waiting, so an Esc follows to end it.
    keys({K_MOUSE, K_ESC});
    EXPECT_EQ(m_process(m), K_ESC);
    click_on(item(m, 2), 5); // just past the text
    keys({K_MOUSE, K_ESC});
    EXPECT_EQ(m_process(m), K_ESC);
    // Starts from the last event, one column past the text, and moves back onto the final letter.
    // That cell chose the item with button 1, so only the button differs.
    platform::MouseEvent right = platform::mouse_event();
    right.column -= 1;
    right.button = 3;
    platform::set_mouse_event(right);
    keys({K_MOUSE, K_ESC});
    EXPECT_EQ(m_process(m), K_ESC) << "only the left button chooses";
    EXPECT_EQ(display.beeps, 0);

    k_mouse(0);
    // Item 0 is free to choose, so nothing but the switched-off mouse can explain why this click
    // has no effect.
    click_on(item(m, 0), 0);
    keys({K_MOUSE, K_ESC});
    EXPECT_EQ(m_process(m), K_ESC) << "the mouse is off";
    m_erase(m);
}
