// k_getkey over the terminal keyboard on a pseudo-terminal.

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "menus/menus.h"
#include "term/pty.h"
#include "term/terminal.h"

namespace {

int repaints = 0;
void count_repaint() {
    ++repaints;
}

// The key layer over a terminal display on a pty, installed as the current display.
class KeysOnTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        pty.start_drain();
        d = platform::TerminalDisplay::open(pty.slave, pty.slave, "xterm-256color");
        ASSERT_NE(d, nullptr);
        k_reset();
        platform::set_keyboard(nullptr); // the open terminal's keyboard is used
        platform::set_display(d.get());
        pty.take();
    }
    void TearDown() override { platform::set_display(nullptr); }

    Pty pty;
    std::unique_ptr<platform::TerminalDisplay> d;
};

TEST_F(KeysOnTerminal, GetKeyReadsTheTerminalAndPresentsFirst) {
    d->at(5, 5) = {'W', 0x1E};
    pty.type("\033[1;5D\xC3\xA9");
    EXPECT_EQ(k_getkey(), K_CTRL_LEFT);
    EXPECT_EQ(k_getkey(), 0x82);
    // Typed while k_getkey waits: the display is presented before the wait.
    std::thread typist([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.type("q");
    });
    EXPECT_EQ(k_getkey(), 'q');
    typist.join();
    EXPECT_NE(pty.take().find('W'), std::string::npos) << "display presented before waiting";

    // A resize signal while waiting repaints through the hook, then the key comes.
    repaints = 0;
    platform::set_repaint_hook(count_repaint);
    pty.resize(100, 30);
    raise(SIGWINCH);
    pty.type("z");
    EXPECT_EQ(k_getkey(), 'z');
    EXPECT_GE(repaints, 1);
    platform::set_repaint_hook(nullptr);
}

TEST_F(KeysOnTerminal, CtrlCIsTheKeyThreeOnlyWhenAsked) {
    EXPECT_EQ(k_ctrlc_key(1), 0);
    pty.type("\x03\x1c"
             "z");
    EXPECT_EQ(k_getkey(), 3);
    EXPECT_EQ(k_getkey(), 'z') << "Ctrl-\\ is dropped";
    EXPECT_EQ(k_ctrlc_key(1), 1);
    k_reset();
    EXPECT_EQ(k_ctrlc_key(0), 0) << "k_reset makes Ctrl-C an interrupt again";
}

} // namespace
