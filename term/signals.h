#ifndef QV_TERM_SIGNALS_H
#define QV_TERM_SIGNALS_H

// Signals while the terminal is in use. SIGHUP, SIGTERM and SIGINT ask for an orderly end,
// which signals_check() carries out at a safe point (std::exit with 128 + the signal's number,
// so the exit handlers run: the terminal is given back and open databases are closed);
// SIGWINCH marks the terminal as resized; a fatal signal puts the terminal back with
// async-signal-safe calls and then ends the program as the signal would have. SIGTSTP asks
// for a suspension and SIGCONT for a repaint, both carried out by signals_check() too.
//
// The terminal runs raw, with its signal characters off, so that no signal comes in the middle
// of a change; the terminal keyboard acts on them itself, the same for every program on it:
// - Ctrl-C interrupts: the orderly end of SIGINT, status 130 (unless set_interrupt_key says
//   that the program takes it as the key 3);
// - Ctrl-Z suspends: signals_check() gives the terminal back and stops the terminal's
//   foreground process group with SIGTSTP, as the terminal would, so that a program started by
//   another one (make, say) stops together with it; once continued (fg) it takes the terminal
//   again, looks at its size and repaints the whole screen, and the program goes on where it
//   was. In a process group that no shell controls the stop is discarded by the system and
//   the program simply goes on;
// - Ctrl-\ is dropped.
// None of them ever arrives as a key.

namespace platform {

// Installs the handlers (once; later calls do nothing).
void signals_install();
// Carries out what the signals and the signal characters asked for: ends the program with
// std::exit when an orderly end has been asked for; suspends it, and repaints once it goes on.
void signals_check();
// True once an orderly end has been asked for.
bool quit_requested();
// The signal that asked for the end, 0 when none.
int quit_signal();
// True once since the last call when SIGWINCH has come in.
bool take_resize();

// What the signal characters of the terminal ask for, as their signals would.
void signals_interrupt();
void signals_request_suspend();
// Asks for an orderly end with status, carried out by signals_check() like SIGINT's: the
// terminal is given back first (the suspension's leave), then reason goes to standard error
// as one line, then std::exit runs the exit handlers.
void signals_request_end(int status, const char *reason);

// Whether Ctrl-C is the key 3 instead of an interrupt: off at start.
void set_interrupt_key(bool as_key);
bool interrupt_key();

// Ignores SIGXFSZ, so that a write past the file size limit fails with EFBIG (and is reported)
// instead of ending the process.
void signals_ignore_file_size();

// The bytes a fatal signal writes to the terminal, and the terminal modes it puts back;
// set by the terminal display when it opens, cleared when it closes.
void signals_set_restore(int fd, const char *reset, const void *termios_saved);
void signals_clear_restore();

// What a suspension does with the terminal on fd: leave gives it back before the stop, enter
// takes it again and repaints after it (and after a SIGCONT that no suspension of ours
// preceded). Set by the terminal display when it opens, cleared (nulls) when it closes.
void signals_set_suspend(int fd, void (*leave)(), void (*enter)());

} // namespace platform

#endif
