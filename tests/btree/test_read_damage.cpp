// Damaged index files: every operation fails with an error number, never reads or writes
// outside a buffer, and no call runs forever.
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "btree/cbt.h"
#include "btree/tree_test.h"
#include "common/file_image.h"

namespace {

// Root 7 over internal nodes 5 and 6, over leaves 1..4:
//   leaves 1:[a b] 2:[c d] 3:[e f] 4:[g h]; 5 = (1 | c:2), 6 = (3 | g:4), 7 = (5 | e:6).
qvtest::IndexImage sample() {
    // The damage cases address blocks by the numbers above, so changing the leaves, the block size
    // or the last argument means revising their block numbers and offsets.
    return qvtest::IndexImage::from_leaves(
        128,
        {{{"a", 1}, {"b", 2}}, {{"c", 3}, {"d", 4}}, {{"e", 5}, {"f", 6}}, {{"g", 7}, {"h", 8}}},
        2);
}

// Everything a reader can do: walk forwards and backwards with bounded steps, find each key,
// read the entry. Returns the first error number met (0 when every call succeeded).
int exercise(cbt_cursor *c) {
    int first_error = 0;
    // Keeps the first error only, because later calls on the same damage may fail in another way.
    // Results such as an absent key or the end of the entries are not errors and leave first_error
    // at 0.
    auto note = [&](int r) {
        if (r == -1 && first_error == 0)
            first_error = cbt_errno;
        EXPECT_TRUE(r == -1 || cbt_errno == CBT_OK || r >= -3) << r;
    };
    int32_t v = 0;
    // Forty steps are ample for the eight entries and still end the walk if the leaf chain loops.
    for (int i = 0; i < 40; ++i) {
        int r = cbt_next(c, &v);
        note(r);
        if (r != 1)
            break;
        char buf[16];
        note(cbt_key(c, buf, sizeof buf));
    }
    // Starts from wherever the forward walk stopped, at the end or at the damage.
    for (int i = 0; i < 40; ++i) {
        int r = cbt_prev(c, &v);
        note(r);
        if (r != 1)
            break;
    }
    // The keys lead to all four leaves: "a" to 1, "c" and "d" to 2, "e" to 3 and "h" to 4. "z"
    // lies after all entries and "" before them.
    for (const char *k : {"a", "c", "d", "e", "h", "z", ""}) {
        note(cbt_find(c, k, static_cast<int16_t>(std::string(k).size()), &v));
        note(cbt_value(c, &v));
        int32_t w = 5;
        note(cbt_findvalue(c, k, static_cast<int16_t>(std::string(k).size()), &w));
    }
    note(cbt_last(c, &v));
    return first_error;
}

class DamageTest : public treetest::TreeTest {};

TEST_F(DamageTest, UndamagedSampleWalksCleanly) {
    qvtest::IndexImage img = sample();
    // The damage cases rely on root 7 and three levels; if the builder laid the tree out
    // differently, they would damage other blocks than they name.
    ASSERT_EQ(qvtest::header_of(img.bytes).root, 7);
    ASSERT_EQ(qvtest::header_of(img.bytes).height, 3);
    cbt_cursor *c = cbt_open(write_image(img).c_str(), nullptr);
    ASSERT_NE(c, nullptr);
    // The baseline for the cases below: with nothing damaged, the same calls must report no error
    // at all.
    EXPECT_EQ(exercise(c), 0);
    EXPECT_EQ(cbt_close(c), 1);
}

TEST_F(DamageTest, DamagedStructureGivesAnErrorNumber) {
    // As the edits below use it, a node has its first child at offset 0, previous and next at 4
    // and 8, count at 12, key_start at 14 and entries from 16. An entry starts with key offset and
    // key length, and an internal one has its child at 8.
    struct Case {
        const char *what;
        std::function<void(qvtest::IndexImage &)> damage;
        int16_t error;
    } cases[] = {
        {"child is block 0", [](qvtest::IndexImage &i) { i.set32(7, 16 + 8, 0); }, CBT_EDAMAGED},
        {"child beyond last_block", [](qvtest::IndexImage &i) { i.set32(5, 0, 99); }, CBT_EDAMAGED},
        {"negative child", [](qvtest::IndexImage &i) { i.set32(6, 16 + 8, -7); }, CBT_EDAMAGED},
        {"child is a free block", [](qvtest::IndexImage &i) { i.free_block(2, 0); }, CBT_EDAMAGED},
        {"negative root",
         [](qvtest::IndexImage &i) {
             // Header edits are followed by a new checksum so that the bad field itself is what
             // the reads meet, not a checksum mismatch.
             qvtest::put32(i.bytes, 2, -1);
             i.fix_checksum();
         },
         CBT_EDAMAGED},
        {"child past the end of the file",
         [](qvtest::IndexImage &i) {
             // Raising last_block to 20 makes child 15 a permitted number although the file ends
             // after block 7. The range test passes and the read itself fails, hence CBT_EPIN
             // rather than CBT_EDAMAGED.
             qvtest::put32(i.bytes, 6, 20);
             i.fix_checksum();
             i.set32(7, 0, 15);
         },
         CBT_EPIN},
        {"internal node pointing at itself", [](qvtest::IndexImage &i) { i.set32(7, 0, 7); },
         CBT_EDAMAGED},
        {"two internal nodes in a cycle",
         [](qvtest::IndexImage &i) {
             // The leftmost way down now goes 7, 5, 6, 5 and so on without reaching a leaf, and
             // both children of 6 lead back to 5.
             i.set32(5, 0, 6);
             i.set32(6, 0, 5);
             i.set32(6, 16 + 8, 5);
         },
         CBT_EDAMAGED},
        {"count larger than a block holds", [](qvtest::IndexImage &i) { i.set16(1, 12, 14); },
         CBT_EDAMAGED},
        {"count of -1 in a leaf", [](qvtest::IndexImage &i) { i.set16(3, 12, -1); }, CBT_EDAMAGED},
        {"internal node without a child",
         [](qvtest::IndexImage &i) {
             i.set16(5, 12, -1);
             // key_start moves to the end of the 128-byte block, as for a node holding no keys, so
             // the count is the field at fault.
             i.set16(5, 14, 128);
         },
         CBT_EDAMAGED},
        {"key offset outside the block", [](qvtest::IndexImage &i) { i.set16(4, 16 + 8, 200); },
         CBT_EDAMAGED},
        {"key length beyond the block", [](qvtest::IndexImage &i) { i.set16(2, 16 + 2, 400); },
         CBT_EDAMAGED},
        {"negative key length", [](qvtest::IndexImage &i) { i.set16(2, 16 + 2, -1); },
         CBT_EDAMAGED},
        {"key_start inside the entries", [](qvtest::IndexImage &i) { i.set16(6, 14, 17); },
         CBT_EDAMAGED},
        {"first_leaf is 0",
         [](qvtest::IndexImage &i) {
             qvtest::put32(i.bytes, 10, 0);
             i.fix_checksum();
         },
         CBT_EDAMAGED},
        {"last_leaf is an internal node",
         [](qvtest::IndexImage &i) {
             // Block 6 exists and is in range, so only its kind can give the damage away.
             qvtest::put32(i.bytes, 14, 6);
             i.fix_checksum();
         },
         CBT_EDAMAGED},
        {"leaf chain into an internal node", [](qvtest::IndexImage &i) { i.set32(2, 8, 5); },
         CBT_EDAMAGED},
        {"leaf chain into an empty leaf",
         [](qvtest::IndexImage &i) {
             // With count 0 and key_start at the block's end the leaf is consistent in itself;
             // what is wrong is an empty leaf standing in the chain.
             i.set16(3, 12, 0);
             i.set16(3, 14, 128);
         },
         CBT_EDAMAGED},
        {"truncated in the middle of a leaf",
         [](qvtest::IndexImage &i) { i.bytes.resize(3 * 128 + 50); }, CBT_EPIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh sample, so damage never adds up between cases.
        qvtest::IndexImage img = sample();
        c.damage(img);
        cbt_cursor *cur = cbt_open(write_image(img).c_str(), nullptr);
        // Opening must succeed even for a damaged tree; the error has to come from the calls that
        // read it.
        ASSERT_NE(cur, nullptr) << cbt_errno;
        EXPECT_EQ(exercise(cur), c.error);
        // Closing must still work after failed reads.
        EXPECT_EQ(cbt_close(cur), 1);
    }
}

// Cycles in the leaf chain cannot be told from a long chain by one step; every single call
// still returns, so a caller's bounded walk ends.
TEST_F(DamageTest, LeafChainCyclesNeverHangOneCall) {
    qvtest::IndexImage img = sample();
    img.set32(4, 8, 1); // last leaf's next is the first leaf
    img.set32(1, 4, 4); // and back
    cbt_cursor *c = cbt_open(write_image(img).c_str(), nullptr);
    ASSERT_NE(c, nullptr);
    int32_t v = 0;
    // A hundred steps go round the eight entries twelve times and four further, so both the join
    // from leaf 4 to leaf 1 and, going back, the reverse link are crossed repeatedly.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(cbt_next(c, &v), 1);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(cbt_prev(c, &v), 1);
    EXPECT_EQ(cbt_close(c), 1);
}

TEST_F(DamageTest, HeaderFieldsOutOfRange) {
    // The values sit just outside or far outside their range: blocks run from 0 to 7, so root 8 is
    // the first number that must be refused.
    struct Case {
        const char *what;
        size_t off;
        int32_t value;
    } cases[] = {
        {"negative last_block", 6, -1},
        {"root beyond last_block", 2, 8},
        {"huge height", 22, 30000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::IndexImage img = sample();
        // The height is a 16-bit field, and a 32-bit write would also overwrite the two bytes
        // after it.
        if (c.off == 22)
            qvtest::put16(img.bytes, c.off, c.value);
        else
            qvtest::put32(img.bytes, c.off, c.value);
        img.fix_checksum();
        cbt_cursor *cur = cbt_open(write_image(img).c_str(), nullptr);
        ASSERT_NE(cur, nullptr);
        int e = exercise(cur);
        if (c.off == 22)
            EXPECT_EQ(e, 0); // the height is not needed to read the tree
        else
            EXPECT_EQ(e, CBT_EDAMAGED);
        EXPECT_EQ(cbt_close(cur), 1);
    }
}

} // namespace
