// The tree checker: sound trees report nothing; each kind of damage is reported with its
// block; damaged files of any shape are walked to the end without reading outside a buffer.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "btree/cbt.h"
#include "btree/node.h"
#include "btree/tree_test.h"
#include "common/file_image.h"

namespace {

// Builds index images in memory, damages chosen bytes or nodes, and compares what cbt_check
// reports with what the damage should produce. A tb::Image is altered first, open_image writes it
// out and opens it, check gathers the callback's reports, and text joins them, so that an empty
// string stands for a sound tree. The images share one path and cbt keeps global state, so the
// earlier file must be closed, or cbt shut down and started again, before the next image is
// written. The offsets given to set16 and set32 count from the start of the named block.
const int B = 128;

// Eight leaves of two entries under three internal nodes and a root: leaves are blocks 1-8,
// the middle level 9-11, the root 12; height 3.
qvtest::IndexImage sample() {
    std::vector<std::vector<qvtest::IndexEntry>> leaves;
    for (int l = 0; l < 8; ++l)
        leaves.push_back({{"key" + std::to_string(10 + 2 * l), 2 * l},
                          {"key" + std::to_string(11 + 2 * l), 2 * l + 1}});
    return qvtest::IndexImage::from_leaves(B, leaves, 3);
}

class CheckTest : public treetest::TreeTest {
  protected:
    // Writes img and opens a cursor on it; null when the damage keeps the file from opening.
    cbt_cursor *try_open(const qvtest::IndexImage &img) {
        return cbt_open(write_image(img).c_str(), nullptr);
    }
    static std::vector<cbt_problem> check(cbt_cursor *c, bool exact = false) {
        std::vector<cbt_problem> out;
        int n = cbt_check(
            c, [&out](const cbt_problem &p) { out.push_back(p); }, exact);
        EXPECT_EQ(n, static_cast<int>(out.size()));
        return out;
    }
    static std::string text(const std::vector<cbt_problem> &ps) {
        std::string s;
        for (const cbt_problem &p : ps)
            s += std::to_string(p.block) + ": " + p.what + "\n";
        return s;
    }
};

TEST_F(CheckTest, SoundTreesReportNothing) {
    qvtest::IndexImage empty(B);
    cbt_cursor *c = try_open(empty);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text(check(c, true)), "");
    ASSERT_EQ(cbt_close(c), 1);
    c = try_open(sample());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text(check(c, true)), "");
    EXPECT_TRUE(cbt_check_list(c).empty());
}

TEST_F(CheckTest, EachDamageIsReportedWithItsBlock) {
    struct Case {
        const char *name;
        std::function<void(qvtest::IndexImage &)> damage;
        int32_t block;
        const char *what;
    } cases[] = {
        {"leaf out of order",
         [](qvtest::IndexImage &i) {
             i.leaf(2, 1, 3, {{"key13", 3}, {"key12", 2}});
         },
         2, "out of order"},
        {"separator above the smallest below",
         [](qvtest::IndexImage &i) {
             i.internal(9, 1, 0, 10, {{"key12", 2, 2}, {"key15", 5, 3}});
         },
         3, "below the range its parent gives"},
        {"entry beyond the next separator",
         [](qvtest::IndexImage &i) {
             i.leaf(2, 1, 3, {{"key12", 2}, {"key14", 9}});
         },
         2, "not below the next separator"},
        {"leaves deeper than the height",
         [](qvtest::IndexImage &i) { i.set16(0, 22, 2), i.fix_checksum(); }, 9,
         "internal node at leaf depth"},
        {"broken prev", [](qvtest::IndexImage &i) { i.set32(3, 4, 5); }, 3,
         "prev is 5, expected 2"},
        {"next running back", [](qvtest::IndexImage &i) { i.set32(8, 8, 1); }, 8,
         "next is 1, expected 0"},
        {"first_leaf", [](qvtest::IndexImage &i) { i.set32(0, 10, 2), i.fix_checksum(); }, 0,
         "first_leaf is 2"},
        {"last_leaf", [](qvtest::IndexImage &i) { i.set32(0, 14, 7), i.fix_checksum(); }, 0,
         "last_leaf is 7"},
        {"empty leaf", [](qvtest::IndexImage &i) { i.leaf(4, 3, 5, {}); }, 4, "empty leaf"},
        {"gap in the key area", [](qvtest::IndexImage &i) { i.set16(5, 14, B - 11); }, 5,
         "not packed"},
        {"key outside the block", [](qvtest::IndexImage &i) { i.set16(5, 16 + 8, B - 2); }, 5,
         "key outside the key area"},
        {"count too large", [](qvtest::IndexImage &i) { i.set16(6, 12, 500); }, 6, "does not fit"},
        {"equal keys stored twice",
         [](qvtest::IndexImage &i) {
             i.leaf(7, 6, 8, {{"key22", 12}, {"KEY22", 13}},
                    [](const std::string &, const std::string &) { return false; });
         },
         7, "equal keys stored twice"},
        {"key longer than the limit",
         [](qvtest::IndexImage &i) {
             i.leaf(1, 0, 2, {{"key10" + std::string(96, 'a'), 0}});
         },
         1, "longer than B - 28"},
        {"free head in the tree",
         [](qvtest::IndexImage &i) { i.set32(0, 18, 3), i.fix_checksum(); }, 3,
         "on the free chain and in the tree"},
        {"leaked block",
         [](qvtest::IndexImage &i) {
             i.free_block(13, 0);
             i.set32(0, 6, 13);
             i.fix_checksum();
         },
         13, "neither in the tree nor on the free chain"},
        {"free chain cycle",
         [](qvtest::IndexImage &i) {
             i.free_block(13, 14);
             i.free_block(14, 13);
             i.set32(0, 6, 14);
             i.set32(0, 18, 13);
             i.fix_checksum();
         },
         13, "cycle"},
        {"free chain through a live-looking block",
         [](qvtest::IndexImage &i) {
             i.leaf(13, 0, 0, {{"zz", 1}});
             i.set32(0, 6, 13);
             i.set32(0, 18, 13);
             i.fix_checksum();
         },
         13, "not marked free"},
        {"child pointing at the root", [](qvtest::IndexImage &i) { i.set32(9, 0, 12); }, 12,
         "reached twice"},
        {"child out of range", [](qvtest::IndexImage &i) { i.set32(10, 16 + 8, 99); }, 99,
         "out of range"},
        {"free block in the tree", [](qvtest::IndexImage &i) { i.free_block(5, 0); }, 5,
         "free block inside the tree"},
        {"internal node without child",
         [](qvtest::IndexImage &i) {
             i.set16(11, 12, -1);
             i.set16(11, 14, B);
         },
         11, "without a child"},
        {"last_block beyond the file",
         [](qvtest::IndexImage &i) { i.set32(0, 6, 40), i.fix_checksum(); }, 0,
         "beyond the end of the file"},
        {"root and height disagree",
         [](qvtest::IndexImage &i) { i.set16(0, 22, 0), i.fix_checksum(); }, 0, "disagree"},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        qvtest::IndexImage img = sample();
        cs.damage(img);
        cbt_cursor *c = try_open(img);
        ASSERT_NE(c, nullptr) << cbt_errno;
        std::vector<cbt_problem> ps = check(c);
        bool found = false;
        for (const cbt_problem &p : ps)
            found = found || (p.block == cs.block && p.what.find(cs.what) != std::string::npos);
        EXPECT_TRUE(found) << "got:\n" << text(ps);
        ASSERT_EQ(cbt_shutdown(), 1);
        ASSERT_EQ(cbt_init(5, 512), 1);
    }
}

