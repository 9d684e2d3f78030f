// Block pool: handle lists, LRU replacement, pinning, write-back, flush, close and errors.
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "blockpool/blockpool.h"
#include "common/file_bytes.h"
#include "common/scratch_dir.h"
#include "fault/fault.h"
#include "storage/file.h"

using platform::FaultKind;

namespace {

struct Rec {
    Rec *link = nullptr;
};

TEST(HandleList, PushFindRemove) {
    Rec a, b, c, stranger;
    Rec *head = nullptr;
    hlist_add(head, &a);
    hlist_add(head, &b);
    hlist_add(head, &c);
    EXPECT_EQ(head, &c); // newest first
    EXPECT_EQ(c.link, &b);
    EXPECT_EQ(b.link, &a);
    EXPECT_EQ(hlist_has(head, &a), 1);
    EXPECT_EQ(hlist_has(head, &stranger), 0);
    EXPECT_EQ(hlist_has(head, static_cast<Rec *>(nullptr)), 0);

    EXPECT_EQ(hlist_remove(head, &b), 1); // from the middle
    EXPECT_EQ(b.link, nullptr);
    EXPECT_EQ(c.link, &a);
    EXPECT_EQ(hlist_remove(head, &b), 0);
    EXPECT_EQ(hlist_remove(head, &c), 1); // the head
    EXPECT_EQ(head, &a);
    EXPECT_EQ(hlist_remove(head, &a), 1);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(hlist_has(head, &a), 0);
}

constexpr int16_t kB = 64;

// A file of blocks of kB bytes; block n is filled with the byte n + 1, except that block 0
// starts with the block size.
class PoolTest : public ::testing::Test {
  protected:
    void TearDown() override {
        platform::fault_reset();
        platform::fault_arm(platform::FaultKind::alloc, 0);
        for (BFile *f : files_)
            bfile_close(f);
        for (Pool *p : pools_)
            pool_destroy(p);
    }
    std::string path(const std::string &name) const { return scratch_.path(name); }

    std::string make_file(const std::string &name, int blocks, int16_t block_size = kB) {
        std::vector<uint8_t> bytes(static_cast<size_t>(blocks) * block_size);
        for (int n = 0; n < blocks; ++n)
            std::memset(bytes.data() + n * block_size, n + 1, block_size);
        if (blocks > 0) {
            bytes[0] = static_cast<uint8_t>(block_size & 0xff);
            bytes[1] = static_cast<uint8_t>(block_size >> 8);
        }
        write_raw(name, bytes);
        return path(name);
    }
    void write_raw(const std::string &name, const std::vector<uint8_t> &bytes) {
        qvtest::write_file(path(name), bytes);
    }
    std::vector<uint8_t> disk(const std::string &name) const {
        return qvtest::read_file(path(name));
    }
    uint8_t disk_byte(const std::string &name, int block, int off = 5) const {
        return disk(name).at(static_cast<size_t>(block) * kB + off);
    }

    Pool *pool(int count, int16_t size = kB) {
        Pool *p = pool_create(size, count);
        if (p != nullptr)
            pools_.push_back(p);
        return p;
    }
    BFile *open(const std::string &name, Pool *p) {
        BFile *f = bfile_open(path(name).c_str(), p);
        if (f != nullptr)
            files_.push_back(f);
        return f;
    }
    int close(BFile *f) {
        std::erase(files_, f);
        return bfile_close(f);
    }
    // Gets and releases a block: it becomes the mru one.
    void touch(BFile *f, int32_t block) {
        uint8_t *d = block_get(f, block);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(block_release(f, d), 1);
    }
    static long reads() { return platform::fault_count(FaultKind::read); }
    static long writes() { return platform::fault_count(FaultKind::write); }

    qvtest::ScratchDir scratch_{{.prefix = "qvpool", .enter = false}};
    std::vector<Pool *> pools_;
    std::vector<BFile *> files_;
};

TEST_F(PoolTest, GetReadsOnceAndHitsAddPins) {
    make_file("f", 4);
    BFile *f = open("f", pool(3));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->block_size, kB);
    EXPECT_EQ(f->read_only, 0);

    long r0 = reads();
    uint8_t *a = block_get(f, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reads(), r0 + 1);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a[kB - 1], 3);
    uint8_t *b = block_get(f, 2);
    EXPECT_EQ(b, a); // the same buffer, not read again
    EXPECT_EQ(reads(), r0 + 1);
    EXPECT_EQ(pool_error, POOL_OK);
    EXPECT_EQ(block_release(f, a), 1);
    EXPECT_EQ(block_release(f, b), 1);
    EXPECT_EQ(block_release(f, b), -1); // no pin left
    EXPECT_EQ(pool_error, POOL_EBADDATA);
}

