// Search and navigation on trees laid out by hand: find, findvalue, next, prev, last, the
// entry under a cursor, several cursors at once, the default comparator and the cursor
// maintenance helpers.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "btree/cbt.h"
#include "btree/node.h"
#include "btree/tree_test.h"
#include "common/file_image.h"

namespace {

using namespace treetest;

class NavTest : public TreeTest {};

// 40 entries with duplicate keys spread across leaf boundaries, in 3 levels.
std::vector<std::vector<qvtest::IndexEntry>> sample_leaves() {
    std::vector<std::vector<qvtest::IndexEntry>> leaves;
    std::vector<qvtest::IndexEntry> all;
    for (int i = 0; i < 40; ++i) {
        // Starting at 10 keeps every number at two digits, so the text order k10 to k29 is also
        // the numeric order.
        std::string key = "k" + std::to_string(10 + i / 2); // pairs of equal keys
        // Entries 2 and 3 become k11 with -2 and k11 with 3. In leaves of 3 the first leaf ends
        // with the -2 entry and the second starts with the 3 entry, which puts an equal pair
        // across a boundary.
        all.push_back({key, (i % 2 == 0) ? -i : i});
    }
    // Sort within equal keys by value: the negative (even i) one comes first already.
    for (size_t i = 0; i < all.size(); i += 3) // leaves of 3 entries (the last one of 1)
        leaves.emplace_back(all.begin() + i, all.begin() + std::min(all.size(), i + 3));
    return leaves;
}

// The entries in file order, used as the model that cursor walks are compared with.
std::vector<Kv> flatten(const std::vector<std::vector<qvtest::IndexEntry>> &leaves) {
    std::vector<Kv> out;
    for (const auto &l : leaves)
        for (const auto &e : l)
            out.push_back({e.key, e.value});
    return out;
}

TEST_F(NavTest, WalksEveryEntryBothWays) {
    auto leaves = sample_leaves();
    const std::vector<Kv> model = flatten(leaves);
    qvtest::IndexImage img = qvtest::IndexImage::from_leaves(512, leaves, 3);
    // The 40 entries fill 14 leaves. With at most 3 children to a node there are 5 nodes above
    // them, then 2, then the root, which makes a height of 4 with the leaves counted.
    ASSERT_EQ(qvtest::header_of(img.bytes).height, 4);
    cbt_cursor *c = open_image(img);
    int32_t v = 0;
    for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(cbt_next(c, &v), 1) << i;
        EXPECT_EQ(v, model[i].value);
        Kv kv = current(c);
        EXPECT_EQ(kv.key, model[i].key);
    }
    EXPECT_EQ(cbt_next(c, &v), CBT_AFTER_LAST);
    // A step past the end can be repeated: the cursor stays after the last entry and does not wrap
    // around or fail.
    EXPECT_EQ(cbt_next(c, &v), CBT_AFTER_LAST);
    EXPECT_EQ(c->state, CBT_AFTER_LAST);
    EXPECT_EQ(cbt_value(c, &v), CBT_AFTER_LAST);
    // The first step back from after the last entry gives the last entry itself, so the walk sees
    // all 40 entries again.
    for (size_t i = model.size(); i-- > 0;) {
        ASSERT_EQ(cbt_prev(c, &v), 1) << i;
        EXPECT_EQ(v, model[i].value);
    }
    EXPECT_EQ(cbt_prev(c, &v), CBT_BEFORE_FIRST);
    EXPECT_EQ(cbt_prev(c, &v), CBT_BEFORE_FIRST);
    // Off an entry the call returns the cursor's state, so there is no key to copy and no buffer
    // is needed.
    EXPECT_EQ(cbt_key(c, nullptr, 0), CBT_BEFORE_FIRST);
    EXPECT_EQ(cbt_next(c, &v), 1);
    EXPECT_EQ(v, model[0].value);
    // This jumps to the end from wherever the cursor stands, here from the first entry.
    EXPECT_EQ(cbt_last(c, &v), 1);
    EXPECT_EQ(v, model.back().value);
}

