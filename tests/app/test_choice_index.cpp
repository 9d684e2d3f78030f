// The choice list of the database's records (choice_build), which reads the records as they
// come on show: against the list of the same texts given with choice_add, screen for screen,
// over lists long enough for its jumps; and what a record that cannot be read or reached does.

#include <random>

#include "app_fixture.h"

using apptest::AppTest;
using apptest::box_text;
using apptest::Lines;
using apptest::Shot;

namespace {

struct ChoiceIndexTest : AppTest {
    // A fresh database whose field has the given definition ("item", or "item,C" for one
    // compared with case), holding texts.
    void fresh_database(const char *field, const std::vector<std::string> &texts) {
        close_db();
        std::filesystem::remove("quorvale.DB");
        std::filesystem::remove("quorvale.IDX");
        isamtest::make_database("quorvale", {field}, {{{"item", {field}}, 1}});
        open_db();
        add_items(texts);
    }

    // Runs keys on a list and gives the result, the chosen line's text and the screens.
    struct Outcome {
        int32_t result = 0;
        std::string chosen;
        std::vector<Shot> screens;
    };
    Outcome run(const std::vector<uint16_t> &k, const std::function<ChoiceList *()> &make,
                int32_t start) {
        shots.clear();
        for (uint16_t key : k)
            keyboard.push({0, key});
        ChoiceList *list = make();
        EXPECT_NE(list, nullptr);
        Outcome o;
        o.result = choice_run(list, start);
        char text[ITEM_SIZE] = "";
        if (o.result > 0 && choice_text(list, o.result, text, ITEM_SIZE) == 0)
            o.chosen = text;
        choice_free(list);
        o.screens = shots;
        return o;
    }
};

// Random runs of keys give the same screens, results and chosen texts as the list of the same
// texts in index order, for databases whose items compare without and with case (a letter
// then finds its far lines in one run of the index or in two), short and long (End, Home and
// the letters jump far away, the line numbers are counted back when chosen).
TEST_F(ChoiceIndexTest, RandomRunsMatchTheListOfTheSameTexts) {
    help_sethandler(nullptr);
    std::mt19937 rng(20270104);
    const uint16_t key_set[] = {K_UP, K_DOWN, K_PGUP, K_PGDN, K_HOME, K_END, K_END, K_HOME,
                                'a',  'B',    'c',    'z',    '1',    '9',   'm',   K_LEFT};
    const char initials[] = "aAbBcC1mz ";
    for (int trial = 0; trial < 80; ++trial) {
        SCOPED_TRACE(trial);
        const bool with_case = trial % 3 == 2;
        const int count = trial % 4 == 0 ? 1 + int(rng() % 20) : 40 + int(rng() % 700);
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) {
            std::string t(1, initials[rng() % (sizeof initials - 1)]);
            for (int n = int(rng() % 12); n > 0; --n)
                t += char('a' + rng() % 4);
            texts.push_back(t);
        }
        fresh_database(with_case ? "item,C" : "item", texts);
        const std::vector<std::string> ordered = items();
        ASSERT_EQ(ordered.size(), texts.size());
        const int32_t start = rng() % 3 == 0 ? 1 + int32_t(rng() % uint32_t(count)) : 1;
        std::vector<uint16_t> keys;
        for (int n = 1 + int(rng() % 30); n > 0; --n)
            keys.push_back(key_set[rng() % std::size(key_set)]);
        keys.push_back(rng() % 5 == 0 ? K_ESC : K_ENTER);

        const Outcome want = run(
            keys,
            [&] {
                ChoiceList *list = choice_create(33, 5, 13, 15);
                for (const auto &t : ordered)
                    choice_add(list, t.c_str());
                return list;
            },
            start);
        const Outcome got = run(
            keys,
            [&] {
                EXPECT_EQ(isam_first(main_db, item_index), 1);
                return choice_build();
            },
            start);
        ASSERT_EQ(got.result, want.result);
        ASSERT_EQ(got.chosen, want.chosen);
        ASSERT_EQ(got.screens.size(), want.screens.size());
        for (size_t i = 0; i < want.screens.size(); ++i) {
            ASSERT_EQ(got.screens[i].chars, want.screens[i].chars) << "before key " << i + 1;
            ASSERT_EQ(got.screens[i].attrs, want.screens[i].attrs) << "before key " << i + 1;
            ASSERT_EQ(got.screens[i].cursor_row, want.screens[i].cursor_row);
        }
    }
}

