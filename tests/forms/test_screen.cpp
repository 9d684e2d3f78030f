// What fields put on the screen: labels and masks in their attributes, the echo modes, typed
// characters of code page 437, and the hardware cursor's cell and shape while editing.

#include "form_fixture.h"

#include <climits>

using namespace formtest;
using wintest::Lines;
using wintest::region_is;

namespace {

class FieldScreen : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        d_change(SYSWINATTR, 0x07);
        d_change(SYSLBLATTR, 0x1F); // 'b'
        d_change(SYSFLDATTR, 0x30); // 'c'
    }
};

TEST_F(FieldScreen, LabelsMasksAndEchoModes) {
    Window *w = w_open(1, 1, 18, 4);
    Field *tel = field("Tel:", "(___) ___");
    Field *hidden = field("", "___");
    Field *pin = field("Pin", "____");
    f_setbuffer(tel, "123456");
    f_setbuffer(hidden, "abc");
    f_setbuffer(pin, "9876");
    f_echo(hidden, FIELD_ECHO_BLANK);
    f_echo(pin, '*');
    f_append(w, 0, 0, tel);
    f_append(w, 2, 1, hidden);
    f_append(w, 1, 2, pin);
    ASSERT_EQ(f_paint(w, nullptr), 0);
    EXPECT_TRUE(region_is(display, 1, 1, {"Tel:(123) 456"}, {"bbbbccccccccc"}));
    EXPECT_TRUE(region_is(display, 3, 2, {"   "}, {"ccc"}));
    EXPECT_TRUE(region_is(display, 2, 3, {"Pin****"}, {"bbbcccc"}));

    // Painting one field draws only its attachments; f_draw draws anywhere.
    f_setbuffer(tel, "999000");
    f_setbuffer(pin, "1");
    ASSERT_EQ(f_paint(w, tel), 0);
    EXPECT_TRUE(region_is(display, 1, 1, {"Tel:(999) 000"}));
    EXPECT_TRUE(region_is(display, 2, 3, {"Pin****"}));
    ASSERT_EQ(f_draw(w, 4, 3, pin), 0);
    EXPECT_TRUE(region_is(display, 5, 4, {"Pin****"}, {"bbbcccc"}));
    // What lies off the buffer is left out, as far off as an int reaches.
    auto whole = [&] { return wintest::chars_of(display, 0, 0, 20, 12); };
    const Lines before = whole();
    for (auto [col, row] : {std::pair{INT_MAX, 0}, {INT_MIN, 0}, {0, INT_MAX}, {0, INT_MIN}})
        EXPECT_EQ(f_draw(w, col, row, pin), 0);
    EXPECT_EQ(whole(), before);
    const Cell beyond = display.at(19, 1);
    ASSERT_EQ(f_draw(w, 15, 0, pin), 0); // the label fits, the mask does not
    EXPECT_TRUE(region_is(display, 16, 1, {"Pin"}));
    EXPECT_EQ(display.at(19, 1), beyond);
}

TEST_F(FieldScreen, TypedCharactersAreEchoed) {
    Window *w = w_open(1, 1, 18, 3);
    Field *open = field("", "___");
    Field *printable = field("", "___");
    Field *secret = field("", "___");
    f_picture(open, "___");
    f_echo(secret, '*');
    f_append(w, 0, 0, open);
    f_append(w, 0, 1, printable);
    f_append(w, 0, 2, secret);
    f_paint(w, nullptr);

    uint16_t key = 0;
    // Key 0x82 is the character é of code page 437: a "_" slot takes it as that byte.
    script({0x82, 'x', K_ESC});
    field_edit(w, 0, 0, open, &key);
    EXPECT_EQ(buffer(open), "\x82x ");
    EXPECT_TRUE(region_is(display, 1, 1, {"éx "}, {"ccc"}));
    // A printable-class slot refuses it.
    script({0x82, 'y', K_ESC});
    field_edit(w, 0, 1, printable, &key);
    EXPECT_EQ(buffer(printable), "y  ");
    EXPECT_TRUE(region_is(display, 1, 2, {"y  "}));
    script({'a', 'b', K_ESC});
    field_edit(w, 0, 2, secret, &key);
    EXPECT_EQ(buffer(secret), "ab ");
    EXPECT_TRUE(region_is(display, 1, 3, {"***"})); // the echo character in every slot
}

TEST_F(FieldScreen, CursorCellAndShape) {
    Window *w = w_open(2, 3, 16, 2);
    Field *f = field("Ab:", "(___)");
    f_append(w, 1, 0, f);
    uint16_t key = 0;

    // Overwrite mode: the window's own underline, on the slot after the two typed digits.
    script(keys("12", {K_ESC}));
    field_edit(w, 1, 0, f, &key);
    EXPECT_EQ(display.cursor_col(), 2 + 1 + 3 + 3);
    EXPECT_EQ(display.cursor_row(), 3);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::underline);

    // Insert mode: a block, at once after the key and on the next field too.
    script({K_HOME, K_INS, '9', K_ESC});
    field_edit(w, 1, 0, f, &key);
    EXPECT_EQ(buffer(f), "912");
    EXPECT_EQ(display.cursor_col(), 2 + 1 + 3 + 2);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::block);
    script({K_ESC});
    field_edit(w, 1, 0, f, &key);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::block);
    script({K_INS, K_ESC});
    field_edit(w, 1, 0, f, &key);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::underline);

    // Echo 0 shows no cursor at all, and typing writes nothing on the screen.
    f_echo(f, FIELD_ECHO_BLANK);
    f_paint(w, f);
    script({'7', K_ESC});
    field_edit(w, 1, 0, f, &key);
    EXPECT_EQ(display.cursor_shape(), platform::CursorShape::hidden);
    EXPECT_EQ(the_screen.cursor_window, nullptr);
    EXPECT_EQ(buffer(f), "712");
    EXPECT_TRUE(region_is(display, 3, 3, {"Ab:(   )"}, {"bbbccccc"}));
}

} // namespace

namespace {

struct Event {
    int event, phase, a, b;
    bool operator==(const Event &) const = default;
};
std::vector<Event> events;
int16_t record_event(Window *, int event, int phase, int a, int b, int, int) {
    events.push_back({event, phase, a, b});
    return 0;
}

TEST_F(FieldScreen, EditingBringsTheFieldIntoView) {
    // A viewport of 10 columns on a buffer of 40: the field at column 20 lies outside it.
    Window *w = w_open(0, 1, 10, 1);
    ASSERT_EQ(w_size(w, 40, 1), 0);
    Field *f = field("", "_____");
    f_setbuffer(f, "abcde");
    f_append(w, 20, 0, f);
    f_paint(w, nullptr);
    events.clear();
    hook_window_event = record_event;
    uint16_t key = 0;
    script({K_ESC});
    field_edit(w, 20, 0, f, &key);
    hook_window_event = default_window_event;
    // The viewport moved just far enough to show the field's last character, and the move was
    // announced as a scroll with no change figures.
    EXPECT_EQ(w_info(w, WI_VIEW_COL), 15);
    EXPECT_EQ(events, (std::vector<Event>{{WEV_VIEWSCROLL, WPH_REPORT, 0, 0}}));
    EXPECT_TRUE(region_is(display, 5, 1, {"abcde"}, {"ccccc"}));
    EXPECT_EQ(display.cursor_col(), 5);
    EXPECT_EQ(display.cursor_row(), 1);
}

} // namespace