// The steps that hand out the key must agree with a plain step followed by cbt_key, across leaf
// boundaries, at both ends (buffer untouched) and for buffers that cut the key or end it.
TEST_F(NavTest, StepsWithKeyMatchStepThenKey) {
    auto leaves = sample_leaves();
    const size_t entries = flatten(leaves).size();
    cbt_cursor *a = open_image(qvtest::IndexImage::from_leaves(512, leaves, 3));
    cbt_cursor *b = another();
    ASSERT_NE(b, nullptr);
    using Step = int (*)(cbt_cursor *, int32_t *);
    using KeyStep = int (*)(cbt_cursor *, int32_t *, void *, int16_t);
    // The walks run one after the other on the same two cursors, so each starts at the end where
    // the one before stopped. Keys are 3 characters long: size 8 leaves room for the terminator, 2
    // and 1 cut the key, and 0 copies nothing.
    struct Walk {
        Step plain;
        KeyStep keyed;
        int16_t size;
        int16_t end;
    } walks[] = {
        {cbt_next, cbt_next_key, 8, CBT_AFTER_LAST},
        {cbt_prev, cbt_prev_key, 2, CBT_BEFORE_FIRST}, // from after the last entry
        {cbt_next, cbt_next_key, 1, CBT_AFTER_LAST},   // from before the first again
        {cbt_prev, cbt_prev_key, 0, CBT_BEFORE_FIRST},
    };
    for (const Walk &w : walks) {
        size_t steps = 0;
        for (;;) {
            char want[8], got[8];
            // Both buffers start with the same filler, so comparing all 8 bytes also catches a
            // write beyond the given size, or any write at all when the step finds no entry.
            std::fill(std::begin(want), std::end(want), '#');
            std::fill(std::begin(got), std::end(got), '#');
            int32_t va = 0, vb = 0;
            const int rb = w.plain(b, &vb);
            // The key is fetched only after a step that landed on an entry. At the end want keeps
            // its filler, and got has to match it.
            if (rb == 1) {
                ASSERT_EQ(cbt_key(b, want, w.size), 1);
            }
            ASSERT_EQ(w.keyed(a, &va, got, w.size), rb) << w.size << " step " << steps;
            EXPECT_EQ(std::string(got, 8), std::string(want, 8)) << w.size << " step " << steps;
            EXPECT_EQ(va, vb);
            // Equal values are not enough: both cursors must stand on the same entry, or the next
            // steps would drift apart.
            EXPECT_EQ(a->block, b->block);
            EXPECT_EQ(a->index, b->index);
            if (rb != 1) {
                EXPECT_EQ(rb, w.end);
                break;
            }
            ++steps;
        }
        // This guards against a walk that stops early in both variants, which the comparisons
        // above would not notice.
        EXPECT_EQ(steps, entries) << w.size;
    }
}

TEST_F(NavTest, SeveralCursorsMoveIndependently) {
    auto leaves = sample_leaves();
    const std::vector<Kv> model = flatten(leaves);
    cbt_cursor *a = open_image(qvtest::IndexImage::from_leaves(512, leaves, 2));
    cbt_cursor *b = another();
    cbt_cursor *c = another();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    int32_t v = 0;
    ASSERT_EQ(cbt_last(b, &v), 1);
    // The indexes follow the cursors in the model: -1 stands for before the first entry, and b is
    // already on the last one, entry 39.
    int ia = -1, ib = static_cast<int>(model.size()) - 1;
    // a forwards, b backwards, c jumping by key, interleaved until a and b cross.
    while (ia + 1 < static_cast<int>(model.size())) {
        ASSERT_EQ(cbt_next(a, &v), 1);
        ++ia;
        EXPECT_EQ(v, model[ia].value);
        int rb = cbt_prev(b, &v);
        // The loop ends when a has seen all 40 entries. By then b has made 40 steps back from
        // entry 39, so it is on entry 0 after round 39 and runs off the front in round 40.
        if (ib == 0) {
            EXPECT_EQ(rb, CBT_BEFORE_FIRST);
        } else {
            ASSERT_EQ(rb, 1);
            --ib;
            EXPECT_EQ(v, model[ib].value);
        }
        // Steps of 7 through 40 entries share no factor with 40, so c visits every entry once
        // while jumping between distant leaves.
        const Kv &target = model[(ia * 7) % model.size()];
        int32_t fv = 0;
        ASSERT_EQ(cbt_find(c, target.key.data(), static_cast<int16_t>(target.key.size()), &fv),
                  CBT_FOUND);
        // Only the key is compared, because each key belongs to two entries and the target may be
        // either of them.
        EXPECT_EQ(current(c).key, target.key);
        EXPECT_EQ(current(a).value, model[ia].value); // the others did not disturb a
    }
}

