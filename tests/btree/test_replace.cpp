// Replacement: an identical entry, the failures (each leaving the tree as it was), a change
// inside one leaf, a change across leaves, and where the cursors end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "btree/cbt.h"
#include "btree/node.h"
#include "btree/tree_test.h"
#include "common/file_image.h"

namespace {

using namespace treetest;

class ReplaceTest : public TreeTest {
  protected:
    // One leaf: a/1, b/2, c/3, d/4.
    cbt_cursor *small() {
        qvtest::IndexImage img(512);
        img.leaf(1, 0, 0, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
        img.header(1, 1, 1, 1, 0, 1);
        return open_image(img);
    }

    static int rep(cbt_cursor *c, const std::string &ok, int32_t ov, const std::string &nk,
                   int32_t nv, int dup_ok = 1) {
        return cbt_replace(c, ok.data(), static_cast<int16_t>(ok.size()), ov, nk.data(),
                           static_cast<int16_t>(nk.size()), nv, dup_ok);
    }
};

TEST_F(ReplaceTest, IdenticalEntryLeavesTheTreeAndStepsOnlyTheActingCursor) {
    cbt_cursor *c = small();
    cbt_cursor *other = another();
    const std::vector<uint8_t> before = image(c);

    EXPECT_EQ(rep(c, "z", 9, "z", 9), 1); // off the entries: nothing is looked up
    place_on(c, "b", 2);
    place_on(other, "b", 2);
    EXPECT_EQ(rep(c, "b", 2, "B", 2), 1); // equal by the comparator
    EXPECT_EQ(where(c), 3);
    EXPECT_EQ(where(other), 2);
    EXPECT_EQ(rep(c, "b", 2, "b", 2), 1); // the cursor is not on it now: it stays
    EXPECT_EQ(where(c), 3);
    place_on(c, "d", 4);
    EXPECT_EQ(rep(c, "d", 4, "d", 4), 1);
    EXPECT_EQ(where(c), kAfterLast);
    place_on(c, "a", 1);
    // The same call succeeded above while the cursor was off the entries. Now it stands on a/1, so
    // z/9 is looked up and found absent.
    EXPECT_EQ(rep(c, "z", 9, "z", 9), -1);
    EXPECT_EQ(cbt_errno, CBT_ENOENTRY);
    EXPECT_EQ(image(c), before);
}

TEST_F(ReplaceTest, FailuresLeaveTheTreeAsItWas) {
    struct Case {
        const char *what;
        const char *old_key;
        int32_t old_value;
        std::string new_key;
        int32_t new_value;
        int dup_ok;
        int16_t error;
    } cases[] = {
        {"new entry present", "a", 1, "c", 3, 1, CBT_EDUPENTRY},
        {"new present, old absent", "x", 1, "c", 3, 1, CBT_EDUPENTRY}, // checked first
        {"equal key beside", "a", 1, "C", 7, 0, CBT_EDUPKEY},
        {"old absent", "x", 1, "e", 5, 1, CBT_ENOENTRY},
        {"old value absent", "a", 2, "e", 5, 1, CBT_ENOENTRY},
        {"over-long new key", "a", 1, std::string(485, 'n'), 5, 1, 55}, // errno untouched
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        cbt_cursor *c = small();
        cbt_cursor *on = another();
        place_on(on, "a", 1);
        const std::vector<uint8_t> before = image(c);
        cbt_errno = 55;
        EXPECT_EQ(rep(c, cs.old_key, cs.old_value, cs.new_key, cs.new_value, cs.dup_ok), -1);
        EXPECT_EQ(cbt_errno, cs.error);
        EXPECT_EQ(image(c), before);
        EXPECT_EQ(where(on), 1);
        ASSERT_EQ(cbt_shutdown(), 1);
        ASSERT_EQ(cbt_init(5, 512), 1);
    }
    // An empty tree.
    qvtest::IndexImage img(512);
    cbt_cursor *c = open_image(img);
    EXPECT_EQ(rep(c, "a", 1, "b", 2), -1);
    EXPECT_EQ(cbt_errno, CBT_EEMPTY);
}

TEST_F(ReplaceTest, WithinOneLeafTheCursorGoesWhereARemovalLeavesIt) {
    cbt_cursor *c = small();
    cbt_cursor *on_b = another(), *on_d = another();
    place_on(on_b, "b", 2);
    place_on(on_d, "d", 4);
    ASSERT_EQ(rep(c, "b", 2, "cc", 7), 1);
    EXPECT_EQ(all(c), (std::vector<Kv>{{"a", 1}, {"c", 3}, {"cc", 7}, {"d", 4}}));
    EXPECT_EQ(where(on_b), 3); // the entry that followed b
    EXPECT_EQ(where(on_d), 4);
    // A new value under the same key (a record that moved) shares the neighbour's copy.
    place_on(on_b, "c", 3);
    ASSERT_EQ(rep(c, "c", 3, "C", 30), 1);
    EXPECT_EQ(where(on_b), 7);
    std::vector<uint8_t> out = image(c);
    qvtest::NodeView n = qvtest::node_of(out, 512, 1);
    ASSERT_EQ(n.count(), 4);
    EXPECT_EQ(n.key(1), "C");
    EXPECT_EQ(n.value(1), 30);
    EXPECT_EQ(problems(c), "");
    // The only entry of a tree: the cursor goes past the end, the new entry is there.
    qvtest::IndexImage one(512);
    one.leaf(1, 0, 0, {{"x", 1}});
    one.header(1, 1, 1, 1, 0, 1);
    ASSERT_EQ(cbt_shutdown(), 1);
    ASSERT_EQ(cbt_init(5, 512), 1);
    c = open_image(one);
    place_on(c, "x", 1);
    ASSERT_EQ(rep(c, "x", 1, "y", 2), 1);
    EXPECT_EQ(where(c), kAfterLast);
    EXPECT_EQ(all(c), (std::vector<Kv>{{"y", 2}}));
}

TEST_F(ReplaceTest, PinFailureReleasesEverything) {
    cbt_cursor *c = small();
    std::vector<uint8_t *> held;
    for (int32_t b = 100; b < 105; ++b)
        held.push_back(block_new(c->tree->bfile, b));
    EXPECT_EQ(rep(c, "a", 1, "e", 5), -1);
    EXPECT_EQ(cbt_errno, CBT_EPIN);
    EXPECT_EQ(pins(), 5);
    for (uint8_t *h : held)
        block_release(c->tree->bfile, h);
    ASSERT_EQ(rep(c, "a", 1, "e", 5), 1);
    EXPECT_EQ(all(c), (std::vector<Kv>{{"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}));
}

// B = 128: two leaves that merge when one loses an entry.
TEST_F(ReplaceTest, AcrossLeavesTheOldIsDeletedAndTheNewInserted) {
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 2, {{key10(1), 1}, {key10(2), 2}, {key10(3), 3}});
    img.leaf(2, 1, 0, {{key10(20), 20}, {key10(21), 21}, {key10(22), 22}});
    img.internal(3, 1, 0, 0, {{key10(20), 20, 2}});
    img.header(3, 3, 1, 2, 0, 2);
    cbt_cursor *c = open_image(img);
    cbt_cursor *on2 = another(), *on22 = another();
    place_on(on2, key10(2), 2);
    place_on(on22, key10(22), 22);
    ASSERT_EQ(rep(c, key10(2), 2, key10(25), 25), 1);
    EXPECT_EQ(where(on2), 3);
    EXPECT_EQ(where(on22), 22);
    std::vector<Kv> got = all(c);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[1], (Kv{key10(3), 3}));
    EXPECT_EQ(got[5], (Kv{key10(25), 25}));
    EXPECT_EQ(problems(c), "");
}

// Old and new key equal with equal keys around the new place, equal keys not allowed: the
// duplicate question is the one asked before anything changes, so the replacement goes through
// instead of failing after the old entry is gone.
TEST_F(ReplaceTest, SameKeyAcrossLeavesWithEqualNeighboursSucceeds) {
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 2, {{"p", 1}, {"p", 3}});
    img.leaf(2, 1, 0, {{"p", 10}, {"p", 30}});
    img.internal(3, 1, 0, 0, {{"p", 10, 2}});
    img.header(3, 3, 1, 2, 0, 2);
    cbt_cursor *c = open_image(img);
    ASSERT_EQ(rep(c, "p", 3, "p", 20, 0), 1) << cbt_errno;
    EXPECT_EQ(all(c), (std::vector<Kv>{{"p", 1}, {"p", 10}, {"p", 20}, {"p", 30}}));
    EXPECT_EQ(problems(c), "");
}

} // namespace
