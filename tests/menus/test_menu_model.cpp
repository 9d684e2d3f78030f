// Menu and item records: defaults, hot-letter marks, the automatic layout, the settings and
// their handle checks.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fault/fault.h"
#include "menu_fixture.h"

namespace {

using menutest::MenuTest;

class MenuModel : public MenuTest {};

// An item's position inside the menu's buffer, not on the screen.
struct Placed {
    int col, row;
};

// Follows the item list from its head, so comparing the result checks the number and order of the
// items along with their positions.
std::vector<Placed> places(Menu *m) {
    std::vector<Placed> out;
    for (Menu_Item *it = m->first_item; it; it = it->next)
        out.push_back({it->col, it->row});
    return out;
}

// The vector comparisons inside EXPECT_EQ need this to compare their elements.
bool operator==(const Placed &a, const Placed &b) {
    return a.col == b.col && a.row == b.row;
}

TEST_F(MenuModel, BarItemsSitSideBySideAndFillTheViewport) {
    Menu *m = make_with(" Quorvale ", 22, 1, 36, 1,
                        {" ~Add ", " ~Edit ", " ~Delete ", " ~Print ", " ~Quit "});
    // Each item starts one column after the end of the one before, measured without the marks: "
    // Add " is 5 wide, so the next is at 6, then 6 + 6 + 1 = 13, 13 + 8 + 1 = 22 and 22 + 7 + 1 =
    // 30. " Quit " ends at 36, exactly the width of the view.
    EXPECT_EQ(places(m), (std::vector<Placed>{{0, 0}, {6, 0}, {13, 0}, {22, 0}, {30, 0}}));
    EXPECT_EQ(m->width, 36);
    EXPECT_EQ(m->height, 1);

    // A sixth item goes one column right of " Quit " and widens the buffer past the view.
    Menu_Item *x = m_additem(m, " X ");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->col, 37);
    // The new item is 3 wide, so the buffer ends at 37 + 3 = 40. The view keeps its 36 columns and
    // can only show a part of it.
    EXPECT_EQ(m->width, 40);
    EXPECT_EQ(m->view_width, 36);
}

TEST_F(MenuModel, ItemBeyondTheWidthLimitIsDroppedWithoutAnError) {
    Menu *m = make_with(" Quorvale ", 22, 1, 36, 1,
                        {" ~Add ", " ~Edit ", " ~Delete ", " ~Print ", " ~Quit "});
    // The limit equals the present width, and a height limit of 1 leaves no second row to move to.
    // The item would need 40 columns, so there is no place for it.
    ASSERT_EQ(m_limits(m, 36, 1), 0);
    win_errno = 0;
    // Values that a reported error would overwrite. A null result with both untouched is how a
    // caller tells a dropped item from a failed call.
    win_errfunc = -1;
    EXPECT_EQ(m_additem(m, " X "), nullptr);
    EXPECT_EQ(win_errno, 0);
    EXPECT_EQ(win_errfunc, -1);
    EXPECT_EQ(m->last_item->col, 30);
    EXPECT_EQ(m->width, 36);
}

TEST_F(MenuModel, TallMenuFillsColumnsOrGrowsUnderItsHeightLimit) {
    // Three rows high: a column of three, then a new column right of its longest text.
    Menu *m = make_with(nullptr, 2, 2, 20, 3, {"a", "bbbb", "cc", "d", "eeeeee", "f", "g"});
    // The second column starts after "bbbb" at 4 + 1 = 5, and the third after "eeeeee" at 5 + 6 +
    // 1 = 12. The short texts in a column do not matter.
    EXPECT_EQ(places(m),
              (std::vector<Placed>{{0, 0}, {0, 1}, {0, 2}, {5, 0}, {5, 1}, {5, 2}, {12, 0}}));
    EXPECT_EQ(m->height, 3);
    EXPECT_EQ(m->width, 20);

    // With a height limit of 5 the buffer grows downwards to 5 rows, then columns follow.
    Menu *g = make(nullptr, 2, 2, 20, 3);
    // Items are placed as they are added, so the limits have to be set before the first m_additem.
    m_limits(g, 100, 5);
    for (const char *n : {"a", "bbbb", "cc", "d", "e", "f", "g"})
        m_additem(g, n);
    // Five items fill the first column although the view is only 3 rows high. The other two start
    // at column 5, again set by "bbbb".
    EXPECT_EQ(places(g),
              (std::vector<Placed>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {5, 0}, {5, 1}}));
    EXPECT_EQ(g->height, 5);
}