TEST_F(NavTest, FindPositionsOnTheFirstNotSmallerEntry) {
    // Two leaves; equal keys "m" straddle the boundary with negative and positive values.
    qvtest::IndexImage img = qvtest::IndexImage::from_leaves(
        512, {{{"b", 1}, {"d", 2}, {"m", -9}, {"m", -1}}, {{"m", 0}, {"m", 4}, {"q", 5}}});
    cbt_cursor *c = open_image(img);
    // A search by key acts like a search for the key with value 0. So "m" passes over -9 and -1
    // and stops at 0 in the second leaf, while "dd", which is in no entry, stops at the very first
    // "m", with -9.
    struct Case {
        std::string key;
        int result;
        int32_t value;
        std::string at;
    } cases[] = {
        {"a", CBT_NOT_FOUND, 1, "b"}, {"B", CBT_FOUND, 1, "b"},    {"c", CBT_NOT_FOUND, 2, "d"},
        {"m", CBT_FOUND, 0, "m"},     {"M", CBT_FOUND, 0, "m"},    {"n", CBT_NOT_FOUND, 5, "q"},
        {"q", CBT_FOUND, 5, "q"},     {"", CBT_NOT_FOUND, 1, "b"}, {"dd", CBT_NOT_FOUND, -9, "m"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key);
        // A recognisable start value shows that the result is stored for CBT_NOT_FOUND too, where
        // the cursor stands on the next greater entry.
        int32_t v = 12345;
        EXPECT_EQ(cbt_find(c, k.key.data(), static_cast<int16_t>(k.key.size()), &v), k.result);
        EXPECT_EQ(v, k.value);
        EXPECT_EQ(current(c).key, k.at);
    }
    // Greater than every key: after the last entry; prev then gives the last entry.
    int32_t v = 777;
    EXPECT_EQ(cbt_find(c, "z", 1, &v), CBT_AFTER_LAST);
    // With no entry to stand on, the caller's variable is left alone.
    EXPECT_EQ(v, 777);
    EXPECT_EQ(c->state, CBT_AFTER_LAST);
    EXPECT_EQ(c->block, -1);
    EXPECT_EQ(cbt_prev(c, &v), 1);
    EXPECT_EQ(v, 5);
    // "m" with value 0 sits at entry 0 of the second leaf: reached from the first leaf's end.
    EXPECT_EQ(cbt_find(c, "m", 1, &v), CBT_FOUND);
    EXPECT_EQ(c->index, 0);
    // Going back from index 0 has to cross into the first leaf and take its last entry.
    EXPECT_EQ(cbt_prev(c, &v), 1);
    EXPECT_EQ(v, -1);
}

TEST_F(NavTest, FindValueNeedsKeyAndValue) {
    qvtest::IndexImage img = qvtest::IndexImage::from_leaves(
        512, {{{"b", 1}, {"m", -9}, {"m", -1}}, {{"m", 0}, {"m", 4}}, {{"q", 5}}}, 2);
    cbt_cursor *c = open_image(img);
    // The value is both input and output: it goes in as the second half of the search pair and
    // comes back as the value of the entry reached. The order is key first, then value, so "a"
    // with 99 still stops before "b" with 1.
    struct Case {
        std::string key;
        int32_t in;
        int result;
        int32_t out;
    } cases[] = {
        {"m", -9, CBT_FOUND, -9},   {"m", -5, CBT_NOT_FOUND, -1}, {"m", 4, CBT_FOUND, 4},
        {"m", 1, CBT_NOT_FOUND, 4}, {"m", 5, CBT_NOT_FOUND, 5},   {"M", 0, CBT_FOUND, 0},
        {"b", 0, CBT_NOT_FOUND, 1}, {"a", 99, CBT_NOT_FOUND, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key + std::to_string(k.in));
        int32_t v = k.in;
        // The result has to be checked, not just the value: "m" with 5 comes back as 5, but that
        // is the entry of "q", and only CBT_NOT_FOUND says so.
        EXPECT_EQ(cbt_findvalue(c, k.key.data(), static_cast<int16_t>(k.key.size()), &v), k.result);
        EXPECT_EQ(v, k.out);
    }
    int32_t v = 6;
    // The last entry is "q" with 5, so "q" with 6 lies past the end although the key exists.
    EXPECT_EQ(cbt_findvalue(c, "q", 1, &v), CBT_AFTER_LAST);
    EXPECT_EQ(v, 6);
}

