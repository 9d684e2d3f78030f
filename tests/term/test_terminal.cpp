// The terminal display and keyboard on a pseudo-terminal.

#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <ncursesw/curses.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "pty.h"
#include "term/keycodes.h"
#include "term/signals.h"
#include "term/terminal.h"
#include "term/terminal_impl.h"

namespace {

using platform::TerminalDisplay;

// infocmp exits with 0 when it finds a terminfo entry of this name, so a test can skip a terminal
// type the machine lacks instead of failing on it. The name goes into a shell command as it
// stands, so pass a plain terminal name.
bool has_term(const char *name) {
    std::string cmd = std::string("infocmp ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Keys read until count have come or the keyboard stays quiet.
std::vector<uint16_t> read_keys(platform::Keyboard &kb, size_t count) {
    std::vector<uint16_t> keys;
    // The count is a lower bound, not a limit: the inner loop drains whatever is waiting, so
    // surplus keys are returned too and make the caller's comparison fail. A quiet keyboard costs
    // 20 waits of 100 ms, about two seconds. With count 0 the loop is not entered and the result
    // is empty.
    for (int tries = 0; keys.size() < count && tries < 20; ++tries) {
        kb.wait_key(100);
        // A key code of 0 means that nothing is waiting, which ends the burst.
        while (uint16_t k = kb.read_key())
            keys.push_back(k);
    }
    return keys;
}

// tigetstr gives null for a capability the description lacks and -1 for a name that is not a
// string capability; both come back as an empty string. It answers for the terminal curses is
// driving at the moment, so a display must be open before this is called.
std::string cap(const char *name) {
    char *s = tigetstr(const_cast<char *>(name));
    return s && s != reinterpret_cast<char *>(-1) ? s : "";
}

TEST(TerminalOpen, RefusesWhatCannotBeDriven) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // A pipe has valid descriptors but is no terminal, so open must give null even though the
    // terminal type itself is a good one.
    EXPECT_EQ(TerminalDisplay::open(p[0], p[1], "xterm-256color"), nullptr);
    close(p[0]);
    close(p[1]);

    // One name has no terminfo entry, the other has an entry that offers no cursor addressing.
    // Both must be refused before a single byte is written.
    for (const char *term : {"qv-no-such-terminal", "dumb"}) {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        pty.start_drain();
        EXPECT_EQ(TerminalDisplay::open(pty.slave, pty.slave, term), nullptr) << term;
        EXPECT_EQ(pty.take(), "") << term << ": nothing may be drawn";
    }
}

TEST(TerminalOpen, OnlyOneAtATime) {
    Pty a, b;
    a.start_drain();
    b.start_drain();
    auto d = TerminalDisplay::open(a.slave, a.slave, "xterm-256color");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(TerminalDisplay::open(b.slave, b.slave, "xterm-256color"), nullptr);
    // The global terminal keyboard belongs to the open display: it is that display's keys() while
    // the display lives, and null again once it is closed.
    EXPECT_EQ(platform::terminal_keyboard(), &d->keys());
    d.reset();
    EXPECT_EQ(platform::terminal_keyboard(), nullptr);
    // The result is not kept, so this display closes at the end of the statement and the next test
    // finds none open.
    EXPECT_NE(TerminalDisplay::open(b.slave, b.slave, "xterm-256color"), nullptr);
}

// The parameter is a terminfo name. Each test of this fixture runs once for every name in the list
// given to INSTANTIATE_TEST_SUITE_P below.
class TerminalKeys : public ::testing::TestWithParam<const char *> {};

TEST_P(TerminalKeys, TerminalSequencesBecomeKeyCodes) {
    if (!has_term(GetParam()))
        GTEST_SKIP() << "no terminfo entry for " << GetParam();
    Pty pty;
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, GetParam());
    ASSERT_NE(d, nullptr);

    // What the description says each key sends.
    struct {
        const char *cap;
        uint16_t key;
    } caps[] = {
        {"kcuu1", K_UP},        {"kcud1", K_DOWN},       {"kcub1", K_LEFT},
        {"kcuf1", K_RIGHT},     {"khome", K_HOME},       {"kend", K_END},
        {"kpp", K_PGUP},        {"knp", K_PGDN},         {"kich1", K_INS},
        {"kdch1", K_DEL},       {"kcbt", K_SHIFT_TAB},   {"kf1", K_F1},
        {"kf2", K_F2},          {"kf3", K_F3},           {"kf4", K_F4},
        {"kf5", K_F5},          {"kf6", K_F6},           {"kf7", K_F7},
        {"kf8", K_F8},          {"kf9", K_F9},           {"kf10", K_F10},
        {"kLFT5", K_CTRL_LEFT}, {"kRIT5", K_CTRL_RIGHT}, {"kHOM5", K_CTRL_HOME},
        {"kEND5", K_CTRL_END},  {"kPRV5", K_CTRL_PGUP},  {"kNXT5", K_CTRL_PGDN},
    };
    int checked = 0;
    for (const auto &c : caps) {
        // An absent capability is passed over, not failed, as descriptions differ between types
        // and systems. Each sequence is read back before the next is typed, so a failure names the
        // key it belongs to.
        std::string seq = cap(c.cap);
        if (seq.empty())
            continue;
        pty.type(seq);
        EXPECT_EQ(read_keys(d->keys(), 1), std::vector<uint16_t>{c.key}) << c.cap;
        ++checked;
    }
    // The table has 27 rows: 21 ordinary keys and six Ctrl ones, whose names such as kLFT5 are
    // extended capabilities a description may lack. The floor of 21 stops a poor description from
    // passing because nearly every row was skipped.
    EXPECT_GE(checked, 21);

    // What terminals and multiplexers send whatever the description says, and plain bytes.
    struct {
        // Some rows split their literal, as in "a\x1c" "b", because a hex escape swallows all the
        // hex digits after it and \x1cb would be one character. Octal escapes stop after three
        // digits, so \0335 is Esc and then 5.
        const char *bytes;
        // Text arrives as UTF-8 and leaves as code page 437: C3 A9 decodes to U+00E9, which is
        // byte 0x82. Alt codes such as 0x2D00 have a zero low byte, so they cannot be mistaken for
        // a character.
        std::vector<uint16_t> keys;
    } typed[] = {
        {"\033[1;5D", {K_CTRL_LEFT}},
        {"\033[1;5C", {K_CTRL_RIGHT}},
        {"\033[1;5H", {K_CTRL_HOME}},
        {"\033[1;5F", {K_CTRL_END}},
        {"\033[5;5~", {K_CTRL_PGUP}},
        {"\033[6;5~", {K_CTRL_PGDN}},
        {"\033[Z", {K_SHIFT_TAB}},
        {"\033[1~\033[4~", {K_HOME, K_END}},
        {"\033[3~\033[2~", {K_DEL, K_INS}},
        {"\033[A\033OB", {K_UP, K_DOWN}},
        {"\r\t", {K_ENTER, K_TAB}},
        {"\x7f\x08", {K_BACKSPACE, K_BACKSPACE}},
        {"\x01\x11\x18", {1, 17, 24}},
        // Ctrl-\ is dropped, also where it follows Esc (which stays Esc).
        {"a\x1c"
         "b",
         {'a', 'b'}},
        {"\033\x1c"
         "c",
         {K_ESC, 'c'}},
        {"aZ~ ", {'a', 'Z', '~', ' '}},
        {"caf\xC3\xA9", {'c', 'a', 'f', 0x82}},
        {"\xC3\xBC\xE2\x96\x91\xCF\x80", {0x81, 0xB0, 0xE3}},
        // No code page 437 form: dropped, never passed on as bytes.
        {"x\xE2\x82\xACy\xE4\xB8\xADz", {'x', 'y', 'z'}},
        // Sequences of keys without a code here are dropped whole, not passed on as text.
        {"\033[1;3Ak", {'k'}},
        {"\033[200~m\033Ozn", {'m', 'n'}},
        {"\033x\033Q\0335", {0x2D00, 0x1000, 0x7C00}}, // Alt with a letter or digit
        {"\033\033", {K_ESC, K_ESC}},
        // Malformed UTF-8: the bad bytes go, the key after them comes.
        {"\xC3x", {'x'}},
        {"\xE9t\xFFq\x80w", {'t', 'q', 'w'}},
        {"\xE0\x80\x80z\xED\xA0\x80y", {'z', 'y'}},
        {"\xC3\xC2\xBD\xC2\xA3", {0xAB, 0x9C}},
        {"\xF0\x9F\x98\x80!", {'!'}},
        // Alt with a key that has no Alt code: dropped whole, never Esc and the key.
        {"\033\rk", {'k'}},
        {"\033\x7f\033\tj", {'j'}},
        {"\033\xC3\xA9"
         "e",
         {'e'}},
        {"\033\033[Au", {'u'}},
        {"\033\x01\033-\0339", {0x8000}},
    };
    // All rows go through the same open display, so a sequence or character left half decoded by
    // one row would spoil the next. Add rows that end in a complete state.
    for (const auto &t : typed) {
        pty.type(t.bytes);
        EXPECT_EQ(read_keys(d->keys(), t.keys.size()), t.keys)
            << ::testing::PrintToString(std::string(t.bytes));
    }

    // A character broken off by the end of what was typed is dropped once its rest is
    // overdue; the next key is not taken for part of it.
    pty.type("\xE2\x82");
    EXPECT_EQ(read_keys(d->keys(), 0), std::vector<uint16_t>{});
    // E2 announces a three-byte character and only two bytes were typed. The wait runs past the
    // moment the decoder gives up on the third, and must leave no key behind.
    d->keys().wait_key(200);
    EXPECT_FALSE(d->keys().key_waiting());
    pty.type("k");
    EXPECT_EQ(read_keys(d->keys(), 1), std::vector<uint16_t>{'k'});

    // Esc alone comes through once the short escape delay has passed.
    auto start = std::chrono::steady_clock::now();
    // Esc is also the first byte of the function key sequences, so the display has to hold it
    // briefly to see whether more follows. The curses default for that delay is 1000 ms, which the
    // limit of 600 ms would catch.
    pty.type("\033");
    EXPECT_EQ(read_keys(d->keys(), 1), std::vector<uint16_t>{K_ESC});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    EXPECT_FALSE(d->keys().key_waiting());
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalKeys,
                         ::testing::Values("xterm-256color", "xterm", "screen", "tmux-256color"),
                         [](const auto &info) {
                             // Test names may hold letters, digits and underscores, so
                             // tmux-256color becomes tmux_256color. Two parameters must not end up
                             // with the same name.
                             std::string n = info.param;
                             for (char &c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

// What curses holds for a screen cell: character, attributes, colours.
struct Shown {
    // The first character of the cell, which is all these tests draw into one.
    wchar_t ch;
    attr_t attrs;
    // Curses colour numbers, in which red is 1 and blue is 4, not PC ones; bright colours are 8
    // higher.
    short fg, bg;
};
// Reads curses' own copy of the screen, not the bytes sent to the pty. The position is in terminal
// cells, so a centred screen needs its offset added. The read moves the curses cursor, so a test
// that checks the cursor must call getyx first.
Shown shown_at(int x, int y) {
    cchar_t cc;
    mvwin_wch(stdscr, y, x, &cc);
    // One place more than a cell can hold leaves room for the terminating null that getcchar
    // writes.
    wchar_t text[CCHARW_MAX + 1] = {};
    attr_t attrs = 0;
    short pair = 0;
    getcchar(&cc, text, &attrs, &pair, nullptr);
    short fg = -1, bg = -1;
    pair_content(pair, &fg, &bg);
    // Other attribute bits are masked off, so that the cases can compare for equality with just
    // the four that matter here.
    return {text[0], attrs & (A_BOLD | A_BLINK | A_REVERSE | A_UNDERLINE), fg, bg};
}

TEST(TerminalDisplayTest, ColoursOnSixteenColourTerminal) {
    Pty pty;
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->colours(), 16);
    struct {
        // A PC attribute has the foreground in its low four bits and the background above them. PC
        // colours count blue as 1 and red as 4, curses the other way round, so red and blue swap:
        // 0x1E is foreground 14, which is 8 + 6 and becomes curses 8 + 3, bright yellow, on
        // background 1, which becomes 4, blue.
        uint8_t attr;
        // Decides what the top bit of the attribute means. 0xF1 with blink on is blue on colour 7,
        // blinking; with blink off the same byte is blue on colour 15, steady.
        bool blink;
        short fg, bg;
        attr_t attrs;
    } cases[] = {
        {0x07, true, COLOR_WHITE, COLOR_BLACK, 0},
        {0x1E, true, COLOR_YELLOW + 8, COLOR_BLUE, 0}, // PC 1 is blue, 14 yellow
        {0x4F, true, COLOR_WHITE + 8, COLOR_RED, 0},
        {0x31, true, COLOR_BLUE, COLOR_CYAN, 0},
        {0x62, true, COLOR_GREEN, COLOR_YELLOW, 0},      // brown background
        {0x58, true, COLOR_BLACK + 8, COLOR_MAGENTA, 0}, // dark grey
        {0xF1, true, COLOR_BLUE, COLOR_WHITE, A_BLINK},
        {0xF1, false, COLOR_BLUE, COLOR_WHITE + 8, 0}, // bright background
        {0x90, false, COLOR_BLACK, COLOR_BLUE + 8, 0},
    };
    for (const auto &c : cases) {
        // Blink mode is set before the cell is presented because it changes how the attribute is
        // read. The cases share one cell, so each must replace all that the previous one left
        // there.
        d->set_blink(c.blink);
        d->at(3, 4) = {'A', c.attr};
        d->present();
        Shown s = shown_at(3, 4);
        EXPECT_EQ(s.ch, L'A');
        EXPECT_EQ(s.fg, c.fg) << std::hex << int(c.attr);
        EXPECT_EQ(s.bg, c.bg) << std::hex << int(c.attr);
        EXPECT_EQ(s.attrs, c.attrs) << std::hex << int(c.attr);
    }
    // Same foreground and background: shown blank.
    d->at(3, 4) = {'A', 0x44};
    d->present();
    // 0x44 is red on red. The letter could not be seen, so the cell holds a space, but it must
    // keep its red background: filled areas are drawn this way.
    EXPECT_EQ(shown_at(3, 4).ch, L' ');
    EXPECT_EQ(shown_at(3, 4).bg, COLOR_RED);
}

TEST(TerminalDisplayTest, EightColourAndMonochromeTerminals) {
    {
        // The inner block closes this display before the vt220 one is opened, since a second open
        // is refused while the first lives.
        Pty pty;
        pty.start_drain();
        auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->colours(), 8);
        d->set_blink(false);
        // With eight colours there is no number 14, so bright yellow is shown as plain yellow with
        // bold, which such terminals draw brighter.
        d->at(0, 0) = {'a', 0x1E};
        d->at(1, 0) = {'b', 0xF1}; // bright background cannot be shown: plain grey
        d->at(2, 0) = {'c', 0x08}; // dark grey on black: shown grey
        d->present();
        Shown a = shown_at(0, 0), b = shown_at(1, 0), c = shown_at(2, 0);
        EXPECT_EQ(a.fg, COLOR_YELLOW);
        EXPECT_EQ(a.bg, COLOR_BLUE);
        EXPECT_EQ(a.attrs, A_BOLD);
        EXPECT_EQ(b.fg, COLOR_BLUE);
        EXPECT_EQ(b.bg, COLOR_WHITE);
        EXPECT_EQ(c.ch, L'c');
        EXPECT_EQ(c.fg, COLOR_WHITE);
        // Bold must stay off here: the cell has already moved from dark grey to normal grey, and
        // bold would turn it bright white.
        EXPECT_EQ(c.attrs, 0u);
    }
    if (!has_term("vt220"))
        GTEST_SKIP() << "no vt220 entry";
    Pty pty;
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "vt220");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->colours(), 0);
    struct {
        // Without colours the attribute is read as a monochrome adapter would: foreground 1 on
        // black is underlined, 0x70 is reverse, 0x00 is blank, bit 3 adds bold and bit 7 blinking.
        // So 0x09, which is 8 + 1, is underlined and bold. Any other background is ignored, which
        // leaves 0x1F as bold alone.
        uint8_t attr;
        wchar_t ch;
        attr_t attrs;
    } cases[] = {
        {0x07, L'x', 0},
        {0x0F, L'x', A_BOLD},
        {0x70, L'x', A_REVERSE},
        {0x01, L'x', A_UNDERLINE},
        {0x09, L'x', A_UNDERLINE | A_BOLD},
        {0x00, L' ', 0},
        {0x87, L'x', A_BLINK},
        {0x1F, L'x', A_BOLD},
    };
    for (const auto &c : cases) {
        d->at(5, 5) = {'x', c.attr};
        d->present();
        Shown s = shown_at(5, 5);
        EXPECT_EQ(s.ch, c.ch) << std::hex << int(c.attr);
        EXPECT_EQ(s.attrs, c.attrs) << std::hex << int(c.attr);
    }
}

