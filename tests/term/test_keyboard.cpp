// The scripted keyboard.

#include <gtest/gtest.h>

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

TEST(ScriptedKeyboardDeathTest, RunningOutEndsTheProgram) {
    platform::ScriptedKeyboard kb;
    EXPECT_DEATH(kb.wait_key(-1), "no keys left");
}

TEST(Keyboard, InstalledKeyboardIsUsed) {
    platform::ScriptedKeyboard kb;
    platform::set_keyboard(&kb);
    EXPECT_EQ(platform::keyboard(), &kb);
    platform::set_keyboard(nullptr);
    EXPECT_EQ(platform::keyboard(), nullptr); // no terminal open either
}

} // namespace