TEST_F(NavTest, KeyCopiesAndTermination) {
    cbt_cursor *c = open_image(qvtest::IndexImage::from_leaves(512, {{{"hello", 1}}}));
    int32_t v;
    ASSERT_EQ(cbt_next(c, &v), 1);
    // The terminator is written only if there is room after the whole key: size 5 holds "hello"
    // without one, size 6 adds the zero byte. A shorter buffer gets a cut key without any notice,
    // since the call returns 1 in each case. Sizes of 0 and below write nothing.
    struct Case {
        int16_t size;
        std::string want; // what the buffer holds afterwards ('#' untouched)
    } cases[] = {
        {5, "hello###"},  {6, std::string("hello\0##", 8)}, {3, "hel#####"}, {0, "########"},
        {-1, "########"},
    };
    for (const Case &k : cases) {
        char buf[8];
        std::fill(std::begin(buf), std::end(buf), '#');
        EXPECT_EQ(cbt_key(c, buf, k.size), 1);
        EXPECT_EQ(std::string(buf, 8), k.want) << k.size;
    }
}

TEST_F(NavTest, FreshCursorsAndEmptyTrees) {
    cbt_cursor *c = open_image(qvtest::IndexImage::from_leaves(512, {{{"a", 1}, {"b", 2}}}));
    int32_t v = 0;
    EXPECT_EQ(c->state, CBT_BEFORE_FIRST);
    // A new cursor stands before the first entry, so stepping back goes nowhere, and the next step
    // forward still gives the first entry.
    EXPECT_EQ(cbt_prev(c, &v), CBT_BEFORE_FIRST);
    EXPECT_EQ(cbt_value(c, &v), CBT_BEFORE_FIRST);
    EXPECT_EQ(cbt_next(c, &v), 1);
    EXPECT_EQ(v, 1);
    cbt_close(c);

    c = open_image(qvtest::IndexImage(512));
    EXPECT_EQ(cbt_next(c, &v), CBT_AFTER_LAST);
    EXPECT_EQ(cbt_prev(c, &v), CBT_BEFORE_FIRST);
    EXPECT_EQ(cbt_last(c, &v), CBT_BEFORE_FIRST);
    int16_t len = 0;
    // The return value is the cursor's state, never the length, which is handed back through the
    // pointer.
    EXPECT_EQ(cbt_keylen(c, &len), CBT_BEFORE_FIRST);
}

TEST_F(NavTest, StaleIndexIsReported) {
    cbt_cursor *c = open_image(qvtest::IndexImage::from_leaves(512, {{{"a", 1}, {"b", 2}}}));
    int32_t v = 0;
    ASSERT_EQ(cbt_next(c, &v), 1);
    // The leaf has two entries, so index 5 cannot be an entry. It imitates a cursor that missed a
    // change to its leaf.
    c->index = 5;
    EXPECT_EQ(cbt_value(c, &v), -1);
    EXPECT_EQ(cbt_errno, CBT_EBADINDEX);
    EXPECT_EQ(cbt_next(c, &v), -1); // index + 1 is not the leaf's end: still outside
    EXPECT_EQ(cbt_errno, CBT_EBADINDEX);
    EXPECT_EQ(c->index, 5); // the cursor stays where it was
    // This cursor was never opened. It gets the same error as a null pointer.
    cbt_cursor stranger;
    EXPECT_EQ(cbt_next(&stranger, &v), -1);
    EXPECT_EQ(cbt_errno, CBT_EBADCURSOR);
    EXPECT_EQ(cbt_find(nullptr, "a", 1, &v), -1);
    EXPECT_EQ(cbt_errno, CBT_EBADCURSOR);
    cbt_tree *t = c->tree;
    // The cursor itself is still a known one, so the error now names the tree. The pointer is
    // saved and put back so that the cursor can be closed later.
    c->tree = nullptr;
    EXPECT_EQ(cbt_value(c, &v), -1);
    EXPECT_EQ(cbt_errno, CBT_EBADTREE);
    c->tree = t;
}

