// Defaults table, colour schemes, attribute builders.

#include <climits>
#include <gtest/gtest.h>
#include <vector>

#include "term/display.h"
#include "win/errors.h"
#include "win/settings.h"

namespace {

// Every test starts from and leaves the table as it was.
class Settings : public ::testing::Test {
  protected:
    // The copy covers the defaults table alone. Schemes that a test defines stay in the global
    // schemes table, so the tests after it can find more of them than the program starts with.
    void SetUp() override { defaults_save(saved); }
    void TearDown() override { defaults_restore(saved); }
    int16_t saved[DEFAULT_COUNT];
};

TEST_F(Settings, StartValues) {
    // The trailing number on each row is the id of its first entry: eight rows of ten and one of
    // five make ids 0 to 84.
    const int16_t expected[DEFAULT_COUNT] = {
        0,    0,      1,    1,    0,    0,    0x70, 0x70, 16,     0x70, // 0
        0,    0x70,   0x07, 1,    0,    0x70, 0x0F, 16,   0x0F,   16,   // 10
        0x70, 1,      1,    0,    0x07, 0x70, 1,    1,    0,      0,    // 20
        0,    0x3B00, 0x0F, 16,   0x0F, 16,   0x7F, 1,    0,      0,    // 30
        0,    0,      0,    1,    0x20, 0x70, 24,   25,   27,     26,   // 40
        178,  176,    100,  1,    0,    0,    0,    0,    0x7FFF, 0x20, // 50
        0x07, -1,     0x7E, 0x07, 0x07, 0x0F, 0x0F, 0x0F, 0x78,   0x70, // 60
        0x7F, 0x7F,   0x70, 0x7F, 0x78, 0,    1,    0,    0,      0,    // 70
        0,    0,      0,    0,    0,                                    // 80
    };
    // The values checked are the copy SetUp took, so this also fails if something earlier in the
    // process changed a default without putting it back.
    for (int id = 0; id < DEFAULT_COUNT; ++id)
        EXPECT_EQ(saved[id], expected[id]) << "default " << id;
    // These tie names to positions in the list above: entry 31 is 0x3B00 and entry 61 is -1.
    // Moving a constant would make callers read another default.
    EXPECT_EQ(SYSHELPKEY, 31);
    EXPECT_EQ(SYSBLINK, 61);
    EXPECT_EQ(SYSFLDWRAP, 77);
}

TEST_F(Settings, ChangeReturnsOldValueAndReadSeesNew) {
    EXPECT_EQ(d_change(SYSWINATTR, static_cast<int16_t>(attr_color(6, 4, 1, 0))), 0x70);
    EXPECT_EQ(d_read(SYSWINATTR), 0x4E);
    EXPECT_EQ(d_change(SYSWINATTR, 0x70), 0x4E);
    // 84 is the last valid id; 85 is refused in the next test.
    EXPECT_EQ(d_change(84, 1234), 0);
    EXPECT_EQ(d_read(84), 1234);
    EXPECT_EQ(win_funcid, FID_D_READ);
}

TEST_F(Settings, IdentifiersOutsideTableFailAndChangeNothing) {
    int16_t before[DEFAULT_COUNT];
    defaults_save(before);
    for (int id : {85, -1, 1000}) {
        // Cleared before each call because -1 alone does not prove failure: it can also be a
        // stored value, as default 61 is at start.
        win_errno = 0;
        EXPECT_EQ(d_change(id, 7), -1) << id;
        EXPECT_EQ(win_errno, WERR_BAD_DEFAULT);
        EXPECT_EQ(win_errfunc, FID_D_CHANGE);
        win_errno = 0;
        EXPECT_EQ(d_read(id), -1);
        EXPECT_EQ(win_errno, WERR_BAD_DEFAULT);
        EXPECT_EQ(win_errfunc, FID_D_READ);
    }
    int16_t after[DEFAULT_COUNT];
    defaults_save(after);
    EXPECT_TRUE(std::equal(before, before + DEFAULT_COUNT, after));
}

TEST_F(Settings, SaveAndRestoreAllValues) {
    int16_t buf[DEFAULT_COUNT];
    EXPECT_EQ(defaults_save(buf), buf);
    d_change(SYSBGCHAR, 1);
    d_change(0, 5);
    EXPECT_EQ(defaults_restore(buf), 0);
    EXPECT_EQ(d_read(SYSBGCHAR), 0x20);
    EXPECT_EQ(d_read(0), 0);
}

TEST_F(Settings, ApplicationSchemeSetsItsColourDefaults) {
    // The schemes table is global; this is the first definition in this process.
    int count = scheme_count();
    // The seven arguments fill slots 0 to 6 and the eighth becomes 0. Defining also applies the
    // scheme at once, so the defaults change without scheme_apply. Numbers start at 0, hence the
    // new one equals the old count.
    int n = scheme_define(1, 31, 176, 30, 113, 241, 1);
    EXPECT_EQ(n, count);
    std::vector<std::pair<std::vector<int>, int>> expect = {
        {{45}, 0x01},
        {{6, 9, 11, 15, 20, 25, 60, 69, 72}, 0x1F},
        {{7, 16, 18, 32, 34}, 0xB0},
        {{36, 67, 70}, 0x1E},
        {{24, 65, 66, 71, 73}, 0x71},
        {{12, 63, 64}, 0xF1},
        {{40, 42, 68}, 0x01},
        {{44}, 0},
    };
    int16_t after[DEFAULT_COUNT];
    defaults_save(after);
    // Marks the ids the scheme sets, so that the loop below can require the other 55 to keep their
    // saved values.
    std::vector<bool> written(DEFAULT_COUNT);
    for (const auto &[ids, value] : expect)
        for (int id : ids) {
            EXPECT_EQ(after[id], value) << "default " << id;
            written[id] = true;
        }
    for (int id = 0; id < DEFAULT_COUNT; ++id) {
        if (!written[id]) {
            EXPECT_EQ(after[id], saved[id]) << "default " << id << " must stay";
        }
    }
    const uint8_t *s = scheme_slots(n);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[7], 0);
}