TEST_F(MenuModel, HotLetterMarks) {
    struct Case {
        const char *name;
        int mark;
        const char *shown;
        // 0 means that the item has no hot letter.
        uint16_t key;
        // A half-open range in the text as shown, with the marks already removed. In " Add " the
        // range 1 to 2 covers just the 'A'; 0 to 0 is no span.
        int hot_start, hot_end;
    } cases[] = {
        {" ~Add ", '~', " Add ", 'A', 1, 2},
        {"~~A", '~', "~A", 0, 0, 0},        // two marks: one mark character, no span
        {"A~B", '~', "AB", 'B', 1, 2},      // open at the end: the one character after it
        {"~AB~C", '~', "ABC", 'A', 0, 2},   // a span of two; the key is its first letter
        {"~A~ ~B~", '~', "A B", 'B', 2, 3}, // the last span counts
        {"Ex~it", '~', "Exit", 'i', 2, 3},  // the key keeps its case
        {"Open~", '~', "Open", 0, 0, 0},    // a mark at the very end marks nothing
        {"#File", '#', "File", 'F', 0, 1},  // the mark is SYSHOTMARK
        {" ~Add ", 0, " ~Add ", 0, 0, 0},   // marks off
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The mark is looked up when the item is added, so each row sets it before its m_additem.
        // A value of 0 switches marks off and the name is kept whole.
        d_change(SYSHOTMARK, static_cast<int16_t>(c.mark));
        Menu *m = make(nullptr, 1, 1, 30, 1);
        Menu_Item *it = m_additem(m, c.name);
        ASSERT_NE(it, nullptr);
        EXPECT_STREQ(it->name.get(), c.shown);
        EXPECT_EQ(it->key, c.key);
        EXPECT_EQ(it->hot_start, c.hot_start);
        EXPECT_EQ(it->hot_end, c.hot_end);
        // The buffer is as wide as the view or the text, whichever is wider. These names are all
        // shorter than 30, so the view decides.
        EXPECT_EQ(m->width, 30 > std::strlen(c.shown) ? 30 : std::strlen(c.shown));
    }
}

TEST_F(MenuModel, RecordsTakeTheDefaultsWhenCreated) {
    // Every attribute gets a value of its own, so a field filled from the wrong setting shows up
    // as a mismatch.
    const std::pair<int, int16_t> settings[] = {
        // clang-format off
        {SYSMNUBORDER, BORDER_DOUBLE}, {SYSMNUBRDATTR, 0x12}, {SYSMNUMSGATTR, 0x13},
        {SYSMNUMSGJUST, JUST_START},   {SYSMNUATTR, 0x14},
        {SYSMNUSHADOW, SHADOW_ABOVE | SHADOW_LEFT},           {SYSMNUSHDATTR, 0x15},
        {SYSHELPATTR, 0x16},           {SYSMNUSEPAR, 1},      {SYSMNUMAXROWS, 9},
        {SYSMNUMAXCOLS, 50},           {SYSHOTATTR, 0x17},    {SYSITEMATTR, 0x18},
        {SYSITEMHIGH, 0x19},
        // clang-format on
    };
    // All of these are changed before the records exist, because the defaults are copied at
    // creation.
    for (auto [id, value] : settings)
        d_change(id, value);
    Menu *m = make("Title", -3, 200, 10, 4);
    Menu_Item *it = m_additem(m, "~Item");
    Menu_Item *empty = m_additem(m, "");
    // Later changes do not reach existing records.
    d_change(SYSMNUATTR, 0x70);
    d_change(SYSITEMATTR, 0x70);

    EXPECT_STREQ(m->title.get(), "Title");
    EXPECT_EQ(m->col, -3);
    // 200 does not fit into a signed 8-bit value and wraps to 200 - 256 = -56, while -3 fits and
    // stays as it is.
    EXPECT_EQ(m->row, -56); // positions are taken as signed 8-bit values
    EXPECT_EQ(m->border_style, 0x0F00);
    EXPECT_EQ(m->border_attr, 0x12);
    EXPECT_EQ(m->title_attr, 0x13);
    EXPECT_EQ(m->title_place, 17);
    EXPECT_EQ(m->attr, 0x14);
    EXPECT_EQ(m->shadow, 3);
    EXPECT_EQ(m->shadow_attr, 0x15);
    EXPECT_EQ(m->help_attr, 0x16);
    EXPECT_EQ(m->separators, 1);
    EXPECT_EQ(m->max_height, 9);
    EXPECT_EQ(m->max_width, 50);
    EXPECT_EQ(m->help_col, 0);
    EXPECT_EQ(m->help_row, 0);
    // Both default lists hold a single key and the closing 0: Esc ends a run and Enter chooses.
    ASSERT_NE(m->term_keys, nullptr);
    EXPECT_EQ(m->term_keys[0], K_ESC);
    EXPECT_EQ(m->term_keys[1], 0);
    ASSERT_NE(m->select_keys, nullptr);
    EXPECT_EQ(m->select_keys[0], K_ENTER);
    EXPECT_EQ(m->select_keys[1], 0);

    EXPECT_EQ(it->menu, m);
    EXPECT_EQ(it->hot_attr, 0x17);
    EXPECT_EQ(it->attr, 0x18);
    EXPECT_EQ(it->high_attr, 0x19);
    // 127 leaves the decision to SYSMNUCLOSE; any other value on an item overrides that setting.
    EXPECT_EQ(it->close, 127);
    EXPECT_EQ(it->code, 0);
    EXPECT_EQ(it->protect, 0);
    EXPECT_EQ(empty->protect, 1); // an empty item is a separator
    EXPECT_EQ(it->next, empty);
    EXPECT_EQ(empty->prev, it);
}