TEST_F(NavTest, DescentRecordsThePathAndSeparatorsCopyTheSmallestEntry) {
    // Leaves 1..4, internal 5 = (1 | c:2), 6 = (3 | g:4), root 7 = (5 | e:6).
    cbt_cursor *c = open_image(qvtest::IndexImage::from_leaves(
        128, {{{"a", 1}, {"b", 2}}, {{"c", 3}, {"d", 4}}, {{"e", 5}, {"f", 6}}, {{"g", 7}}}, 2));
    cbt_tree *t = c->tree;
    // A slot says how the block at that depth was reached from its parent: -1 through the leftmost
    // child, 0 through the first separator. The root has no parent and records 0. So "d" reaches 5
    // by the leftmost child of 7, then leaf 2 by the first separator of 5. Separators compare by
    // value as well: the root's is "e" with 5, so a search with 5 goes right to 6 and one with 4
    // goes left to 5.
    struct Case {
        std::string key;
        int32_t value;
        std::vector<int32_t> blocks;
        std::vector<int> slots;
    } cases[] = {
        {"a", 0, {7, 5, 1}, {0, -1, -1}}, {"d", 0, {7, 5, 2}, {0, -1, 0}},
        {"e", 5, {7, 6, 3}, {0, 0, -1}},  {"e", 4, {7, 5, 2}, {0, -1, 0}},
        {"z", 0, {7, 6, 4}, {0, 0, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key + std::to_string(k.value));
        cbt_path path;
        PinnedNode leaf;
        auto key = reinterpret_cast<const uint8_t *>(k.key.data());
        ASSERT_EQ(tree_descend(t, c->compare, key, 1, k.value, &path, leaf), 1);
        ASSERT_EQ(path.depth, 3);
        EXPECT_EQ(std::vector<int32_t>(path.block, path.block + 3), k.blocks);
        EXPECT_EQ(std::vector<int>(path.slot, path.slot + 3), k.slots);
        // The descent hands the leaf over pinned, and the caller has to release it in each round.
        EXPECT_TRUE(leaf.held());
        EXPECT_EQ(leaf.block(), k.blocks.back());
        EXPECT_EQ(leaf.release(), 1);
    }
    std::vector<uint8_t> buf;
    cbt_item sep;
    // The separator for a block is the smallest entry below it. Block 6 is internal, so the lookup
    // goes down its leftmost child to leaf 3 and takes "e" with 5.
    ASSERT_EQ(tree_separator(t, 6, buf, &sep), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sep.key), sep.key_len), "e");
    EXPECT_EQ(sep.value, 5);
    EXPECT_EQ(sep.child, 6);
    EXPECT_EQ(sep.dup_ok, 1);
    ASSERT_EQ(tree_separator(t, 7, buf, &sep), 1);
    // The same rule from the root leads down through 5 to leaf 1, whose first entry is "a" with 1.
    EXPECT_EQ(sep.value, 1);
    EXPECT_EQ(sep.child, 7);
    // Block 0 is the file header and never a node, so a reference to it counts as damage.
    EXPECT_EQ(tree_separator(t, 0, buf, &sep), -1);
    EXPECT_EQ(cbt_errno, CBT_EDAMAGED);
    // Every pin was handed back: the file closes cleanly.
    EXPECT_EQ(cbt_close(c), 1);
}

TEST(DefaultCompare, FoldsLettersOnly) {
    // The results are exactly -1, 0 or 1. Letters are folded to upper case, which matters for the
    // characters between "Z" and "a": both "[" and "_" sort after every letter. Bytes outside
    // ASCII are not folded, and a key that is the beginning of another sorts first.
    struct Case {
        std::string a, b;
        int want;
    } cases[] = {
        {"abc", "ABC", 0},   {"abc", "abd", -1}, {"ab", "abc", -1}, {"abc", "ab", 1},
        {"", "", 0},         {"", "a", -1},      {"a", "", 1},      {"[", "a", 1}, // '[' > 'A'
        {"\xe4", "\xc4", 1}, {"Z", "a", 1},      {"_", "A", 1},     {"1", "a", -1},
    };
    for (const Case &c : cases) {
        auto a = reinterpret_cast<const uint8_t *>(c.a.data());
        auto b = reinterpret_cast<const uint8_t *>(c.b.data());
        EXPECT_EQ(cbt_compare_default(a, static_cast<int16_t>(c.a.size()), b,
                                      static_cast<int16_t>(c.b.size())),
                  c.want)
            << c.a << " vs " << c.b;
    }
}