TEST(TerminalDisplayTest, GlyphsAndOnlyChangedCellsAreSent) {
    Pty pty;
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
    ASSERT_NE(d, nullptr);
    // Byte 0x00 is expected as a space although cp437_to_unicode gives U+0000 for it, as a null
    // character cannot be put in a curses cell. The other bytes cover the control range, shading,
    // line drawing, an accented letter and plain ASCII.
    const uint8_t chars[] = {0x00, 0x01, 0x7F, 0xB0, 0xC9, 0x82, 'Q'};
    const wchar_t want[] = {L' ', L'\u263A', L'\u2302', L'\u2591', L'\u2554', L'\u00E9', L'Q'};
    for (size_t i = 0; i < std::size(chars); ++i)
        d->at(static_cast<int>(i), 1) = {chars[i], 0x07};
    d->present();
    // Taking the output here also clears the way for the next check: an empty result after the
    // second present() can then only mean that nothing new was sent.
    std::string first = pty.take();
    EXPECT_NE(first.find("\xE2\x98\xBA"), std::string::npos); // the smiley, in UTF-8
    for (size_t i = 0; i < std::size(chars); ++i)
        EXPECT_EQ(shown_at(static_cast<int>(i), 1).ch, want[i]) << i;

    d->present();
    EXPECT_EQ(pty.take(), "") << "nothing changed, nothing sent";

    d->at(79, 24) = {'Z', 0x07};
    d->present();
    std::string one = pty.take();
    EXPECT_NE(one.find('Z'), std::string::npos);
    EXPECT_LT(one.size(), 80u) << ::testing::PrintToString(one); // a full screen is thousands
}