TEST_F(MenuModel, SettingsChangeTheirFields) {
    Menu *m = make(nullptr, 1, 1, 20, 3);
    Menu *sub = make(nullptr, 5, 5, 10, 2);
    Menu_Item *it = m_additem(m, "~Open");
    const uint16_t keys[] = {'x', 0};
    // Neither lambda captures anything, so both convert to the plain function pointers that the
    // menu calls take.
    auto call = [](Menu *, int) {};
    auto action = [] {};

    EXPECT_EQ(m_border(m, BORDER_DOUBLE_TOP, SHADOW_ABOVE | SHADOW_LEFT, JUST_END), 0);
    // The order of the arguments is text, border, title, shadow, as the four different values show
    // in the fields below.
    EXPECT_EQ(m_colors(m, 0x21, 0x22, 0x23, 0x24), 0);
    EXPECT_EQ(m_helpcolor(m, 0x25), 0);
    EXPECT_EQ(m_helppos(m, 4, 23), 0);
    EXPECT_EQ(m_start(m, it), 0);
    EXPECT_EQ(m_call(m, call), 0);
    EXPECT_EQ(m_selectkeys(m, keys), 0);
    EXPECT_EQ(m_termkeys(m, keys), 0);
    EXPECT_EQ(m->border_style, 0x0800);
    EXPECT_EQ(m->shadow, 3);
    EXPECT_EQ(m->title_place, 18);
    EXPECT_EQ(m->attr, 0x21);
    EXPECT_EQ(m->border_attr, 0x22);
    EXPECT_EQ(m->title_attr, 0x23);
    EXPECT_EQ(m->shadow_attr, 0x24);
    EXPECT_EQ(m->help_attr, 0x25);
    EXPECT_EQ(m->help_col, 4);
    EXPECT_EQ(m->help_row, 23);
    EXPECT_EQ(m->start_item, it);
    EXPECT_NE(m->call, nullptr);
    // Since only the pointer is stored, the array must live for as long as the menu may read it,
    // unlike the texts, which are copied.
    EXPECT_EQ(m->select_keys, keys); // the caller's list itself
    EXPECT_EQ(m->term_keys, keys);

    EXPECT_EQ(m_itemcall(it, action), 0);
    EXPECT_EQ(m_itemclose(it, ITEM_CLOSE_STAY), 0);
    EXPECT_EQ(m_itemcode(it, 7), 0);
    // Here the order is hot letter, normal, highlighted.
    EXPECT_EQ(m_itemcolor(it, 0x31, 0x32, 0x33), 0);
    EXPECT_EQ(m_itemprotect(it, 1), 0);
    EXPECT_EQ(m_itemsub(it, sub), 0);
    EXPECT_NE(it->call, nullptr);
    EXPECT_EQ(it->close, 0);
    EXPECT_EQ(it->code, 7);
    EXPECT_EQ(it->hot_attr, 0x31);
    EXPECT_EQ(it->attr, 0x32);
    EXPECT_EQ(it->high_attr, 0x33);
    EXPECT_EQ(it->protect, 1);
    EXPECT_EQ(it->submenu, sub);

    // The hot letter: m_itemkey also puts the hot attribute back to the default.
    d_change(SYSHOTATTR, 0x44);
    // This replaces the 0x31 given by m_itemcolor above. To have both a new hot letter and a hot
    // colour of its own, call m_itemkey first and m_itemcolor after it.
    EXPECT_EQ(m_itemkey(it, 'p'), 0);
    EXPECT_EQ(it->key, 'p');
    EXPECT_EQ(it->hot_attr, 0x44);
}

