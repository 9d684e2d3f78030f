#ifndef QV_TERM_TERMINAL_H
#define QV_TERM_TERMINAL_H

// The PC text screen (80 x 25 cells, or another size the terminal has room for) on the user's
// terminal, and the terminal's keyboard.
//
// Code page 437 characters are shown as their Unicode equivalents, attribute bytes as the
// nearest colours the terminal has. present() sends only the cells that differ from what the
// terminal shows. A larger terminal shows the screen centred; one that is a row short shows it
// without the spare row when one is named (Display::set_spare_row); a smaller one shows a
// notice of the size needed and of how to leave until it is made large enough: Ctrl-C ends
// the program then, Esc or q too where the program asks for it (set_notice_ends), and every
// other key typed meanwhile is dropped.
// The normal cursor is an underline and the large one a block where the terminal can change
// the cursor's style. The terminal's own screen comes back, cursor and its style included,
// when the display is closed, at exit, on a fatal signal, and while the program is suspended
// (Ctrl-Z, see term/signals.h), after which the screen is painted again whole.

#include <cstdio>
#include <memory>

#include "term/display.h"
#include "term/keyboard.h"

namespace platform {

class TerminalDisplay : public Display {
  public:
    // Opens a display on the terminal with input in_fd and output out_fd, of terminal type
    // term (null: $TERM), at 80 x 25. Null when either is not a terminal or the type is
    // unknown or cannot address the cursor; nothing has been drawn then, and
    // terminal_open_failure() says why. Only one terminal display is open at a time.
    static std::unique_ptr<TerminalDisplay> open(int in_fd, int out_fd, const char *term);
    // As open, but the output goes to out (which need not be a terminal; benchmarks count
    // the bytes): the terminal is taken to be columns x lines.
    static std::unique_ptr<TerminalDisplay> open_stream(int in_fd, FILE *out, const char *term,
                                                        int columns, int lines);
    ~TerminalDisplay() override;

    void set_blink(bool on) override;
    void present() override;
    void beep() override;

    // Sends every cell again (after the terminal lost what it showed).
    void redraw();
    // Gives the terminal back as closing does, the display staying open: for a suspension.
    void leave();
    // Takes the terminal again, after leave or after the program was stopped and continued
    // from outside: its modes, its size, and the whole screen through the repaint hook.
    void reenter();
    // Looks at the terminal's size again; redraws through the repaint hook.
    void resized();
    // Colours the terminal can show: 16, 8 or 0 (monochrome).
    int colours() const;
    Keyboard &keys();
    // Whether the terminal is too small for the screen and shows the notice instead.
    bool showing_notice() const;
    // Asks for the end that Esc or q on the notice stands for.
    void end_from_notice();
    // The terminal's size now: the largest screen it can show.
    int room_columns() const override;
    int room_rows() const override;
    // The screen cell (x, y) that the terminal cell at 0-based column and line shows: the
    // offset of a centred screen and a left-out row taken back. False outside the screen.
    bool screen_cell(int column, int line, int &x, int &y) const;
    // Asks the terminal to report the mouse or to stop (set_mouse_reporting in
    // term/keyboard.h does it for the program's display).
    void set_mouse(bool on);
    // Whether the terminal reports the mouse when asked.
    bool mouse_capable() const;

    struct Impl;

  protected:
    void size_changed() override;

  private:
    explicit TerminalDisplay(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The program's terminal display on standard input and output: opened and installed as the
// current display (platform::display()) by terminal_open, which returns null when the
// terminal cannot be driven. terminal_close gives the terminal back and uninstalls it.
Display *terminal_open();
void terminal_close();
// Why the last terminal_open or TerminalDisplay::open gave null, for the user; empty once
// terminal_open has succeeded.
const char *terminal_open_failure();
// Whether Esc or q typed while the notice shows ends the program in order (status 1, the
// sizes on standard error; term/signals.h), as the notice then says: off at start, so that
// every key typed meanwhile is dropped.
void set_notice_ends(bool on);
bool notice_ends();
// The open terminal's keyboard, or null.
Keyboard *terminal_keyboard();

} // namespace platform

#endif
