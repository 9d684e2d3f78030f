// Insertion: the first leaf, pushes into the right and left neighbours, the byte-based split,
// growth of the root, key sharing and the duplicate rules, the key length limit, cursors that
// keep their entry, and failures that release every pin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "btree/cbt.h"
#include "btree/node.h"
#include "btree/tree_test.h"
#include "common/file_image.h"
#include "fault/fault.h"
#include "storage/file.h"

namespace {

using platform::FaultKind;

using namespace treetest;

// A key of one letter followed by n fill bytes.
std::string lead(char first, char fill, size_t n) {
    std::string k(n + 1, fill);
    k[0] = first;
    return k;
}

class InsertTest : public TreeTest {
  protected:
    // Insertions leave every separator equal to the smallest entry below it: checked exactly.
    static std::string problems(cbt_cursor *c, bool exact = true) {
        return TreeTest::problems(c, exact);
    }
};

TEST_F(InsertTest, FirstEntryMakesBlockOneALeafRoot) {
    cbt_cursor *c = open_new(512);
    ASSERT_EQ(ins(c, "apple", 7), 1);
    std::vector<uint8_t> img = image(c);
    ASSERT_EQ(img.size(), 1024u);
    qvtest::IndexHeader h = qvtest::header_of(img);
    EXPECT_EQ(h.root, 1);
    EXPECT_EQ(h.height, 1);
    EXPECT_EQ(h.first_leaf, 1);
    EXPECT_EQ(h.last_leaf, 1);
    EXPECT_EQ(h.last_block, 1);
    qvtest::NodeView n = qvtest::node_of(img, 512, 1);
    EXPECT_TRUE(n.leaf());
    EXPECT_EQ(n.prev(), 0);
    EXPECT_EQ(n.next(), 0);
    ASSERT_EQ(n.count(), 1);
    EXPECT_EQ(n.key(0), "apple");
    EXPECT_EQ(n.value(0), 7);
    EXPECT_EQ(n.key_start(), 512 - 5);
}

TEST_F(InsertTest, FullRootLeafSplitsByBytesAndGrowsTheTree) {
    std::vector<qvtest::IndexEntry> es;
    for (int i = 1; i <= 6; ++i)
        es.push_back({key10(i), i});
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 0, es);
    img.header(1, 1, 1, 1, 0, 1);
    cbt_cursor *c = open_image(img);
    cbt_cursor *on5 = another();
    place_on(on5, key10(5), 5);

    ASSERT_EQ(ins(c, key10(7), 7), 1);
    std::vector<uint8_t> out = image(c);
    qvtest::IndexHeader h = qvtest::header_of(out);
    EXPECT_EQ(h.height, 2);
    EXPECT_EQ(h.root, 3);
    EXPECT_EQ(h.first_leaf, 1);
    EXPECT_EQ(h.last_leaf, 2);
    // Balanced by bytes: 54 bytes stay, 72 go right with the new entry.
    qvtest::NodeView left = qvtest::node_of(out, 128, 1), right = qvtest::node_of(out, 128, 2);
    EXPECT_EQ(left.count(), 3);
    EXPECT_EQ(right.count(), 4);
    EXPECT_EQ(left.next(), 2);
    EXPECT_EQ(right.prev(), 1);
    qvtest::NodeView root = qvtest::node_of(out, 128, 3);
    EXPECT_EQ(root.first(), 1);
    ASSERT_EQ(root.count(), 1);
    EXPECT_EQ(root.key(0), key10(4));
    EXPECT_EQ(root.value(0), 4);
    EXPECT_EQ(root.child(0), 2);
    // The cursor followed its entry into the new leaf.
    EXPECT_EQ(on5->block, 2);
    EXPECT_EQ(on5->index, 1);
    EXPECT_EQ(current(on5), (Kv{key10(5), 5}));
    EXPECT_EQ(problems(c), "");
}