TEST_F(MenuModel, TextsAreCopiesReplacedAndCleared) {
    Menu *m = make(nullptr, 1, 1, 20, 1);
    Menu_Item *it = m_additem(m, " ~Edit ");
    std::string help = " Edit an item";
    ASSERT_EQ(m_itemhelp(it, help.c_str()), 0);
    ASSERT_EQ(m_itemhelpid(it, "edit"), 0);
    // Changes the caller's string after the call; the item must still hold the old text.
    help[1] = 'X';
    EXPECT_STREQ(it->help.get(), " Edit an item");
    EXPECT_STREQ(it->help_id.get(), "edit");
    // Null is a valid argument here and removes the text. m_itemname, by contrast, refuses it.
    EXPECT_EQ(m_itemhelp(it, nullptr), 0);
    EXPECT_EQ(it->help, nullptr);
    EXPECT_EQ(m_itemhelpid(it, nullptr), 0);
    EXPECT_EQ(it->help_id, nullptr);

    // A new name is taken as it stands, mark visible; the hot letter and span stay.
    ASSERT_EQ(m_itemname(it, "~Edit"), 0);
    EXPECT_STREQ(it->name.get(), "~Edit");
    EXPECT_EQ(it->key, 'E');
    // The span is still 1 to 2 from " Edit ". In the new text the visible mark takes column 0, so
    // the span happens to cover the 'E' again; with another name it could cover a different
    // letter.
    EXPECT_EQ(it->hot_start, 1);
    EXPECT_EQ(it->hot_end, 2);
}

