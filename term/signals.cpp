// Signal handling: orderly end on SIGHUP/SIGTERM/SIGINT, resize on SIGWINCH, suspension on
// SIGTSTP and repaint on SIGCONT, terminal restore on fatal signals.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "term/signals.h"

namespace platform {

namespace {

volatile sig_atomic_t quit_flag = 0;
volatile sig_atomic_t resize_flag = 0;
volatile sig_atomic_t suspend_flag = 0;
volatile sig_atomic_t continue_flag = 0;
bool installed = false;
bool ctrl_c_is_key = false;

// An end asked for by signals_request_end: its status (0: none) and reason.
int end_status = 0;
std::string end_reason;

// The terminal that a suspension gives back and takes again.
int suspend_fd = -1;
void (*suspend_leave)() = nullptr;
void (*suspend_enter)() = nullptr;

// What a fatal signal puts back: precomputed so the handler only calls write and tcsetattr.
constexpr size_t reset_max = 256;
char reset_bytes[reset_max];
volatile sig_atomic_t reset_len = 0;
volatile sig_atomic_t restore_fd = -1;
volatile sig_atomic_t have_termios = 0;
struct termios saved_termios;

constexpr int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGQUIT, SIGPIPE, SIGILL};

void restore_terminal_safely() {
    int fd = restore_fd;
    if (fd < 0)
        return;
    size_t len = static_cast<size_t>(reset_len);
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, reset_bytes + done, len - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (have_termios)
        tcsetattr(fd, TCSANOW, &saved_termios);
    restore_fd = -1;
}

void on_quit(int sig) {
    quit_flag = sig;
}

void on_resize(int) {
    resize_flag = 1;
}

void on_suspend(int) {
    suspend_flag = 1;
}

void on_continue(int) {
    continue_flag = 1;
}

void on_fatal(int sig) {
    int saved_errno = errno;
    restore_terminal_safely();
    errno = saved_errno;
    signal(sig, SIG_DFL);
    raise(sig);
}

void set_handler(int sig, void (*handler)(int), int flags) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

// Stops with SIGTSTP's default action: the terminal's foreground process group when this
// process is in it (what the terminal's suspend character stops), else this process alone.
// Returns once continued.
void stop() {
    set_handler(SIGTSTP, SIG_DFL, 0);
    const pid_t group = suspend_fd >= 0 ? tcgetpgrp(suspend_fd) : -1;
    if (group > 0 && group == getpgrp())
        kill(-group, SIGTSTP);
    else
        raise(SIGTSTP);
    set_handler(SIGTSTP, on_suspend, SA_RESTART);
}

void suspend() {
    if (suspend_leave)
        suspend_leave();
    stop();
    continue_flag = 0; // the repaint comes now
    if (suspend_enter)
        suspend_enter();
}

} // namespace

void signals_install() {
    if (installed)
        return;
    installed = true;
    set_handler(SIGHUP, on_quit, 0);
    set_handler(SIGTERM, on_quit, 0);
    set_handler(SIGINT, on_quit, 0);
    set_handler(SIGWINCH, on_resize, SA_RESTART);
    for (int sig : fatal_signals)
        set_handler(sig, on_fatal, SA_RESETHAND | SA_NODEFER);
}

void signals_check() {
    for (;;) {
        if (quit_flag)
            std::exit(128 + quit_flag);
        if (end_status != 0) {
            if (suspend_leave)
                suspend_leave();
            std::fprintf(stderr, "%s\n", end_reason.c_str());
            std::fflush(stderr);
            std::exit(end_status);
        }
        if (suspend_flag) {
            suspend_flag = 0;
            suspend();
        } else if (continue_flag) {
            // Stopped and continued from outside: the terminal may have been used meanwhile.
            continue_flag = 0;
            if (suspend_enter)
                suspend_enter();
        } else {
            return;
        }
    }
}

void signals_interrupt() {
    quit_flag = SIGINT;
}

void signals_request_suspend() {
    suspend_flag = 1;
}

void signals_request_end(int status, const char *reason) {
    end_status = status;
    end_reason = reason ? reason : "";
}

void set_interrupt_key(bool as_key) {
    ctrl_c_is_key = as_key;
}

bool interrupt_key() {
    return ctrl_c_is_key;
}

bool quit_requested() {
    return quit_flag != 0;
}
int quit_signal() {
    return quit_flag;
}

bool take_resize() {
    if (!resize_flag)
        return false;
    resize_flag = 0;
    return true;
}

void signals_set_restore(int fd, const char *reset, const void *termios_saved) {
    restore_fd = -1;
    size_t len = reset ? std::strlen(reset) : 0;
    if (len > reset_max)
        len = reset_max;
    std::memcpy(reset_bytes, reset, len);
    reset_len = static_cast<sig_atomic_t>(len);
    if (termios_saved) {
        std::memcpy(&saved_termios, termios_saved, sizeof saved_termios);
        have_termios = 1;
    } else {
        have_termios = 0;
    }
    restore_fd = fd;
}

void signals_clear_restore() {
    restore_fd = -1;
}

void signals_set_suspend(int fd, void (*leave)(), void (*enter)()) {
    suspend_fd = fd;
    suspend_leave = leave;
    suspend_enter = enter;
    suspend_flag = 0;
    continue_flag = 0;
    // Without a terminal to give back SIGTSTP stops at once, as it does for any program.
    const bool own = leave != nullptr || enter != nullptr;
    set_handler(SIGTSTP, own ? on_suspend : SIG_DFL, own ? SA_RESTART : 0);
    set_handler(SIGCONT, own ? on_continue : SIG_DFL, own ? SA_RESTART : 0);
}

void signals_ignore_file_size() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform
