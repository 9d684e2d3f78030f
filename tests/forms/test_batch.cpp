// Forms: f_batch moving between a window's fields by the editor's results, protected fields,
// wrapping, before and after functions, and what the run leaves on the screen.

#include "form_fixture.h"

using namespace formtest;
using wintest::region_is;

namespace {

// Global because the field functions are plain function pointers that receive only the field. It
// gets one entry per call of the before function, so a field that is entered again without moving
// shows up twice in a row.
std::vector<Field *> visits;
// The 0 asks for no redraw, so logging leaves the screen as it is.
int16_t log_visit(Field *f) {
    visits.push_back(f);
    return 0;
}

class Batch : public FormTest {
  protected:
    Window *w = nullptr;
    Field *a = nullptr, *b = nullptr, *c = nullptr;

    void SetUp() override {
        FormTest::SetUp();
        // The log outlives a test, and its pointers from an earlier test name fields that TearDown
        // has freed.
        visits.clear();
        w = w_open(0, 0, COLS, 4);
        // The two-character label puts the three slots in columns 2 to 4, the numbers the click
        // test below relies on.
        a = field("A:", "___");
        b = field("B:", "___");
        c = field("C:", "___");
        for (Field *f : {a, b, c}) {
            f_return(f, 1);
            f_calls(f, log_visit, nullptr);
        }
    }

    // Attaches the fields in order, one a row.
    void attach(std::initializer_list<Field *> fields) {
        // The row starts again at 0 on each call, so fields attached by separate calls lie on the
        // same row. That is fine only where a test looks at keys and visits, not at the screen.
        int row = 0;
        for (Field *f : fields)
            f_append(w, 0, row++, f);
    }