// The comparator given at open decides the order: a reversed one walks a reversed file.
int reversed(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen) {
    // Negation swaps smaller and greater but leaves 0 alone, so keys that differ only in case are
    // still equal.
    return -cbt_compare_default(a, alen, b, blen);
}

TEST_F(NavTest, ComparatorGivenAtOpenIsUsed) {
    cbt_cursor *c = open_image(
        qvtest::IndexImage::from_leaves(512, {{{"z", 1}, {"m", 2}}, {{"c", 3}}}), reversed);
    int32_t v = 0;
    EXPECT_EQ(cbt_find(c, "m", 1, &v), CBT_FOUND);
    EXPECT_EQ(v, 2);
    // In the reversed order "d" falls between "m" and "c", so the first entry not before it is "c"
    // in the second leaf.
    EXPECT_EQ(cbt_find(c, "d", 1, &v), CBT_NOT_FOUND);
    EXPECT_EQ(v, 3);
}

TEST_F(NavTest, CursorMaintenanceHelpers) {
    cbt_cursor *a = open_image(
        qvtest::IndexImage::from_leaves(512, {{{"a", 1}, {"b", 2}, {"c", 3}}, {{"d", 4}}}));
    cbt_cursor *b = another(), *c = another(), *d = another();
    cbt_tree *t = a->tree;
    // The helpers only adjust cursor positions. The leaves are not changed here, so the calls
    // below describe insertions and removals that never happen, and an index may exceed what the
    // leaf really holds.
    cursor_set(a, CBT_ON_ENTRY, 1, 0);
    cursor_set(b, CBT_ON_ENTRY, 1, 1);
    cursor_set(c, CBT_ON_ENTRY, 1, 2);
    cursor_set(d, CBT_AFTER_LAST, 7, 7);
    // Off an entry the block and index given are not kept; both become -1.
    EXPECT_EQ(d->block, -1);
    auto where = [](cbt_cursor *x) { return std::make_pair(x->block, int(x->index)); };

    cursors_after_insert(t, 1, 1); // entries from 1 on shift up
    EXPECT_EQ(where(a), std::make_pair(1, 0));
    EXPECT_EQ(where(b), std::make_pair(1, 2));
    EXPECT_EQ(where(c), std::make_pair(1, 3));

    // The arguments are the leaf, the removed index, the entries left and the next leaf. After the
    // removal c follows its entry from 3 down to 2, and b, whose entry is gone, now stands on that
    // same successor.
    cursors_after_remove(t, 1, 2, 3, 2); // b's entry deleted: b stays on index 2
    EXPECT_EQ(where(b), std::make_pair(1, 2));
    EXPECT_EQ(where(c), std::make_pair(1, 2));
    // Index 2 is no longer below the 2 entries left, so both cursors go on to entry 0 of leaf 2.
    cursors_after_remove(t, 1, 2, 2, 2); // the last entry deleted: on to the next leaf
    EXPECT_EQ(where(b), std::make_pair(2, 0));
    EXPECT_EQ(where(c), std::make_pair(2, 0));
    // Nothing is left in the leaf and the next leaf is 0, meaning none, so the cursors leave the
    // tree.
    cursors_after_remove(t, 2, 0, 0, 0); // and past the end of the tree
    EXPECT_EQ(b->state, CBT_AFTER_LAST);
    EXPECT_EQ(where(b), std::make_pair(-1, -1));

    cursor_set(b, CBT_ON_ENTRY, 1, 1);
    cursors_move(t, 1, 1, 5, 2, +3); // entries 1.. of leaf 1 moved behind 3 entries of leaf 2
    EXPECT_EQ(where(a), std::make_pair(1, 0));
    // Index 1 plus the shift of 3 gives 4 in leaf 2. Cursor a stood at 0, before the moved range,
    // and keeps its place.
    EXPECT_EQ(where(b), std::make_pair(2, 4));
    EXPECT_EQ(d->state, CBT_AFTER_LAST); // never touched
}

} // namespace