TEST_F(PoolTest, LeastRecentlyUsedBufferIsReplaced) {
    make_file("f", 6);
    BFile *f = open("f", pool(3));
    ASSERT_NE(f, nullptr);
    touch(f, 1);
    touch(f, 2);
    touch(f, 3);
    touch(f, 1); // order now (lru..mru): 2 3 1
    long r0 = reads();
    touch(f, 4); // replaces 2
    EXPECT_EQ(reads(), r0 + 1);
    touch(f, 1);
    touch(f, 3);
    EXPECT_EQ(reads(), r0 + 1); // 1 and 3 still held
    touch(f, 2);                // 4 was lru after touching 1 and 3
    EXPECT_EQ(reads(), r0 + 2);
    touch(f, 4);
    EXPECT_EQ(reads(), r0 + 3);
}

TEST_F(PoolTest, PinnedBuffersAreNeverReplaced) {
    make_file("f", 6);
    BFile *f = open("f", pool(2));
    uint8_t *a = block_get(f, 1);
    uint8_t *b = block_get(f, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    long r0 = reads();
    EXPECT_EQ(block_get(f, 3), nullptr);
    EXPECT_EQ(pool_error, POOL_ENOBUFFER);
    EXPECT_EQ(block_new(f, 9), nullptr);
    EXPECT_EQ(pool_error, POOL_ENOBUFFER);
    EXPECT_EQ(reads(), r0);
    // Nothing changed: both blocks still held with their data.
    EXPECT_EQ(block_get(f, 1), a);
    EXPECT_EQ(a[3], 2);
    EXPECT_EQ(b[3], 3);
    block_release(f, a);
    block_release(f, a);
    // With one buffer free again, a miss takes exactly that one.
    uint8_t *c = block_get(f, 3);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c[3], 4);
    block_release(f, c);
    block_release(f, b);
}

TEST_F(PoolTest, DirtyBlockIsWrittenBeforeItsBufferIsReused) {
    make_file("f", 6);
    BFile *f = open("f", pool(2));
    uint8_t *a = block_get(f, 1);
    a[5] = 0xAA;
    ASSERT_EQ(block_put(f, a, 0), 1);
    EXPECT_EQ(disk_byte("f", 1), 2); // deferred
    touch(f, 2);
    EXPECT_EQ(disk_byte("f", 1), 2); // the other buffer was taken
    touch(f, 3);                     // block 1 is lru now: written, then reused
    EXPECT_EQ(disk_byte("f", 1), 0xAA);
    uint8_t *again = block_get(f, 1);
    EXPECT_EQ(again[5], 0xAA);
    block_release(f, again);
}

TEST_F(PoolTest, PutWriteNowWritesAtOnce) {
    make_file("f", 3);
    BFile *f = open("f", pool(2));
    uint8_t *a = block_get(f, 2);
    a[5] = 0x55;
    ASSERT_EQ(block_put(f, a, 1), 1);
    EXPECT_EQ(disk_byte("f", 2), 0x55);
    long w0 = writes();
    ASSERT_EQ(bfile_flush(f), 1); // clean: nothing left to write
    EXPECT_EQ(writes(), w0);
}

TEST_F(PoolTest, FailedWriteBackPassesTheBufferOver) {
    make_file("f", 6);
    BFile *f = open("f", pool(2));
    uint8_t *a = block_get(f, 1);
    a[5] = 0x11;
    block_put(f, a, 0); // lru and dirty
    touch(f, 2);        // mru and clean
    platform::fault_arm(FaultKind::write, 1);
    uint8_t *c = block_get(f, 3);
    ASSERT_NE(c, nullptr); // took block 2's buffer
    EXPECT_EQ(c[5], 4);
    block_release(f, c);
    EXPECT_EQ(disk_byte("f", 1), 2);
    long r0 = reads();
    uint8_t *again = block_get(f, 1); // still held, still dirty
    EXPECT_EQ(reads(), r0);
    EXPECT_EQ(again[5], 0x11);
    block_release(f, again);
    ASSERT_EQ(bfile_flush(f), 1);
    EXPECT_EQ(disk_byte("f", 1), 0x11);
}

TEST_F(PoolTest, EveryDirtyCandidateFailingGivesError3) {
    make_file("f", 6);
    BFile *f = open("f", pool(1));
    uint8_t *a = block_get(f, 1);
    a[5] = 0x22;
    block_put(f, a, 0);
    platform::fault_arm(FaultKind::write, 1);
    EXPECT_EQ(block_get(f, 2), nullptr);
    EXPECT_EQ(pool_error, POOL_ENOBUFFER);
    EXPECT_EQ(block_get(f, 2)[5], 3); // the next attempt writes block 1 back and succeeds
    EXPECT_EQ(disk_byte("f", 1), 0x22);
}

