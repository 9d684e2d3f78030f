// Borders from the box table, joins with lines already on the screen, border messages and
// shadows, as they appear on the display.

#include "screen_check.h"

#include <string>

using namespace wintest;

namespace {

class BorderTest : public ScreenTest {};

TEST_F(BorderTest, EveryBoxTableRow) {
    const Lines frames[17] = {
        {"┌──┐", "│  │", "└──┘"}, {"╓──┐", "║  │", "╙──┘"}, {"┌──┐", "│  │", "╘══╛"},
        {"╓──┐", "║  │", "╚══╛"}, {"┌──╖", "│  ║", "└──╜"}, {"╓──╖", "║  ║", "╙──╜"},
        {"┌──╖", "│  ║", "╘══╝"}, {"╓──╖", "║  ║", "╚══╝"}, {"╒══╕", "│  │", "└──┘"},
        {"╔══╕", "║  │", "╙──┘"}, {"╒══╕", "│  │", "╘══╛"}, {"╔══╕", "║  │", "╚══╛"},
        {"╒══╗", "│  ║", "└──╜"}, {"╔══╗", "║  ║", "╙──╜"}, {"╒══╗", "│  ║", "╘══╝"},
        {"╔══╗", "║  ║", "╚══╝"}, {"█▀▀█", "█  █", "█▄▄█"},
    };
    for (int row = 0; row < 17; ++row) {
        d_change(SYSBORDER, static_cast<int16_t>(row * 256));
        Window *w = w_open(2, 2, 2, 1);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(region_is(display, 0, 0,
                              {"......", "." + frames[row][0] + ".", "." + frames[row][1] + ".",
                               "." + frames[row][2] + "."},
                              {"......", ".bbbb.", ".bwwb.", ".bbbb."}))
            << "box table row " << row;
        w_close(w);
    }
}

TEST_F(BorderTest, SingleCharacterStylesAndNone) {
    struct Case {
        int style;
        Lines chars;
    } cases[] = {
        {'*', {"*****", "*   *", "*****"}}, // an asterisk everywhere, corners included
        {0xB1, {"▒▒▒▒▒", "▒   ▒", "▒▒▒▒▒"}},
        {BORDER_DOUBLE, {"╔═══╗", "║   ║", "╚═══╝"}}, // the double-line row
    };
    for (const Case &c : cases) {
        d_change(SYSBORDER, static_cast<int16_t>(c.style));
        Window *w = w_open(2, 2, 3, 1);
        EXPECT_TRUE(region_is(
            display, 0, 0,
            {".......", "." + c.chars[0] + ".", "." + c.chars[1] + ".", "." + c.chars[2] + "."}))
            << "style " << c.style;
        w_close(w);
    }
    d_change(SYSBORDER, BORDER_NONE);
    Window *w = w_open(0, 0, 3, 1);
    EXPECT_EQ(w_info(w, WI_HAS_BORDER), 0);
    EXPECT_TRUE(region_is(display, 0, 0, {"   .", "....", "...."}, {"www.", "....", "...."}));
}

// A character already on the screen at a border position, and what the border makes of it.
TEST_F(BorderTest, JoinsWithLinesAlreadyOnTheScreen) {
    d_change(SYSCLRSCR, 0); // keep what the display shows
    // Window at (2,2) 3x2: corners (1,1) (5,1) (5,4) (1,4); upper side row 1, lower row 4,
    // left side column 1, right side column 5.
    struct Case {
        int x, y;
        int style;
        uint8_t before;
        const char *after;
    } cases[] = {
        // clang-format off
        {3, 1, BORDER_SINGLE, 0xB3, "┴"}, // single upper side across a single vertical line
        {3, 1, BORDER_SINGLE, 0xBA, "╨"}, // across a double vertical line
        {3, 1, BORDER_SINGLE, 0xC5, "┴"}, // a crossing loses the line that points into the window
        {3, 1, BORDER_SINGLE, 0xCD, "─"}, // a horizontal line is simply replaced
        {3, 1, BORDER_SINGLE, 0xC1, "┴"}, // an earlier join stays
        {3, 1, BORDER_DOUBLE, 0xB3, "╧"}, // double upper side across a single line
        {3, 1, BORDER_DOUBLE, 0xBA, "╩"}, // and across a double one
        {3, 4, BORDER_SINGLE, 0xB3, "┬"}, // lower side
        {1, 2, BORDER_SINGLE, 0xC4, "┤"}, // left side across a horizontal line
        {5, 2, BORDER_SINGLE, 0xC4, "├"}, // right side
        {5, 3, BORDER_SINGLE, 0xCD, "╞"}, // a double line meets a single right side
        {1, 1, BORDER_SINGLE, 0xC4, "┬"}, // top-left corner on a line passing through
        {1, 1, BORDER_SINGLE, 0xB3, "├"},
        {1, 1, BORDER_SINGLE, 0xC5, "┼"},
        {1, 1, BORDER_SINGLE, 0xCD, "┌"}, // a double line does not join a single corner
        {1, 1, BORDER_DOUBLE, 0xCD, "╦"}, // but joins a double one
        {5, 4, BORDER_SINGLE, 0xC4, "┴"}, // bottom-right corner
        {1, 1, BORDER_SINGLE, 'x', "┌"},  // not a line at all
        {3, 1, '*', 0xB3, "*"},           // not a box character: written as it is
        // clang-format on
    };
    for (const Case &c : cases) {
        display.at(c.x, c.y) = Cell{c.before, 0x07};
        d_change(SYSBORDER, static_cast<int16_t>(c.style));
        Window *w = w_open(2, 2, 3, 2);
        EXPECT_EQ(cell_text(display.at(c.x, c.y).ch), c.after)
            << "at " << c.x << "," << c.y << " style " << c.style << " over "
            << cell_text(c.before);
        EXPECT_EQ(display.at(c.x, c.y).attr, 0x1F);
        w_close(w);
        display.at(c.x, c.y) = Cell{'.', 0x07};
    }
    // Joining off: the border is written as it is.
    d_change(SYSJOIN, 0);
    d_change(SYSBORDER, BORDER_SINGLE);
    display.at(3, 1) = Cell{0xB3, 0x07};
    Window *w = w_open(2, 2, 3, 2);
    EXPECT_EQ(cell_text(display.at(3, 1).ch), "─");
    w_close(w);
}

TEST_F(BorderTest, JoinsWithTheBorderOfAWindowBehind) {
    // The back window's right side runs down column 9; the front window's upper side
    // crosses it at row 4 and its lower side at row 7.
    Window *back = w_open(2, 1, 7, 8); // frame columns 1..9, rows 0..9
    (void)back;
    Window *front = w_open(6, 5, 8, 2); // frame columns 5..14, rows 4..7
    ASSERT_NE(front, nullptr);
    EXPECT_TRUE(screen_is(display, {
                                       ".┌───────┐..........",
                                       ".│       │..........",
                                       ".│       │..........",
                                       ".│       │..........",
                                       ".│   ┌───┴────┐.....",
                                       ".│   │        │.....",
                                       ".│   │        │.....",
                                       ".│   └───┬────┘.....",
                                       ".│       │..........",
                                       ".└───────┘..........",
                                       "....................",
                                       "....................",
                                   }));
}

class MessageTest : public ScreenTest, public ::testing::WithParamInterface<int> {};

TEST_P(MessageTest, FourSidesWithTheirPlacement) {
    int just = GetParam();
    for (int id : {SYSUMSGJUST, SYSLMSGJUST, SYSLTMSGJUST, SYSRTMSGJUST})
        d_change(id, static_cast<int16_t>(just));
    d_change(SYSLMSGATTR, 0x4E);
    Window *w = w_open(2, 1, 10, 5);
    ASSERT_EQ(w_umessage(w, "Title"), 0);
    ASSERT_EQ(w_lmessage(w, "end"), 0);
    ASSERT_EQ(w_ltmessage(w, "LT"), 0);
    ASSERT_EQ(w_rtmessage(w, "RTR"), 0);
    Lines chars, attrs;
    switch (just) {
    case 17: // at the start of each side (left end, top end)
        chars = {"┌Title─────┐", "L          R", "T          T", "│          R",
                 "│          │", "│          │", "└end───────┘"};
        attrs = {"bmmmmmbbbbbb", "mwwwwwwwwwwm", "mwwwwwwwwwwm", "bwwwwwwwwwwm",
                 "bwwwwwwwwwwb", "bwwwwwwwwwwb", "brrrbbbbbbbb"};
        break;
    case 18: // at the end
        chars = {"┌─────Title┐", "│          │", "│          │", "│          R",
                 "L          T", "T          R", "└───────end┘"};
        attrs = {"bbbbbbmmmmmb", "bwwwwwwwwwwb", "bwwwwwwwwwwb", "bwwwwwwwwwwm",
                 "mwwwwwwwwwwm", "mwwwwwwwwwwm", "bbbbbbbbrrrb"};
        break;
    default: // centred, rounded down: (10 - 5) / 2 = 2, (10 - 3) / 2 = 3, (5 - 2) / 2 = 1
        chars = {"┌──Title───┐", "│          │", "L          R", "T          T",
                 "│          R", "│          │", "└───end────┘"};
        attrs = {"bbbmmmmmbbbb", "bwwwwwwwwwwb", "mwwwwwwwwwwm", "mwwwwwwwwwwm",
                 "bwwwwwwwwwwm", "bwwwwwwwwwwb", "bbbbrrrbbbbb"};
        break;
    }
    EXPECT_TRUE(region_is(display, 1, 0, chars, attrs));
}

INSTANTIATE_TEST_SUITE_P(Placement, MessageTest, ::testing::Values(17, 18, 16),
                         [](const auto &info) {
                             return info.param == 17   ? std::string("start")
                                    : info.param == 18 ? std::string("end")
                                                       : std::string("centred");
                         });

TEST_F(BorderTest, MessageLimitsAndErrors) {
    Window *w = w_open(2, 1, 5, 2);
    // Exactly the side's length fills the side; one more is too long and changes nothing.
    ASSERT_EQ(w_umessage(w, "12345"), 0);
    EXPECT_TRUE(region_is(display, 1, 0, {"┌12345┐"}));
    win_errno = 0;
    EXPECT_EQ(w_umessage(w, "123456"), -1);
    EXPECT_EQ(win_errno, WERR_MESSAGE_TOO_LONG);
    EXPECT_EQ(win_errfunc, FID_W_UMESSAGE);
    EXPECT_TRUE(region_is(display, 1, 0, {"┌12345┐"}));
    EXPECT_EQ(w_ltmessage(w, "abc"), -1); // the left side is 2 high
    EXPECT_EQ(win_errno, WERR_MESSAGE_TOO_LONG);
    EXPECT_EQ(win_errfunc, FID_W_LTMESSAGE);
    // A null text takes the message away.
    ASSERT_EQ(w_umessage(w, nullptr), 0);
    EXPECT_TRUE(region_is(display, 1, 0, {"┌─────┐"}));

    // Without a border there is nowhere to put a message.
    d_change(SYSBORDER, BORDER_NONE);
    Window *bare = w_open(10, 5, 4, 2);
    for (auto fn : {w_umessage, w_lmessage, w_ltmessage, w_rtmessage}) {
        win_errno = 0;
        EXPECT_EQ(fn(bare, "x"), -1);
        EXPECT_EQ(win_errno, WERR_NO_BORDER);
    }
}

// In save-under mode hiding a window leaves the joins of the frames in front of it as they
// were: the frame that crossed its border keeps the crossing on the display. A hidden window
// in front of that frame raises its overlap level, so a message written on it afterwards
// repaints the screen, and the crossing goes.
TEST_F(BorderTest, MessageAfterAWindowBehindWasHiddenRepaintsItsStaleJoin) {
    d_change(SYSSAVEWIN, 1);
    Window *back = w_open(2, 2, 6, 3);  // frame columns 1..8, rows 1..5
    Window *front = w_open(6, 3, 6, 3); // frame columns 5..12, rows 2..6
    d_change(SYSWINSHOW, 0);
    Window *hidden = w_open(7, 4, 2, 1); // frame columns 6..9, rows 3..5: on front's viewport
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(cell_text(display.at(5, 5).ch), "┤"); // front's left side over back's lower side
    ASSERT_EQ(w_off(back), 0);
    EXPECT_EQ(w_info(front, WI_OVERLAP), 2);
    uint64_t repaints = screen_stats.repaints;
    ASSERT_EQ(w_umessage(front, "AB"), 0);
    EXPECT_EQ(screen_stats.repaints, repaints + 1);
    EXPECT_EQ(display.at(5, 5).ch, 0xB3);
    EXPECT_TRUE(screen_is(display, {
                                       "....................",
                                       "....................",
                                       ".....┌──AB──┐.......",
                                       ".....│      │.......",
                                       ".....│      │.......",
                                       ".....│      │.......",
                                       ".....└──────┘.......",
                                       "....................",
                                       "....................",
                                       "....................",
                                       "....................",
                                       "....................",
                                   }));
}

TEST_F(BorderTest, MessageSideTakesTheMessageAttributeWhenAsked) {
    d_change(SYSMSGSIDE, 1);
    Window *w = w_open(2, 1, 6, 1);
    ASSERT_EQ(w_umessage(w, "ab"), 0);
    EXPECT_TRUE(region_is(display, 1, 0, {"┌──ab──┐", "│      │", "└──────┘"},
                          {"bmmmmmmb", "bwwwwwwb", "bbbbbbbb"}));
}

// Shadows of a bordered 3 x 2 window at (4,3): frame columns 3..7, rows 2..5. The region
// shown is columns 2..9, rows 1..6.
struct ShadowCase {
    int flags;
    Lines chars; // with shadow characters: column ░, row ▒, corner ▓
    Lines attrs;
};

const ShadowCase shadow_cases[] = {
    {SHADOW_ON, // right and below (the application's flags)
     {"........", ".┌───┐..", ".│   │░.", ".│   │░.", ".└───┘░.", "..▒▒▒▒▓."},
     {"........", ".bbbbb..", ".bwwwbs.", ".bwwwbs.", ".bbbbbs.", "..sssss."}},
    {SHADOW_ABOVE, // right and above
     {"..▒▒▒▒▓.", ".┌───┐░.", ".│   │░.", ".│   │░.", ".└───┘..", "........"},
     {"..sssss.", ".bbbbbs.", ".bwwwbs.", ".bwwwbs.", ".bbbbb..", "........"}},
    {SHADOW_LEFT, // left and below
     {"........", ".┌───┐..", "░│   │..", "░│   │..", "░└───┘..", "▓▒▒▒▒..."},
     {"........", ".bbbbb..", "sbwwwb..", "sbwwwb..", "sbbbbb..", "sssss..."}},
    {SHADOW_ABOVE | SHADOW_LEFT, // left and above
     {"▓▒▒▒▒...", "░┌───┐..", "░│   │..", "░│   │..", ".└───┘..", "........"},
     {"sssss...", "sbbbbb..", "sbwwwb..", "sbwwwb..", ".bbbbb..", "........"}},
};

Lines without_shadow_chars(Lines lines) {
    for (std::string &l : lines)
        for (const char *glyph : {"░", "▒", "▓"})
            for (std::size_t p; (p = l.find(glyph)) != std::string::npos;)
                l.replace(p, std::string(glyph).size(), ".");
    return lines;
}

TEST_F(BorderTest, ShadowsOnAllFourCorners) {
    for (const ShadowCase &c : shadow_cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags);
        Window *w = w_open(4, 3, 3, 2);
        ASSERT_EQ(w_shadowchange(w, c.flags, 0x08, 0xFF, 0xB0, 0xB1, 0xB2), 0);
        EXPECT_EQ(w_info(w, WI_HAS_SHADOW), 1);
        EXPECT_TRUE(region_is(display, 2, 1, c.chars, c.attrs));
        // Characters 0: the cells keep their characters and take the shadow's attribute.
        ASSERT_EQ(w_shadowchange(w, c.flags, 0x08, 0xFF, 0, 0, 0), 0);
        EXPECT_TRUE(region_is(display, 2, 1, without_shadow_chars(c.chars), c.attrs));
        w_close(w);
    }
}