TEST_F(InsertTest, FullLeafPushesIntoItsRightNeighbourFirst) {
    std::vector<qvtest::IndexEntry> es;
    for (int i = 1; i <= 6; ++i)
        es.push_back({key10(i), i});
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 2, es);
    img.leaf(2, 1, 0, {{key10(20), 20}, {key10(21), 21}});
    img.internal(3, 1, 0, 0, {{key10(20), 20, 2}});
    img.header(3, 3, 1, 2, 0, 2);
    cbt_cursor *c = open_image(img);
    cbt_cursor *on6 = another(), *on21 = another(), *on3 = another();
    place_on(on6, key10(6), 6);
    place_on(on21, key10(21), 21);
    place_on(on3, key10(3), 3);

    ASSERT_EQ(ins(c, key10(0), 0), 1);
    std::vector<uint8_t> out = image(c);
    EXPECT_EQ(qvtest::header_of(out).last_block, 3); // no split
    qvtest::NodeView l = qvtest::node_of(out, 128, 1), r = qvtest::node_of(out, 128, 2);
    EXPECT_EQ(l.count(), 6);
    EXPECT_EQ(l.key(0), key10(0));
    ASSERT_EQ(r.count(), 3);
    EXPECT_EQ(r.key(0), key10(6));
    // The stale separator of the right leaf was replaced by its new smallest entry.
    qvtest::NodeView p = qvtest::node_of(out, 128, 3);
    ASSERT_EQ(p.count(), 1);
    EXPECT_EQ(p.key(0), key10(6));
    EXPECT_EQ(p.child(0), 2);
    EXPECT_EQ(on6->block, 2);
    EXPECT_EQ(on6->index, 0);
    EXPECT_EQ(on21->index, 2);
    EXPECT_EQ(on3->index, 3);
    EXPECT_EQ(current(on6), (Kv{key10(6), 6}));
    EXPECT_EQ(current(on21), (Kv{key10(21), 21}));
    EXPECT_EQ(current(on3), (Kv{key10(3), 3}));
    EXPECT_EQ(problems(c), "");
}

TEST_F(InsertTest, FullLeafPushesIntoItsLeftNeighbourWhenTheRightCannotTake) {
    std::vector<qvtest::IndexEntry> es;
    for (int i = 20; i <= 25; ++i)
        es.push_back({key10(i), i});
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 2, {{key10(1), 1}, {key10(2), 2}});
    img.leaf(2, 1, 0, es);
    img.internal(3, 1, 0, 0, {{key10(20), 20, 2}});
    img.header(3, 3, 1, 2, 0, 2);
    cbt_cursor *c = open_image(img);
    cbt_cursor *on20 = another(), *on24 = another();
    place_on(on20, key10(20), 20);
    place_on(on24, key10(24), 24);

    const std::string x = key10(22, 'y');
    ASSERT_EQ(ins(c, x, 99), 1);
    std::vector<uint8_t> out = image(c);
    EXPECT_EQ(qvtest::header_of(out).last_block, 3);
    qvtest::NodeView l = qvtest::node_of(out, 128, 1), r = qvtest::node_of(out, 128, 2);
    ASSERT_EQ(l.count(), 3);
    EXPECT_EQ(l.key(2), key10(20));
    ASSERT_EQ(r.count(), 6);
    EXPECT_EQ(r.key(0), key10(21));
    EXPECT_EQ(r.key(2), x);
    qvtest::NodeView p = qvtest::node_of(out, 128, 3);
    ASSERT_EQ(p.count(), 1);
    EXPECT_EQ(p.key(0), key10(21));
    EXPECT_EQ(on20->block, 1);
    EXPECT_EQ(on20->index, 2);
    EXPECT_EQ(current(on20), (Kv{key10(20), 20}));
    EXPECT_EQ(current(on24), (Kv{key10(24), 24}));
    EXPECT_EQ(problems(c), "");
}