TEST_F(PoolTest, FailedPutWriteNowKeepsTheBlockDirty) {
    make_file("f", 3);
    BFile *f = open("f", pool(2));
    uint8_t *a = block_get(f, 1);
    a[5] = 0x33;
    block_put(f, a, 0);
    a = block_get(f, 1);
    platform::fault_arm(FaultKind::write, 1);
    EXPECT_EQ(block_put(f, a, 1), -1);
    EXPECT_EQ(pool_error, POOL_EIO);
    EXPECT_EQ(block_release(f, a), -1); // the pin is gone already
    EXPECT_EQ(bfile_flush(f), 1);       // still dirty: written now
    EXPECT_EQ(disk_byte("f", 1), 0x33);
}

TEST_F(PoolTest, ReadOnlyFileSkipsHeaderWrites) {
    make_file("f", 2);
    Pool *p = pool(2);
    platform::fault_arm(FaultKind::open_rw, 1);
    BFile *f = open("f", p);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->read_only, 1);
    long w0 = writes();
    uint8_t *h = block_get(f, 0);
    h[5] = 0x77;
    EXPECT_EQ(block_put(f, h, 1), 1);
    EXPECT_EQ(writes(), w0);
    EXPECT_EQ(bfile_flush(f), 1); // clean: nothing to write
    EXPECT_EQ(writes(), w0);
    EXPECT_EQ(disk_byte("f", 0), 1);
    // Other blocks of a read-only file fail to write.
    uint8_t *b = block_get(f, 1);
    EXPECT_EQ(block_put(f, b, 1), -1);
    EXPECT_EQ(pool_error, POOL_EIO);
}

TEST_F(PoolTest, BfileFlushWritesOnlyItsOwnBlocksAndCommits) {
    make_file("f", 3);
    make_file("g", 3);
    Pool *p = pool(4);
    BFile *f = open("f", p), *g = open("g", p);
    uint8_t *a = block_get(f, 1);
    a[5] = 0x44;
    block_put(f, a, 0);
    uint8_t *b = block_get(g, 1);
    b[5] = 0x45;
    block_put(g, b, 0);
    long c0 = platform::fault_count(FaultKind::commit);
    ASSERT_EQ(bfile_flush(f), 1);
    EXPECT_EQ(platform::fault_count(FaultKind::commit), c0 + 1);
    EXPECT_EQ(disk_byte("f", 1), 0x44);
    EXPECT_EQ(disk_byte("g", 1), 2);

    b = block_get(g, 1);
    block_put(g, b, 0);
    platform::fault_arm(FaultKind::write, 1);
    EXPECT_EQ(bfile_flush(g), -1);
    EXPECT_EQ(pool_error, POOL_EIO);
    platform::fault_arm(FaultKind::commit, 1);
    EXPECT_EQ(bfile_flush(g), -1); // the write succeeds this time, the commit fails
    EXPECT_EQ(pool_error, POOL_EIO);
    EXPECT_EQ(disk_byte("g", 1), 0x45);
}

TEST_F(PoolTest, SmallerFileBlocksUseTheStartOfABuffer) {
    make_file("f", 4, 32);
    BFile *f = open("f", pool(2, 128));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->block_size, 32);
    uint8_t *a = block_get(f, 3);
    EXPECT_EQ(a[0], 4);
    EXPECT_EQ(a[31], 4);
    a[31] = 0x99;
    EXPECT_EQ(block_put(f, a, 1), 1);
    auto bytes = disk("f");
    EXPECT_EQ(bytes.size(), 128u); // nothing written beyond block 3's 32 bytes
    EXPECT_EQ(bytes[127], 0x99);
}

TEST_F(PoolTest, BlockNewIsZeroedAndNotRead) {
    make_file("f", 2);
    BFile *f = open("f", pool(2));
    long r0 = reads();
    uint8_t *d = block_new(f, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reads(), r0);
    for (int i = 0; i < kB; ++i)
        ASSERT_EQ(d[i], 0);
    d[5] = 7;
    ASSERT_EQ(block_put(f, d, 1), 1);
    EXPECT_EQ(disk("f").size(), 3u * kB); // the file grew by one block
    EXPECT_EQ(disk_byte("f", 2), 7);
}

