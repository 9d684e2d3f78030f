// The scripted keyboard.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

#include "common/scripted_keys.h"
#include "term/keyboard.h"
#include "term/keycodes.h"

namespace {

TEST(ScriptedKeyboard, KeysGapsAndText) {
    platform::ScriptedKeyboard kb{K_UP, 0, 'a'};
    kb.type("b\x82");
    EXPECT_TRUE(kb.key_waiting());
    EXPECT_EQ(kb.read_key(), K_UP);
    EXPECT_FALSE(kb.key_waiting()); // the gap: one poll finds nothing
    EXPECT_EQ(kb.read_key(), 0);
    EXPECT_EQ(kb.read_key(), 'a');
    EXPECT_EQ(kb.read_key(), 'b');
    EXPECT_EQ(kb.read_key(), 0x82); // bytes are unsigned key codes
    EXPECT_EQ(kb.read_key(), 0);
    EXPECT_EQ(kb.reads, 4);
}

TEST(ScriptedKeyboard, ExhaustedKeyRepeats) {
    platform::ScriptedKeyboard kb;
    kb.set_exhausted_key(K_ESC);
    kb.wait_key(-1);
    EXPECT_EQ(kb.read_key(), K_ESC);
    kb.wait_key(-1);
    EXPECT_EQ(kb.read_key(), K_ESC);
}

// The key a loop under test would read next, waiting for it as k_getkey does.
uint16_t next_key(platform::ScriptedKeyboard &kb) {
    kb.wait_key(-1);
    return kb.read_key();
}

TEST(ScriptedKeyboard, HandlerIsAskedOnlyOnceTheScriptRanOut) {
    platform::ScriptedKeyboard kb{'a'};
    int calls = 0;
    kb.set_exhausted_handler([&calls]() -> uint16_t { return ++calls < 3 ? K_ESC : 'q'; });
    EXPECT_EQ(next_key(kb), 'a');
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(next_key(kb), K_ESC);
    EXPECT_EQ(next_key(kb), K_ESC);
    EXPECT_EQ(next_key(kb), 'q');
    EXPECT_EQ(calls, 3);
    // An exhausted key, once set, is given instead.
    kb.set_exhausted_key(K_F10);
    EXPECT_EQ(next_key(kb), K_F10);
    EXPECT_EQ(calls, 3);
}

TEST(ScriptedKeyboardDeathTest, RunningOutEndsTheProgram) {
    platform::ScriptedKeyboard kb;
    EXPECT_DEATH(kb.wait_key(-1), "no keys left");
    kb.set_exhausted_handler([] { return uint16_t{0}; });
    EXPECT_DEATH(kb.wait_key(-1), "no keys left");
}

// The tests' hook: one failure through the test framework, then the ending keys in turn.
TEST(FailWhenKeysRunOut, OneFailureThenTheEndingKeys) {
    platform::ScriptedKeyboard kb{'a'};
    qvtest::fail_when_keys_run_out(kb, {K_ESC, 'q'});
    EXPECT_EQ(next_key(kb), 'a');
    std::vector<uint16_t> got;
    EXPECT_NONFATAL_FAILURE(got.push_back(next_key(kb)), "ran out of keys");
    got.push_back(next_key(kb)); // no further failure
    got.push_back(next_key(kb));
    EXPECT_EQ(got, (std::vector<uint16_t>{K_ESC, 'q', K_ESC}));
}

TEST(FailWhenKeysRunOutDeathTest, LoopThatNeverEndsEndsTheProgram) {
    platform::ScriptedKeyboard kb;
    qvtest::fail_when_keys_run_out(kb, {K_ESC}, 5);
    EXPECT_DEATH(for (;;) next_key(kb), "no keys left");
}

TEST(Keyboard, InstalledKeyboardIsUsed) {
    platform::ScriptedKeyboard kb;
    platform::set_keyboard(&kb);
    EXPECT_EQ(platform::keyboard(), &kb);
    platform::set_keyboard(nullptr);
    EXPECT_EQ(platform::keyboard(), nullptr); // no terminal open either
}

} // namespace
