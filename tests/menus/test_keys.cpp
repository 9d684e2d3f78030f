// Key queue, hot keys, idle hook and help key, over a scripted keyboard.

#include <gtest/gtest.h>
#include <vector>

#include "common/scripted_keys.h"
#include "menus/menus.h"
#include "term/keyboard.h"

namespace {

// Drives the key layer from a scripted keyboard and checks what callers, hot key handlers and the
// idle hook get to see. Keys enter from the script through polls or straight from the program
// through k_addkey and k_ungetkey, share one queue, and leave through k_getkey, which runs hot
// keys on the way out. Handlers are plain functions without a context argument, so they report
// through the static vector calls, which SetUp clears. SetUp also resets the layer before
// attaching the test's keyboard, so queue, bindings and counters do not carry over from one test
// to the next.
class Keys : public ::testing::Test {
  protected:
    void SetUp() override {
        k_reset();
        qvtest::fail_when_keys_run_out(kb);
        platform::set_keyboard(&kb);
        calls.clear();
    }
    void TearDown() override {
        k_reset();
        // kb is a member and dies with the fixture, so the platform must let go of its address
        // here.
        platform::set_keyboard(nullptr);
    }
    platform::ScriptedKeyboard kb;

  public:
    static std::vector<uint16_t> calls;
};
std::vector<uint16_t> Keys::calls;

void record(uint16_t key) {
    Keys::calls.push_back(key);
}
// Records the key plus one, so a test can tell from calls which of two handlers ran: 'k' shows up
// as 'l'.
void record_other(uint16_t key) {
    Keys::calls.push_back(static_cast<uint16_t>(key + 1));
}

TEST_F(Keys, QueueHoldsSixtyFourKeysInOrder) {
    for (uint16_t i = 1; i <= 64; ++i)
        ASSERT_EQ(k_addkey(i), 0);
    EXPECT_EQ(k_queued(), 64);
    win_errno = 0;
    EXPECT_EQ(k_addkey(99), -1);
    EXPECT_EQ(win_errno, WERR_KEYBUF_FULL);
    EXPECT_EQ(win_errfunc, FID_K_ADDKEY);
    EXPECT_EQ(k_ungetkey(99), -1);
    EXPECT_EQ(win_errfunc, FID_K_UNGETKEY);
    for (uint16_t i = 1; i <= 64; ++i)
        ASSERT_EQ(k_getkey(), i);
    EXPECT_EQ(k_queued(), 0);
    EXPECT_EQ(kb.reads, 0); // never reached the keyboard
}

// The queue never holds more than 37 keys, but 370 pass through it, far more than its 64 places.
// Order therefore has to survive places being used again: the second round already runs from the
// 38th key to the 74th.
TEST_F(Keys, QueueWrapsAround) {
    uint16_t next_in = 1, next_out = 1;
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 37; ++i)
            ASSERT_EQ(k_addkey(next_in++), 0);
        for (int i = 0; i < 37; ++i)
            ASSERT_EQ(k_getkey(), next_out++);
    }
}

TEST_F(Keys, UngetKeyComesBeforeQueuedAndTypedKeys) {
    kb.push({'x'});
    k_addkey('a');
    k_addkey('b');
    EXPECT_EQ(k_ungetkey('u'), 0);
    std::vector<uint16_t> got;
    for (int i = 0; i < 4; ++i)
        got.push_back(k_getkey());
    EXPECT_EQ(got, (std::vector<uint16_t>{'u', 'a', 'b', 'x'}));
}

// Pushed-back keys come out last in, first out, so the reading loop counts down from 64. They fill
// the same 64 places as added keys, which is why k_addkey is refused as well.
TEST_F(Keys, SixtyFourPushedBackKeysFillTheQueue) {
    for (uint16_t i = 1; i <= 64; ++i)
        ASSERT_EQ(k_ungetkey(i), 0);
    EXPECT_EQ(k_ungetkey(65), -1);
    EXPECT_EQ(k_addkey(65), -1);
    for (uint16_t i = 64; i >= 1; --i)
        ASSERT_EQ(k_getkey(), i);
}