TEST_F(Settings, PredefinedSchemes) {
    // A lower bound, because schemes defined by other tests in this process add to the count.
    ASSERT_GE(scheme_count(), 17);
    const uint8_t s1[8] = {0x01, 0x70, 0x1F, 0x79, 0x71, 0x10, 0x70, 0xDB};
    const uint8_t s16[8] = {0x07, 0x07, 0x0F, 0x01, 0x78, 0x70, 0x0F, 0x00};
    EXPECT_TRUE(std::equal(s1, s1 + 8, scheme_slots(1)));
    EXPECT_TRUE(std::equal(s16, s16 + 8, scheme_slots(16)));

    EXPECT_EQ(scheme_apply(1), 0);
    EXPECT_EQ(d_read(SYSBGATTR), 0x01);
    EXPECT_EQ(d_read(SYSWINATTR), 0x70);
    EXPECT_EQ(d_read(SYSUMSGATTR), 0x1F);
    EXPECT_EQ(d_read(SYSHOTATTR), 0x79);
    EXPECT_EQ(d_read(SYSFLDATTR), 0x71);
    EXPECT_EQ(d_read(SYSITEMHIGH), 0x10);
    EXPECT_EQ(d_read(SYSSHDATTR), 0x70);
    EXPECT_EQ(d_read(SYSBGCHAR), 0xDB);

    // 32 is the first number past the last scheme, 31.
    EXPECT_EQ(scheme_apply(32), -1);
    EXPECT_EQ(scheme_apply(-1), -1);
    EXPECT_EQ(scheme_slots(32), nullptr);
}

TEST_F(Settings, BrightBackgroundSchemesSwitchBlinkOff) {
    platform::MemoryDisplay md;
    platform::Display *before = platform::display();
    platform::set_display(&md);
    set_blink(1);
    EXPECT_TRUE(md.blink());
    scheme_apply(7);
    EXPECT_EQ(blink_state(), 1);
    scheme_apply(12);
    EXPECT_EQ(blink_state(), 0);
    EXPECT_FALSE(md.blink());
    // Any nonzero argument is stored as 1, here 5.
    set_blink(5);
    EXPECT_EQ(blink_state(), 1);
    EXPECT_TRUE(md.blink());
    // The display is a local object, so the global pointer must be put back before it goes out of
    // scope. The checks above are EXPECT, which lets a failing test still get here.
    platform::set_display(before);
}

TEST_F(Settings, ThirtyThirdSchemeOverwritesSchemeThirtyOne) {
    // The starting count depends on which tests ran before, so the table is filled up rather than
    // by a fixed number of calls. At 31, numbers 0 to 30 are taken; each further definition gets
    // number 31 and leaves the count alone.
    while (scheme_count() < 31)
        scheme_define(1, 2, 3, 4, 5, 6, 7);
    EXPECT_EQ(scheme_count(), 31);
    EXPECT_EQ(scheme_define(9, 9, 9, 9, 9, 9, 9), 31);
    EXPECT_EQ(scheme_define(0x4E, 2, 3, 4, 5, 6, 7), 31);
    EXPECT_EQ(scheme_count(), 31);
    EXPECT_EQ(scheme_slots(31)[0], 0x4E);
    EXPECT_EQ(d_read(SYSBGATTR), 0x4E);
}

TEST(Attributes, ColourAndMono) {
    // In the mono cases the first argument selects 70h instead of 07h, the second adds 08h and the
    // third 80h. The fourth turns 07h into 01h but has no effect together with the first: (1, 0,
    // 0, 1) stays 70h.
    struct {
        int got, want;
    } cases[] = {
        {attr_color(6, 4, 1, 0), 0x4E},
        {attr_color(7, 1, 0, 0), 0x17},
        {attr_color(0, 7, 0, 1), 0xF0},
        {attr_color(1, 0, 2, 2), 0x01}, // only 1 switches on
        {attr_color(9, 0, 1, 0), 0x11}, // bright is added, not or-ed
        {attr_mono(1, 1, 0, 0), 0x78},
        {attr_mono(0, 0, 1, 1), 0x81},
        {attr_mono(0, 0, 0, 0), 0x07},
        {attr_mono(1, 0, 0, 1), 0x70},
        {attr_mono(0, 1, 1, 0), 0x8F},
        // Colours out of range: the low byte of the same sums.
        {attr_color(INT_MAX, INT_MIN, 1, 1), 0x87},
        {attr_color(-1, -1, 0, 0), 0xFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want);
}

} // namespace
