// Signal handling: orderly end on SIGHUP/SIGTERM/SIGINT, resize on SIGWINCH, terminal restore on
// fatal signals.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "term/signals.h"

namespace platform {

namespace {

volatile sig_atomic_t quit_flag = 0;
volatile sig_atomic_t resize_flag = 0;
bool installed = false;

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
    if (quit_flag)
        std::exit(128 + quit_flag);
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

void signals_ignore_file_size() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform
