// Descents that start at a leaf reached before: lookups and changes that come back to the same
// leaves while splits, merges, freed leaves and a growing or shrinking root reshape the tree
// around them must find exactly what a descent from the root finds.
#include <map>
#include <random>

#include "tree_test.h"

namespace {

using namespace treetest;

class DescentHintTest : public TreeTest {
  protected:
    // Every key of the model is found with its value, and a key between two of them lands on
    // the next one.
    void expect_model(cbt_cursor *c, const std::map<std::string, int32_t> &model) {
        for (const auto &[k, v] : model) {
            int32_t got = 0;
            ASSERT_EQ(cbt_find(c, k.data(), static_cast<int16_t>(k.size()), &got), CBT_FOUND) << k;
            ASSERT_EQ(got, v) << k;
            const std::string between = k + "!";
            const auto next = model.upper_bound(between);
            const int r = cbt_find(c, between.data(), static_cast<int16_t>(between.size()), &got);
            if (next == model.end()) {
                ASSERT_EQ(r, CBT_AFTER_LAST) << between;
            } else {
                ASSERT_EQ(r, CBT_NOT_FOUND) << between;
                ASSERT_EQ(got, next->second) << between;
            }
        }
    }
};

// Each phase works on a narrow run of keys, so that consecutive calls meet the same few leaves,
// with a lookup of a neighbouring key after every change; 64-byte blocks make the tree deep.
TEST_F(DescentHintTest, LookupsAndChangesAgreeWithAModelWhileTheTreeReshapes) {
    cbt_cursor *c = open_new(64);
    ASSERT_NE(c, nullptr);
    std::map<std::string, int32_t> model;
    std::mt19937 rng(24);
    const auto key = [](int i) { return key10(i % 100, static_cast<char>('a' + i / 100)); };
    struct Phase {
        const char *what;
        int from, to; // the keys worked on: key(from) .. key(to - 1)
        int deletes;  // in percent; the rest are inserts (or replacements when present)
    };
    const Phase phases[] = {
        {"a run of inserts splits leaves and grows the root", 0, 600, 0},
        {"a run of deletes frees leaves and shrinks the root", 100, 500, 100},
        {"inserts again into the emptied range", 150, 350, 0},
        {"mixed changes in a narrow window", 200, 260, 50},
        {"everything deleted", 0, 600, 100},
    };
    int32_t next_value = 1;
    for (const Phase &ph : phases) {
        SCOPED_TRACE(ph.what);
        for (int i = ph.from; i < ph.to; ++i) {
            const std::string k = key(i);
            const auto it = model.find(k);
            const bool remove = static_cast<int>(rng() % 100) < ph.deletes;
            if (it != model.end() && remove) {
                ASSERT_EQ(del(c, k, it->second), 1) << k;
                model.erase(it);
            } else if (it != model.end()) {
                const std::string moved = key(i + 7);
                if (model.count(moved) == 0) {
                    ASSERT_EQ(
                        cbt_replace(c, k.data(), 10, it->second, moved.data(), 10, next_value, 0),
                        1)
                        << k;
                    model.erase(it);
                    model[moved] = next_value++;
                }
            } else if (!remove) {
                ASSERT_EQ(ins(c, k, next_value, 0), 1) << k;
                model[k] = next_value++;
            }
            // A neighbour of the key just changed: usually in the leaf the change worked in.
            const std::string near = key(i + 1);
            int32_t got = 0;
            const int r = cbt_find(c, near.data(), 10, &got);
            const auto m = model.lower_bound(near);
            if (m == model.end()) {
                ASSERT_EQ(r, CBT_AFTER_LAST) << near;
            } else {
                ASSERT_EQ(r, m->first == near ? CBT_FOUND : CBT_NOT_FOUND) << near;
                ASSERT_EQ(got, m->second) << near;
            }
        }
        expect_model(c, model);
        EXPECT_EQ(problems(c), "");
    }
    EXPECT_TRUE(model.empty());
    EXPECT_EQ(cbt_close(c), 1);
}

// Keys in random order: after a long run of descents that no remembered leaf served, only the
// leaf used last is tried, until a descent is served again. Changes and lookups keep agreeing
// with the model either way, and a key in the leaf used last still starts there.
TEST_F(DescentHintTest, RandomOrderTriesTheLastLeafAloneAndStillAgrees) {
    cbt_cursor *c = open_new(64);
    ASSERT_NE(c, nullptr);
    std::map<std::string, int32_t> model;
    std::mt19937 rng(7);
    int32_t next_value = 1;
    for (int round = 0; round < 3000; ++round) {
        const std::string k = key10(static_cast<int>(rng() % 1500));
        const auto it = model.find(k);
        if (it != model.end() && rng() % 3 == 0) {
            ASSERT_EQ(del(c, k, it->second), 1) << k;
            model.erase(it);
        } else if (it == model.end()) {
            ASSERT_EQ(ins(c, k, next_value, 0), 1) << k;
            model[k] = next_value++;
        }
    }
    expect_model(c, model);
    EXPECT_EQ(problems(c), "");

    cbt_tree *t = c->tree;
    for (int i = 0; i < 200; ++i) {
        const std::string k = key10(static_cast<int>(rng() % 1500));
        int32_t got = 0;
        ASSERT_NE(cbt_find(c, k.data(), 10, &got), -1) << k;
    }
    EXPECT_EQ(t->hint_misses, kHintMissRun);
    const std::string last = model.begin()->first;
    int32_t got = 0;
    ASSERT_EQ(cbt_find(c, last.data(), 10, &got), CBT_FOUND);
    ASSERT_EQ(cbt_find(c, last.data(), 10, &got), CBT_FOUND);
    EXPECT_EQ(got, model.begin()->second);
    EXPECT_EQ(t->hint_misses, 0u);
    EXPECT_EQ(cbt_close(c), 1);
}

} // namespace
