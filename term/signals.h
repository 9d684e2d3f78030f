#ifndef QV_TERM_SIGNALS_H
#define QV_TERM_SIGNALS_H

// Signals while the terminal is in use. SIGHUP, SIGTERM and SIGINT (which the keyboard does
// not send in raw mode: Ctrl-C is key 3) ask for an orderly end, which signals_check()
// carries out at a safe point (std::exit with 128 + the signal's number, so the exit handlers
// run); SIGWINCH marks the terminal as resized; a fatal signal puts the terminal back with
// async-signal-safe calls and then ends the program as the signal would have.

namespace platform {

// Installs the handlers (once; later calls do nothing).
void signals_install();
// Ends the program with std::exit when an orderly end has been asked for.
void signals_check();
// True once an orderly end has been asked for.
bool quit_requested();
// The signal that asked for the end, 0 when none.
int quit_signal();
// True once since the last call when SIGWINCH has come in.
bool take_resize();

// Ignores SIGXFSZ, so that a write past the file size limit fails with EFBIG (and is reported)
// instead of ending the process.
void signals_ignore_file_size();

// The bytes a fatal signal writes to the terminal, and the terminal modes it puts back;
// set by the terminal display when it opens, cleared when it closes.
void signals_set_restore(int fd, const char *reset, const void *termios_saved);
void signals_clear_restore();

} // namespace platform

#endif
