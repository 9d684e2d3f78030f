// Deletion: freeing the last entry's leaf, the error cases, where cursors go, merging an
// underfull leaf into its left neighbour (and only when the result stays underfull), cleaning
// the parent, collapsing the root, and emptying large trees down to the free chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "btree/cbt.h"
#include "btree/node.h"
#include "btree/tree_test.h"
#include "common/file_image.h"

namespace {

using namespace treetest;

std::vector<qvtest::IndexEntry> run(int from, int to) {
    std::vector<qvtest::IndexEntry> es;
    for (int i = from; i <= to; ++i)
        es.push_back({key10(i), i});
    return es;
}

class DeleteTest : public TreeTest {
  protected:
    static std::vector<uint8_t> block(const std::vector<uint8_t> &img, int b, int32_t n) {
        return std::vector<uint8_t>(img.begin() + n * b, img.begin() + (n + 1) * b);
    }
};

TEST_F(DeleteTest, LastEntryFreesTheRootLeafForReuse) {
    cbt_cursor *c = open_new(512);
    ASSERT_EQ(ins(c, "only", 1), 1);
    cbt_cursor *on = another();
    place_on(on, "only", 1);
    ASSERT_EQ(del(c, "only", 1), 1);
    EXPECT_EQ(where(on), kAfterLast);
    std::vector<uint8_t> img = image(c);
    qvtest::IndexHeader h = qvtest::header_of(img);
    EXPECT_EQ(h.root, 0);
    EXPECT_EQ(h.height, 0);
    EXPECT_EQ(h.first_leaf, 0);
    EXPECT_EQ(h.last_leaf, 0);
    EXPECT_EQ(h.free_head, 1);
    EXPECT_EQ(qvtest::node_of(img, 512, 1).first(), 0);
    EXPECT_EQ(problems(c), "");

    ASSERT_EQ(ins(c, "again", 2), 1);
    h = qvtest::header_of(image(c));
    EXPECT_EQ(h.root, 1);
    EXPECT_EQ(h.last_block, 1);
    EXPECT_EQ(h.free_head, 0);
    EXPECT_EQ(problems(c), "");
}

// An entry is identified by key and value together: x/2 is absent although x/1 exists. An empty
// tree gives a different error from a missing entry.
TEST_F(DeleteTest, EmptyTreeAndAbsentEntriesChangeNothing) {
    cbt_cursor *c = open_new(512);
    EXPECT_EQ(del(c, "x", 1), -1);
    EXPECT_EQ(cbt_errno, CBT_EEMPTY);
    ASSERT_EQ(ins(c, "x", 1), 1);
    ASSERT_EQ(ins(c, "y", 2), 1);
    // Taken after a flush, so that any block a failed deletion altered would show as a difference
    // in the file.
    const std::vector<uint8_t> before = image(c);
    struct Case {
        const char *key;
        int32_t value;
    } cases[] = {{"x", 2}, {"x", -1}, {"w", 1}, {"z", 0}, {"", 0}};
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.key);
        EXPECT_EQ(del(c, cs.key, cs.value), -1);
        EXPECT_EQ(cbt_errno, CBT_ENOENTRY);
    }
    EXPECT_EQ(image(c), before);
    EXPECT_EQ(pins(), 0);
}

// Two leaves under a root: a, b, c | d, e (values 1 to 5).
TEST_F(DeleteTest, CursorsOnADeletedEntryMoveToTheFollowingEntry) {
    struct Case {
        int32_t deleted;
        int32_t cursor; // value the cursor stands on; 0: a fresh cursor
        int32_t after;  // value it must stand on, or a state
    } cases[] = {
        {2, 2, 3},          {2, 3, 3},
        {2, 1, 1},          {3, 3, 4},            // last of its leaf: entry 0 of the next leaf
        {5, 5, kAfterLast},                       // last of the tree
        {4, 4, 5},          {1, 0, kBeforeFirst}, // states off the entries are never changed
    };
    const char *keys = "abcde";
    for (const Case &cs : cases) {
        SCOPED_TRACE("delete " + std::to_string(cs.deleted) + " cursor " +
                     std::to_string(cs.cursor));
        qvtest::IndexImage img(512);
        img.leaf(1, 0, 2, {{"a", 1}, {"b", 2}, {"c", 3}});
        img.leaf(2, 1, 0, {{"d", 4}, {"e", 5}});
        img.internal(3, 1, 0, 0, {{"d", 4, 2}});
        img.header(3, 3, 1, 2, 0, 2);
        cbt_cursor *c = open_image(img);
        cbt_cursor *a = another(), *b = another();
        if (cs.cursor != 0) {
            place_on(a, std::string(1, keys[cs.cursor - 1]), cs.cursor);
            place_on(b, std::string(1, keys[cs.cursor - 1]), cs.cursor);
        }
        ASSERT_EQ(del(c, std::string(1, keys[cs.deleted - 1]), cs.deleted), 1);
        EXPECT_EQ(where(a), cs.after);
        EXPECT_EQ(where(b), cs.after); // two cursors on one entry move alike
        EXPECT_EQ(problems(c), "");
        ASSERT_EQ(cbt_shutdown(), 1);
        ASSERT_EQ(cbt_init(5, 512), 1);
    }
}