// A deletion has left leaf 2's separator (k20) below its smallest entry. The new k21 is routed
// to leaf 2, lands at its front, and with no room there and none on the right goes alone to
// the end of leaf 1: the low separator must go, or k21 would lie left of it, out of reach.
TEST_F(InsertTest, EntryPushedLeftPastALowSeparatorStaysFindable) {
    std::vector<qvtest::IndexEntry> es;
    for (int i = 22; i <= 27; ++i)
        es.push_back({key10(i), i});
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 2, {{key10(1), 1}, {key10(2), 2}});
    img.leaf(2, 1, 0, es);
    img.internal(3, 1, 0, 0, {{key10(20), 20, 2}});
    img.header(3, 3, 1, 2, 0, 2);
    cbt_cursor *c = open_image(img);
    ASSERT_EQ(problems(c, false), "");
    ASSERT_EQ(ins(c, key10(21), 21), 1);
    int32_t v = 21;
    EXPECT_EQ(cbt_findvalue(c, key10(21).data(), 10, &v), CBT_FOUND);
    EXPECT_EQ(c->block, 1);
    EXPECT_EQ(problems(c, false), "");
    EXPECT_EQ(all(c).size(), 9u);
}

// B = 64. Leaf 2 splits; its parent N has no room for the new leaf's separator, pushes its
// first child into its left neighbour and then must take the new leaf as its leftmost child,
// in front of a child whose separator has the greatest key length: the split of N sends that
// child and everything after it to the new node and keeps only the new leaf.
TEST_F(InsertTest, NewLeftmostChildThatCannotStayWithTheOldFirstSplitsCleanly) {
    const std::string c1a = lead('c', 'a', 8), c1b = lead('d', 'a', 15);
    const std::string longest = lead('m', 'x', 35);
    qvtest::IndexImage img(64);
    img.leaf(1, 0, 2, {{"a", 1}});
    img.leaf(2, 1, 3, {{c1a, 2}, {c1b, 3}});
    img.leaf(3, 2, 4, {{longest, 4}});
    img.leaf(4, 3, 0, {{"n", 5}});
    img.internal(5, 1, 0, 6, {});
    img.internal(6, 2, 5, 0, {{"m", 0, 3}, {"n", 5, 4}}); // "m" left low by a deletion
    img.internal(7, 5, 0, 0, {{c1a, 2, 6}});
    img.header(7, 7, 1, 4, 0, 3);
    cbt_cursor *c = open_image(img);
    ASSERT_EQ(problems(c, false), "");
    const std::string x = lead('e', 'a', 15);
    ASSERT_EQ(ins(c, x, 9), 1) << cbt_errno;
    EXPECT_EQ(problems(c, false), "");
    std::vector<Kv> got = all(c);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[3], (Kv{x, 9}));
    for (const Kv &e : got) {
        int32_t v = e.value;
        EXPECT_EQ(cbt_findvalue(c, e.key.data(), static_cast<int16_t>(e.key.size()), &v), CBT_FOUND)
            << e.key;
    }
}

// Many keys in each order: every separator exact, every entry there, and the tree grows
// through several levels at a small block size.
TEST_F(InsertTest, BulkInsertsKeepTheTreeExact) {
    struct Case {
        int16_t block_size;
        int n;
        int order; // 0 ascending, 1 descending, 2 random
    } cases[] = {{512, 3000, 0}, {512, 3000, 1}, {512, 3000, 2}, {64, 600, 0}, {64, 600, 2}};
    for (const Case &cs : cases) {
        SCOPED_TRACE("B " + std::to_string(cs.block_size) + " order " + std::to_string(cs.order));
        cbt_cursor *c = open_new(cs.block_size);
        std::vector<int> ids(static_cast<size_t>(cs.n));
        for (int i = 0; i < cs.n; ++i)
            ids[static_cast<size_t>(i)] = cs.order == 1 ? cs.n - 1 - i : i;
        if (cs.order == 2)
            std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
        std::set<std::string> keys;
        for (int id : ids) {
            std::string k = "key" + std::to_string(id * 7919 % 10007);
            keys.insert(k);
            ASSERT_EQ(ins(c, k, id), 1) << cbt_errno;
        }
        EXPECT_EQ(problems(c), "");
        std::vector<Kv> got = all(c);
        ASSERT_EQ(got.size(), keys.size());
        size_t i = 0;
        for (const std::string &k : keys) // the default comparator orders these bytewise
            EXPECT_EQ(got[i++].key, k);
        if (cs.block_size == 64) {
            EXPECT_GE(c->tree->height, 4);
        }
        ASSERT_EQ(cbt_close(c), 1);
    }
}