// block_new does not look for a buffer that holds the block already: from then on a get finds
// the new buffer, even after the old one has been used last, and a buffer that has been
// replaced is never found under its old block.
TEST_F(PoolTest, LookupsFollowTheBlockNotTheLastBufferUsed) {
    make_file("f", 4);
    BFile *f = open("f", pool(3));
    ASSERT_NE(f, nullptr);
    uint8_t *old = block_get(f, 1);
    ASSERT_NE(old, nullptr);
    uint8_t *fresh = block_new(f, 1);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, old);
    ASSERT_EQ(block_release(f, fresh), 1);
    ASSERT_EQ(block_release(f, old), 1); // the old buffer is the mru one now
    uint8_t *again = block_get(f, 1);
    EXPECT_EQ(again, fresh);
    EXPECT_EQ(again[0], 0); // zero-filled, not the file's bytes
    ASSERT_EQ(block_release(f, again), 1);

    touch(f, 2);
    touch(f, 3); // three buffers: 1 (the fresh one), 2, 3
    long r0 = reads();
    touch(f, 3);
    touch(f, 0); // replaces the lru buffer, which held block 1
    EXPECT_EQ(reads(), r0 + 1);
    uint8_t *one = block_get(f, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(reads(), r0 + 2); // read again from the file
    EXPECT_EQ(one[0], 2);       // block n holds n + 1
    EXPECT_EQ(block_release(f, one), 1);
}

TEST_F(PoolTest, ReadBeyondTheEndFailsAndLeavesTheBufferFree) {
    make_file("f", 2);
    BFile *f = open("f", pool(1));
    EXPECT_EQ(block_get(f, 2), nullptr);
    EXPECT_EQ(pool_error, POOL_EIO);
    EXPECT_EQ(block_get(f, -1), nullptr);
    EXPECT_EQ(pool_error, POOL_EIO);
    uint8_t *d = block_get(f, 1); // the one buffer is still free
    ASSERT_NE(d, nullptr);
    block_release(f, d);
    // A read failure after the buffer was chosen keeps nothing of the block.
    platform::fault_arm(FaultKind::read, 1);
    EXPECT_EQ(block_get(f, 0), nullptr);
    long r0 = reads();
    d = block_get(f, 0);
    EXPECT_EQ(reads(), r0 + 1);
    block_release(f, d);
}