// B = 128: 112 usable bytes, underfull below 84. Ten-byte keys make 18-byte leaf entries.
TEST_F(DeleteTest, LeafThatStaysFullEnoughChangesAlone) {
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 2, run(1, 2));
    img.leaf(2, 1, 0, run(20, 25)); // 124 bytes used
    img.internal(3, 1, 0, 0, {{key10(20), 20, 2}});
    img.header(3, 3, 1, 2, 0, 2);
    cbt_cursor *c = open_image(img);
    const std::vector<uint8_t> before = image(c);
    ASSERT_EQ(del(c, key10(20), 20), 1); // 106 bytes remain
    const std::vector<uint8_t> after = image(c);
    EXPECT_EQ(block(after, 128, 0), block(before, 128, 0));
    EXPECT_EQ(block(after, 128, 1), block(before, 128, 1));
    EXPECT_EQ(block(after, 128, 3), block(before, 128, 3)); // separator left as it was
    EXPECT_NE(block(after, 128, 2), block(before, 128, 2));
    EXPECT_EQ(problems(c), "");
}

TEST_F(DeleteTest, NoMergeWhenTheLeftNeighbourIsNearlyFullAndTheRightIsNotTried) {
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 2, run(1, 6)); // 124 bytes used
    img.leaf(2, 1, 3, run(20, 21));
    img.leaf(3, 2, 0, run(30, 30)); // 2 and 3 together would merge
    img.internal(4, 1, 0, 0, {{key10(20), 20, 2}, {key10(30), 30, 3}});
    img.header(4, 4, 1, 3, 0, 2);
    cbt_cursor *c = open_image(img);
    const std::vector<uint8_t> before = image(c);
    ASSERT_EQ(del(c, key10(21), 21), 1); // leaf 2 drops to 34 bytes
    const std::vector<uint8_t> after = image(c);
    for (int32_t b : {0, 1, 3, 4})
        EXPECT_EQ(block(after, 128, b), block(before, 128, b)) << "block " << b;
    EXPECT_EQ(qvtest::node_of(after, 128, 2).count(), 1);
    EXPECT_EQ(problems(c), "");
}

TEST_F(DeleteTest, UnderfullPairMergesLeftAndTheRootCollapses) {
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 2, run(1, 2));
    img.leaf(2, 1, 0, run(20, 21));
    img.internal(3, 1, 0, 0, {{key10(20), 20, 2}});
    img.header(3, 3, 1, 2, 0, 2);
    cbt_cursor *c = open_image(img);
    cbt_cursor *on20 = another();
    place_on(on20, key10(20), 20);
    ASSERT_EQ(del(c, key10(21), 21), 1); // 36 + 18 + 16 = 70 bytes merged: below 84
    EXPECT_EQ(on20->block, 1);
    EXPECT_EQ(on20->index, 2);
    EXPECT_EQ(where(on20), 20);
    std::vector<uint8_t> img2 = image(c);
    qvtest::IndexHeader h = qvtest::header_of(img2);
    EXPECT_EQ(h.root, 1);
    EXPECT_EQ(h.height, 1);
    EXPECT_EQ(h.first_leaf, 1);
    EXPECT_EQ(h.last_leaf, 1);
    EXPECT_EQ(h.free_head, 3); // the old root, freed after the merged leaf
    EXPECT_EQ(qvtest::node_of(img2, 128, 3).prev(), 2);
    qvtest::NodeView l = qvtest::node_of(img2, 128, 1);
    EXPECT_EQ(l.count(), 3);
    EXPECT_EQ(l.next(), 0);
    EXPECT_EQ(problems(c), "");
}

TEST_F(DeleteTest, EmptiedLeafIsUnlinkedAndItsEntryDropped) {
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 2, run(1, 6));
    img.leaf(2, 1, 3, run(20, 20));
    img.leaf(3, 2, 0, run(30, 35));
    img.internal(4, 1, 0, 0, {{key10(20), 20, 2}, {key10(30), 30, 3}});
    img.header(4, 4, 1, 3, 0, 2);
    cbt_cursor *c = open_image(img);
    cbt_cursor *on = another();
    place_on(on, key10(20), 20);
    ASSERT_EQ(del(c, key10(20), 20), 1);
    EXPECT_EQ(where(on), 30);
    std::vector<uint8_t> out = image(c);
    EXPECT_EQ(qvtest::header_of(out).free_head, 2);
    EXPECT_EQ(qvtest::node_of(out, 128, 1).next(), 3);
    EXPECT_EQ(qvtest::node_of(out, 128, 3).prev(), 1);
    qvtest::NodeView p = qvtest::node_of(out, 128, 4);
    ASSERT_EQ(p.count(), 1);
    EXPECT_EQ(p.child(0), 3);
    EXPECT_EQ(problems(c), "");
}

