// The terminal display: the PC text screen on a terminal through curses.

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include "term/cp437.h"
#include "term/signals.h"
#include "term/terminal_impl.h"

namespace platform {

namespace {

// The size the display opens at, the PC's text screen.
constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

// The PC's colour numbers in the terminal's order (PC 1 is blue, the terminal's 1 red).
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The unknown value equals no mode that can be asked for, so storing it makes the next show_cursor
// act even when the wanted mode has not changed.
enum class CursorMode { unknown, hidden, normal, block };

// Why the last open failed, for the user.
std::string open_failure;

// Asks the locale now in force, not the environment, so start can call it again after each
// setlocale to see whether that one took effect.
bool utf8_locale() {
    const char *cs = nl_langinfo(CODESET);
    return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

bool esc_ends_notice = false; // set_notice_ends
// Kept apart from any display, so that a wish made before a display opens is honoured by open, and
// one made earlier is honoured again after a suspension.
bool mouse_wanted = false;    // set_mouse_reporting

// xterm's mouse reporting: presses, releases and the wheel, in the SGR form.
constexpr char mouse_on_bytes[] = "\033[?1000h\033[?1006h";
constexpr char mouse_off_bytes[] = "\033[?1006l\033[?1000l";

// Does not own the display. Both ways of opening set it and refuse to open a second display while
// it is set; the destructor clears it.
TerminalDisplay *open_display = nullptr;    // the one open terminal display
TerminalDisplay *program_display = nullptr; // opened by terminal_open, owned here

// signals_set_suspend takes plain function pointers with no argument, so this and its counterpart
// find the display through open_display.
void leave_open_display() {
    if (open_display)
        open_display->leave();
}
void reenter_open_display() {
    if (open_display)
        open_display->reenter();
}

} // namespace

// The curses side of the display. The members from colours down to left_out are worked out by
// setup_colours, the constructor and layout, and present only reads them, apart from the shown
// cells, which it updates as it draws.
struct TerminalDisplay::Impl {
    SCREEN *screen = nullptr;
    FILE *in = nullptr;
    // Null when the stream belongs to the caller (open_stream), so that the destructor leaves it
    // open; bytes sent directly go through out_fd in either case.
    FILE *out = nullptr;
    int out_fd = -1;
    // False for open_stream. The system is then not asked for a size, no mouse bytes are sent and
    // no restore is armed for fatal signals.
    bool tty = false;
    TermCaps caps;
    struct termios saved_modes {};
    bool have_modes = false;

    int colours = 0;          // 16, 8 or 0
    int pair_of[16][16] = {}; // colour pair for terminal colours (fg, bg); 0 when fg == bg
    wchar_t glyph[256] = {};  // what each code page 437 byte is shown as
    // present skips a cell that equals its entry here, but only while shown_valid is true.
    // Whatever changes the look of an unchanged cell must clear that flag.
    std::vector<Cell> shown;  // cells as last given to curses
    bool shown_valid = false;
    bool too_small = false;
    int off_x = 0, off_y = 0;
    int left_out = -1; // the screen row not shown (the spare row on a terminal one row short)
    CursorMode cursor_mode = CursorMode::unknown;
    CursorMode style_shown = CursorMode::unknown; // cursor style last sent
    bool style_sent = false;                      // a cursor style has been sent
    std::unique_ptr<TerminalKeyboard> keyboard;
    // Held back because curses buffers its output: bytes written directly before doupdate would
    // overtake it.
    std::string pending_style;  // cursor style to send after the next update
    bool mouse_capable = false; // the terminal's description has a mouse key (kmous)
    bool mouse_sent = false;    // reporting asked for and not stopped since

    // Asks the terminal to report the mouse, or to stop, where it can.
    void mouse_apply(bool on) {
        // Asking for the state already sent does nothing, so callers may repeat a request freely.
        if (!tty || !mouse_capable || on == mouse_sent)
            return;
        write_out(on ? mouse_on_bytes : mouse_off_bytes);
        mouse_sent = on;
    }