    // Returns the last key f_batch took, or 0 when it ended without taking one. The script must
    // end the run itself: once the keys run out, the keyboard fails the test.
    int run(const Script &s, Field *start = nullptr) {
        script(s);
        return f_batch(w, start);
    }
};

struct RunCase {
    const char *name;
    int wrap;
    Script script;
    int last_key;
    std::vector<char> visited; // 'a', 'b', 'c'
};

TEST_F(Batch, MovesByResultAndWrap) {
    const RunCase one_field[] = {
        {"enter ends", 0, {K_ENTER}, K_ENTER, {'a'}},
        {"up ends", 0, {K_UP}, K_UP, {'a'}},
        {"tab stays", 0, {K_TAB, K_ENTER}, K_ENTER, {'a', 'a'}},
        {"termination key ends", 0, {K_ESC}, K_ESC, {'a'}},
        {"left on the first slot ends", 0, {K_LEFT}, K_LEFT, {'a'}},
        {"right on the last slot ends", 0, {K_END, K_RIGHT}, K_RIGHT, {'a'}},
    };
    // The wrap value works as two separate bits here: 1 lets up and down go round, 2 lets tab and
    // shift tab do so. With 2, a second K_DOWN on B still ends the run.
    const RunCase two_fields[] = {
        {"down on the last field ends", 0, {K_DOWN, K_DOWN}, K_DOWN, {'a', 'b'}},
        {"down wraps with 1", 1, {K_DOWN, K_DOWN, K_ENTER, K_ENTER}, K_ENTER, {'a', 'b', 'a', 'b'}},
        {"enter on the last field ends even with 1", 1, {K_ENTER, K_ENTER}, K_ENTER, {'a', 'b'}},
        {"up on the first field ends", 0, {K_UP}, K_UP, {'a'}},
        {"up wraps with 1", 1, {K_UP, K_ESC}, K_ESC, {'a', 'b'}},
        {"tab on the last field stays", 0, {K_TAB, K_TAB, K_ESC}, K_ESC, {'a', 'b', 'b'}},
        {"tab wraps with 2", 2, {K_TAB, K_TAB, K_ESC}, K_ESC, {'a', 'b', 'a'}},
        {"shift tab on the first field stays", 1, {K_SHIFT_TAB, K_ESC}, K_ESC, {'a', 'a'}},
        {"shift tab wraps with 2", 2, {K_SHIFT_TAB, K_ESC}, K_ESC, {'a', 'b'}},
        {"down does not wrap with 2", 2, {K_DOWN, K_DOWN}, K_DOWN, {'a', 'b'}},
        {"last and first field", 0, {K_CTRL_PGDN, K_CTRL_PGUP, K_ESC}, K_ESC, {'a', 'b', 'a'}},
    };
    auto check = [&](const RunCase &rc) {
        SCOPED_TRACE(rc.name);
        visits.clear();
        d_change(SYSFLDWRAP, static_cast<int16_t>(rc.wrap));
        EXPECT_EQ(run(rc.script), rc.last_key);
        std::vector<char> got;
        for (Field *f : visits)
            got.push_back(f == a ? 'a' : f == b ? 'b' : 'c');
        EXPECT_EQ(got, rc.visited);
    };
    attach({a});
    for (const RunCase &rc : one_field)
        check(rc);
    // B joins only now, since the cases above need A to be both first and last field.
    attach({b});
    for (const RunCase &rc : two_fields)
        check(rc);
}

TEST_F(Batch, ProtectedFieldsAreSkipped) {
    attach({a, b, c});
    f_protect(b, 1);
    // Down passes over B to C, and Up passes over it back to A, where 'y' replaces the 'x' typed
    // earlier.
    EXPECT_EQ(run({'x', K_DOWN, 'z', K_UP, 'y', K_ESC}), K_ESC);
    EXPECT_EQ(visits, (std::vector<Field *>{a, c, a}));
    EXPECT_EQ(buffer(a), "y  ");
    EXPECT_EQ(buffer(b), "   ");
    EXPECT_EQ(buffer(c), "z  ");
    // Tab and the first and last field keys skip it too.
    visits.clear();
    EXPECT_EQ(run({K_TAB, K_SHIFT_TAB, K_CTRL_PGDN, K_ESC}), K_ESC);
    EXPECT_EQ(visits, (std::vector<Field *>{a, c, a, c}));
}

TEST_F(Batch, StartField) {
    attach({a, b, c});
    Field *loose = field("", "___"); // not attached
    // Starting on the protected B is expected to fall back to A, the first field, and not to go on
    // to C.
    f_protect(b, 1);
    struct {
        Field *start;
        Field *first;
    } cases[] = {{nullptr, a}, {b, a}, {c, c}, {loose, a}};
    for (auto &sc : cases) {
        visits.clear();
        run({K_ESC}, sc.start);
        ASSERT_FALSE(visits.empty());
        EXPECT_EQ(visits[0], sc.first);
    }
}

TEST_F(Batch, AllProtectedEndsAtOnce) {
    attach({a, b});
    f_protect(a, 1);
    f_protect(b, 1);
    f_setbuffer(b, "bee");
    // With both kinds of wrapping on, the search for an open field must still stop after finding
    // none.
    d_change(SYSFLDWRAP, 3);
    // The empty script proves that no key is waited for, yet the fields are still drawn, as the
    // next check on B shows.
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(region_is(display, 0, 1, {"B:bee"}));
    EXPECT_EQ(k_queued(), 0);
}

// The field functions answer nonzero to have the field redrawn. This one and the next change the
// buffer alike and differ only in that answer.
int16_t refill_and_redraw(Field *f) {
    f_setbuffer(f, "new");
    return 1;
}
int16_t refill_quietly(Field *f) {
    f_setbuffer(f, "new");
    return 0;
}

TEST_F(Batch, BeforeAndAfterFunctionsAskForRedraw) {
    attach({a});
    f_setbuffer(a, "old");
    struct {
        FieldCall before, after;
        const char *shown_while_editing;
        const char *shown_after;
    } cases[] = {
        {refill_and_redraw, nullptr, "A:new", "A:new"},
        {refill_quietly, nullptr, "A:old", "A:old"},
        {nullptr, refill_and_redraw, "A:old", "A:new"},
    };
    for (auto &bc : cases) {
        f_setbuffer(a, "old");
        // static, because the lambda below has to turn into a plain function pointer and so can
        // capture nothing.
        f_calls(a, bc.before, bc.after);
        // The validate function looks at the screen while the field is being edited.
        static std::string seen;
        f_validate(
            a,
            [](Field *, uint16_t) -> int16_t {
                char text[8];
                w_readtext(the_screen.front, text, 0, 0, 5);
                seen = text;
                return 0;
            },
            0);
        run({K_ESC});
        EXPECT_EQ(seen, bc.shown_while_editing);
        EXPECT_TRUE(region_is(display, 0, 0, {bc.shown_after}));
    }
}

TEST_F(Batch, CursorWindowAndVisibility) {
    attach({a});
    Window *other = w_open(0, 6, COLS, 2);
    // The run borrows the cursor for w and must hand it back to this window at the end.
    the_screen.cursor_window = other;
    w_off(w);
    run(keys("hi", {K_ENTER}));
    EXPECT_EQ(w_info(w, WI_VISIBLE), 1); // shown for the run and left shown
    EXPECT_EQ(the_screen.cursor_window, other);
    EXPECT_EQ(buffer(a), "hi ");
    EXPECT_TRUE(region_is(display, 0, 0, {"A:hi "}));
}

// The function is given only the field, so it finds the form as the front window, which holds
// while w is being run.
int16_t detach_self(Field *f) {
    f_delete(the_screen.front, f);
    return 1;
}
int16_t close_window(Field *) {
    w_close(the_screen.front);
    return 1;
}

TEST_F(Batch, FieldFunctionsThatTearDownTheForm) {
    // A before or after function may detach its field or close the window: the run ends
    // with the last key instead of walking a list that is gone.
    attach({a, b});
    f_calls(a, nullptr, detach_self);
    // A's after function runs as Down leaves it, so the run ends with K_DOWN and the Esc behind it
    // stays unread.
    EXPECT_EQ(run({K_DOWN, K_ESC}), K_DOWN);
    EXPECT_EQ(w->fields->field, b);
    f_calls(b, close_window, nullptr);
    // The window closes before the first key is read, hence 0 and not K_ESC.
    EXPECT_EQ(run({K_ESC}), 0);
    EXPECT_EQ(window_is_open(w), 0);
}

} // namespace