TEST(TerminalDisplayTest, CursorShapes) {
    Pty pty;
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
    ASSERT_NE(d, nullptr);
    d->set_cursor(10, 5);
    d->set_cursor_shape(platform::CursorShape::block);
    d->present();
    std::string out = pty.take();
    // The sequence is Esc [ n space q, where 2 is a steady block and 4 a steady underline. ?25h
    // and ?25l show and hide the cursor.
    EXPECT_NE(out.find("\033[2 q"), std::string::npos) << "steady block style";
    EXPECT_NE(out.find("\033[?25h"), std::string::npos);
    int y = 0, x = 0;
    // getyx is a macro that writes straight into its arguments, with y first. It shows that
    // present() leaves the curses cursor on the display's cursor cell.
    getyx(stdscr, y, x);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 5);
    d->set_cursor_shape(platform::CursorShape::hidden);
    d->present();
    out = pty.take();
    EXPECT_NE(out.find("\033[?25l"), std::string::npos);
    // Every style sequence ends in a space and q, so looking for that tail rules out all styles at
    // once.
    EXPECT_EQ(out.find(" q"), std::string::npos) << "no style for a hidden cursor";
    // The normal cursor is an underline, so that it differs from the block of insert mode.
    d->set_cursor_shape(platform::CursorShape::underline);
    d->present();
    out = pty.take();
    EXPECT_NE(out.find("\033[?25h"), std::string::npos);
    EXPECT_NE(out.find("\033[4 q"), std::string::npos) << testing::PrintToString(out);
    d->set_cursor_shape(platform::CursorShape::block);
    d->present();
    EXPECT_NE(pty.take().find("\033[2 q"), std::string::npos);
    d->set_cursor_shape(platform::CursorShape::hidden);
    d->present();
    d->set_cursor_shape(platform::CursorShape::block); // the style it had: not sent again
    d->present();
    EXPECT_EQ(pty.take().find(" q"), std::string::npos);
    // The terminal's own style comes back (its description's reset) once the screen is left.
    d.reset();
    std::string end = pty.take();
    size_t left = end.find("\033[?1049l");
    EXPECT_NE(left, std::string::npos) << "alternate screen left";
    // The reset of xterm-256color is \033[2 q, the same bytes as the block style sent earlier. The
    // search therefore starts at the sequence that leaves the alternate screen, which also proves
    // the order.
    EXPECT_NE(end.find("\033[2 q", left), std::string::npos) << testing::PrintToString(end);
}