TEST_F(InsertTest, DuplicateRules) {
    // Leaf 1 holds apple/1 and pear/5; leaf 2 holds quince/7. Separator quince.
    auto fresh = [&]() {
        qvtest::IndexImage img(512);
        img.leaf(1, 0, 2, {{"apple", 1}, {"pear", 5}});
        img.leaf(2, 1, 0, {{"quince", 7}});
        img.internal(3, 1, 0, 0, {{"quince", 7, 2}});
        img.header(3, 3, 1, 2, 0, 2);
        return open_image(img);
    };
    struct Case {
        const char *key;
        int32_t value;
        int dup_ok;
        int result;
        int16_t error;
    } cases[] = {
        {"apple", 1, 1, -1, CBT_EDUPENTRY}, // same key and value, whatever dup_ok
        {"apple", 1, 0, -1, CBT_EDUPENTRY},
        {"APPLE", 1, 1, -1, CBT_EDUPENTRY}, // equal by the default comparator
        {"apple", 2, 0, -1, CBT_EDUPKEY},   // equal key just before the position
        {"Pear", 0, 0, -1, CBT_EDUPKEY},    // equal key just after the position
        {"apple", 2, 1, 1, CBT_OK},
        // Only neighbours inside the leaf count: quince/3 lands at the end of leaf 1, and the
        // equal key in leaf 2 is not looked at.
        {"quince", 3, 0, 1, CBT_OK},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(std::string(cs.key) + "/" + std::to_string(cs.value));
        cbt_cursor *c = fresh();
        const std::vector<uint8_t> before = image(c);
        cbt_errno = CBT_OK;
        EXPECT_EQ(ins(c, cs.key, cs.value, cs.dup_ok), cs.result);
        if (cs.result == -1) {
            EXPECT_EQ(cbt_errno, cs.error);
            EXPECT_EQ(image(c), before);
        }
        EXPECT_EQ(problems(c), "");
        EXPECT_EQ(pins(), 0);
        ASSERT_EQ(cbt_close(c), 1);
    }
}

TEST_F(InsertTest, EqualKeysShareOneStoredCopy) {
    cbt_cursor *c = open_new(512);
    ASSERT_EQ(ins(c, "Cherry", 2), 1);
    ASSERT_EQ(ins(c, "cherry", 1), 1); // equal under the default comparator
    ASSERT_EQ(ins(c, "CHERRY", 3), 1);
    ASSERT_EQ(ins(c, "date", 4), 1);
    std::vector<uint8_t> out = image(c);
    qvtest::NodeView n = qvtest::node_of(out, 512, 1);
    ASSERT_EQ(n.count(), 4);
    EXPECT_EQ(n.key_off(0), n.key_off(1));
    EXPECT_EQ(n.key_off(1), n.key_off(2));
    EXPECT_EQ(n.key(0), "Cherry"); // the first copy stored is the one kept
    EXPECT_EQ(n.key_start(), 512 - 6 - 4);
    EXPECT_EQ(n.value(0), 1);
    EXPECT_EQ(n.value(2), 3);
}