namespace {

// A press of the left button on buffer cell (x, y) of window w.
void click_at(Window *w, int x, int y) {
    // Turns a buffer cell into a screen cell by adding the window's origin and taking off the
    // scrolled part: with col 10 and view_col 4, x 6 lands on column 12.
    const Window_Layout &l = *w->layout;
    platform::MouseEvent e;
    e.kind = platform::MouseKind::press;
    e.button = 1;
    e.column = l.col + x - l.view_col;
    e.row = l.row + y - l.view_row;
    // Only stores the event; the K_MOUSE in the script is what makes the run look at it.
    platform::set_mouse_event(e);
}

} // namespace

TEST_F(Batch, ClickMovesToTheFieldAndSlotClickedOn) {
    attach({a, b, c});
    k_mouse(1);
    click_at(w, 3, 2); // C's second slot
    EXPECT_EQ(run({K_MOUSE, 'z', K_ESC}), K_ESC);
    EXPECT_EQ(visits, (std::vector<Field *>{a, c}));
    EXPECT_EQ(buffer(a), "   ");
    EXPECT_EQ(buffer(c), " z ");

    visits.clear();
    click_at(w, 4, 0); // A's own last slot
    EXPECT_EQ(run({K_MOUSE, 'q', K_ESC}), K_ESC);
    // A click inside the current field moves the cursor without entering the field again, so there
    // is one visit.
    EXPECT_EQ(visits, (std::vector<Field *>{a}));
    EXPECT_EQ(buffer(a), "  q");

    // A protected field, a label and a cell past the mask take no click.
    f_protect(b, 1);
    // In order: B's second slot, C's label, and the column just behind C's last slot.
    for (auto [x, y] : {std::pair{3, 1}, std::pair{0, 2}, std::pair{5, 2}}) {
        visits.clear();
        click_at(w, x, y);
        EXPECT_EQ(run({K_MOUSE, K_ESC}), K_ESC);
        EXPECT_EQ(visits, (std::vector<Field *>{a})) << x << "," << y;
    }
    EXPECT_EQ(buffer(b), "   ");
    EXPECT_EQ(buffer(c), " z ");

    k_mouse(0);
    // The same click that moved to C at the start, so only the switched-off mouse can explain
    // staying on A.
    click_at(w, 3, 2);
    visits.clear();
    EXPECT_EQ(run({K_MOUSE, K_ESC}), K_ESC) << "the mouse is off";
    EXPECT_EQ(visits, (std::vector<Field *>{a}));
}