TEST_F(Keys, PollQueuesKeyboardKeysAndCountsThem) {
    kb.push({K_UP, 'q'});
    EXPECT_EQ(k_poll(), 1);
    EXPECT_EQ(k_poll(), 1);
    EXPECT_EQ(k_poll(), 0);
    EXPECT_EQ(k_keystrokes(), 2);
    EXPECT_EQ(k_getkey(), K_UP);
    EXPECT_EQ(k_getkey(), 'q');
}

TEST_F(Keys, KeyTypedIntoFullQueueIsLost) {
    for (uint16_t i = 1; i <= 64; ++i)
        k_addkey(i);
    kb.push({'z'});
    EXPECT_EQ(k_poll(), 1); // queued as far as the poll knows, but there was no room
    EXPECT_EQ(k_keystrokes(), 1);
    EXPECT_EQ(k_getkey(), 1);
    EXPECT_EQ(k_queued(), 63);
}

// The size of calls tells the phases apart: 1 after the typed F5, 2 after the pushed one, and 3 at
// the end, because the F5 read while the switch was 0 went to the caller and was not recorded.
TEST_F(Keys, HotKeyNeverReachesCallerWhileSwitchIsOn) {
    ASSERT_EQ(k_activate(K_F5, record, nullptr), 0);
    kb.push({K_F5, 'a'});
    EXPECT_EQ(k_getkey(), 'a');
    EXPECT_EQ(calls, std::vector<uint16_t>{K_F5});
    // A hot key the program pushed runs when it is taken from the queue.
    k_addkey(K_F5);
    k_addkey('b');
    EXPECT_EQ(k_queued(), 2);
    EXPECT_EQ(k_getkey(), 'b');
    EXPECT_EQ(calls.size(), 2u);

    EXPECT_EQ(k_deactivate(K_HOTKEY_SWITCH, nullptr), 0); // switch 0: hot keys ignored
    kb.push({K_F5});
    EXPECT_EQ(k_getkey(), K_F5);
    EXPECT_EQ(k_activate(K_HOTKEY_SWITCH, nullptr, nullptr), 0); // back to 1
    kb.push({K_F5, 'c'});
    EXPECT_EQ(k_getkey(), 'c');
    EXPECT_EQ(calls.size(), 3u);
}

// The switch is a count that starts at 1 and may go below zero: two offs take it to -1, the first
// on to 0 (still off), the second to 1 and the third to 2. Each off needs its own on before hot
// keys run again.
TEST_F(Keys, SwitchCountsNestedOffAndOn) {
    k_activate('h', record, nullptr);
    k_deactivate(K_HOTKEY_SWITCH, nullptr);
    k_deactivate(K_HOTKEY_SWITCH, nullptr);
    k_activate(K_HOTKEY_SWITCH, nullptr, nullptr); // still 0
    EXPECT_EQ(k_dispatch('h'), 0);
    k_activate(K_HOTKEY_SWITCH, nullptr, nullptr);
    EXPECT_EQ(k_dispatch('h'), 1);
    k_activate(K_HOTKEY_SWITCH, nullptr, nullptr); // 2 also counts as on
    EXPECT_EQ(k_dispatch('h'), 1);
}

void reads_a_key(uint16_t key) {
    Keys::calls.push_back(key);
    Keys::calls.push_back(k_getkey());
}

// The outer k_getkey takes the first F8 and runs the handler, whose own k_getkey receives the
// second F8 as a plain key instead of starting the handler again. Both land in calls, and 'x' is
// left for the outer call.
TEST_F(Keys, HandlerReadingKeysGetsItsOwnHotKeyAsOrdinaryKey) {
    k_activate(K_F8, reads_a_key, nullptr);
    kb.push({K_F8, K_F8, 'x'});
    EXPECT_EQ(k_getkey(), 'x');
    EXPECT_EQ(calls, (std::vector<uint16_t>{K_F8, K_F8}));
}