TEST_F(BorderTest, ShadowWithoutBorderAndFromTheDefaults) {
    d_change(SYSBORDER, BORDER_NONE);
    d_change(SYSSHADOW, SHADOW_ON);
    Window *w = w_open(2, 1, 3, 2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w_info(w, WI_HAS_BORDER), 0);
    EXPECT_EQ(w_info(w, WI_HAS_SHADOW), 1);
    EXPECT_TRUE(region_is(display, 1, 0, {"......", ".   ..", ".   ..", "......"},
                          {"......", ".www..", ".wwws.", "..sss."}));
}

TEST_F(BorderTest, ShadowThatDoesNotFitIsRefused) {
    Window *w = w_open(12, 8, 7, 2); // frame reaches column 19 and row 10
    Lines before = screen();
    win_errno = 0;
    EXPECT_EQ(w_shadowchange(w, SHADOW_ON, 0x08, 0xFF, 0, 0, 0), -1);
    EXPECT_EQ(win_errno, WERR_VIEWPORT_TOO_LARGE);
    EXPECT_EQ(win_errfunc, FID_W_SHADOWCHANGE);
    EXPECT_EQ(w_info(w, WI_HAS_SHADOW), 0);
    EXPECT_EQ(screen(), before);
    // Left and above there is room.
    EXPECT_EQ(w_shadowchange(w, SHADOW_ABOVE | SHADOW_LEFT, 0x08, 0xFF, 0, 0, 0), 0);
    EXPECT_EQ(w_info(w, WI_HAS_SHADOW), 1);
    // Removing it gives back the cells beneath.
    EXPECT_EQ(w_shadowchange(w, SHADOW_NONE, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(w_info(w, WI_HAS_SHADOW), 0);
    EXPECT_EQ(screen(), before);
}

TEST_F(BorderTest, BorderChange) {
    d_change(SYSBORDER, BORDER_NONE);
    Window *w = w_open(0, 0, 4, 2);
    // A border does not fit at column 0.
    win_errno = 0;
    EXPECT_EQ(w_borderchange(w, BORDER_SINGLE, 0x1F), -1);
    EXPECT_EQ(win_errno, WERR_VIEWPORT_TOO_LARGE);
    EXPECT_EQ(w_info(w, WI_HAS_BORDER), 0);
    ASSERT_EQ(w_moveto(w, 1, 1), 0);
    ASSERT_EQ(w_borderchange(w, BORDER_SINGLE, 0x1F), 0);
    EXPECT_EQ(w_info(w, WI_HAS_BORDER), 1);
    EXPECT_TRUE(region_is(display, 0, 0, {"┌────┐.", "│    │.", "│    │.", "└────┘."}));
    // Another style on an uncovered window draws only the border.
    uint64_t repaints = screen_stats.repaints;
    ASSERT_EQ(w_borderchange(w, BORDER_DOUBLE, 0x4E), 0);
    EXPECT_EQ(screen_stats.repaints, repaints);
    EXPECT_TRUE(region_is(display, 0, 0, {"╔════╗.", "║    ║.", "║    ║.", "╚════╝."},
                          {"rrrrrr.", "rwwwwr.", "rwwwwr.", "rrrrrr."}));
    // Style -1 takes it away again; -1 on a window without border does nothing.
    ASSERT_EQ(w_borderchange(w, BORDER_NONE, 0), 0);
    EXPECT_EQ(w_info(w, WI_HAS_BORDER), 0);
    EXPECT_TRUE(region_is(display, 0, 0, {"......", ".    .", ".    .", "......"}));
    EXPECT_EQ(w_borderchange(w, BORDER_NONE, 0), 0);
    EXPECT_EQ(w_umessage(w, "x"), -1);
    EXPECT_EQ(win_errno, WERR_NO_BORDER);
}

} // namespace