    // Bytes that curses does not send itself, straight to the terminal after its output.
    void write_out(const std::string &bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(out_fd, bytes.data() + done, bytes.size() - done);
            // A signal that arrives during the write is no failure; the rest is sent on the next
            // turn. Any other error, or a write of nothing, gives up silently.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // Lets a fatal signal put the terminal back.
    void arm_restore() const {
        if (tty) {
            // signals_set_restore copies the bytes into its own buffer, so this string need not
            // outlive the call.
            const std::string reset = mouse_capable ? caps.reset + mouse_off_bytes : caps.reset;
            signals_set_restore(out_fd, reset.c_str(), have_modes ? &saved_modes : nullptr);
        }
    }

    void setup_colours();
    void render(const Cell &c, bool blink, cchar_t &out) const;
    void layout(int columns, int rows, int spare);
    // The terminal line that shows screen row y (not the left-out row).
    int line_of(int y) const { return off_y + (left_out >= 0 && y > left_out ? y - 1 : y); }
    void show_notice(int columns, int rows, int spare);
    void show_cursor(CursorMode want);
    bool terminal_size(int &columns, int &lines) const;
};

void TerminalDisplay::Impl::setup_colours() {
    colours = 0;
    if (!has_colors() || start_color() != OK)
        return;
    // Each foreground needs a pair with each different background, and pair 0 is reserved by
    // curses: 16 * 15 + 1 = 241 pairs for 16 colours, 8 * 7 + 1 = 57 for 8. A terminal with fewer
    // falls to the next step, at the last to monochrome.
    int n = COLORS >= 16 && COLOR_PAIRS >= 16 * 15 + 1 ? 16
            : COLORS >= 8 && COLOR_PAIRS >= 8 * 7 + 1  ? 8
                                                       : 0;
    if (n == 0)
        return;
    // Numbering starts at 1 because pair 0 is the terminal's default. With 8 colours, black on red
    // gets pair 1, black on white 7 and red on black 8.
    int next = 1;
    for (int fg = 0; fg < n; ++fg)
        for (int bg = 0; bg < n; ++bg) {
            // Equal colours keep the entry 0; render replaces one of the two before it looks up a
            // pair.
            if (fg == bg)
                continue;
            init_pair(static_cast<short>(next), static_cast<short>(fg), static_cast<short>(bg));
            pair_of[fg][bg] = next++;
        }
    colours = n;
}

// The curses form of one cell: character, attributes and colour pair.
void TerminalDisplay::Impl::render(const Cell &c, bool blink, cchar_t &out) const {
    wchar_t text[2] = {glyph[c.ch], 0};
    attr_t a = A_NORMAL;
    int pair = 0;
    int fg = c.attr & 0x0F;
    int bg = (c.attr >> 4) & 0x07;
    // Bit 7 means blinking or a bright background, depending on the blink setting: attribute 0x9F
    // is blinking white on blue with blink on, and steady white on background 9 with it off.
    bool high = (c.attr & 0x80) != 0;
    if (high && blink)
        a |= A_BLINK;
    else if (high)
        bg |= 0x08;
    if (colours == 16) {
        // The low three bits are reordered and the bright bit is carried over. Attribute 0x1E,
        // yellow on blue, has foreground 14 and background 1: tf = 3 + 8 = 11 and tb = 4.
        int tf = pc_to_curses[fg & 7] + (fg & 8);
        int tb = pc_to_curses[bg & 7] + (bg & 8);
        // Text in its own background colour is invisible, so a blank is drawn. The foreground then
        // only has to differ from the background, so that a pair exists for it.
        if (tf == tb) {
            text[0] = L' ';
            tf = tb == 0 ? 7 : 0;
        }
        pair = pair_of[tf][tb];
    } else if (colours == 8) {
        // Only eight colours exist here: a bright foreground becomes bold and a bright background
        // loses its brightness. Light blue on blue (0x19) therefore counts as equal colours and is
        // blanked below.
        int tf = pc_to_curses[fg & 7];
        int tb = pc_to_curses[bg & 7];
        if (fg & 8)
            a |= A_BOLD;
        if (tf == tb) {
            // Dark grey on black shows as grey; the rest of equal pairs is blank.
            if (fg == 8 && tb == COLOR_BLACK) {
                tf = COLOR_WHITE;
                a &= ~A_BOLD;
            } else {
                // As with 16 colours: a blank, with a foreground chosen only because it differs
                // from the background.
                text[0] = L' ';
                tf = tb == 0 ? 7 : 0;
            }
        }
        pair = pair_of[tf][tb];
    } else {
        // Monochrome, after the PC's monochrome adapter: grey background is reverse video,
        // blue foreground underline, bit 3 intensity, equal colours invisible.
        int f = fg & 7;
        int b = bg & 7;
        // Equal colours are compared without the bright bits. Grey on grey is still reversed, so
        // that the blank shows as a grey block and not as a hole.
        if (f == b) {
            text[0] = L' ';
            if (b == 7)
                a |= A_REVERSE;
        } else if (b == 7) {
            a |= A_REVERSE;
        } else if (f == 1) {
            a |= A_UNDERLINE;
        }
        if ((fg & 8) && f != b)
            a |= A_BOLD;
    }
    setcchar(&out, text, a, static_cast<short>(pair), nullptr);
}

// spare: the screen row that may be left out, -1 for none.
void TerminalDisplay::Impl::layout(int columns, int rows, int spare) {
    const bool fits = COLS >= columns && LINES >= rows;
    const bool one_short = !fits && spare >= 0 && COLS >= columns && LINES == rows - 1;
    too_small = !fits && !one_short;
    left_out = one_short ? spare : -1;
    off_x = too_small ? 0 : (COLS - columns) / 2;
    off_y = fits ? (LINES - rows) / 2 : 0;
}

void TerminalDisplay::Impl::show_notice(int columns, int rows, int spare) {
    werase(stdscr);
    char text[4][96];
    int n = 0;
    std::snprintf(text[n++], sizeof text[0], "The terminal is %d x %d.", COLS, LINES);
    std::snprintf(text[n++], sizeof text[0], "Make it at least %d x %d.", columns, rows);
    if (spare >= 0)
        std::snprintf(text[n++], sizeof text[0], "%d x %d will do, with one blank row left out.",
                      columns, rows - 1);
    // Names only the keys that end the program in the present settings. It is null when Ctrl-C
    // arrives as a key and Esc does not end the notice; the line is then omitted.
    const char *leave = esc_ends_notice   ? (interrupt_key() ? "Esc or q" : "Esc, q or Ctrl-C")
                        : interrupt_key() ? nullptr
                                          : "Ctrl-C";
    if (leave)
        std::snprintf(text[n++], sizeof text[0], "%s ends the program.", leave);
    // Clipped to the terminal in both directions, since this text is meant for terminals of very
    // small size too.
    for (int i = 0; i < n && i < LINES; ++i)
        mvwaddnstr(stdscr, i, 0, text[i], COLS);
    curs_set(0);
    // Recorded so that show_cursor sees a change when the screen comes back and switches the
    // cursor on again.
    cursor_mode = CursorMode::hidden;
    wnoutrefresh(stdscr);
    doupdate();
}

// Switches the cursor on or off and gives it its style: underline for the normal cursor, a
// block for the large one. Where the terminal takes no styles, the block is the terminal's
// very visible cursor when it has one.
void TerminalDisplay::Impl::show_cursor(CursorMode want) {
    if (want == cursor_mode)
        return;
    cursor_mode = want;
    if (want == CursorMode::hidden) {
        curs_set(0);
        return;
    }
    const std::string &style = want == CursorMode::block ? caps.block_on : caps.underline_on;
    if (!style.empty()) {
        curs_set(1);
        // The style outlives hiding the cursor, so showing the same shape again sends no style
        // bytes. style_sent tells the destructor and leave that there is a style to undo.
        if (style_shown != want) {
            pending_style = style;
            style_shown = want;
            style_sent = true;
        }
    } else if (want == CursorMode::block) {
        // curs_set returns ERR when the terminal has no very visible cursor; the normal one is
        // used then.
        if (curs_set(2) == ERR)
            curs_set(1);
    } else {
        curs_set(1);
    }
}

// The terminal's size as the system reports it now; false when it cannot be had.
bool TerminalDisplay::Impl::terminal_size(int &columns, int &lines) const {
    // A size of zero is what a terminal reports when it does not know its size, so it counts as a
    // failure. On failure both arguments keep the caller's values, which callers use as the
    // fallback.
    struct winsize ws {};
    if (!tty || ioctl(out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return false;
    columns = ws.ws_col;
    lines = ws.ws_row;
    return true;
}

TerminalDisplay::TerminalDisplay(std::unique_ptr<Impl> impl)
    : Display(screen_columns, screen_rows), impl_(std::move(impl)) {
    Impl &m = *impl_;
    m.shown.resize(static_cast<size_t>(screen_columns) * screen_rows);
    for (int i = 0; i < 256; ++i) {
        wchar_t w = static_cast<wchar_t>(cp437_to_unicode(static_cast<uint8_t>(i)));
        // Each glyph must fill exactly one column, or the rest of its line would shift. wcwidth
        // goes by the current locale, so start must have set that before this constructor runs.
        if (i == 0 || wcwidth(w) != 1)
            w = i == 0 ? L' ' : L'?';
        m.glyph[i] = w;
    }
    m.keyboard = std::make_unique<TerminalKeyboard>(*this);
}

namespace {

// Sets curses up on the two streams and returns the state, or null with open_failure set. The
// streams stay the caller's to close on failure.
std::unique_ptr<TerminalDisplay::Impl> start(FILE *in, FILE *out, const char *term, bool tty) {
    auto m = std::make_unique<TerminalDisplay::Impl>();
    const char *name = term ? term : std::getenv("TERM");
    std::string quoted = std::string("terminal type '") + (name ? name : "") + "'";
    if (!terminal_probe(term, fileno(out), m->caps)) {
        open_failure = quoted + " is not known (no terminfo description)";
        return nullptr;
    }
    if (!m->caps.can_drive) {
        open_failure = quoted + " " + m->caps.why_not;
        return nullptr;
    }
    // A UTF-8 locale already in force is kept; otherwise the environment's is tried, then C.UTF-8.
    // This comes before newterm because curses relies on the locale for wide characters.
    if (!utf8_locale()) {
        std::setlocale(LC_CTYPE, "");
        if (!utf8_locale())
            std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    // Taken before newterm and raw change the modes, so that a fatal signal puts back what was
    // there before the program.
    if (tty && tcgetattr(fileno(in), &m->saved_modes) == 0)
        m->have_modes = true;
    // Comes before newterm, which puts in handlers of its own for SIGINT, SIGTERM and SIGWINCH
    // where these are still at their default.
    signals_install();
    m->screen = newterm(term, out, in);
    if (m->screen == nullptr) {
        open_failure = quoted + " cannot be set up";
        return nullptr;
    }
    set_term(m->screen);
    m->in = in;
    m->out = out;
    m->out_fd = fileno(out);
    m->tty = tty;
    char *kmous = tigetstr(const_cast<char *>("kmous"));
    // tigetstr gives null for an absent capability and -1 for a name that is not a string
    // capability; both count as no mouse, as does an empty string.
    m->mouse_capable = kmous != nullptr && kmous != reinterpret_cast<char *>(-1) && *kmous;
    // raw turns the signal characters off, so Ctrl-C and Ctrl-Z come in as bytes; nonl keeps Enter
    // a carriage return instead of a newline.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    // In milliseconds: how long curses waits after an Esc byte for the rest of a key sequence
    // before it takes it as the Esc key.
    set_escdelay(25);
    leaveok(stdscr, FALSE);
    // Without scrolling, a character written into the bottom right cell leaves the screen where it
    // is.
    scrollok(stdscr, FALSE);
    m->setup_colours();
    m->arm_restore();
    return m;
}

} // namespace

std::unique_ptr<TerminalDisplay> TerminalDisplay::open(int in_fd, int out_fd, const char *term) {
    if (open_display != nullptr) {
        open_failure = "a terminal display is open already";
        return nullptr;
    }
    if (!isatty(in_fd) || !isatty(out_fd)) {
        open_failure = "standard input or output is not a terminal";
        return nullptr;
    }
    if (term == nullptr && std::getenv("TERM") == nullptr) {
        open_failure = "TERM is not set";
        return nullptr;
    }
    // Duplicates, so that closing the streams later leaves the caller's own descriptors open.
    int in_dup = dup(in_fd);
    int out_dup = dup(out_fd);
    FILE *in = in_dup >= 0 ? fdopen(in_dup, "r") : nullptr;
    FILE *out = out_dup >= 0 ? fdopen(out_dup, "w") : nullptr;
    std::unique_ptr<Impl> m = in && out ? start(in, out, term, true) : nullptr;
    // fclose also closes the descriptor beneath it, so a bare close is needed only where fdopen
    // failed.
    if (m == nullptr) {
        if (in)
            fclose(in);
        else if (in_dup >= 0)
            close(in_dup);
        if (out)
            fclose(out);
        else if (out_dup >= 0)
            close(out_dup);
        return nullptr;
    }
    std::unique_ptr<TerminalDisplay> d(new TerminalDisplay(std::move(m)));
    open_display = d.get();
    d->impl_->keyboard->decoder.setup();
    // In place before the first painting. resized then takes the real size, lays the screen out
    // and paints it, and the mouse follows last.
    signals_set_suspend(d->impl_->out_fd, leave_open_display, reenter_open_display);
    d->resized();
    d->set_mouse(mouse_wanted);
    return d;
}

// Drives any stream as a terminal of the given size. The size is the caller's word, there is no
// spare row, and suspension is not hooked up. Nothing is painted here; the first present does
// that. The caller keeps out, on failure too.
std::unique_ptr<TerminalDisplay>
TerminalDisplay::open_stream(int in_fd, FILE *out, const char *term, int columns, int lines) {
    if (open_display != nullptr || out == nullptr)
        return nullptr;
    int in_dup = dup(in_fd);
    FILE *in = in_dup >= 0 ? fdopen(in_dup, "r") : nullptr;
    std::unique_ptr<Impl> m = in ? start(in, out, term, false) : nullptr;
    if (m == nullptr) {
        if (in)
            fclose(in);
        return nullptr;
    }
    m->out = nullptr; // the caller's stream
    resize_term(lines, columns);
    std::unique_ptr<TerminalDisplay> d(new TerminalDisplay(std::move(m)));
    open_display = d.get();
    d->impl_->keyboard->decoder.setup();
    d->impl_->layout(d->columns(), d->rows(), -1);
    return d;
}

TerminalDisplay::~TerminalDisplay() {
    Impl &m = *impl_;
    if (m.screen) {
        set_term(m.screen);
        // The mouse is stopped while the terminal is still ours, and the cursor style is reset
        // after endwin has flushed curses' own output. The fatal-signal restore stays armed until
        // both are done.
        m.mouse_apply(false);
        curs_set(1);
        endwin();
        if (m.style_sent)
            m.write_out(m.caps.style_reset);
        if (m.tty) {
            signals_clear_restore();
            signals_set_suspend(-1, nullptr, nullptr);
        }
        // The screen still refers to the two streams, so it goes before they are closed.
        delscreen(m.screen);
    }
    if (m.in)
        fclose(m.in);
    if (m.out)
        fclose(m.out);
    if (open_display == this)
        open_display = nullptr;
    if (display() == this)
        set_display(nullptr);
}

void TerminalDisplay::set_blink(bool on) {
    // The same cell looks different under the other setting, so the next present must draw all
    // cells again.
    if (on != blink())
        impl_->shown_valid = false;
    Display::set_blink(on);
}

int TerminalDisplay::colours() const {
    return impl_->colours;
}

Keyboard &TerminalDisplay::keys() {
    return *impl_->keyboard;
}

bool TerminalDisplay::showing_notice() const {
    return impl_->too_small;
}

// Only asks for the end; signals_check gives the terminal back first and then prints the reason,
// such as "The terminal is 70 x 20; the screen needs 80 x 25."
void TerminalDisplay::end_from_notice() {
    Impl &m = *impl_;
    set_term(m.screen);
    std::string reason = "The terminal is " + std::to_string(COLS) + " x " + std::to_string(LINES) +
                         "; the screen needs " + std::to_string(columns()) + " x " +
                         std::to_string(rows());
    if (spare_within(rows()))
        reason += " (" + std::to_string(columns()) + " x " + std::to_string(rows() - 1) +
                  " with one blank row left out)";
    signals_request_end(EXIT_FAILURE, (reason + ".").c_str());
}

int TerminalDisplay::room_columns() const {
    // The curses size is the fallback: terminal_size leaves it alone when the system reports none.
    int columns = COLS, lines = LINES;
    impl_->terminal_size(columns, lines);
    return columns;
}

int TerminalDisplay::room_rows() const {
    int columns = COLS, lines = LINES;
    impl_->terminal_size(columns, lines);
    return lines;
}

void TerminalDisplay::size_changed() {
    Impl &m = *impl_;
    // present indexes this array with the new columns() and rows(), so it must be resized before
    // resized() below can paint.
    m.shown.assign(static_cast<size_t>(columns()) * rows(), Cell{});
    m.shown_valid = false;
    resized();
}

void TerminalDisplay::present() {
    Impl &m = *impl_;
    set_term(m.screen);
    // The notice stays up. The cells are kept by Display, and the redraw after a later resize
    // shows them.
    if (m.too_small)
        return;
    const Cell *now = cells();
    const bool blink_on = blink();
    cchar_t cc;
    for (int y = 0; y < rows(); ++y) {
        if (y == m.left_out)
            continue;
        for (int x = 0; x < columns(); ++x) {
            size_t i = static_cast<size_t>(y) * columns() + x;
            if (m.shown_valid && m.shown[i] == now[i])
                continue;
            m.render(now[i], blink_on, cc);
            mvwadd_wch(stdscr, m.line_of(y), m.off_x + x, &cc);
            m.shown[i] = now[i];
        }
    }
    m.shown_valid = true;

    // The cursor is hidden when it lies outside the screen or on the row that is left out, as
    // there is no terminal position for it.
    CursorMode want = CursorMode::hidden;
    int col = cursor_col(), row = cursor_row();
    if (cursor_shape() != CursorShape::hidden && col >= 0 && col < columns() && row >= 0 &&
        row < rows() && row != m.left_out)
        want = cursor_shape() == CursorShape::block ? CursorMode::block : CursorMode::normal;
    // Must follow the drawing, which moves the window's cursor, and come before the refresh, which
    // puts the terminal's cursor there.
    if (want != CursorMode::hidden)
        wmove(stdscr, m.line_of(row), m.off_x + col);
    m.show_cursor(want);
    wnoutrefresh(stdscr);
    doupdate();
    if (!m.pending_style.empty()) {
        m.write_out(m.pending_style);
        m.pending_style.clear();
    }
}

void TerminalDisplay::beep() {
    set_term(impl_->screen);
    // The terminal's audible bell, or its visible one when it has no bell.
    ::beep();
}

void TerminalDisplay::redraw() {
    Impl &m = *impl_;
    set_term(m.screen);
    m.shown_valid = false;
    // The terminal's real state may have been changed by another program, so neither the cells nor
    // the cursor are taken as known.
    m.cursor_mode = CursorMode::unknown;
    // Makes the next doupdate clear the terminal and send everything, instead of only what curses
    // believes has changed.
    clearok(curscr, TRUE);
    if (m.too_small) {
        m.show_notice(columns(), rows(), spare_within(rows()) ? spare_row() : -1);
        return;
    }
    werase(stdscr);
    if (RepaintHook hook = repaint_hook())
        hook();
    else
        present();
}

void TerminalDisplay::leave() {
    Impl &m = *impl_;
    set_term(m.screen);
    m.mouse_apply(false);
    // Skipped when curses has already given the terminal back, so a second leave does not end it
    // twice.
    if (!isendwin()) {
        curs_set(1);
        endwin();
    }
    if (m.style_sent)
        m.write_out(m.caps.style_reset);
    m.style_shown = CursorMode::unknown; // sent again on the way back
    // From here the terminal belongs to others, and a fatal signal must not write to it; reenter
    // arms the restore again.
    signals_clear_restore();
}

void TerminalDisplay::reenter() {
    Impl &m = *impl_;
    set_term(m.screen);
    // After leave the next update takes the terminal again itself; after a stop from outside
    // the modes are put back here.
    if (!isendwin())
        reset_prog_mode();
    m.arm_restore();
    // The terminal may have been resized while the program was stopped. This also repaints
    // everything, which is what takes the terminal back after leave.
    resized();
    m.mouse_apply(mouse_wanted);
}

bool TerminalDisplay::screen_cell(int column, int line, int &x, int &y) const {
    const Impl &m = *impl_;
    if (m.too_small)
        return false;
    x = column - m.off_x;
    y = line - m.off_y;
    if (m.left_out >= 0 && y >= m.left_out)
        ++y;
    return x >= 0 && x < columns() && y >= 0 && y < rows();
}

void TerminalDisplay::set_mouse(bool on) {
    impl_->mouse_apply(on);
}

void TerminalDisplay::resized() {
    Impl &m = *impl_;
    set_term(m.screen);
    int columns = COLS, lines = LINES;
    // Curses is told only of a real change. Layout and repaint follow in any case, since the
    // screen's own size may have changed instead.
    if (m.terminal_size(columns, lines) && (lines != LINES || columns != COLS))
        resize_term(lines, columns);
    m.layout(this->columns(), rows(), spare_within(rows()) ? spare_row() : -1);
    redraw();
}

// The program's terminal display.

namespace {

void close_at_exit() {
    terminal_close();
}

} // namespace

Display *terminal_open() {
    if (program_display)
        return program_display;
    std::unique_ptr<TerminalDisplay> d =
        TerminalDisplay::open(STDIN_FILENO, STDOUT_FILENO, nullptr);
    if (!d)
        return nullptr;
    open_failure.clear();
    // Registered once, however often the display is closed and opened again. It is this exit
    // handler that gives the terminal back when signals_check calls std::exit.
    static bool registered = false;
    if (!registered) {
        std::atexit(close_at_exit);
        registered = true;
    }
    program_display = d.release();
    set_display(program_display);
    return program_display;
}

void terminal_close() {
    // Deleting null does nothing, so the exit handler may run after an explicit close. The
    // destructor also clears open_display and the current display.
    delete program_display;
    program_display = nullptr;
}

void set_notice_ends(bool on) {
    esc_ends_notice = on;
}

bool notice_ends() {
    return esc_ends_notice;
}

// The pointer holds only until the next attempt to open, which may change the text. It is empty
// after terminal_open has succeeded.
const char *terminal_open_failure() {
    return open_failure.c_str();
}

void set_mouse_reporting(bool on) {
    mouse_wanted = on;
    if (open_display)
        open_display->set_mouse(on);
}

bool mouse_reporting() {
    return mouse_wanted;
}

// Tells whether the open terminal can report the mouse, whether or not reporting is switched on.
bool mouse_reported() {
    return open_display && open_display->mouse_capable();
}

bool TerminalDisplay::mouse_capable() const {
    return impl_->mouse_capable;
}

Keyboard *terminal_keyboard() {
    return open_display ? &open_display->keys() : nullptr;
}

} // namespace platform