// An internal root over one leaf, as a collapse can leave it: emptying the leaf empties the
// whole tree instead of leaving an internal root without a child.
TEST_F(DeleteTest, InternalRootWithOneLeafBecomesAnEmptyTree) {
    qvtest::IndexImage img(128);
    img.leaf(1, 0, 0, {{"a", 1}, {"b", 2}});
    img.internal(2, 1, 0, 0, {});
    img.header(2, 2, 1, 1, 0, 2);
    cbt_cursor *c = open_image(img);
    EXPECT_EQ(problems(c), "");
    ASSERT_EQ(del(c, "a", 1), 1);
    EXPECT_EQ(problems(c), "");
    ASSERT_EQ(del(c, "b", 2), 1);
    qvtest::IndexHeader h = qvtest::header_of(image(c));
    EXPECT_EQ(h.root, 0);
    EXPECT_EQ(h.height, 0);
    EXPECT_EQ(h.first_leaf, 0);
    EXPECT_EQ(h.last_leaf, 0);
    EXPECT_EQ(problems(c), ""); // both blocks on the free chain
    ASSERT_EQ(ins(c, "c", 3), 1);
    EXPECT_EQ(problems(c), "");
}

// At block size 64 a node holds few entries, so 500 insertions already give a tree of several
// levels, and emptying it passes through merges and parent clean-up on the way to the root.
TEST_F(DeleteTest, LargeTreesEmptyIntoTheFreeChain) {
    for (int16_t b : {int16_t{512}, int16_t{64}}) {
        SCOPED_TRACE(b);
        cbt_cursor *c = open_new(b);
        std::mt19937 rng(11);
        std::vector<std::pair<std::string, int32_t>> es;
        const int n = b == 512 ? 3000 : 500;
        for (int i = 0; i < n; ++i) {
            // Keys of 1 to 14 letters drawn from five repeat often. The value i keeps each pair
            // distinct, so every deletion names exactly one entry.
            std::string k(1 + rng() % 14, 'a');
            for (char &ch : k)
                ch = static_cast<char>('a' + rng() % 5);
            es.push_back({k, i});
            ASSERT_EQ(ins(c, k, i), 1);
        }
        // Read after the last insertion; it is compared again once the tree has been emptied and
        // partly refilled.
        const int32_t blocks = c->tree->last_block;
        std::shuffle(es.begin(), es.end(), rng);
        for (size_t i = 0; i < es.size(); ++i) {
            ASSERT_EQ(del(c, es[i].first, es[i].second), 1) << i << " errno " << cbt_errno;
            // Checks the tree after deletions 0, 97, 194 and so on, so damage is caught near the
            // step that caused it without a full walk for each entry.
            if (i % 97 == 0) {
                ASSERT_EQ(problems(c), "") << "after " << i << " deletions";
            }
        }
        EXPECT_EQ(c->tree->root, 0);
        EXPECT_EQ(c->tree->height, 0);
        EXPECT_EQ(problems(c), ""); // every block is on the free chain
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(ins(c, "again" + std::to_string(i), i), 1);
        EXPECT_EQ(c->tree->last_block, blocks); // reused, the file did not grow
        EXPECT_EQ(pins(), 0);
        // The next block size creates its tree at the same path, so this one must be closed.
        ASSERT_EQ(cbt_close(c), 1);
    }
}

TEST_F(DeleteTest, PinFailureReleasesEverything) {
    cbt_cursor *c = open_new(512);
    ASSERT_EQ(ins(c, "a", 1), 1);
    std::vector<uint8_t *> held;
    // Takes all five buffers of the pool under block numbers outside the tree, which leaves none
    // for the leaf.
    for (int32_t b = 100; b < 105; ++b)
        held.push_back(block_new(c->tree->bfile, b));
    EXPECT_EQ(del(c, "a", 1), -1);
    EXPECT_EQ(cbt_errno, CBT_EPIN);
    // The five pins are those held here, so the failed deletion added none of its own.
    EXPECT_EQ(pins(), 5);
    for (uint8_t *h : held)
        block_release(c->tree->bfile, h);
    // The same deletion now succeeds, which shows that the entry survived the failure.
    ASSERT_EQ(del(c, "a", 1), 1);
}

} // namespace