TEST_F(PoolTest, OpenFailures) {
    Pool *p = pool(2);
    make_file("big", 2, 128);
    write_raw("zero", std::vector<uint8_t>(64, 0));
    std::vector<uint8_t> neg(64, 0);
    neg[0] = 0xFC; // -4
    neg[1] = 0xFF;
    write_raw("neg", neg);
    write_raw("empty", {});
    write_raw("one", {64});
    struct Case {
        const char *name;
        int16_t error;
    } cases[] = {
        {"missing", POOL_EIO},    {"empty", POOL_EIO},       {"one", POOL_EIO},
        {"big", POOL_EBLOCKSIZE}, {"zero", POOL_EBLOCKSIZE}, {"neg", POOL_EBLOCKSIZE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int lowest_free = dup(0); // the lowest free descriptor number
        ::close(lowest_free);
        EXPECT_EQ(bfile_open(path(c.name).c_str(), p), nullptr);
        EXPECT_EQ(pool_error, c.error);
        int after = dup(0);
        ::close(after);
        EXPECT_EQ(after, lowest_free); // no descriptor left open
    }
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
    EXPECT_EQ(bfile_open(path("big").c_str(), nullptr), nullptr);
    EXPECT_EQ(pool_error, POOL_EBADPOOL);
}

TEST_F(PoolTest, CloseWithAPinnedBlockDetachesIt) {
    make_file("f", 3);
    make_file("g", 3);
    Pool *p = pool(2);
    BFile *f = open("f", p);
    uint8_t *a = block_get(f, 1);
    uint8_t *b = block_get(f, 2);
    b[5] = 0x66;
    block_put(f, b, 0);
    EXPECT_EQ(close(f), -1);
    EXPECT_EQ(pool_error, POOL_EPINNED);
    EXPECT_EQ(disk_byte("f", 2), 0x66); // flushed before closing
    EXPECT_EQ(block_release(f, a), -1);
    EXPECT_EQ(pool_error, POOL_EBADFILE);

    // g may get f's descriptor number: it must not see f's blocks.
    BFile *g = open("g", p);
    long r0 = reads();
    uint8_t *c = block_get(g, 1);
    EXPECT_EQ(reads(), r0 + 1);
    EXPECT_EQ(c[5], 2);
    block_release(g, c);
    EXPECT_EQ(close(g), 1);
    EXPECT_EQ(pool_error, POOL_OK);
}

TEST_F(PoolTest, CloseAfterFailedFlushForgetsTheFile) {
    make_file("f", 3);
    make_file("g", 3);
    Pool *p = pool(2);
    BFile *f = open("f", p);
    uint8_t *a = block_get(f, 1);
    a[5] = 0x12;
    block_put(f, a, 0);
    platform::fault_arm(FaultKind::write, 1);
    EXPECT_EQ(close(f), -1);
    EXPECT_EQ(pool_error, POOL_EIO);
    BFile *g = open("g", p);
    uint8_t *c = block_get(g, 1);
    EXPECT_EQ(c[5], 2); // not f's stale buffer
    block_release(g, c);
}

TEST_F(PoolTest, GrowShrinkDestroy) {
    make_file("f", 6);
    Pool *p = pool(2);
    EXPECT_EQ(pool_buffer_count(p), 2);
    EXPECT_EQ(pool_grow(p, 3), 3);
    EXPECT_EQ(pool_buffer_count(p), 5);
    BFile *f = open("f", p);
    uint8_t *a = block_get(f, 1);
    uint8_t *b = block_get(f, 2);
    b[5] = 0x3C;
    block_put(f, b, 0);
    EXPECT_EQ(pool_shrink(p, 10), 4); // the pinned buffer stays; dirty block 2 written first
    EXPECT_EQ(pool_error, POOL_OK);
    EXPECT_EQ(pool_buffer_count(p), 1);
    EXPECT_EQ(disk_byte("f", 2), 0x3C);
    a[5] = 0x3D;
    block_put(f, a, 0);
    close(f);
    EXPECT_EQ(disk_byte("f", 1), 0x3D);

    BFile *g = open("f", p);
    uint8_t *c = block_get(g, 3);
    c[5] = 0x3E;
    block_put(g, c, 0);
    std::erase(pools_, p);
    EXPECT_EQ(pool_destroy(p), 1); // writes the dirty block back
    EXPECT_EQ(disk_byte("f", 3), 0x3E);
    // The block file outlived its pool: its calls fail with error 1.
    EXPECT_EQ(block_get(g, 1), nullptr);
    EXPECT_EQ(pool_error, POOL_EBADPOOL);
    EXPECT_EQ(pool_destroy(p), -1);
    EXPECT_EQ(pool_error, POOL_EBADPOOL);
    EXPECT_EQ(close(g), -1); // still closed and freed
    EXPECT_EQ(pool_error, POOL_EBADPOOL);
    EXPECT_EQ(bfile_flush(g), -1);
    EXPECT_EQ(pool_error, POOL_EBADFILE);
}

TEST_F(PoolTest, CreateFailsCleanlyWithoutMemory) {
    // The pool record, the first buffer's record and its data area, a later buffer's area.
    for (long nth : {1L, 2L, 3L, 5L}) {
        SCOPED_TRACE(nth);
        platform::fault_arm(platform::FaultKind::alloc, nth);
        EXPECT_EQ(pool_create(kB, 5), nullptr);
        EXPECT_EQ(pool_error, POOL_ENOMEM);
    }
    Pool *p = pool(1);
    platform::fault_arm(platform::FaultKind::alloc, 3); // the second buffer's record
    EXPECT_EQ(pool_grow(p, 3), 1);
    EXPECT_EQ(pool_error, POOL_ENOMEM);
    EXPECT_EQ(pool_buffer_count(p), 2);
}

TEST_F(PoolTest, BadHandlesChangeNothing) {
    make_file("f", 2);
    Pool *p = pool(2);
    BFile *f = open("f", p);
    uint8_t *held = block_get(f, 1);
    Pool fake_pool;
    BFile fake_file;
    uint8_t stray[kB] = {};
    struct Case {
        const char *what;
        std::function<long()> call;
        long result;
        int16_t error;
    } cases[] = {
        {"grow", [&] { return pool_grow(&fake_pool, 1); }, 0, POOL_EBADPOOL},
        {"shrink", [&] { return pool_shrink(&fake_pool, 1); }, 0, POOL_EBADPOOL},
        {"destroy", [&] { return pool_destroy(&fake_pool); }, -1, POOL_EBADPOOL},
        {"flush", [&] { return bfile_flush(&fake_file); }, -1, POOL_EBADFILE},
        {"close", [&] { return bfile_close(&fake_file); }, -1, POOL_EBADFILE},
        {"get", [&] { return block_get(&fake_file, 1) ? 1L : 0L; }, 0, POOL_EBADFILE},
        {"new", [&] { return block_new(&fake_file, 1) ? 1L : 0L; }, 0, POOL_EBADFILE},
        {"put", [&] { return block_put(&fake_file, held, 0); }, -1, POOL_EBADFILE},
        {"release", [&] { return block_release(&fake_file, held); }, -1, POOL_EBADFILE},
        {"put stray", [&] { return block_put(f, stray, 1); }, -1, POOL_EBADDATA},
        {"release stray", [&] { return block_release(f, stray); }, -1, POOL_EBADDATA},
        {"release null", [&] { return block_release(f, nullptr); }, -1, POOL_EBADDATA},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(pool_error, c.error);
    }
    EXPECT_EQ(pool_buffer_count(p), 2);
    EXPECT_EQ(block_release(f, held), 1); // still pinned exactly once
    EXPECT_EQ(block_release(f, held), -1);
}

// ---- Spares ----

// A pool of two buffers keeping up to limit spares; f holds blocks 0 to 7.
class SpareTest : public PoolTest {
  protected:
    BFile *setup(int limit) {
        make_file("f", 8);
        Pool *p = pool(2);
        EXPECT_EQ(pool_set_spares(p, limit), 1);
        return open("f", p);
    }
    // Changes byte 5 of block to v and hands it back changed (not written).
    void change(BFile *f, int32_t block, uint8_t v) {
        uint8_t *d = block_get(f, block);
        ASSERT_NE(d, nullptr);
        d[5] = v;
        ASSERT_EQ(block_put(f, d, 0), 1);
    }
    uint8_t byte_of(BFile *f, int32_t block) {
        uint8_t *d = block_get(f, block);
        EXPECT_NE(d, nullptr);
        uint8_t v = d != nullptr ? d[5] : 0;
        if (d != nullptr)
            block_release(f, d);
        return v;
    }
};

TEST_F(SpareTest, EvictedBlocksComeBackWithoutTransfersAndReachTheFileAtFlush) {
    BFile *f = setup(4);
    change(f, 1, 0xA1);
    touch(f, 2); // clean
    const long r0 = reads(), w0 = writes();
    touch(f, 3);
    touch(f, 4); // blocks 1 and 2 leave the buffers: kept as spares, nothing written
    EXPECT_EQ(pool_spare_count(f->pool), 2);
    EXPECT_EQ(writes(), w0);
    EXPECT_EQ(disk_byte("f", 1), 2);
    EXPECT_EQ(byte_of(f, 1), 0xA1); // the changed bytes, not the file's
    EXPECT_EQ(byte_of(f, 2), 3);
    EXPECT_EQ(reads(), r0 + 2); // only blocks 3 and 4 were read
    ASSERT_EQ(bfile_flush(f), 1);
    EXPECT_EQ(disk_byte("f", 1), 0xA1);
    EXPECT_EQ(writes(), w0 + 1); // one write for block 1, wherever it was
    ASSERT_EQ(bfile_flush(f), 1);
    EXPECT_EQ(writes(), w0 + 1); // clean now
}

TEST_F(SpareTest, TheLeastRecentlyUsedSpareMakesRoomAndIsWrittenFirst) {
    BFile *f = setup(2);
    change(f, 1, 0xB1);
    change(f, 2, 0xB2);
    change(f, 3, 0xB3);
    change(f, 4, 0xB4); // spares 1, 2; buffers 3, 4
    EXPECT_EQ(disk_byte("f", 1), 2);
    change(f, 5, 0xB5); // block 3 becomes a spare in the place of block 1, written back
    EXPECT_EQ(pool_spare_count(f->pool), 2);
    EXPECT_EQ(disk_byte("f", 1), 0xB1);
    EXPECT_EQ(disk_byte("f", 2), 3); // block n holds n + 1
    const long r0 = reads();
    EXPECT_EQ(byte_of(f, 1), 0xB1); // read from the file again
    EXPECT_EQ(reads(), r0 + 1);
    ASSERT_EQ(close(f), 1);
    for (int b = 1; b <= 5; ++b)
        EXPECT_EQ(disk_byte("f", b), 0xB0 + b) << b;
}

// A buffer and a spare trade data areas when their blocks change places: what each block
// holds follows it, the pinned area is the one handed back, and an area handed out before that
// now belongs to a spare is refused as any stray pointer is.
TEST_F(SpareTest, BlocksTradingAreasKeepTheirBytesAndStalePointersAreRefused) {
    BFile *f = setup(4);
    uint8_t *first = block_get(f, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(block_release(f, first), 1);
    touch(f, 1);
    touch(f, 2); // block 0 is a spare now, with the area it was read into
    EXPECT_EQ(block_release(f, first), -1);
    EXPECT_EQ(pool_error, POOL_EBADDATA);
    uint32_t seed = 7;
    uint8_t expect[8];
    for (int b = 0; b < 8; ++b)
        expect[b] = static_cast<uint8_t>(b + 1);
    for (int n = 0; n < 400; ++n) {
        seed = seed * 1103515245u + 12345u;
        const auto block = static_cast<int32_t>((seed >> 16) % 8);
        uint8_t *d = block_get(f, block);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d[5], expect[block]) << "step " << n;
        if (n % 3 == 0) {
            d[5] = expect[block] = static_cast<uint8_t>(n);
            ASSERT_EQ(block_put(f, d, 0), 1);
        } else {
            ASSERT_EQ(block_release(f, d), 1);
        }
    }
    ASSERT_EQ(close(f), 1);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(disk_byte("f", b), expect[b]) << b;
}

// Failures: a spare whose write-back fails stays dirty and the buffer is written back instead;
// a spare slot that cannot be allocated leaves the ordinary write-back; a miss that finds every
// buffer pinned leaves the spare as it was.
TEST_F(SpareTest, FailuresFallBackToTheOrdinaryWriteBack) {
    BFile *f = setup(1);
    change(f, 1, 0xC1);
    change(f, 2, 0xC2);
    change(f, 3, 0xC3); // spare 1; buffers 2, 3
    platform::fault_arm(FaultKind::write, 1);
    change(f, 4, 0xC4); // spare 1 fails to write: block 2 is written back itself
    EXPECT_EQ(disk_byte("f", 1), 2);
    EXPECT_EQ(disk_byte("f", 2), 0xC2);
    EXPECT_EQ(pool_spare_count(f->pool), 1);

    Pool *p = pool(2);
    ASSERT_EQ(pool_set_spares(p, 4), 1);
    make_file("g", 4);
    BFile *g = open("g", p);
    change(g, 1, 0xD1);
    touch(g, 2);
    platform::fault_arm(FaultKind::alloc, 1);
    touch(g, 3); // no slot for block 1: written back at once
    EXPECT_EQ(pool_spare_count(p), 0);
    EXPECT_EQ(disk_byte("g", 1), 0xD1);

    uint8_t *a = block_get(f, 3);
    uint8_t *b = block_get(f, 4);
    EXPECT_EQ(block_get(f, 1), nullptr);
    EXPECT_EQ(pool_error, POOL_ENOBUFFER);
    block_release(f, a);
    block_release(f, b);
    EXPECT_EQ(byte_of(f, 1), 0xC1); // still the spare's bytes
    ASSERT_EQ(close(f), 1);
    for (int blk = 1; blk <= 4; ++blk)
        EXPECT_EQ(disk_byte("f", blk), 0xC0 + blk) << blk;
}

TEST_F(SpareTest, NewBlocksCloseLowerLimitsAndDestroyHandleSpares) {
    BFile *f = setup(4);
    change(f, 1, 0xE1);
    touch(f, 2);
    touch(f, 3);                      // spare 1
    uint8_t *fresh = block_new(f, 1); // the spare is stale now
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(pool_spare_count(f->pool), 1); // block 2, whose buffer block 1 took
    EXPECT_EQ(block_release(f, fresh), 1);
    EXPECT_EQ(byte_of(f, 1), 0);

    change(f, 4, 0xE4);
    touch(f, 5);
    touch(f, 6); // spares 1 (clean, zeros), 4 (dirty)
    Pool *p = f->pool;
    ASSERT_EQ(pool_set_spares(p, 0), 1); // written back and forgotten
    EXPECT_EQ(pool_spare_count(p), 0);
    EXPECT_EQ(disk_byte("f", 4), 0xE4);

    // Close drops what is left after its flush; g may reuse f's descriptor number.
    ASSERT_EQ(pool_set_spares(p, 4), 1);
    change(f, 2, 0xE2);
    touch(f, 5);
    touch(f, 6);
    ASSERT_EQ(close(f), 1);
    EXPECT_EQ(pool_spare_count(p), 0);
    EXPECT_EQ(disk_byte("f", 2), 0xE2);
    make_file("g", 4);
    BFile *g = open("g", p);
    change(g, 3, 0xF3);
    touch(g, 1);
    touch(g, 2);
    EXPECT_EQ(byte_of(g, 3), 0xF3);
    touch(g, 1);
    touch(g, 2);
    std::erase(pools_, p);
    EXPECT_EQ(pool_destroy(p), 1); // writes the dirty spare
    EXPECT_EQ(disk_byte("g", 3), 0xF3);
    std::erase(files_, g);
    bfile_close(g);
}

TEST(BlockIo, LowLevelTransfersRejectNegativeArguments) {
    uint8_t buf[8];
    EXPECT_EQ(block_read_at(-1, 0, 8, buf), -1);
    EXPECT_EQ(block_read_at(0, -1, 8, buf), -1);
    EXPECT_EQ(block_write_at(0, 0, -8, buf), -1);
    EXPECT_EQ(file_commit(-1), -1);
}

// A ticket lets a caller revisit a block it checked without a lookup only while the same
// buffer holds the same block, unchanged and marked; every event that may change what the
// buffer holds voids it, also one that frees or remakes buffers and files.
TEST_F(PoolTest, TicketHoldsOnlyWhileTheBufferIsUnchanged) {
    struct World {
        std::remove_pointer_t<decltype(this)> *test;
        Pool *p;
        BFile *f;
        uint8_t *d; // the ticket's block, not pinned
    };
    struct Case {
        const char *name;
        std::function<void(World &)> event;
        bool holds = false; // whether the ticket still holds after the event
    };
    const std::vector<Case> cases = {
        {"nothing", [](World &) {}, true},
        {"pinned and released by another caller", [](World &w) { w.test->touch(w.f, 1); }, true},
        {"handed back changed",
         [](World &w) {
             uint8_t *d = block_get(w.f, 1);
             ASSERT_EQ(block_put(w.f, d, 0), 1);
         }},
        {"mark taken off",
         [](World &w) {
             uint8_t *d = block_get(w.f, 1);
             ASSERT_EQ(block_mark(w.f, d, 0), 1);
             ASSERT_EQ(block_mark(w.f, d, 1), 1); // marked again: still void
             ASSERT_EQ(block_release(w.f, d), 1);
         }},
        {"every mark cleared", [](World &w) { pool_clear_marks(w.p); }},
        {"evicted and read back into a buffer",
         [](World &w) {
             w.test->touch(w.f, 2);
             w.test->touch(w.f, 3);
             w.test->touch(w.f, 1);
         }},
        {"another buffer freed", [](World &w) { ASSERT_EQ(pool_shrink(w.p, 1), 1); }},
        {"file closed and opened again",
         [](World &w) {
             ASSERT_EQ(w.test->close(w.f), 1);
             w.f = w.test->open("f", w.p);
             ASSERT_NE(w.f, nullptr);
             w.test->touch(w.f, 1);
         }},
        {"pool destroyed and made again",
         [](World &w) {
             ASSERT_EQ(w.test->close(w.f), 1);
             std::erase(w.test->pools_, w.p);
             ASSERT_EQ(pool_destroy(w.p), 1);
             w.p = w.test->pool(2);
             w.f = w.test->open("f", w.p);
             ASSERT_NE(w.f, nullptr);
             w.test->touch(w.f, 1);
         }},
    };
    make_file("f", 6);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        World w{this, pool(2), nullptr, nullptr};
        ASSERT_NE(w.p, nullptr);
        w.f = open("f", w.p);
        ASSERT_NE(w.f, nullptr);
        int marked = 1;
        BlockTicket t;
        w.d = block_get_ticket(w.f, 1, &marked, &t);
        ASSERT_NE(w.d, nullptr);
        EXPECT_EQ(marked, 0);
        EXPECT_EQ(block_revisit(w.f, t), nullptr) << "a ticket proves nothing before the mark";
        ASSERT_EQ(block_mark(w.f, w.d, 1), 1);
        ASSERT_EQ(block_release(w.f, w.d), 1);
        c.event(w);
        pool_error = POOL_EIO;
        uint8_t *again = block_revisit(w.f, t);
        if (c.holds) {
            EXPECT_EQ(again, w.d);
            EXPECT_EQ(pool_error, POOL_OK);
        } else {
            EXPECT_EQ(again, nullptr);
            EXPECT_EQ(pool_error, POOL_EIO); // nothing changed
        }
        ASSERT_EQ(close(w.f), 1);
        std::erase(pools_, w.p);
        ASSERT_EQ(pool_destroy(w.p), 1);
    }
}

// A revisit moves the buffer to the mru end as a get and release would: the block that was
// least recently used before it is the one replaced next.
TEST_F(PoolTest, TicketRevisitKeepsTheReplacementOrder) {
    make_file("f", 6);
    Pool *p = pool(2);
    BFile *f = open("f", p);
    ASSERT_NE(f, nullptr);
    int marked = 0;
    BlockTicket t;
    uint8_t *d = block_get_ticket(f, 1, &marked, &t);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(block_mark(f, d, 1), 1);
    ASSERT_EQ(block_release(f, d), 1);
    touch(f, 2); // 1 is now the lru block
    ASSERT_EQ(block_revisit(f, t), d);
    touch(f, 3); // replaces 2, not 1
    const long before = reads();
    ASSERT_EQ(block_revisit(f, t), d);
    touch(f, 1);
    EXPECT_EQ(reads(), before);
}

} // namespace