TEST(TerminalDisplayTest, CursorStyleOnlyWhereTheTerminalTakesIt) {
    if (!has_term("vt220"))
        GTEST_SKIP() << "no vt220 entry";
    Pty pty;
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "vt220");
    ASSERT_NE(d, nullptr);
    platform::set_mouse_reporting(true); // nor the mouse, which it does not report
    // Drawing with both shapes, leaving, coming back and closing are all the moments at which a
    // style or a mouse request could be sent, and the output of all of them is searched together.
    for (auto shape : {platform::CursorShape::underline, platform::CursorShape::block}) {
        d->set_cursor_shape(shape);
        d->present();
    }
    d->leave();
    d->reenter();
    d.reset();
    // The mouse setting is kept outside the display and outlives it, so it is turned off for the
    // tests that follow.
    platform::set_mouse_reporting(false);
    const std::string out = pty.take();
    EXPECT_EQ(out.find(" q"), std::string::npos);
    EXPECT_EQ(out.find("\033[?1000"), std::string::npos);
}

TEST(TerminalDisplayTest, CursorStyleSequences) {
    // A terminfo parameter string: %p1 pushes the first parameter and %d prints it, so 4 gives
    // \033[4 q.
    const char *ss = "\033[%p1%d q";
    struct {
        // The style and reset capabilities as the description gives them, null where it has none.
        // A reset that is missing becomes style 0, the terminal's default.
        const char *name, *ss, *se;
        // A screen type is used by GNU screen and by tmux alike, so the name alone does not settle
        // whether styles are taken. This flag does, but only for such a type: linux stays without
        // styles even when it is set.
        bool in_tmux;
        // Left empty, all three strings are empty and no style is ever sent.
        platform::CursorStyles want;
    } cases[] = {
        // From the description: underline, block, and its reset or the default style.
        {"xterm-256color", ss, "\033[2 q", false, {"\033[4 q", "\033[2 q", "\033[2 q"}},
        {"foot", ss, nullptr, false, {"\033[4 q", "\033[2 q", "\033[0 q"}},
        // Without Ss: the usual sequences for types known to take them.
        {"xterm", nullptr, nullptr, false, {"\033[4 q", "\033[2 q", "\033[0 q"}},
        {"tmux-256color", nullptr, nullptr, false, {"\033[4 q", "\033[2 q", "\033[0 q"}},
        {"screen-256color", nullptr, nullptr, true, {"\033[4 q", "\033[2 q", "\033[0 q"}},
        {"screen-256color", nullptr, nullptr, false, {}},
        {"vt220", nullptr, nullptr, false, {}},
        {"linux", nullptr, nullptr, true, {}},
        {nullptr, nullptr, nullptr, false, {}},
    };
    for (const auto &c : cases) {
        platform::CursorStyles st = platform::cursor_styles(c.name, c.ss, c.se, c.in_tmux);
        // A std::string must not be built from a null pointer, and the last row has no name.
        std::string name = c.name ? c.name : "(none)";
        EXPECT_EQ(st.underline, c.want.underline) << name;
        EXPECT_EQ(st.block, c.want.block) << name;
        EXPECT_EQ(st.reset, c.want.reset) << name;
    }
}

TEST(TerminalDisplayTest, SizesTheTerminalHasRoomFor) {
    Pty pty(60, 20);
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->room_columns(), 60);
    EXPECT_EQ(d->room_rows(), 20);
    EXPECT_TRUE(d->showing_notice()); // 80 x 25 does not fit
    struct {
        int columns, rows;
        bool shown;
    } cases[] = {{40, 20, true},  {60, 12, true}, {61, 20, false},
                 {40, 21, false}, {0, 10, false}, {80, 25, true}}; // its own size, with the notice
    // A size fits when both numbers are at least 1 and within the room, so 60 x 12 passes and 61 x
    // 20 does not. The display's present size is accepted whatever the room, because the notice
    // stands in for it.
    for (const auto &c : cases)
        EXPECT_EQ(d->can_show(c.columns, c.rows), c.shown) << c.columns << " x " << c.rows;
    // The room follows the terminal at once, before the resize signal has been seen.
    pty.resize(100, 30);
    EXPECT_TRUE(d->can_show(100, 30));
    ASSERT_TRUE(d->set_size(40, 12));
    EXPECT_FALSE(d->showing_notice());
    EXPECT_EQ(d->columns(), 40);
    d->at(39, 11) = {'E', 0x07};
    d->present();
    // A 40 x 12 screen on a 100 x 30 terminal is centred: (100 - 40) / 2 = 30 columns and (30 -
    // 12) / 2 = 9 lines are left free before it.
    EXPECT_EQ(shown_at(30 + 39, 9 + 11).ch, L'E');
    // 101 columns exceed the 100 there are. A refused size must leave the old one in force.
    EXPECT_FALSE(d->set_size(101, 12));
    EXPECT_EQ(d->columns(), 40);
}