TEST_F(Keys, LastBindingForKeyRunsAndDeactivateRemovesItFirst) {
    k_activate('k', record, nullptr);
    k_activate('k', record_other, nullptr);
    EXPECT_EQ(k_dispatch('k'), 1);
    EXPECT_EQ(calls, std::vector<uint16_t>{'l'});
    // Bindings are told apart by key and window only: the one found first goes.
    EXPECT_EQ(k_deactivate('k', nullptr), 0);
    EXPECT_EQ(k_dispatch('k'), 1);
    EXPECT_EQ(calls.back(), 'k');
    EXPECT_EQ(k_deactivate('k', nullptr), 0);
    EXPECT_EQ(k_dispatch('k'), 0);
}

// The keys are bound out of order, 0x4800 twice, and some lie above 0x7FFF, where a signed
// comparison would sort them wrongly. The misses probe a gap just above a bound key (0x4801) and
// both ends: beyond 0xFF00 and below 0x0009.
TEST_F(Keys, BindingsForManyKeysStaySorted) {
    const uint16_t keys[] = {0x4800, 0x0041, 0xFF00, 0x8400, 0x0009, 0x4800, 0x7FFF};
    for (uint16_t k : keys)
        ASSERT_EQ(k_activate(k, record, nullptr), 0);
    for (uint16_t k : keys)
        EXPECT_EQ(k_dispatch(k), 1) << k;
    EXPECT_EQ(k_dispatch(0x4801), 0);
    EXPECT_EQ(k_dispatch(0xFFFE), 0);
    EXPECT_EQ(k_dispatch(0x0001), 0);
}

TEST_F(Keys, ActivateAndDeactivateErrors) {
    win_errno = 0;
    EXPECT_EQ(k_activate('a', nullptr, nullptr), -1);
    EXPECT_EQ(win_errno, WERR_NULL_POINTER);
    EXPECT_EQ(win_errfunc, FID_K_ACTIVATE);

    // Real, aligned storage that was never opened as a window. The refused call must leave no
    // binding behind, hence the dispatch of 'a' that finds nothing.
    alignas(16) static char not_a_window[256];
    auto *bogus = reinterpret_cast<Window *>(not_a_window);
    EXPECT_EQ(k_activate('a', record, bogus), -1);
    EXPECT_EQ(win_errno, WERR_NOT_OPEN);
    EXPECT_EQ(k_dispatch('a'), 0);

    k_activate('a', record, nullptr);
    win_errno = 0;
    EXPECT_EQ(k_deactivate('b', nullptr), -1);
    EXPECT_EQ(win_errno, WERR_KEY_NOT_FOUND);
    EXPECT_EQ(win_errfunc, FID_K_DEACTIVATE);
    EXPECT_EQ(k_deactivate('a', bogus), -1); // window must match too
    EXPECT_EQ(k_dispatch('a'), 1);           // unchanged
}

// Changes the bindings while k_dispatch is still in the middle of running one of them.
void removes_itself(uint16_t key) {
    Keys::calls.push_back(key);
    k_deactivate(key, nullptr);
}

TEST_F(Keys, HandlerMayRemoveItsOwnBinding) {
    k_activate('r', removes_itself, nullptr);
    EXPECT_EQ(k_dispatch('r'), 1);
    EXPECT_EQ(k_dispatch('r'), 0);
    EXPECT_EQ(calls.size(), 1u);
}

int32_t idle_seen = -1;
int idle_calls = 0;
void idle(int32_t keystrokes, int32_t reserved) {
    ++idle_calls;
    idle_seen = keystrokes;
    EXPECT_EQ(reserved, 0);
    k_poll(); // re-entry: the guard keeps the hook from running again
}

