// The choice list against the list as first written: a window whose buffer holds one row per
// line, filled with w_printf and walked with the window's cursor, the viewport following it.
// For lists that fit such a buffer, random runs of keys give the same screen after every key
// and the same result.

#include <random>

#include "app_fixture.h"

using apptest::AppTest;
using apptest::Shot;

namespace {

// The literal list: the result, as choice_run gives it.
int32_t literal_run(const std::vector<std::string> &texts, int32_t start_line) {
    // Rows are zero-based in here while start_line and the result count from one. A negative
    // result means the window could not be made ready, which keeps it apart from the 0 of Esc.
    const int count = int(texts.size());
    Window *win = w_open(33, 5, 13, 15);
    if (win == nullptr)
        return -1;
    // Up to 15 lines fit the window as opened; beyond that the buffer needs one row per line
    // before the texts are printed.
    if (count > 15 && w_size(win, 13, count) != 0) {
        w_close(win);
        return -1;
    }
    for (const auto &t : texts)
        w_printf(win, "%s\n", t.c_str());
    int current = start_line - 1;
    // Both attributes are read once, so taking the bar off a row gives it the window's normal
    // colour back.
    const int normal = d_read(SYSWINATTR), bar = d_read(SYSITEMHIGH);
    w_poscurs(win, 0, current);
    w_fillcolor(win, 0, current, 12, current, bar);
    auto up = [&] {
        if (current == 0)
            return;
        // The old row loses the bar before the cursor moves, since current still names it only
        // until then.
        w_fillcolor(win, 0, current, 12, current, normal);
        w_cursup(win, 1);
        // The row is read back from the window, not counted here, so the bar lands where the
        // cursor really went.
        current = w_info(win, WI_CURSOR_ROW);
        w_fillcolor(win, 0, current, 12, current, bar);
    };
    auto down = [&] {
        if (current == count - 1)
            return;
        w_fillcolor(win, 0, current, 12, current, normal);
        w_cursdown(win, 1);
        current = w_info(win, WI_CURSOR_ROW);
        w_fillcolor(win, 0, current, 12, current, bar);
    };
    for (;;) {
        const uint16_t key = k_getkey();
        if (key == K_ENTER || key == K_ESC) {
            w_close(win);
            return key == K_ENTER ? current + 1 : 0;
        }
        if (key == K_UP) {
            up();
        } else if (key == K_DOWN) {
            down();
        } else if (key == K_PGUP) {
            // From row 3 this makes four calls; the fourth finds row 0 and does nothing.
            for (int i = std::min(10, current + 1); i > 0; --i)
                up();
        } else if (key == K_PGDN) {
            // The count stops exactly at the last row: with 12 lines and the bar on row 5, six
            // steps lead to row 11.
            for (int i = std::min(10, count - 1 - current); i > 0; --i)
                down();
        } else if (key == K_HOME) {
            while (current > 0)
                up();
        } else if (key == K_END) {
            while (current < count - 1)
                down();
        } else {
            const int c = std::toupper(key & 0xFF);
            if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
                // The search starts below the bar and does not wrap, so a letter found only at or
                // above the bar leaves it in place.
                for (int line = current + 1; line < count; ++line) {
                    const int first = w_readchar(win, 0, line);
                    if (first < 0)
                        break;
                    if (std::toupper(first) == c) {
                        // Going row by row through down() keeps the cursor, the bar and the
                        // viewport together, as the arrow key would.
                        while (current < line)
                            down();
                        break;
                    }
                }
            }
        }
    }
}

struct ChoiceLiteralTest : AppTest {};

TEST_F(ChoiceLiteralTest, RandomRunsShowTheSameScreens) {
    help_sethandler(nullptr); // F1 is then a key the list ignores, as the model has it
    // The fixed seed makes a failing trial repeat with the same texts and keys.
    std::mt19937 rng(20261225);
    const uint16_t key_set[] = {K_UP, K_DOWN, K_PGUP, K_PGDN, K_HOME, K_END, 'a',   'B',
                                'c',  'd',    '1',    '2',    ' ',    K_F1,  K_LEFT};
    const char text_chars[] = "abcd12 ";
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        // One trial in ten may have up to 2000 lines, the others at most 60; a list of 15 or fewer
        // needs no larger buffer.
        const int count = trial % 10 == 9 ? 1 + int(rng() % 2000) : 1 + int(rng() % 60);
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) {
            std::string t;
            // Lengths run from 0 to 12, within the 13 columns, so blank lines occur too.
            for (int n = int(rng() % 13); n > 0; --n)
                t += text_chars[rng() % (sizeof text_chars - 1)];
            texts.push_back(t);
        }
        const int32_t start = 1 + int32_t(rng() % uint32_t(count));
        std::vector<uint16_t> keys;
        for (int n = 1 + int(rng() % 40); n > 0; --n)
            keys.push_back(key_set[rng() % std::size(key_set)]);
        // Enter and Esc are the only keys that end the literal list, so each run needs one last.
        keys.push_back(rng() % 4 == 0 ? K_ESC : K_ENTER);

        // Both lists get the same keys from an empty record of shots; the pair keeps its own copy,
        // which the next run's clear leaves alone.
        auto run = [&](auto body) {
            shots.clear();
            for (uint16_t k : keys)
                keyboard.push({0, k});
            const int32_t result = body();
            return std::make_pair(result, shots);
        };
        const auto want = run([&] { return literal_run(texts, start); });
        const auto got = run([&] {
            ChoiceList *list = choice_create(33, 5, 13, 15);
            for (const auto &t : texts)
                choice_add(list, t.c_str());
            const int32_t r = choice_run(list, start);
            choice_free(list);
            return r;
        });
        ASSERT_EQ(got.first, want.first);
        // The sizes must agree first, because the loop indexes both records by the length of one.
        ASSERT_EQ(got.second.size(), want.second.size());
        for (size_t i = 0; i < want.second.size(); ++i) {
            ASSERT_EQ(got.second[i].chars, want.second[i].chars) << "before key " << i + 1;
            ASSERT_EQ(got.second[i].attrs, want.second[i].attrs) << "before key " << i + 1;
            ASSERT_EQ(got.second[i].cursor, want.second[i].cursor) << "before key " << i + 1;
            // A hidden cursor may stand anywhere, so its position counts only when it shows.
            if (want.second[i].cursor != platform::CursorShape::hidden) {
                ASSERT_EQ(got.second[i].cursor_col, want.second[i].cursor_col);
                ASSERT_EQ(got.second[i].cursor_row, want.second[i].cursor_row);
            }
        }
    }
}

} // namespace
