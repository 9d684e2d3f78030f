// Terminal keys to key codes, and the terminal keyboard.

#include <ncursesw/curses.h>

#include "term/cp437.h"
#include "term/keycodes.h"
#include "term/signals.h"
#include "term/terminal_impl.h"

namespace platform {

namespace {

// Keys with a description name of their own in many terminal types (xterm's modifier forms).
struct NamedKey {
    const char *name;
    uint16_t key;
};
constexpr NamedKey named_keys[] = {
    {"kLFT5", K_CTRL_LEFT}, {"kRIT5", K_CTRL_RIGHT}, {"kHOM5", K_CTRL_HOME}, {"kEND5", K_CTRL_END},
    {"kPRV5", K_CTRL_PGUP}, {"kNXT5", K_CTRL_PGDN},  {"kUP5", K_CTRL_UP},    {"kDN5", K_CTRL_DOWN},
};

// Sequences that terminals and multiplexers send whatever their description says.
struct SeqKey {
    const char *seq;
    uint16_t key;
};
constexpr SeqKey extra_sequences[] = {
    {"\033[1;5D", K_CTRL_LEFT}, {"\033[1;5C", K_CTRL_RIGHT},
    {"\033[1;5H", K_CTRL_HOME}, {"\033[1;5F", K_CTRL_END},
    {"\033[5;5~", K_CTRL_PGUP}, {"\033[6;5~", K_CTRL_PGDN},
    {"\033[1;5A", K_CTRL_UP},   {"\033[1;5B", K_CTRL_DOWN},
    {"\033Od", K_CTRL_LEFT},    {"\033Oc", K_CTRL_RIGHT},
    {"\033Oa", K_CTRL_UP},      {"\033Ob", K_CTRL_DOWN},
    {"\033[7^", K_CTRL_HOME},   {"\033[8^", K_CTRL_END},
    {"\033[5^", K_CTRL_PGUP},   {"\033[6^", K_CTRL_PGDN},
    {"\033[Z", K_SHIFT_TAB},    {"\033[A", K_UP},
    {"\033[B", K_DOWN},         {"\033[C", K_RIGHT},
    {"\033[D", K_LEFT},         {"\033OA", K_UP},
    {"\033OB", K_DOWN},         {"\033OC", K_RIGHT},
    {"\033OD", K_LEFT},         {"\033[H", K_HOME},
    {"\033[F", K_END},          {"\033OH", K_HOME},
    {"\033OF", K_END},          {"\033[1~", K_HOME},
    {"\033[4~", K_END},         {"\033[7~", K_HOME},
    {"\033[8~", K_END},         {"\033[2~", K_INS},
    {"\033[3~", K_DEL},         {"\033[5~", K_PGUP},
    {"\033[6~", K_PGDN},        {"\033OP", K_F1},
    {"\033OQ", K_F2},           {"\033OR", K_F3},
    {"\033OS", K_F4},           {"\033[11~", K_F1},
    {"\033[12~", K_F2},         {"\033[13~", K_F3},
    {"\033[14~", K_F4},         {"\033[15~", K_F5},
    {"\033[17~", K_F6},         {"\033[18~", K_F7},
    {"\033[19~", K_F8},         {"\033[20~", K_F9},
    {"\033[21~", K_F10},        {"\033[23~", K_F11},
    {"\033[24~", K_F12},        {"\033[[A", K_F1},
    {"\033[[B", K_F2},          {"\033[[C", K_F3},
    {"\033[[D", K_F4},          {"\033[[E", K_F5},
};

// Codes given to sequences taught here: above every code the library hands out itself.
constexpr int first_own_code = 0x2000;

// The terminal's signal characters, which come as bytes while it runs raw (term/signals.h).
constexpr int ctrl_c = 0x03;
constexpr int ctrl_z = 0x1A;
constexpr int ctrl_backslash = 0x1C;

bool signal_character(int c) {
    return c == ctrl_c || c == ctrl_z || c == ctrl_backslash;
}

// The first byte value that is not ASCII: UTF-8 from here on.
constexpr int utf8_first = 0x80;

// How long the rest of a key's bytes may take to come after the first (Esc, or the lead byte
// of a UTF-8 character): they come together unless the line is slow.
constexpr int sequence_wait_ms = 25;

uint16_t curses_key(unsigned k) {
    if (k >= static_cast<unsigned>(KEY_F(1)) && k <= static_cast<unsigned>(KEY_F(10)))
        return static_cast<uint16_t>(K_F1 + ((k - KEY_F(1)) << 8));
    if (k >= static_cast<unsigned>(KEY_F(13)) && k <= static_cast<unsigned>(KEY_F(22)))
        return static_cast<uint16_t>(K_SHIFT_F1 + ((k - KEY_F(13)) << 8));
    if (k >= static_cast<unsigned>(KEY_F(25)) && k <= static_cast<unsigned>(KEY_F(34)))
        return static_cast<uint16_t>(K_CTRL_F1 + ((k - KEY_F(25)) << 8));
    switch (k) {
    case KEY_F(11):
        return K_F11;
    case KEY_F(12):
        return K_F12;
    case KEY_UP:
        return K_UP;
    case KEY_DOWN:
        return K_DOWN;
    case KEY_LEFT:
        return K_LEFT;
    case KEY_RIGHT:
        return K_RIGHT;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
        return K_HOME;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
        return K_END;
    case KEY_PPAGE:
    case KEY_A3:
        return K_PGUP;
    case KEY_NPAGE:
    case KEY_C3:
        return K_PGDN;
    case KEY_IC:
        return K_INS;
    case KEY_DC:
        return K_DEL;
    case KEY_BTAB:
        return K_SHIFT_TAB;
    case KEY_BACKSPACE:
        return K_BACKSPACE;
    case KEY_ENTER:
        return K_ENTER;
    case KEY_SLEFT:
        return K_LEFT;
    case KEY_SRIGHT:
        return K_RIGHT;
    case KEY_SHOME:
        return K_HOME;
    case KEY_SEND:
        return K_END;
    default:
        return 0;
    }
}

// Alt with a letter or digit: the PC's scan codes (a terminal sends Esc and the character).
uint16_t alt_key(unsigned ch) {
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (ch >= 'a' && ch <= 'z')
        return static_cast<uint16_t>(letters[ch - 'a'] << 8);
    if (ch >= 'A' && ch <= 'Z')
        return static_cast<uint16_t>(letters[ch - 'A'] << 8);
    if (ch >= '1' && ch <= '9')
        return static_cast<uint16_t>((0x78 + ch - '1') << 8);
    if (ch == '0')
        return 0x8100;
    return 0;
}

} // namespace

void KeyDecoder::setup() {
    extra_.clear();
    // The mouse's reports are read here (TerminalKeyboard::mouse_report), not by curses,
    // which would take their first bytes for its own mouse key.
    char *kmous = tigetstr(const_cast<char *>("kmous"));
    if (kmous != nullptr && kmous != reinterpret_cast<char *>(-1) && *kmous)
        define_key(kmous, 0);
    for (const NamedKey &n : named_keys) {
        char *s = tigetstr(const_cast<char *>(n.name));
        if (s == nullptr || s == reinterpret_cast<char *>(-1))
            continue;
        int code = key_defined(s);
        if (code > 0 && curses_key(static_cast<unsigned>(code)) == 0)
            extra_.emplace(code, n.key);
    }
    int next = first_own_code;
    for (const SeqKey &e : extra_sequences) {
        int code = key_defined(e.seq);
        if (code < 0)
            continue; // a prefix of another key's sequence, or has one as its prefix
        if (code == 0) {
            code = next++;
            if (define_key(e.seq, code) != OK)
                continue;
        }
        if (curses_key(static_cast<unsigned>(code)) == 0)
            extra_.emplace(code, e.key);
    }
}

uint16_t KeyDecoder::decode(bool is_key, unsigned value) const {
    if (is_key) {
        uint16_t k = curses_key(value);
        if (k != 0)
            return k;
        auto it = extra_.find(static_cast<int>(value));
        return it != extra_.end() ? it->second : 0;
    }
    if (value == 0)
        return K_CTRL_AT;
    if (value == 0x7F || value == 0x08)
        return K_BACKSPACE;
    if (value == '\n')
        return K_ENTER;
    if (value < 0x20)
        return static_cast<uint16_t>(value);
    int ch = unicode_to_cp437(static_cast<char32_t>(value));
    return ch > 0 ? static_cast<uint16_t>(ch) : 0;
}

uint16_t TerminalKeyboard::fetch(int timeout_ms) {
    for (;;) {
        if (take_resize())
            display_.resized();
        wtimeout(stdscr, timeout_ms);
        int c = wgetch(stdscr);
        if (c == ERR)
            return 0;
        if (c == KEY_RESIZE) {
            display_.resized();
            return 0;
        }
        // The signal characters act whatever the screen shows; what they ask for is carried
        // out at the key wait (signals_check), so no key comes with them.
        if (c == ctrl_c && !interrupt_key()) {
            signals_interrupt();
            return 0;
        }
        if (c == ctrl_z) {
            signals_request_suspend();
            return 0;
        }
        if (c == ctrl_backslash) {
            timeout_ms = 0;
            continue;
        }
        uint16_t k = c >= KEY_MIN      ? decoder.decode(true, static_cast<unsigned>(c))
                     : c == K_ESC      ? after_escape()
                     : c >= utf8_first ? character(c)
                                       : decoder.decode(false, static_cast<unsigned>(c));
        // Keys typed while the terminal is too small to show the screen are not acted on:
        // the user cannot see what they would do. Esc and q there end the program where it
        // asked for that, as the notice then says.
        if (k != 0 && !display_.showing_notice())
            return k;
        if ((k == K_ESC || k == 'q') && notice_ends())
            display_.end_from_notice();
        timeout_ms = 0; // a dropped key: look for the next without waiting again
    }
}

namespace {

// Reads the rest of a UTF-8 character whose first byte is first: the code point, or -1 when
// the sequence is malformed or broken off (its bytes are dropped; a byte that begins
// something else is left to be read again).
long read_utf8(int first) {
    Utf8Decoder utf8;
    char32_t c = 0;
    Utf8Decoder::Step step = utf8.feed(static_cast<uint8_t>(first), c);
    while (step == Utf8Decoder::Step::more) {
        wtimeout(stdscr, sequence_wait_ms);
        int next = wgetch(stdscr);
        if (next == ERR)
            return -1; // truncated
        if (next < utf8_first || next >= KEY_MIN) {
            ungetch(next); // not part of the character: it is a key of its own
            return -1;
        }
        if ((next & 0xC0) != 0x80) {
            // A new lead byte breaks the sequence off: read it again as a character.
            ungetch(next);
            return -1;
        }
        step = utf8.feed(static_cast<uint8_t>(next), c);
    }
    return step == Utf8Decoder::Step::done ? static_cast<long>(c) : -1;
}

} // namespace

// A character typed beyond ASCII: its code page 437 byte, or 0 (dropped) when the code page
// lacks it or the bytes are not UTF-8.
uint16_t TerminalKeyboard::character(int first) {
    long c = read_utf8(first);
    return c < 0 ? 0 : decoder.decode(false, static_cast<unsigned>(c));
}

// An Esc that the terminal's description did not explain: look at what came with it. A
// control sequence (Esc [ ... final, Esc O x) of a key that has no code here is dropped
// whole, so that its bytes never arrive as keys. Any other key sent with Esc is Alt with it:
// the Alt code of a letter or digit, nothing for the rest. Esc alone, and Esc before another
// Esc, is Esc.
uint16_t TerminalKeyboard::after_escape() {
    wtimeout(stdscr, sequence_wait_ms);
    int c = wgetch(stdscr);
    if (c == ERR)
        return K_ESC;
    if (c == K_ESC || c == KEY_RESIZE || signal_character(c)) {
        ungetch(c);
        return K_ESC;
    }
    if (c >= KEY_MIN)
        return 0; // Alt with a function key: no code
    if (c == '[') {
        c = wgetch(stdscr);
        if (c == '<')
            return mouse_report();
        for (int i = 0; i < 32 && c != ERR && c < KEY_MIN && (c < 0x40 || c > 0x7E); ++i)
            c = wgetch(stdscr);
        return 0;
    }
    if (c == 'O') {
        c = wgetch(stdscr);
        if (c == ERR)
            return alt_key('O');
        if (c >= utf8_first && c < KEY_MIN)
            read_utf8(c);
        return 0;
    }
    if (c >= utf8_first) {
        read_utf8(c); // Alt with a character beyond ASCII: no code
        return 0;
    }
    return alt_key(static_cast<unsigned>(c));
}

// A mouse report in the SGR form after its Esc [ <: button;column;line and M for a press (or
// the wheel), m for a release. K_MOUSE with the event, or 0 (dropped) for a release, motion,
// an event outside the screen, a malformed report, and any report while reporting is off.
uint16_t TerminalKeyboard::mouse_report() {
    long field[3] = {0, 0, 0};
    int n = 0;
    int c = 0;
    bool digits = false;
    for (int i = 0; i < 32; ++i) {
        c = wgetch(stdscr);
        if (c >= '0' && c <= '9') {
            if (field[n] < 100000)
                field[n] = field[n] * 10 + (c - '0');
            digits = true;
            continue;
        }
        if (c == ';' && n < 2 && digits) {
            ++n;
            digits = false;
            continue;
        }
        break;
    }
    if ((c != 'M' && c != 'm') || n != 2 || !digits || !mouse_reporting())
        return 0;
    const long b = field[0];
    constexpr long motion = 32, wheel = 64, extra_buttons = 128;
    if ((b & motion) || (b & extra_buttons))
        return 0;
    MouseEvent e;
    if (b & wheel) {
        if ((b & 3) > 1 || c == 'm')
            return 0; // sideways wheel
        e.kind = (b & 3) == 0 ? MouseKind::wheel_up : MouseKind::wheel_down;
    } else {
        if (c == 'm' || (b & 3) == 3)
            return 0; // a release: a click is its press
        e.kind = MouseKind::press;
        e.button = static_cast<int>(b & 3) + 1;
    }
    if (field[1] < 1 || field[2] < 1 ||
        !display_.screen_cell(static_cast<int>(field[1] - 1), static_cast<int>(field[2] - 1),
                              e.column, e.row))
        return 0;
    set_mouse_event(e);
    return K_MOUSE;
}

uint16_t TerminalKeyboard::read_key() {
    uint16_t k = pending_ ? pending_ : fetch(0);
    pending_ = 0;
    return k;
}

bool TerminalKeyboard::key_waiting() {
    if (pending_ == 0)
        pending_ = fetch(0);
    return pending_ != 0;
}

void TerminalKeyboard::wait_key(int timeout_ms) {
    if (pending_ == 0)
        pending_ = fetch(timeout_ms < 0 ? -1 : timeout_ms);
}

} // namespace platform