TEST_F(Keys, IdleHookRunsWhileNoKeyIsWaiting) {
    idle_calls = 0;
    k_idlehook(idle);
    // A 0 is a poll that finds no key. The second k_getkey meets the first 0 and runs the hook,
    // whose own k_poll uses up the second 0, and then 'b' arrives. The hook saw a keystroke count
    // of 1, as just 'a' had been typed by then.
    kb.push({'a', 0, 0, 'b'});
    EXPECT_EQ(k_getkey(), 'a');
    EXPECT_EQ(idle_calls, 0);
    EXPECT_EQ(k_getkey(), 'b');
    // Each empty poll ran the hook once; the poll inside it found the next entry.
    EXPECT_GE(idle_calls, 1);
    EXPECT_EQ(idle_seen, 1);
    EXPECT_EQ(k_keystrokes(), 2);
}

TEST_F(Keys, FlushEmptiesQueueAndKeyboard) {
    k_addkey('a');
    kb.push({'b', K_F1, 'c'});
    k_flush();
    EXPECT_EQ(k_queued(), 0);
    EXPECT_EQ(kb.remaining(), 0u);
    kb.push({'d'});
    EXPECT_EQ(k_getkey(), 'd');
}

std::vector<const char *> help_ids;
void help(const char *id) {
    help_ids.push_back(id);
}

TEST_F(Keys, HelpKeyFollowsTheSetting) {
    EXPECT_TRUE(k_is_helpkey(K_F1));
    EXPECT_FALSE(k_is_helpkey(K_F2));
    // The setting is a signed 16-bit value, so this key code is stored as a negative number and
    // has to be turned back to unsigned before it is compared with a key.
    int16_t old = d_change(SYSHELPKEY, static_cast<int16_t>(K_CTRL_PGUP));
    EXPECT_TRUE(k_is_helpkey(K_CTRL_PGUP)); // above 0x7FFF: compared as unsigned
    EXPECT_FALSE(k_is_helpkey(K_F1));
    d_change(SYSHELPKEY, old);

    EXPECT_EQ(help_handler(), nullptr);
    EXPECT_EQ(help_call("topic"), 0);
    help_sethandler(help);
    EXPECT_EQ(help_call("topic"), 1);
    ASSERT_EQ(help_ids.size(), 1u);
    EXPECT_STREQ(help_ids[0], "topic");
}

} // namespace

namespace {

platform::MouseEvent press(int x, int y, int button = 1) {
    platform::MouseEvent e;
    e.kind = platform::MouseKind::press;
    e.button = button;
    e.column = x;
    e.row = y;
    return e;
}

} // namespace

TEST_F(Keys, MouseIsOffUntilTurnedOnAndComesAsItsKey) {
    EXPECT_EQ(k_mouse(0), 0) << "off at start";
    kb.push({K_MOUSE, 'a'});
    EXPECT_EQ(k_getkey(), 'a') << "no mouse key while it is off";
    EXPECT_EQ(k_mouse(1), 0);
    EXPECT_TRUE(platform::mouse_reporting());
    // The key code carries no position or button, so the event has to be in place before K_MOUSE
    // is read.
    platform::set_mouse_event(press(7, 3));
    kb.push({K_MOUSE});
    EXPECT_EQ(k_getkey(), K_MOUSE);
    EXPECT_EQ(k_mouse_event().kind, platform::MouseKind::press);
    int x = -1, y = -1;
    EXPECT_TRUE(k_mouse_click(K_MOUSE, &x, &y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 3);
    EXPECT_FALSE(k_mouse_click('a', &x, &y)) << "only the mouse key";
    // No key is read between this and the check, so k_mouse_click has to look at the latest event,
    // not at one remembered from the last k_getkey.
    platform::set_mouse_event(press(7, 3, 3));
    EXPECT_FALSE(k_mouse_click(K_MOUSE, nullptr, nullptr)) << "the right button is no click";
    platform::MouseEvent wheel;
    wheel.kind = platform::MouseKind::wheel_down;
    platform::set_mouse_event(wheel);
    EXPECT_FALSE(k_mouse_click(K_MOUSE, nullptr, nullptr));
    EXPECT_EQ(k_mouse(0), 1);
    // Turned on again so that the reset has something to turn off; k_mouse returns the previous
    // state, which is why the call before gave 1.
    k_mouse(1);
    k_reset();
    EXPECT_FALSE(platform::mouse_reporting()) << "a reset turns it off";
}