TEST_F(InsertTest, KeyLengthLimitIsBlockSizeLess28) {
    for (int16_t b : {int16_t{512}, int16_t{64}}) {
        SCOPED_TRACE(b);
        cbt_cursor *c = open_new(b);
        const std::string longest(static_cast<size_t>(b - 28), 'L');
        const std::string too_long(static_cast<size_t>(b - 27), 'T');
        EXPECT_EQ(ins(c, longest, 1), 1);
        cbt_errno = 77;
        EXPECT_EQ(ins(c, too_long, 2), -1);
        EXPECT_EQ(cbt_errno, 77); // refused before anything is done
        EXPECT_EQ(cbt_insert(c, "x", -1, 3, 1), -1);
        EXPECT_EQ(cbt_errno, 77);
        // Keys of the largest size still split and grow the tree correctly.
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(ins(c,
                          std::string(static_cast<size_t>(b - 28), static_cast<char>('A' + i % 26)),
                          100 + i),
                      1)
                << cbt_errno;
        EXPECT_EQ(all(c).size(), 41u);
        EXPECT_EQ(problems(c), "");
        ASSERT_EQ(cbt_close(c), 1);
    }
}

TEST_F(InsertTest, EmptyKeysSortFirst) {
    cbt_cursor *c = open_new(128);
    for (int v : {5, -2, 9})
        ASSERT_EQ(cbt_insert(c, nullptr, 0, v, 1), 1);
    ASSERT_EQ(ins(c, "a", 1), 1);
    std::vector<Kv> got = all(c); // the scan starts at (empty key, 0)
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Kv{"", 5}));
    int32_t v = 0;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(cbt_prev(c, &v), 1);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(cbt_prev(c, &v), CBT_BEFORE_FIRST);
    EXPECT_EQ(problems(c), "");
}

TEST_F(InsertTest, BlockFailuresReturnMinusOneAndReleaseEveryPin) {
    std::vector<qvtest::IndexEntry> es;
    for (int i = 1; i <= 6; ++i)
        es.push_back({key10(i), i});
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 0, es);
    img.header(1, 1, 1, 1, 0, 1);
    cbt_cursor *c = open_image(img);
    const std::vector<Kv> before = all(c);

    // Every buffer pinned by someone else: the leaf cannot be pinned.
    std::vector<uint8_t *> held;
    for (int32_t b = 100; b < 105; ++b)
        held.push_back(block_new(c->tree->bfile, b));
    EXPECT_EQ(ins(c, key10(0), 0), -1);
    EXPECT_EQ(cbt_errno, CBT_EPIN);
    EXPECT_EQ(pins(), 5);
    for (uint8_t *h : held)
        block_release(c->tree->bfile, h);

    // The new block of the split cannot be written: nothing else has changed yet.
    platform::fault_arm(FaultKind::write, 1);
    EXPECT_EQ(ins(c, key10(7), 7), -1);
    EXPECT_EQ(cbt_errno, CBT_EPUT);
    EXPECT_EQ(pins(), 0);
    EXPECT_EQ(all(c), before);

    // A read that fails when the leaf is not in the pool. A block that leaves the buffers is
    // kept as a spare and comes back without a read; without spares the leaf is read again.
    ASSERT_EQ(cbt_flush(c), 1);
    ASSERT_EQ(pool_set_spares(c->tree->bfile->pool, 0), 1);
    std::vector<uint8_t *> evict; // takes every buffer, so that the leaf must be read again
    for (int32_t b = 200; b < 205; ++b)
        evict.push_back(block_new(c->tree->bfile, b));
    for (uint8_t *h : evict)
        block_release(c->tree->bfile, h);
    platform::fault_arm(FaultKind::read, 1);
    EXPECT_EQ(ins(c, key10(8), 8), -1);
    EXPECT_EQ(cbt_errno, CBT_EPIN);
    EXPECT_EQ(pins(), 0);

    // With the faults gone the same insertion succeeds. Nothing is undone after a failure:
    // the block number taken by the failed allocation stays used, outside the tree.
    ASSERT_EQ(ins(c, key10(7), 7), 1);
    EXPECT_EQ(all(c).size(), 7u);
    EXPECT_EQ(problems(c), "block 2: neither in the tree nor on the free chain\n");
}

} // namespace