TEST_F(CheckTest, LowSeparatorIsReportedOnlyInExactMode) {
    // A separator below its child's smallest entry, as a deletion of that entry leaves it.
    qvtest::IndexImage img = sample();
    img.internal(9, 1, 0, 10, {{"key12", 2, 2}, {"key14", -7, 3}});
    cbt_cursor *c = try_open(img);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text(check(c, false)), "");
    std::vector<cbt_problem> ps = check(c, true);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].block, 9);
    EXPECT_NE(ps[0].what.find("separator 1 differs"), std::string::npos);
}

TEST_F(CheckTest, HeaderCopyOnDiskAndCursorsAreChecked) {
    cbt_cursor *c = try_open(sample());
    ASSERT_NE(c, nullptr);
    cbt_cursor *d = cbt_open(path.c_str(), nullptr);
    int32_t v = 0;
    ASSERT_EQ(cbt_find(d, "key15", 5, &v), CBT_FOUND);
    d->index = 5;
    // Block 0 in the pool no longer matches its checksum.
    uint8_t *h = block_get(c->tree->bfile, 0);
    ASSERT_NE(h, nullptr);
    h[3] ^= 1;
    std::string all = text(check(c));
    h[3] ^= 1;
    block_release(c->tree->bfile, h);
    EXPECT_NE(all.find("0: stored header checksum wrong"), std::string::npos) << all;
    EXPECT_NE(all.find(std::to_string(d->block) + ": cursor index 5 outside the leaf"),
              std::string::npos)
        << all;
    d->index = 1;
    EXPECT_EQ(text(check(c)), "");
    // A cursor that is not open is refused.
    cbt_cursor bogus;
    EXPECT_EQ(cbt_check(&bogus, [](const cbt_problem &) {}), -1);
    EXPECT_EQ(cbt_errno, CBT_EBADCURSOR);
}

// Random bytes of random nodes overwritten, and header fields set to nearby values: the walk
// always ends, and the sanitizer build watches every read.
TEST_F(CheckTest, ArbitraryDamageIsWalkedSafely) {
    std::mt19937 rng(3);
    const qvtest::IndexImage base = sample();
    int reported = 0;
    for (int round = 0; round < 150; ++round) {
        qvtest::IndexImage img = base;
        const int hits = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < hits; ++k) {
            const size_t at = B + rng() % (img.bytes.size() - B);
            img.bytes[at] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xff : rng());
        }
        if (round % 3 == 0) {
            img.set32(0, 2, static_cast<int32_t>(rng() % 16));  // root
            img.set32(0, 18, static_cast<int32_t>(rng() % 16)); // free_head
            img.set16(0, 22, static_cast<int>(rng() % 6));      // height
            img.fix_checksum();
        }
        cbt_cursor *c = try_open(img);
        if (c == nullptr)
            continue;
        std::vector<cbt_problem> ps = check(c);
        reported += ps.empty() ? 0 : 1;
        ASSERT_EQ(cbt_shutdown(), 1);
        ASSERT_EQ(cbt_init(5, 512), 1);
    }
    EXPECT_GT(reported, 100);
}

} // namespace