TEST(TerminalDisplayTest, BeepRingsTheTerminalsBell) {
    Pty pty;
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
    ASSERT_NE(d, nullptr);
    d->present();
    // The first painting is taken out of the way, so the exact comparison below proves both that
    // the bell goes out without a present() and that nothing else goes with it.
    pty.take();
    d->beep();
    EXPECT_EQ(pty.take(), "\a");
}

// The repaint hook is called without arguments, so the count has to live outside the test. Set it
// to 0 before installing the hook.
int repaints = 0;
void count_repaint() {
    ++repaints;
}

TEST(TerminalDisplayTest, CentredOnLargeTerminalNoticeOnSmallOne) {
    Pty pty(100, 31);
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
    ASSERT_NE(d, nullptr);
    d->at(0, 0) = {'T', 0x07};
    d->at(79, 24) = {'B', 0x07};
    d->present();
    EXPECT_EQ(shown_at(10, 3).ch, L'T');
    EXPECT_EQ(shown_at(89, 27).ch, L'B');
    pty.take();

    pty.resize(60, 20);
    // The test calls resized() itself, so the new size is acted on here and not whenever a signal
    // would be noticed.
    d->resized();
    std::string notice = pty.take();
    EXPECT_NE(notice.find("80 x 25"), std::string::npos);
    EXPECT_NE(notice.find("60 x 20"), std::string::npos);
    // Display memory can still be written while the notice is up. The N is held back now and must
    // appear once the terminal is large enough, as the last line of this test checks.
    d->at(1, 1) = {'N', 0x07};
    d->present(); // nothing drawn while too small
    EXPECT_EQ(pty.take().find('N'), std::string::npos);

    repaints = 0;
    platform::set_repaint_hook(count_repaint);
    pty.resize(80, 25);
    d->resized();
    EXPECT_EQ(repaints, 1);
    // The hook is global: it must be cleared before the next resized(), which tests the path
    // without one, and before later tests run.
    platform::set_repaint_hook(nullptr);
    d->resized(); // without a hook the display memory is drawn again
    EXPECT_EQ(shown_at(0, 0).ch, L'T');
    EXPECT_EQ(shown_at(1, 1).ch, L'N');
}

TEST(TerminalDisplayTest, SpareRowLeftOutOnATerminalOneRowShort) {
    Pty pty(80, 24);
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->showing_notice()) << "no spare row: 80 x 25 needs 25 lines";
    EXPECT_NE(pty.take().find("Make it at least 80 x 25."), std::string::npos);
    // Each row gets its own letter, from A for row 0 to Y for row 24, so the letter found on a
    // line tells which row is shown there. The spare row 23 is X.
    for (int y = 0; y < 25; ++y)
        d->at(0, y) = {static_cast<uint8_t>('A' + y), 0x07};
    d->set_spare_row(23);
    EXPECT_FALSE(d->showing_notice());
    d->set_cursor(5, 24);
    d->set_cursor_shape(platform::CursorShape::underline);
    d->present();
    int y = 0, x = 0;
    getyx(stdscr, y, x); // before shown_at, which moves the cursor
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 23);
    for (int r = 0; r < 23; ++r)
        EXPECT_EQ(shown_at(0, r).ch, static_cast<wchar_t>(L'A' + r)) << r;
    EXPECT_EQ(shown_at(0, 23).ch, L'Y') << "row 24 a line higher";
    pty.take();
    // The cursor is hidden instead of being put on a neighbouring line, where it would point at
    // the wrong row.
    d->set_cursor(5, 23); // on the row left out: not shown
    d->present();
    EXPECT_NE(pty.take().find("\033[?25l"), std::string::npos);
    d->set_cursor(5, 22);
    d->present();
    getyx(stdscr, y, x);
    EXPECT_EQ(y, 22);

    // 25 lines and more show every row where they always did, a larger terminal centred.
    pty.resize(80, 25);
    d->resized();
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(shown_at(0, r).ch, static_cast<wchar_t>(L'A' + r)) << r;
    pty.resize(100, 31);
    d->resized();
    // With 31 lines nothing is left out, so X is back. The offset is 10 columns and 3 lines.
    EXPECT_EQ(shown_at(10, 3 + 23).ch, L'X');
    EXPECT_EQ(shown_at(10, 3 + 24).ch, L'Y');

    // Two lines short, or a column short: the notice, which names both sizes and the way out.
    for (auto [columns, lines] : {std::pair{80, 23}, std::pair{79, 24}}) {
        pty.take();
        pty.resize(columns, lines);
        d->resized();
        EXPECT_TRUE(d->showing_notice()) << columns << " x " << lines;
        std::string notice = pty.take();
        EXPECT_NE(notice.find("Make it at least 80 x 25."), std::string::npos);
        EXPECT_NE(notice.find("80 x 24 will do"), std::string::npos);
        EXPECT_NE(notice.find("Ctrl-C ends the program."), std::string::npos);
        EXPECT_EQ(notice.find("Esc"), std::string::npos) << "Esc only where the program says";
    }
    platform::set_notice_ends(true);
    d->resized();
    EXPECT_NE(pty.take().find("Esc, q or Ctrl-C ends the program."), std::string::npos);
    platform::set_notice_ends(false);
    // Naming no spare row brings the notice back at 80 x 24.
    pty.resize(80, 24);
    d->resized();
    EXPECT_FALSE(d->showing_notice());
    // -1 names no row. As when a row is named, the change counts immediately.
    d->set_spare_row(-1);
    EXPECT_TRUE(d->showing_notice());
}