TEST_F(MenuModel, GetNameCopiesAtMostNCharacters) {
    Menu *m = make(nullptr, 1, 1, 20, 1);
    Menu_Item *it = m_additem(m, " ~Add ");
    struct Case {
        int n;
        const char *want; // what the buffer holds, up to its first zero or 8 characters
    } cases[] = {{8, " Add "}, {6, " Add "}, {5, " Add ###"}, {2, " A######"}, {0, "########"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        char buffer[9];
        // The filler shows which bytes the call left alone.
        std::memset(buffer, '#', 8);
        buffer[8] = '\0';
        // The result is the full length of the name whatever n is, so a result of n or more tells
        // the caller that no closing zero was written. With n = 6 the 5 characters and the zero
        // just fit; with n = 5 the buffer holds the name without one.
        EXPECT_EQ(m_item_getname(it, buffer, c.n), 5);
        // The read is bounded by strnlen because the call does not always write a zero.
        EXPECT_EQ(std::string(buffer, strnlen(buffer, 8)), std::string(c.want).substr(0, 8));
    }
}

// Handles can be wrong in several ways: null, freed, pointing at memory that was never a record,
// or an item of another menu. Each row names the error and the function that must be reported,
// besides the failure value.
TEST_F(MenuModel, EveryOperationChecksItsHandles) {
    Menu *m = make(nullptr, 1, 1, 20, 1);
    Menu_Item *it = m_additem(m, "A");
    Menu *other = make(nullptr, 1, 5, 20, 1);
    Menu_Item *foreign = m_additem(other, "B");
    Menu *freed = m_create(nullptr, 1, 10, 20, 1);
    // The item belongs to the menu that is freed next, so freeing the menu makes this handle
    // invalid too.
    Menu_Item *stale = m_additem(freed, "C");
    ASSERT_EQ(m_free(freed), 0);
    // Real storage, so a check that looks inside the supposed record reads existing memory and
    // finds that it is not one.
    int junk_storage[64] = {};
    auto *junk_menu = reinterpret_cast<Menu *>(junk_storage);
    auto *junk_item = reinterpret_cast<Menu_Item *>(junk_storage);
    const uint16_t keys[] = {'x', 0};
    char buffer[8];

    struct Case {
        const char *what;
        int error;
        // The function that reported the error, which need not be the one called: m_open fails in
        // its display step and so leaves the id of m_display.
        int funcid;
        std::function<bool()> failed; // runs the call: true when it gave its failure value
    };
    // The last two rows use a valid menu that has not been displayed, which is a different error
    // from a bad handle.
    const Case cases[] = {
        {"m_free", WERR_BAD_MENU, FID_M_FREE, [&] { return m_free(freed) == -1; }},
        {"m_additem", WERR_BAD_MENU, FID_M_ADDITEM, [&] { return !m_additem(junk_menu, "x"); }},
        {"m_additem null name", WERR_NULL_POINTER, FID_M_ADDITEM,
         [&] { return !m_additem(m, nullptr); }},
        {"m_border", WERR_BAD_MENU, FID_M_BORDER,
         [&] { return m_border(nullptr, BORDER_SINGLE, SHADOW_NONE, 0) == -1; }},
        {"m_colors", WERR_BAD_MENU, FID_M_COLORS,
         [&] { return m_colors(freed, 1, 2, 3, 4) == -1; }},
        {"m_helpcolor", WERR_BAD_MENU, FID_M_HELPCOLOR,
         [&] { return m_helpcolor(junk_menu, 1) == -1; }},
        {"m_helppos", WERR_BAD_MENU, FID_M_HELPPOS, [&] { return m_helppos(freed, 0, 0) == -1; }},
        {"m_limits", WERR_BAD_MENU, FID_M_LIMITS, [&] { return m_limits(freed, 1, 1) == -1; }},
        {"m_start bad menu", WERR_BAD_MENU, FID_M_START, [&] { return m_start(freed, it) == -1; }},
        {"m_start foreign item", WERR_BAD_MENU_ITEM, FID_M_START,
         [&] { return m_start(m, foreign) == -1; }},
        {"m_call", WERR_BAD_MENU, FID_M_CALL, [&] { return m_call(freed, nullptr) == -1; }},
        {"m_selectkeys", WERR_BAD_MENU, FID_M_SELECTKEYS,
         [&] { return m_selectkeys(freed, keys) == -1; }},
        {"m_termkeys", WERR_BAD_MENU, FID_M_TERMKEYS,
         [&] { return m_termkeys(freed, keys) == -1; }},
        {"m_itemcall", WERR_BAD_MENU_ITEM, FID_M_ITEMCALL,
         [&] { return m_itemcall(stale, nullptr) == -1; }},
        {"m_itemclose", WERR_BAD_MENU_ITEM, FID_M_ITEMCLOSE,
         [&] { return m_itemclose(junk_item, ITEM_CLOSE_STAY) == -1; }},
        {"m_itemcode", WERR_BAD_MENU_ITEM, FID_M_ITEMCODE,
         [&] { return m_itemcode(stale, 1) == -1; }},
        {"m_itemcolor", WERR_BAD_MENU_ITEM, FID_M_ITEMCOLOR,
         [&] { return m_itemcolor(nullptr, 1, 2, 3) == -1; }},
        {"m_itemhelp", WERR_BAD_MENU_ITEM, FID_M_ITEMHELP,
         [&] { return m_itemhelp(stale, "h") == -1; }},
        {"m_itemhelpid", WERR_BAD_MENU_ITEM, FID_M_ITEMHELPID,
         [&] { return m_itemhelpid(stale, "h") == -1; }},
        {"m_itemkey", WERR_BAD_MENU_ITEM, FID_M_ITEMKEY,
         [&] { return m_itemkey(stale, 'k') == -1; }},
        {"m_itemname", WERR_BAD_MENU_ITEM, FID_M_ITEMNAME,
         [&] { return m_itemname(stale, "n") == -1; }},
        {"m_itemname null text", WERR_NULL_POINTER, FID_M_ITEMNAME,
         [&] { return m_itemname(it, nullptr) == -1; }},
        {"m_itemprotect", WERR_BAD_MENU_ITEM, FID_M_ITEMPROTECT,
         [&] { return m_itemprotect(stale, 1) == -1; }},
        {"m_itemsub bad item", WERR_BAD_MENU_ITEM, FID_M_ITEMSUB,
         [&] { return m_itemsub(stale, m) == -1; }},
        {"m_itemsub bad menu", WERR_BAD_MENU, FID_M_ITEMSUB,
         [&] { return m_itemsub(it, freed) == -1; }},
        {"m_item_getname bad item", WERR_BAD_MENU_ITEM, FID_M_ITEM_GETNAME,
         [&] { return m_item_getname(stale, buffer, 8) == -1; }},
        {"m_item_getname null buffer", WERR_NULL_POINTER, FID_M_ITEM_GETNAME,
         [&] { return m_item_getname(it, nullptr, 8) == -1; }},
        {"m_create title too long", WERR_MESSAGE_TOO_LONG, FID_M_CREATE,
         [&] { return !make("elevenchars", 1, 1, 10, 1); }},
        {"m_display", WERR_BAD_MENU, FID_M_DISPLAY, [&] { return !m_display(freed); }},
        {"m_process", WERR_BAD_MENU, FID_M_PROCESS, [&] { return m_process(freed) == -1; }},
        {"m_erase", WERR_BAD_MENU, FID_M_ERASE, [&] { return m_erase(junk_menu) == -1; }},
        {"m_open", WERR_BAD_MENU, FID_M_DISPLAY, [&] { return m_open(freed) == -1; }},
        {"m_process not displayed", WERR_MENU_NOT_DISPLAYED, FID_M_PROCESS,
         [&] { return m_process(m) == -1; }},
        {"m_erase not displayed", WERR_MENU_NOT_DISPLAYED, FID_M_ERASE,
         [&] { return m_erase(m) == -1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        win_errno = 0;
        // Reset for every row, so that values left by the row before cannot satisfy the checks.
        win_errfunc = -1;
        EXPECT_TRUE(c.failed());
        EXPECT_EQ(win_errno, c.error);
        EXPECT_EQ(win_errfunc, c.funcid);
    }
    // Nothing was changed through a refused handle.
    EXPECT_EQ(it->code, 0);
    EXPECT_EQ(m->start_item, nullptr);
    EXPECT_EQ(it->submenu, nullptr);
}

TEST_F(MenuModel, DisplayStateErrors) {
    Menu *m = make_with(nullptr, 1, 1, 10, 1, {"A"});
    ASSERT_NE(m_display(m), nullptr);
    win_errno = 0;
    // A second display is refused and the first window stays, so the m_erase below still has
    // something to close.
    EXPECT_EQ(m_display(m), nullptr);
    EXPECT_EQ(win_errno, WERR_MENU_DISPLAYED);
    EXPECT_EQ(win_errfunc, FID_M_DISPLAY);
    EXPECT_EQ(m_erase(m), 0);
    EXPECT_EQ(m->window, nullptr);

    // A window closed behind the menu's back is forgotten, not followed.
    ASSERT_NE(m_display(m), nullptr);
    // Closes the windows without going through the menu, whose record still points at one.
    // m_process has to notice that the window is gone before using it.
    w_closeall();
    win_errno = 0;
    EXPECT_EQ(m_process(m), -1);
    EXPECT_EQ(win_errno, WERR_MENU_NOT_DISPLAYED);
    ASSERT_NE(m_display(m), nullptr);
    w_closeall();
    EXPECT_NE(m_display(m), nullptr) << "not 'already displayed'";
    w_closeall();
    // Erasing succeeds here although the window is already closed, because the menu was displayed
    // and not yet erased. A menu that was not displayed at all gets WERR_MENU_NOT_DISPLAYED
    // instead.
    EXPECT_EQ(m_erase(m), 0);
    EXPECT_EQ(m->window, nullptr);

    // A window that cannot lie on the screen: m_open fails with the window layer's error.
    Menu *off = make_with(nullptr, 75, 1, 20, 1, {"A"});
    win_errno = 0;
    EXPECT_EQ(m_open(off), -1);
    EXPECT_EQ(win_errno, WERR_VIEWPORT_TOO_LARGE);
    // After the failure the record must not claim a window, or a later display would be refused as
    // a second one.
    EXPECT_EQ(off->window, nullptr);

    // A menu without items can be displayed but not run. This is an error, unlike a menu whose
    // items are all protected, which runs or returns 0.
    Menu *empty = make(nullptr, 1, 5, 10, 1);
    ASSERT_NE(m_display(empty), nullptr);
    win_errno = 0;
    EXPECT_EQ(m_process(empty), -1);
    EXPECT_EQ(win_errno, WERR_BAD_AREA);
    EXPECT_EQ(win_errfunc, FID_M_PROCESS);
}

} // namespace

namespace {

using menutest::MenuTest;

class MenuMemory : public MenuTest {
  protected:
    // Disarms the fault before the base class cleans up. An assertion may leave the test early
    // with the fault still armed, and it would then strike in the cleanup or in a later test.
    void TearDown() override {
        platform::fault_arm(platform::FaultKind::alloc, 0);
        MenuTest::TearDown();
    }
};

TEST_F(MenuMemory, AllocationFailuresLeaveEverythingAsItWas) {
    Menu *m = make_with(nullptr, 1, 1, 20, 1, {"~One"});
    Menu_Item *one = item(m, 0);
    m_itemhelp(one, "old help");
    struct Case {
        const char *what;
        // Counted from the moment of arming, so 1 is the next allocation. The numbers follow the
        // order inside the functions, the record first and its text second; changing that order
        // changes what a row tests. The rows with 2 fail when the record already exists and has to
        // be given up again.
        long nth; // which allocation from now on fails
        std::function<bool()> failed;
    } cases[] = {
        {"m_create: the record", 1, [&] { return !make(nullptr, 1, 5, 10, 1); }},
        {"m_create: the title", 2, [&] { return !make("T", 1, 5, 10, 1); }},
        {"m_additem: the record", 1, [&] { return !m_additem(m, "Two"); }},
        {"m_additem: the text", 2, [&] { return !m_additem(m, "Two"); }},
        {"m_itemhelp", 1, [&] { return m_itemhelp(one, "new help") == -1; }},
        {"m_itemname", 1, [&] { return m_itemname(one, "Uno") == -1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        win_errno = 0;
        // Armed directly before the call, so that nothing else uses up the count.
        platform::fault_arm(platform::FaultKind::alloc, c.nth);
        EXPECT_TRUE(c.failed());
        // Switched off at once, so that a call which allocated less than expected does not leave
        // the fault waiting for the next one.
        platform::fault_arm(platform::FaultKind::alloc, 0);
        EXPECT_EQ(win_errno, WERR_NEAR_HEAP);
    }
    // Both ends of the list still meet in the single item "One", so neither failed m_additem left
    // a half-linked item behind.
    EXPECT_EQ(m->first_item, m->last_item) << "no item was added";
    EXPECT_EQ(m->width, 20);
    EXPECT_STREQ(one->help.get(), "old help");
    // The old name survives, which means that the new copy is made before the old text is
    // released.
    EXPECT_STREQ(one->name.get(), "One");
    EXPECT_EQ(made.size(), 1u) << "no menu was made";

    // A run whose save buffer cannot be had fails and leaves the menu displayed.
    ASSERT_NE(m_display(m), nullptr);
    // The first allocation in m_process is the buffer that saves the screen, so the run fails
    // before any key is read.
    platform::fault_arm(platform::FaultKind::alloc, 1);
    EXPECT_EQ(m_process(m), -1);
    platform::fault_arm(platform::FaultKind::alloc, 0);
    EXPECT_EQ(win_errno, WERR_NEAR_HEAP);
    EXPECT_EQ(win_errfunc, FID_M_PROCESS);
    EXPECT_NE(m->window, nullptr);
    // Freeing a displayed menu closes its window.
    EXPECT_EQ(m_free(m), 0);
    EXPECT_EQ(the_screen.front, nullptr);
}

} // namespace
