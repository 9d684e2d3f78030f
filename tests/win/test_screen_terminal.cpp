// Screen sizes on the terminal display, driven through a pseudo-terminal: the requested size
// centred in a larger terminal, the notice while the terminal is too small and the full
// repaint when it grows back, and a size the terminal cannot show ending start-up with the
// terminal given back.

#include "screen_check.h"

#include <csignal>
#include <fcntl.h>
#include <ncursesw/curses.h>
#include <sys/wait.h>

#include "term/pty.h"
#include "term/terminal.h"

using namespace wintest;

namespace {

// The character curses holds for a cell of the terminal.
wchar_t shown_at(int x, int y) {
    cchar_t cc;
    mvwin_wch(stdscr, y, x, &cc);
    wchar_t text[CCHARW_MAX + 1] = {};
    attr_t attrs = 0;
    short pair = 0;
    getcchar(&cc, text, &attrs, &pair, nullptr);
    return text[0];
}

std::wstring shown_text(int x, int y, int n) {
    std::wstring s;
    for (int i = 0; i < n; ++i)
        s += shown_at(x + i, y);
    return s;
}

class ScreenOnTerminal : public ::testing::Test {
  protected:
    int16_t saved_defaults[DEFAULT_COUNT];
    void SetUp() override {
        defaults_save(saved_defaults);
        screen_reset_for_tests();
        d_change(SYSBGCHAR, '.');
        d_change(SYSBORDER, BORDER_NONE);
        d_change(SYSSHADOW, SHADOW_NONE);
    }
    void TearDown() override {
        w_closeall();
        screen_reset_for_tests();
        platform::set_display(nullptr);
        defaults_restore(saved_defaults);
    }
};

TEST_F(ScreenOnTerminal, RequestedSizesAreCentredAndComeBackAfterTheTerminalShrinks) {
    struct Case {
        uint16_t columns, rows;
        int off_x, off_y; // where the screen sits in a 100 x 52 terminal
    } cases[] = {{80, 50, 10, 1}, {40, 25, 30, 13}, {100, 52, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
        Pty pty(100, 52);
        ASSERT_TRUE(pty.ok());
        pty.start_drain();
        auto d = platform::TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
        ASSERT_NE(d, nullptr);
        screen_reset_for_tests();
        platform::set_display(d.get());

        ASSERT_EQ(screen_size(c.columns, c.rows), 0);
        Window *w = w_open(c.columns - 4, c.rows - 1, 4, 1);
        ASSERT_NE(w, nullptr);
        w_putsat(w, 0, 0, "last");
        EXPECT_EQ(shown_text(c.off_x + c.columns - 4, c.off_y + c.rows - 1, 4), L"last");
        EXPECT_EQ(shown_at(c.off_x, c.off_y), L'.');
        pty.take();

        // Smaller than the screen: the notice names the size needed; keys are not taken.
        pty.resize(c.columns - 1, c.rows);
        d->resized();
        std::string notice = pty.take();
        EXPECT_NE(notice.find(std::to_string(c.columns) + " x " + std::to_string(c.rows)),
                  std::string::npos)
            << notice;
        EXPECT_TRUE(d->showing_notice());
        pty.type("ab");
        d->keys().wait_key(100);
        EXPECT_EQ(d->keys().read_key(), 0) << "a key typed under the notice was delivered";

        // Large enough again: the whole screen is painted from the windows.
        pty.resize(c.columns, c.rows);
        d->resized();
        EXPECT_FALSE(d->showing_notice());
        EXPECT_EQ(shown_text(c.columns - 4, c.rows - 1, 4), L"last");
        EXPECT_EQ(shown_at(0, 0), L'.');
        pty.type("c");
        d->keys().wait_key(500);
        EXPECT_EQ(d->keys().read_key(), 'c');

        // Shut-down gives the display its own size.
        w_closeall();
        EXPECT_EQ(d->columns(), 80);
        EXPECT_EQ(d->rows(), 25);
        screen_reset_for_tests();
        platform::set_display(nullptr);
    }
}

// Runs the window library in a child on the pty with stderr to a pipe: it asks for a size,
// then opens a window. Returns what the terminal got, what stderr got, and the exit status.
struct ChildRun {
    std::string terminal, errors;
    int status = 0;
};
ChildRun run_child_requesting(Pty &pty, uint16_t columns, uint16_t rows) {
    int err[2];
    ChildRun run;
    if (pipe(err) != 0)
        return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pty.slave, 0);
        dup2(pty.slave, 1);
        dup2(err[1], 2);
        setenv("TERM", "xterm-256color", 1);
        screen_reset_for_tests();
        platform::set_display(nullptr);
        screen_size(columns, rows);
        w_open(0, 0, 4, 1);
        std::_Exit(93); // not reached: start-up ends the program
    }
    close(err[1]);
    char buf[4096];
    for (int i = 0; i < 300; ++i) {
        struct pollfd p[2] = {{pty.master, POLLIN, 0}, {err[0], POLLIN, 0}};
        poll(p, 2, 20);
        if (p[0].revents & POLLIN) {
            ssize_t n = read(pty.master, buf, sizeof buf);
            if (n > 0)
                run.terminal.append(buf, static_cast<size_t>(n));
        }
        if (p[1].revents & (POLLIN | POLLHUP)) {
            ssize_t n = read(err[0], buf, sizeof buf);
            if (n > 0)
                run.errors.append(buf, static_cast<size_t>(n));
        }
        if (waitpid(pid, &run.status, WNOHANG) == pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ssize_t n;
            fcntl(pty.master, F_SETFL, O_NONBLOCK);
            while ((n = read(pty.master, buf, sizeof buf)) > 0)
                run.terminal.append(buf, static_cast<size_t>(n));
            while ((n = read(err[0], buf, sizeof buf)) > 0)
                run.errors.append(buf, static_cast<size_t>(n));
            close(err[0]);
            return run;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
    close(err[0]);
    return run;
}

TEST(ScreenOnTerminalStartUp, SizeTheTerminalCannotShowEndsWithTheTerminalGivenBack) {
    Pty pty(90, 40);
    ASSERT_TRUE(pty.ok());
    ChildRun run = run_child_requesting(pty, 80, 50);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), EXIT_FAILURE);
    // The message comes after the terminal has left the program's screen, on the user's own.
    size_t left = run.terminal.rfind("\033[?1049l");
    size_t message = run.terminal.find("ERROR-Unable to set screen mode");
    ASSERT_NE(left, std::string::npos) << testing::PrintToString(run.terminal);
    ASSERT_NE(message, std::string::npos) << testing::PrintToString(run.terminal);
    EXPECT_GT(message, left);
    EXPECT_EQ(run.errors, "the screen needs 80 x 50; the display has room for 90 x 40\n");
    struct termios modes {};
    tcgetattr(pty.slave, &modes);
    EXPECT_TRUE(modes.c_lflag & ICANON) << "terminal modes not given back";
}