TEST(TerminalDisplayTest, SpareRowCountsForTheRoom) {
    Pty pty(60, 20);
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
    ASSERT_NE(d, nullptr);
    d->set_spare_row(5);
    // Leaving out one row lets 21 rows fit on 20 lines, but 22 would need two left out.
    EXPECT_TRUE(d->can_show(60, 21));
    EXPECT_FALSE(d->can_show(60, 22));
    // Rows count from 0, so a 21-row screen has rows 0 to 20. Row 21 gives it nothing to leave
    // out, while row 20 below is its last and does.
    d->set_spare_row(21);
    EXPECT_FALSE(d->can_show(60, 21)) << "the spare row lies outside 21 rows: none";
    d->set_spare_row(20);
    EXPECT_TRUE(d->can_show(60, 21));
    d->set_spare_row(5);
    ASSERT_TRUE(d->set_size(60, 21));
    EXPECT_FALSE(d->showing_notice());
    d->at(0, 20) = {'L', 0x07};
    d->present();
    EXPECT_EQ(shown_at(0, 19).ch, L'L');
}

// A child process that opens the program's terminal display on the pty, then dies as told;
// in a process group of its own when own_group is set; its standard error goes to err_fd when
// that is given.
pid_t child_on_pty(Pty &pty, void (*then)(), bool own_group = false, int err_fd = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        // In a group of its own, a stop signal sent to the child's whole group does not stop the
        // test program as well.
        if (own_group)
            setpgid(0, 0);
        dup2(pty.slave, 0);
        dup2(pty.slave, 1);
        if (err_fd >= 0)
            dup2(err_fd, 2);
        setenv("TERM", "xterm-256color", 1);
        // Status 90 means the display did not open, 91 below that the function came back when it
        // should have ended the child. _exit skips the exit handlers the child inherited from the
        // test program.
        if (platform::terminal_open() == nullptr)
            _exit(90);
        then();
        _exit(91);
    }
    return pid;
}

// Appends what the child writes within about 20 ms.
void read_some(Pty &pty, std::string &out) {
    char buf[4096];
    struct pollfd p {
        pty.master, POLLIN, 0
    };
    // A quiet terminal adds nothing to the text and is not an error, so callers repeat this and
    // keep their own limit.
    if (poll(&p, 1, 20) > 0) {
        ssize_t n = read(pty.master, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
    }
}

std::string read_until_exit(Pty &pty, pid_t pid, int &status) {
    std::string out;
    char buf[4096];
    // Output is read on while waiting because a child that writes to a full pty blocks and would
    // never exit. 300 rounds of about 20 ms allow it some six seconds.
    for (int i = 0; i < 300; ++i) {
        read_some(pty, out);
        if (waitpid(pid, &status, WNOHANG) == pid) {
            struct pollfd p {
                pty.master, POLLIN, 0
            };
            // Bytes written just before the child ended can still be in the pty, among them the
            // ones that give the terminal back. They are read until it has been quiet for 50 ms.
            while (poll(&p, 1, 50) > 0) {
                ssize_t n = read(pty.master, buf, sizeof buf);
                if (n <= 0)
                    break;
                out.append(buf, static_cast<size_t>(n));
            }
            return out;
        }
    }
    // A child that hangs is killed and reaped. Its status then tells of SIGKILL, so the callers'
    // checks of how it ended fail instead of the whole run hanging.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return out;
}

void crash() {
    raise(SIGSEGV);
}
void wait_for_term() {
    // The signal is sent before the loop starts, and the loop has no way out of its own. An
    // orderly exit can therefore come only from the program's handling of the signal at its key
    // wait.
    kill(getpid(), SIGTERM);
    for (;;) {
        platform::signals_check();
        platform::terminal_keyboard()->wait_key(50);
    }
}

TEST(TerminalSignals, FatalSignalGivesTerminalBackThenDies) {
    Pty pty;
    struct termios before {};
    tcgetattr(pty.slave, &before);
    int status = 0;
    pid_t pid = child_on_pty(pty, crash);
    std::string out = read_until_exit(pty, pid, status);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    // The child must die of the signal itself, not exit with a status, so that its parent still
    // sees a crash.
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    size_t enter = out.find("\033[?1049h");
    size_t leave = out.rfind("\033[?1049l");
    ASSERT_NE(enter, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    // The last leave must follow the enter, or the crash would strand the user on the alternate
    // screen.
    EXPECT_GT(leave, enter);
    struct termios after {};
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
}

TEST(TerminalSignals, TermSignalEndsInOrder) {
    Pty pty;
    int status = 0;
    pid_t pid = child_on_pty(pty, wait_for_term);
    std::string out = read_until_exit(pty, pid, status);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    // 128 + 15 = 143, the status a shell reports for a program ended by this signal, but reached
    // here through a normal exit.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_NE(out.rfind("\033[?1049l"), std::string::npos);
    struct termios after {};
    tcgetattr(pty.slave, &after);
    EXPECT_TRUE(after.c_lflag & ICANON);
}

bool raw(int fd) {
    struct termios t {};
    tcgetattr(fd, &t);
    // Both line editing and echo must be off; one of them alone does not count as raw.
    return (t.c_lflag & (ICANON | ECHO)) == 0;
}

// Output from the child until it holds what, at most about two seconds.
bool read_until(Pty &pty, std::string &out, const std::string &what) {
    // 100 rounds of about 20 ms each. The search covers everything the string holds already, so a
    // caller waiting for a second occurrence has to clear it first.
    for (int i = 0; i < 100 && out.find(what) == std::string::npos; ++i)
        read_some(pty, out);
    return out.find(what) != std::string::npos;
}

// Reads keys at the key wait as the key layer does: x is passed over, q ends the child with
// status 0, any other key with that key's code.
void keys_until_q() {
    for (;;) {
        platform::signals_check();
        platform::Keyboard *kb = platform::terminal_keyboard();
        kb->wait_key(50);
        while (uint16_t k = kb->read_key()) {
            if (k == 'q')
                _exit(0);
            // An exit status has eight bits, hence the mask. Ctrl-C taken as a key has code 3 and
            // so ends the child with status 3.
            if (k != 'x')
                _exit(k & 0xFF);
        }
    }
}
void ctrl_c_as_key() {
    platform::set_interrupt_key(true);
    keys_until_q();
}

TEST(TerminalSignals, CtrlCEndsInOrderUnlessTakenAsKey) {
    struct {
        void (*child)();
        int status;
    } cases[] = {{keys_until_q, 128 + SIGINT}, {ctrl_c_as_key, 3}};
    for (const auto &c : cases) {
        Pty pty;
        int status = 0;
        pid_t pid = child_on_pty(pty, c.child);
        std::string out;
        ASSERT_TRUE(read_until(pty, out, "\033[?1049h")); // raw from here on
        // The x is passed over by both children, so the status is decided by the Ctrl-C after it:
        // 128 + 2 = 130 as an interrupt, 3 as a key.
        pty.type("x\x03");
        out += read_until_exit(pty, pid, status);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        // The other child ends through _exit, which skips the exit handlers, so nothing can be
        // asked of the terminal's state in that case.
        if (c.status == 128 + SIGINT) { // through the exit handlers
            EXPECT_NE(out.rfind("\033[?1049l"), std::string::npos);
            EXPECT_FALSE(raw(pty.slave));
        }
    }
}

void notice_ends_then_keys() {
    platform::set_notice_ends(true);
    keys_until_q();
}

TEST(TerminalSignals, EscOrQOnTheNoticeEndsWithStatusOne) {
    for (const char *key : {"\033", "q"}) {
        Pty pty(60, 20);
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        int status = 0;
        pid_t pid = child_on_pty(pty, notice_ends_then_keys, false, err[1]);
        // The parent's copy of the writing end has to go, or the read loop below would never see
        // the end of the file after the child has died.
        close(err[1]);
        std::string out;
        ASSERT_TRUE(read_until(pty, out, "ends the program."));
        pty.type("a"); // dropped: the child would end with its code
        // Gives the child time to take the a by itself, before the key that should end it arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.type(key);
        out += read_until_exit(pty, pid, status);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1) << testing::PrintToString(key);
        EXPECT_NE(out.rfind("\033[?1049l"), std::string::npos) << "the terminal given back";
        EXPECT_FALSE(raw(pty.slave));
        std::string said;
        char buf[512];
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<size_t>(n));
        close(err[0]);
        EXPECT_EQ(said, "The terminal is 60 x 20; the screen needs 80 x 25.\n");
    }
}

