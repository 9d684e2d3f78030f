// The layer's life cycle, index file header, creation, open and close, block allocation.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "btree/cbt.h"
#include "btree/node.h"
#include "btree/tree_test.h"
#include "common/file_image.h"
#include "fault/fault.h"
#include "storage/file.h"

using platform::FaultKind;

namespace {

// Each test starts the layer itself; whatever it left running is shut down after it.
class LayerTest : public treetest::TreeFileTest {
  protected:
    // The base class is torn down first. A block size of 0 means the layer is not running, so a
    // test that already shut it down skips the call, which would return -1 for a stopped layer.
    void TearDown() override {
        TreeFileTest::TearDown();
        if (cbt_blocksize() != 0) {
            EXPECT_EQ(cbt_shutdown(), 1);
        }
    }
};

TEST_F(LayerTest, InitNormalisesCountAndSize) {
    // A count of 0 selects the default of 5 buffers, and other counts below 4 are raised to 4. A
    // size below 26, the length of the file header, falls back to 512, so 25 and -1 both give 512
    // while 26 is kept.
    struct Case {
        int buffers;
        int16_t size;
        int want_buffers;
        int16_t want_size;
    } cases[] = {
        {0, 0, 5, 512}, {2, 25, 4, 512}, {-3, 26, 4, 26}, {7, 1024, 7, 1024}, {4, -1, 4, 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buffers);
        ASSERT_EQ(cbt_init(c.buffers, c.size), 1);
        EXPECT_EQ(cbt_buffers(), c.want_buffers);
        EXPECT_EQ(cbt_blocksize(), c.want_size);
        // A second init while the layer runs is refused, and the first one stays in force: the
        // shutdown below still succeeds.
        EXPECT_EQ(cbt_init(5, 512), -1);
        EXPECT_EQ(cbt_errno, CBT_EINIT);
        ASSERT_EQ(cbt_shutdown(), 1);
        EXPECT_EQ(cbt_blocksize(), 0);
        EXPECT_EQ(cbt_buffers(), 0);
    }
    EXPECT_EQ(cbt_shutdown(), -1);
    EXPECT_EQ(cbt_errno, CBT_ENOINIT);
    // The buffer calls return how many buffers they added or dropped, so a layer that is not
    // running answers 0 here, not -1.
    EXPECT_EQ(cbt_addbuffers(1), 0);
    EXPECT_EQ(cbt_errno, CBT_ENOINIT);
    EXPECT_EQ(cbt_dropbuffers(1), 0);
    EXPECT_EQ(cbt_open(dir.path("x").c_str(), nullptr), nullptr);
    EXPECT_EQ(cbt_errno, CBT_ENOINIT);
}

TEST_F(LayerTest, BuffersAddAndDropKeepingFour) {
    ASSERT_EQ(cbt_init(5, 512), 1);
    EXPECT_EQ(cbt_addbuffers(3), 3);
    EXPECT_EQ(cbt_buffers(), 8);
    // The result is the number really dropped: of 8 buffers only 4 can go before the floor of 4 is
    // reached. At the floor a further drop returns 0.
    EXPECT_EQ(cbt_dropbuffers(10), 4);
    EXPECT_EQ(cbt_buffers(), 4);
    EXPECT_EQ(cbt_dropbuffers(1), 0);
    platform::fault_arm(platform::FaultKind::alloc, 3); // a buffer is its record and its data area
    // Cleared first, so that the code checked below can only come from the call that runs out of
    // memory.
    cbt_errno = CBT_OK;
    // The third allocation fails. The first new buffer takes two, and the second buffer fails on
    // its record, so one buffer is added and the pool goes from 4 to 5. A partial success still
    // sets the error code.
    EXPECT_EQ(cbt_addbuffers(3), 1);
    EXPECT_EQ(cbt_errno, CBT_ENOMEM);
    EXPECT_EQ(cbt_buffers(), 5);
    platform::fault_arm(platform::FaultKind::alloc, 0);
}

TEST_F(LayerTest, FreshFileIsOneHeaderBlock) {
    ASSERT_EQ(cbt_init(5, 512), 1);
    const std::string p = dir.path("t.idx");
    ASSERT_EQ(cbt_create(p.c_str(), 512), 1);
    std::vector<uint8_t> bytes = qvtest::read_file(p);
    ASSERT_EQ(bytes.size(), 512u);
    qvtest::IndexHeader h = qvtest::header_of(bytes);
    EXPECT_EQ(h.block_size, 512);
    EXPECT_EQ(h.root, 0);
    EXPECT_EQ(h.last_block, 0);
    EXPECT_EQ(h.height, 0);
    // The checksum is an exclusive-or over the header, and in an empty tree the block size is its
    // only non-zero field, so the two are equal.
    EXPECT_EQ(h.checksum, 512);
    // Apart from the block size in bytes 0 and 1 and the checksum in bytes 24 and 25, the whole
    // block must be zero.
    for (size_t i = 2; i < 512; ++i)
        if (i != 24 && i != 25) {
            ASSERT_EQ(bytes[i], 0) << i;
        }
    // Byte for byte what an independent layout of an empty tree gives.
    EXPECT_EQ(bytes, qvtest::IndexImage(512).bytes);

    cbt_cursor *c = cbt_open(p.c_str(), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cbt_errno, CBT_OK);
    int32_t v = 0;
    // With no entries there is nothing to land on, so a step reports the end it ran into. Moving
    // to the last entry counts as running into the front, and a search as running past the back.
    EXPECT_EQ(cbt_next(c, &v), CBT_AFTER_LAST);
    EXPECT_EQ(cbt_prev(c, &v), CBT_BEFORE_FIRST);
    EXPECT_EQ(cbt_last(c, &v), CBT_BEFORE_FIRST);
    EXPECT_EQ(cbt_find(c, "a", 1, &v), CBT_AFTER_LAST);
    EXPECT_EQ(cbt_close(c), 1);
    EXPECT_EQ(qvtest::read_file(p),
              qvtest::IndexImage(512).bytes); // closing rewrites the same header

    // The smallest block size accepted for a file is 28, and the largest is the 512 given to init,
    // since a block has to fit in a buffer. The final create also shows that an existing file is
    // replaced, not opened.
    EXPECT_EQ(cbt_create(p.c_str(), 27), -1);
    EXPECT_EQ(cbt_errno, CBT_EBLOCKSIZE);
    EXPECT_EQ(cbt_create(p.c_str(), 1024), -1);
    EXPECT_EQ(cbt_errno, CBT_EBLOCKSIZE);
    ASSERT_EQ(cbt_create(p.c_str(), 28), 1);
    EXPECT_EQ(qvtest::read_file(p), qvtest::IndexImage(28).bytes);
}

// Any change of one header byte that alters the exclusive-or is refused.
TEST_F(LayerTest, EveryHeaderByteIsCovered) {
    ASSERT_EQ(cbt_init(5, 512), 1);
    const std::string p = dir.path("t.idx");
    qvtest::IndexImage img = qvtest::IndexImage::from_leaves(128, {{{"a", 1}}});
    // Offsets 2 to 23 change a field under an unchanged checksum, and 24 and 25 change the
    // checksum itself. Either way the two no longer agree.
    for (size_t off = 2; off < 26; ++off) {
        SCOPED_TRACE(off);
        qvtest::IndexImage bad = img;
        bad.bytes[off] ^= 0x10;
        bad.write(p);
        EXPECT_EQ(cbt_open(p.c_str(), nullptr), nullptr);
        EXPECT_EQ(cbt_errno, CBT_ECHECKSUM);
    }
    // Block size word: a smaller block size changes the checksum too.
    qvtest::IndexImage bad = img;
    // The altered size still fits the 512-byte buffers, so the refusal comes from the checksum and
    // not from the size test.
    bad.bytes[0] ^= 0x01;
    bad.write(p);
    EXPECT_EQ(cbt_open(p.c_str(), nullptr), nullptr);
    EXPECT_EQ(cbt_errno, CBT_ECHECKSUM);
    // Two changes that cancel in the exclusive-or go unnoticed, as they must.
    qvtest::IndexImage same = img;
    // The offsets are 4 apart, so both flips hit the same bit of the 16-bit checksum and cancel.
    // The leaf number 1 becomes 1 ^ 4 = 5, and open takes it as it stands, without looking at the
    // leaf.
    same.bytes[10] ^= 0x04; // first_leaf
    same.bytes[14] ^= 0x04; // last_leaf
    same.write(p);
    cbt_cursor *c = cbt_open(p.c_str(), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tree->first_leaf, 5);
    cbt_close(c);
}

TEST_F(LayerTest, OpenFailures) {
    ASSERT_EQ(cbt_init(5, 512), 1);
    std::vector<uint8_t> small(26, 0); // block size 20: no node fits
    qvtest::put16(small, 0, 20);
    // The checksum matches the contents, yet the table below expects CBT_ECHECKSUM: a block size
    // this small is reported with the same code as a bad checksum.
    qvtest::put16(small, 24, qvtest::checksum_of(small));
    qvtest::write_file(dir.path("small"), small);
    qvtest::IndexImage(1024).write(dir.path("big"));
    // One byte is too short for the two-byte block size word, which open reads first. This counts
    // as a failure to open.
    qvtest::write_file(dir.path("one"), {0x00});
    qvtest::IndexImage neg(512);
    qvtest::put16(neg.bytes, 0, -512);
    // Recomputed so that the negative size is the only thing wrong with the file.
    neg.fix_checksum();
    neg.write(dir.path("neg"));
    struct Case {
        const char *name;
        int16_t error;
    } cases[] = {
        {"missing", CBT_EOPEN},  {"one", CBT_EOPEN},       {"big", CBT_EBLOCKSIZE},
        {"neg", CBT_EBLOCKSIZE}, {"small", CBT_ECHECKSUM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cbt_open(dir.path(c.name).c_str(), nullptr), nullptr);
        EXPECT_EQ(cbt_errno, c.error);
        EXPECT_EQ(cbt_state.trees, nullptr); // nothing left behind
        EXPECT_EQ(cbt_state.cursors, nullptr);
    }
    EXPECT_EQ(cbt_open(nullptr, nullptr), nullptr);
    EXPECT_EQ(cbt_errno, CBT_EOPEN);
}

TEST_F(LayerTest, CursorsOnOnePathShareOneTree) {
    ASSERT_EQ(cbt_init(5, 512), 1);
    const std::string p = dir.path("t.idx");
    qvtest::IndexImage::from_leaves(512, {{{"a", 1}, {"b", 2}}}).write(p);
    // Counted before the first open, so that the difference covers both opens together.
    long reads0 = platform::fault_count(FaultKind::read);
    cbt_cursor *a = cbt_open(p.c_str(), nullptr);
    cbt_cursor *b = cbt_open(p.c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->tree, b->tree);
    EXPECT_EQ(a->tree->open_count, 2);
    // One open: the block size word and the header block, read once each.
    EXPECT_EQ(platform::fault_count(FaultKind::read), reads0 + 2);
    EXPECT_EQ(cbt_close(a), 1);
    EXPECT_EQ(cbt_close(a), -1); // closed cursors are refused
    EXPECT_EQ(cbt_errno, CBT_EBADCURSOR);
    int32_t v = 0;
    EXPECT_EQ(cbt_next(b, &v), 1); // the file is still open for b
    EXPECT_EQ(v, 1);
    // The first close only lowered the count on the shared tree. This one brings it to zero, which
    // closes the file and takes the tree off the layer's list.
    EXPECT_EQ(cbt_close(b), 1);
    EXPECT_EQ(cbt_state.trees, nullptr);
    EXPECT_EQ(cbt_next(b, &v), -1);
    EXPECT_EQ(cbt_errno, CBT_EBADCURSOR);
}

TEST_F(LayerTest, ShutdownClosesEveryCursor) {
    ASSERT_EQ(cbt_init(5, 512), 1);
    const std::string p = dir.path("t.idx"), q = dir.path("u.idx");
    ASSERT_EQ(cbt_create(p.c_str(), 512), 1);
    ASSERT_EQ(cbt_create(q.c_str(), 256), 1);
    ASSERT_NE(cbt_open(p.c_str(), nullptr), nullptr);
    ASSERT_NE(cbt_open(q.c_str(), nullptr), nullptr);
    // A second cursor on the first path, so shutdown has to deal with three cursors but only two
    // trees.
    ASSERT_NE(cbt_open(p.c_str(), nullptr), nullptr);
    EXPECT_EQ(cbt_shutdown(), 1);
    EXPECT_EQ(cbt_state.cursors, nullptr);
    EXPECT_EQ(cbt_state.trees, nullptr);
    EXPECT_EQ(qvtest::read_file(q), qvtest::IndexImage(256).bytes);
}

TEST_F(LayerTest, FailedFlushKeepsTheCursorOpen) {
    ASSERT_EQ(cbt_init(5, 512), 1);
    const std::string p = dir.path("t.idx");
    ASSERT_EQ(cbt_create(p.c_str(), 512), 1);
    cbt_cursor *c = cbt_open(p.c_str(), nullptr);
    ASSERT_NE(c, nullptr);
    // The next commit fails. Close flushes before it gives anything up, so the caller keeps a
    // valid cursor and can try again.
    platform::fault_arm(FaultKind::commit, 1);
    EXPECT_EQ(cbt_close(c), -1);
    EXPECT_EQ(cbt_errno, CBT_EFLUSH);
    int32_t v;
    EXPECT_EQ(cbt_next(c, &v), CBT_AFTER_LAST); // still usable
    platform::fault_arm(FaultKind::write, 1);   // the header write fails
    EXPECT_EQ(cbt_flush(c), -1);
    EXPECT_EQ(cbt_errno, CBT_EPUT);
    // An armed fault fires once, so this attempt gets through and finally releases the cursor.
    EXPECT_EQ(cbt_close(c), 1);
}

TEST_F(LayerTest, ReadOnlyFileOpensAndIsNotWritten) {
    ASSERT_EQ(cbt_init(5, 512), 1);
    const std::string p = dir.path("t.idx");
    qvtest::IndexImage img = qvtest::IndexImage::from_leaves(512, {{{"k", 4}}});
    img.write(p);
    // The first attempt to open for reading and writing fails, which makes the layer fall back to
    // opening the file read-only.
    platform::fault_arm(FaultKind::open_rw, 1);
    cbt_cursor *c = cbt_open(p.c_str(), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tree->bfile->read_only, 1);
    long w0 = platform::fault_count(FaultKind::write);
    int32_t v = 0;
    // The search key differs in case from the stored "k": passing no comparator to open selects
    // the default one, which folds letters.
    EXPECT_EQ(cbt_find(c, "K", 1, &v), CBT_FOUND);
    EXPECT_EQ(v, 4);
    // Closing normally rewrites the header. For a read-only file it must skip that and still
    // succeed, so the write count stays at w0.
    EXPECT_EQ(cbt_close(c), 1);
    EXPECT_EQ(platform::fault_count(FaultKind::write), w0);
    EXPECT_EQ(qvtest::read_file(p), img.bytes);
}

// Block allocation and freeing on a tree whose file is open.
class AllocTest : public LayerTest {
  protected:
    // Blocks of 128 bytes are used in buffers of 512, so a file's block size may be smaller than
    // the layer's. The cursor is not closed by the tests; cbt_shutdown closes what is still open.
    void SetUp() override {
        ASSERT_EQ(cbt_init(5, 512), 1);
        path = dir.path("t.idx");
        ASSERT_EQ(cbt_create(path.c_str(), 128), 1);
        cur = cbt_open(path.c_str(), nullptr);
        ASSERT_NE(cur, nullptr);
        t = cur->tree;
    }
    // Allocates a block, formats it as an empty leaf with the given neighbours and writes it.
    // Returns the block number, or the negative result of the allocation. Only the new leaf's own
    // links are set; neighbours and the tree's first_leaf and last_leaf are left to the caller.
    int32_t alloc_leaf(int32_t prev, int32_t next) {
        uint8_t *d = nullptr;
        int32_t b = tree_alloc_block(t, &d);
        if (b < 0)
            return b;
        Node n(d, t->block_size);
        node_init_leaf(n, prev, next);
        // This also ends the use of the buffer. The reuse test makes eight allocations with five
        // buffers, which could not work if each one stayed pinned.
        EXPECT_EQ(node_put(t, d), 1);
        return b;
    }
    cbt_cursor *cur = nullptr;
    cbt_tree *t = nullptr;
};

TEST_F(AllocTest, NewBlocksGrowTheFileAtOnce) {
    // The file as the file layer has it: what reaches the disk waits for the commit.
    const int fd = t->bfile->handle;
    EXPECT_EQ(alloc_leaf(0, 0), 1);
    EXPECT_EQ(platform::file_size(fd), 2 * 128);
    EXPECT_EQ(t->last_block, 1);
    EXPECT_EQ(alloc_leaf(1, 0), 2);
    EXPECT_EQ(platform::file_size(fd), 3 * 128);
    // Nothing reaches the disk before the flush, which commits blocks and header together.
    EXPECT_EQ(qvtest::read_disk(path).size(), 128u);
    EXPECT_EQ(qvtest::header_of(qvtest::read_disk(path)).last_block, 0);
    ASSERT_EQ(cbt_flush(cur), 1);
    std::vector<uint8_t> bytes = qvtest::read_file(path);
    EXPECT_EQ(qvtest::header_of(bytes).last_block, 2);
    EXPECT_EQ(qvtest::header_of(bytes).checksum, qvtest::checksum_of(bytes));
    qvtest::NodeView n2 = qvtest::node_of(bytes, 128, 2);
    // The first field tells the kinds of block apart: -1 in a leaf, 0 in a freed block, and in an
    // internal node the leftmost child.
    EXPECT_EQ(n2.first(), -1);
    EXPECT_EQ(n2.prev(), 1);
    EXPECT_EQ(n2.count(), 0);
    // Keys are stored from the end of the block downwards, so with no entries the key area starts
    // at the block size.
    EXPECT_EQ(n2.key_start(), 128);
}

TEST_F(AllocTest, FreedBlocksAreReusedLastFreedFirst) {
    // Leaves 1 - 2 - 3 - 4 in one chain.
    for (int32_t b = 1; b <= 4; ++b)
        ASSERT_EQ(alloc_leaf(b - 1, b == 4 ? 0 : b + 1), b);
    // alloc_leaf does not keep these two, and freeing an end block has to move them, so they are
    // set by hand.
    t->first_leaf = 1;
    t->last_leaf = 4;
    // The caller holds the pin while the block is being freed. tree_free_block changes the node in
    // memory, and the put afterwards writes it.
    auto free_it = [&](int32_t b) {
        PinnedNode p;
        ASSERT_TRUE(p.pin(t, b));
        Node n = p.node();
        ASSERT_EQ(tree_free_block(t, b, n), 1);
        ASSERT_EQ(p.put(), 1);
    };
    // The leaf chain shrinks from 1-2-3-4 to 1-3-4, then 3-4, then 3 alone. Each freed block goes
    // to the head of the free chain, so the head ends up at 4.
    free_it(2); // the middle: neighbours linked to each other
    free_it(1); // the left end: first_leaf moves
    free_it(4); // the right end: last_leaf moves
    EXPECT_EQ(t->first_leaf, 3);
    EXPECT_EQ(t->last_leaf, 3);
    EXPECT_EQ(t->free_head, 4);
    ASSERT_EQ(cbt_flush(cur), 1);
    std::vector<uint8_t> bytes = qvtest::read_file(path);
    qvtest::NodeView n3 = qvtest::node_of(bytes, 128, 3);
    EXPECT_EQ(n3.prev(), 0);
    EXPECT_EQ(n3.next(), 0);
    EXPECT_EQ(qvtest::node_of(bytes, 128, 4).first(), 0); // free chain 4 -> 1 -> 2
    // A freed block keeps the number of the next free block in its prev field, and 0 ends the
    // chain.
    EXPECT_EQ(qvtest::node_of(bytes, 128, 4).prev(), 1);
    EXPECT_EQ(qvtest::node_of(bytes, 128, 1).prev(), 2);
    EXPECT_EQ(qvtest::node_of(bytes, 128, 2).prev(), 0);

    const size_t size = bytes.size();
    EXPECT_EQ(alloc_leaf(0, 0), 4);
    EXPECT_EQ(alloc_leaf(0, 0), 1);
    EXPECT_EQ(alloc_leaf(0, 0), 2);
    EXPECT_EQ(t->free_head, 0);
    EXPECT_EQ(qvtest::read_file(path).size(), size); // no growth while the chain lasts
    // With the chain used up, allocation goes back to growing the file: last_block was 4, so the
    // next block is 5.
    EXPECT_EQ(alloc_leaf(0, 0), 5);
}

TEST_F(AllocTest, DamagedFreeChainIsRefused) {
    ASSERT_EQ(alloc_leaf(0, 0), 1); // a live leaf
    // The three heads fail for different reasons: 1 is in range but not marked free, 7 lies beyond
    // last_block, and -2 is no block number at all.
    struct Case {
        int32_t free_head;
        int16_t error;
    } cases[] = {{1, CBT_EDAMAGED}, {7, CBT_EDAMAGED}, {-2, CBT_EDAMAGED}};
    for (const Case &c : cases) {
        t->free_head = c.free_head;
        uint8_t *d = nullptr;
        EXPECT_EQ(tree_alloc_block(t, &d), -1);
        EXPECT_EQ(cbt_errno, c.error);
        EXPECT_EQ(d, nullptr);
    }
    // Closing writes the header from the tree's fields, so the bad head must be gone before the
    // fixture shuts the layer down.
    t->free_head = 0;
}

TEST_F(AllocTest, AllocationErrors) {
    // Every buffer pinned: no buffer for the new block.
    std::vector<uint8_t *> held = {block_get(t->bfile, 0)};
    // Together with block 0 these make five pins, the whole pool. The numbers lie far beyond the
    // end of the file, which is fine because block_new reads nothing.
    for (int32_t b = 100; b < 104; ++b)
        held.push_back(block_new(t->bfile, b));
    for (uint8_t *h : held)
        ASSERT_NE(h, nullptr);
    uint8_t *d = nullptr;
    EXPECT_EQ(tree_alloc_block(t, &d), -1);
    EXPECT_EQ(cbt_errno, CBT_ENEW);
    // No buffer was obtained, so the block number was not used up either.
    EXPECT_EQ(t->last_block, 0);
    for (uint8_t *h : held)
        block_release(t->bfile, h);
    // A failing write of the new block.
    platform::fault_arm(FaultKind::write, 1);
    EXPECT_EQ(tree_alloc_block(t, &d), -1);
    EXPECT_EQ(cbt_errno, CBT_EPUT);
    // Here the number was taken before the write failed: last_block is 1 although the file still
    // holds only the header block.
    EXPECT_EQ(t->last_block, 1);
    EXPECT_EQ(qvtest::read_file(path).size(), 128u);
}

} // namespace