TEST(ScreenOnTerminalStartUp, TerminalThatCannotBeDrivenSaysWhy) {
    struct {
        const char *term; // null: TERM not set
        bool input_is_terminal;
        const char *why;
    } cases[] = {
        {"dumb", true, "terminal type 'dumb' cannot address the cursor"},
        {"qv-no-such-terminal", true, "terminal type 'qv-no-such-terminal' is not known"},
        {nullptr, true, "TERM is not set"},
        {"xterm-256color", false, "standard input or output is not a terminal"},
    };
    for (const auto &c : cases) {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (c.input_is_terminal)
                dup2(pty.slave, 0);
            else
                dup2(open("/dev/null", O_RDONLY), 0);
            dup2(pty.slave, 1);
            dup2(err[1], 2);
            if (c.term)
                setenv("TERM", c.term, 1);
            else
                unsetenv("TERM");
            screen_reset_for_tests();
            platform::set_display(nullptr);
            w_open(0, 0, 4, 1);
            std::_Exit(93);
        }
        close(err[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        char buf[512] = {};
        ssize_t n = read(err[0], buf, sizeof buf - 1);
        close(err[0]);
        std::string what = c.term ? c.term : "(no TERM)";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_FAILURE) << what;
        std::string errors(buf, n > 0 ? static_cast<size_t>(n) : 0);
        EXPECT_EQ(errors.find(c.why), 0u) << what << ": " << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

} // namespace