// The status once the child has stopped, or 0 when it did not within about two seconds.
int wait_stopped(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        // WUNTRACED makes waitpid report a stopped child as well as an ended one. A child that
        // ended instead returns its exit status here, and a timeout returns 0; WIFSTOPPED is false
        // for both, so the caller's check fails.
        if (waitpid(pid, &status, WNOHANG | WUNTRACED) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void draw_then_keys() {
    platform::Display *d = platform::display();
    // Two neighbouring cells with the same attribute go out as the bytes Zw with nothing in
    // between, which gives the test a text to wait for at the first painting and again at the
    // repaint.
    d->at(3, 2) = {'Z', 0x1E};
    d->at(4, 2) = {'w', 0x1E};
    d->present();
    keys_until_q();
}

TEST(TerminalSignals, SuspendGivesTheTerminalBackAndRepaintsOnContinue) {
    struct {
        const char *how;
        // Ctrl-Z is typed on the terminal and needs no process number; the two signals go to the
        // process and need no terminal. Each way of stopping uses just one of the arguments.
        void (*stop)(Pty &, pid_t);
        int signal;
        bool given_back; // a stop that cannot be caught leaves the terminal as it was
    } cases[] = {
        {"Ctrl-Z", [](Pty &pty, pid_t) { pty.type("\x1a"); }, SIGTSTP, true},
        {"SIGTSTP", [](Pty &, pid_t pid) { kill(pid, SIGTSTP); }, SIGTSTP, true},
        {"SIGSTOP", [](Pty &, pid_t pid) { kill(pid, SIGSTOP); }, SIGSTOP, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        Pty pty;
        std::string out;
        pid_t pid = child_on_pty(pty, draw_then_keys, true);
        ASSERT_TRUE(read_until(pty, out, "Zw"));
        pty.type("x");
        c.stop(pty, pid);
        const int stopped = wait_stopped(pid);
        ASSERT_TRUE(WIFSTOPPED(stopped)) << "status " << stopped;
        EXPECT_EQ(WSTOPSIG(stopped), c.signal);
        // The stop can be reported before the test has read the last output, so the leaving
        // sequence is waited for. After SIGSTOP there is none to wait for.
        if (c.given_back)
            read_until(pty, out, "\033[?1049l");
        // The last of the two sequences tells which screen the terminal is on. rfind gives npos,
        // the largest value, when there is no leave at all, which would pass the first comparison;
        // hence the second.
        EXPECT_EQ(out.rfind("\033[?1049l") > out.rfind("\033[?1049h") &&
                      out.rfind("\033[?1049l") != std::string::npos,
                  c.given_back);
        EXPECT_EQ(raw(pty.slave), !c.given_back);

        // Continued: the terminal taken again and the whole screen sent.
        out.clear();
        // The old output was cleared first, since the Zw of the first painting would otherwise
        // satisfy the wait at once. The repaint is due after SIGSTOP too, although the terminal
        // was not given back.
        kill(pid, SIGCONT);
        EXPECT_TRUE(read_until(pty, out, "Zw")) << ::testing::PrintToString(out);
        if (c.given_back) {
            EXPECT_NE(out.find("\033[?1049h"), std::string::npos);
        }
        EXPECT_TRUE(raw(pty.slave));
        pty.type("q");
        int status = 0;
        read_until_exit(pty, pid, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

} // namespace

namespace {

using platform::MouseKind;

// Keys read and, for each K_MOUSE, the event that came with it.
struct Mouse {
    uint16_t key;
    MouseKind kind;
    // The button counts from 1 and is 0 for the wheel. Column and row are cells of the display,
    // counted from 0, not terminal positions.
    int button, column, row;
};
std::vector<Mouse> read_mouse(platform::Keyboard &kb, size_t count) {
    std::vector<Mouse> got;
    for (int tries = 0; got.size() < count && tries < 20; ++tries) {
        kb.wait_key(100);
        while (uint16_t k = kb.read_key()) {
            // The event is copied before the next key is read: mouse_event() tells only of the
            // current one. Any other key gets zeros, so that rows can be compared whole.
            const platform::MouseEvent &e = platform::mouse_event();
            got.push_back(k == K_MOUSE ? Mouse{k, e.kind, e.button, e.column, e.row}
                                       : Mouse{k, MouseKind::none, 0, 0, 0});
        }
    }
    return got;
}

// Comparing vectors of Mouse in EXPECT_EQ needs this.
bool operator==(const Mouse &a, const Mouse &b) {
    return a.key == b.key && a.kind == b.kind && a.button == b.button && a.column == b.column &&
           a.row == b.row;
}

// The test framework finds this by argument lookup in the namespace of Mouse, and then prints the
// fields of a failing row instead of its raw bytes.
void PrintTo(const Mouse &m, std::ostream *os) {
    *os << "{" << m.key << " " << static_cast<int>(m.kind) << " " << m.button << " " << m.column
        << "," << m.row << "}";
}

} // namespace

TEST(TerminalMouse, ReportingIsAskedForAndStoppedWithTheTerminal) {
    Pty pty;
    pty.start_drain();
    auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
    ASSERT_NE(d, nullptr);
    d->present();
    EXPECT_EQ(pty.take().find("\033[?1000h"), std::string::npos) << "off until asked for";
    platform::set_mouse_reporting(true);
    // ?1000 asks for button reports and ?1006 for their decimal form, which has no narrow limit on
    // columns. They are stopped in reverse order. The request goes out at once, with no present()
    // in between.
    EXPECT_NE(pty.take().find("\033[?1000h\033[?1006h"), std::string::npos);
    platform::set_mouse_reporting(true);
    EXPECT_EQ(pty.take(), "") << "asked once";
    EXPECT_TRUE(platform::mouse_reported());

    d->leave(); // a suspension gives the terminal back without the mouse
    EXPECT_NE(pty.take().find("\033[?1006l\033[?1000l"), std::string::npos);
    d->reenter();
    EXPECT_NE(pty.take().find("\033[?1000h\033[?1006h"), std::string::npos);

    d.reset(); // closing stops it too
    EXPECT_NE(pty.take().find("\033[?1006l\033[?1000l"), std::string::npos);
    // The wish for the mouse is still set, but with no terminal open nothing is reported. The
    // display opened next shows that the wish was kept.
    EXPECT_FALSE(platform::mouse_reported());

    // A display opened while it is wanted asks at once; turning it off stops it.
    Pty again;
    again.start_drain();
    auto e = TerminalDisplay::open(again.slave, again.slave, "xterm-256color");
    ASSERT_NE(e, nullptr);
    EXPECT_NE(again.take().find("\033[?1000h\033[?1006h"), std::string::npos);
    platform::set_mouse_reporting(false);
    EXPECT_NE(again.take().find("\033[?1006l\033[?1000l"), std::string::npos);
    e.reset();
    EXPECT_EQ(again.take().find("\033[?1000"), std::string::npos) << "stopped already";
}

TEST(TerminalMouse, ReportsBecomeEventsInScreenCells) {
    for (const char *term : {"xterm-256color", "tmux-256color"}) {
        if (!has_term(term))
            continue;
        Pty pty;
        pty.start_drain();
        auto d = TerminalDisplay::open(pty.slave, pty.slave, term);
        ASSERT_NE(d, nullptr);
        // Off: reports are dropped whole, their bytes never keys.
        pty.type("\033[<0;5;3Ma");
        EXPECT_EQ(read_mouse(d->keys(), 1), (std::vector<Mouse>{{'a', MouseKind::none, 0, 0, 0}}))
            << term;
        platform::set_mouse_reporting(true);
        // A report holds button, column and line, counted from 1, then M for a press or m for a
        // release: 0;11;6M is button 1 at column 10, row 5. In the button number 4 is Shift, 32
        // marks motion, and 64 and 65 are the wheel. The b at the end proves that everything
        // dropped before it left no bytes behind.
        pty.type("\033[<0;11;6M\033[<0;11;6m\033[<2;1;1M\033[<64;80;25M\033[<65;3;4M"
                 "\033[<32;7;7M\033[<35;7;7M\033[<66;1;1M\033[<4;2;2M\033[<1;81;3M\033[<0;5Mb");
        EXPECT_EQ(read_mouse(d->keys(), 6), (std::vector<Mouse>{
                                                {K_MOUSE, MouseKind::press, 1, 10, 5},
                                                {K_MOUSE, MouseKind::press, 3, 0, 0},
                                                {K_MOUSE, MouseKind::wheel_up, 0, 79, 24},
                                                {K_MOUSE, MouseKind::wheel_down, 0, 2, 3},
                                                {K_MOUSE, MouseKind::press, 1, 1, 1},
                                                {'b', MouseKind::none, 0, 0, 0},
                                            }))
            << term << ": a release, motion, the sideways wheel, a cell off the screen and a "
            << "malformed report are dropped; a modifier keeps the button";
        // Keys around a report stay keys.
        pty.type("\033[Ax\033[<1;2;3My");
        // Report and keys arrive in one burst and must keep their order; button number 1 is the
        // second button.
        EXPECT_EQ(read_mouse(d->keys(), 4), (std::vector<Mouse>{
                                                {K_UP, MouseKind::none, 0, 0, 0},
                                                {'x', MouseKind::none, 0, 0, 0},
                                                {K_MOUSE, MouseKind::press, 2, 1, 2},
                                                {'y', MouseKind::none, 0, 0, 0},
                                            }))
            << term;
        d.reset();
        platform::set_mouse_reporting(false);
    }
}

TEST(TerminalMouse, CentredScreenAndLeftOutRowMapBack) {
    // Set before either display opens, so both ask for reports from the start.
    platform::set_mouse_reporting(true);
    {
        Pty pty(100, 31); // the screen at column 10, line 3
        pty.start_drain();
        auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
        ASSERT_NE(d, nullptr);
        // Position 11;4 is terminal cell (10, 3), the screen's first, and 90;28 is its last, (79,
        // 24). 10;4 and 91;28 lie one column outside on either side and give no event, so two are
        // expected from four reports.
        pty.type("\033[<0;11;4M\033[<0;10;4M\033[<0;91;28M\033[<0;90;28M");
        EXPECT_EQ(read_mouse(d->keys(), 2), (std::vector<Mouse>{
                                                {K_MOUSE, MouseKind::press, 1, 0, 0},
                                                {K_MOUSE, MouseKind::press, 1, 79, 24},
                                            }));
    }
    {
        Pty pty(80, 24);
        pty.start_drain();
        auto d = TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
        ASSERT_NE(d, nullptr);
        d->set_spare_row(23);
        pty.type("\033[<0;1;23M\033[<0;1;24M\033[<0;1;1M");
        EXPECT_EQ(read_mouse(d->keys(), 3), (std::vector<Mouse>{
                                                {K_MOUSE, MouseKind::press, 1, 0, 22},
                                                {K_MOUSE, MouseKind::press, 1, 0, 24},
                                                {K_MOUSE, MouseKind::press, 1, 0, 0},
                                            }))
            << "the line below the left-out row shows the row after it";
    }
    platform::set_mouse_reporting(false);
}