// Typing a letter reaches far lines through the index, and finds none where the lines of that
// letter lie above the bar or nowhere; the list goes on from there as before.
TEST_F(ChoiceIndexTest, LetterSearchFarAwayAndWhereThereIsNone) {
    std::vector<std::string> all;
    for (const char *prefix : {"a", "b", "c"})
        for (const auto &t : numbered(100, prefix))
            all.push_back(t);
    add_items(all);
    struct Case {
        std::vector<uint16_t> keys;
        int32_t want;
    } cases[] = {
        {{'c', K_ENTER}, 201},              // 200 lines down, counted back when chosen
        {{'c', K_UP, 'b', K_ENTER}, 200},   // on the last b, nothing below: no wrap-around
        {{'b', K_UP, 'a', K_ENTER}, 100},   // the last a: the a lines lie above
        {{'b', '1', K_DOWN, K_ENTER}, 102}, // digits sort before every letter
        {{'z', K_DOWN, K_ENTER}, 2},        // no z at all: the bar stays and moves on
        {{'b', 'z', K_PGUP, K_ENTER}, 91},  // as far from a jump
        {{K_END, 'a', K_HOME, K_ENTER}, 1}, // none below the last line
        {{'c', K_HOME, 'B', K_ENTER}, 101}, // capitals find the small letters
    };
    for (const auto &c : cases) {
        for (uint16_t k : c.keys)
            keyboard.push(k);
        ASSERT_EQ(isam_first(main_db, item_index), 1);
        ChoiceList *list = choice_build();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(choice_run(list, 1), c.want) << "case ending in " << c.want;
        choice_free(list);
    }
}

// The list holds the lines on show, not the records: a long run of moves over a large
// database takes no more memory than the window and a few lines.
TEST_F(ChoiceIndexTest, MemoryDoesNotFollowTheNumberOfRecords) {
    add_items(numbered(20000));
    ASSERT_EQ(isam_flush(main_db), 1);
    ASSERT_EQ(isam_first(main_db, item_index), 1);
    const size_t before = heap_in_use();
    ChoiceList *list = choice_build();
    ASSERT_NE(list, nullptr);
    keys_sampled(200, {K_PGDN, K_END, 'i', K_HOME, K_DOWN, K_PGUP, K_END, K_UP});
    keys({K_ESC});
    EXPECT_EQ(choice_run(list, 1), 0);
    choice_free(list);
    ASSERT_EQ(heap_samples.size(), 200u);
    for (size_t sample : heap_samples)
        EXPECT_LE(sample, before + 16 * 1024); // 20,000 lines would take 300 KiB
}

// Any line's text can be asked for after a run, not only the chosen one's; past the last line
// there is none.
TEST_F(ChoiceIndexTest, TextOfAnyLineIsReadFromTheIndex) {
    const auto all = numbered(300);
    add_items(all);
    ASSERT_EQ(isam_first(main_db, item_index), 1);
    ChoiceList *list = choice_build();
    ASSERT_NE(list, nullptr);
    keys({K_END, K_UP, K_ENTER});
    EXPECT_EQ(choice_run(list, 1), 299);
    char text[ITEM_SIZE];
    for (int32_t n : {299, 1, 150, 300}) {
        ASSERT_EQ(choice_text(list, n, text, ITEM_SIZE), 0) << n;
        EXPECT_EQ(text, all[size_t(n - 1)]);
    }
    EXPECT_EQ(choice_text(list, 301, text, ITEM_SIZE), -1);
    EXPECT_EQ(choice_add(list, "more"), -1) << "an index's list takes no texts";
    EXPECT_EQ(choice_run(list, 301), -1) << "no such start line";
    choice_free(list);
}

// A record that cannot be read is met only when it would come on show: the list then closes
// as with Esc, without a message, and nothing is deleted.
TEST_F(ChoiceIndexTest, UnreadableRecordMetWhileScrollingEndsTheList) {
    add_items(numbered(200));
    spoil_record("item0040");
    keys_shot({K_PGDN, K_PGDN, K_PGDN, K_PGDN, K_ENTER});
    cmd_delete();
    EXPECT_EQ(shots.size(), 4u) << "the fourth PgDn would show item0040";
    EXPECT_EQ(keyboard.remaining(), 2u) << "Enter is not read";
    keyboard.clear();
    EXPECT_EQ(box_text(snap()), Lines{}) << "no box";
}

// A step of the index that fails while the list runs closes the list and shows the database
// box, as it does while every line is read first.
TEST_F(ChoiceIndexTest, FailedStepShowsTheDatabaseBox) {
    add_items(numbered(400));
    break_leaf_link(1);
    std::vector<uint16_t> pages(40, K_PGDN);
    for (uint16_t k : pages)
        keyboard.push({0, k});
    keys_shot({'x'});
    cmd_delete();
    ASSERT_FALSE(shots.empty());
    EXPECT_EQ(box_text(shots.back()).at(0), "Database error:");
    keyboard.clear();
}

} // namespace
