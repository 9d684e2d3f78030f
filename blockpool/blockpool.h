#ifndef QV_BLOCKPOOL_BLOCKPOOL_H
#define QV_BLOCKPOOL_BLOCKPOOL_H

// Block buffer pool, block files and handle lists.
//
// A pool is a fixed set of equal-sized buffers, allocated once, that cache blocks of block
// files. The buffers form one chain ordered by last use (mru end = most recently used); a
// lookup goes through a hash map (its cost does not grow with the pool), replacement walks from
// the lru end, skipping pinned buffers and writing a dirty buffer back before it is reused (or,
// with spares turned on, keeping its block in memory instead; see pool_set_spares). Block n
// of a file lies at bytes n * block_size .. (n + 1) * block_size - 1; the file's block size is its
// first two bytes (little-endian, signed) and may be smaller than the pool's.
//
// Every call validates its pool or block-file handle through the handle lists and reports
// failure through pool_error (codes below) and its result.
//
//   Pool *pool = pool_create(512, 5);
//   BFile *f = bfile_open("x.idx", pool);
//   uint8_t *b = block_get(f, 1);   // pinned
//   ... change b ...
//   block_put(f, b, 0);             // unpinned, dirty: written on reuse, flush or close
//   bfile_close(f);
//   pool_destroy(pool);

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "blockpool/block_table.h"
#include "storage/file.h"

// ---- Handle lists ----------------------------------------------------------------------------
// A handle list is a singly linked list threaded through the `link` member of its records
// (T must have a member `T *link`). Items are pushed at the head, so the list runs from the
// newest item to the oldest. Used to check that a handle given by a caller is live.

// Pushes item at the head (item's link takes the old head).
template <class T> void hlist_add(T *&head, T *item) {
    item->link = head;
    head = item;
}

// 1 when item is in the list, else 0. Only compares addresses: item need not be valid.
template <class T> int hlist_has(const T *head, const T *item) {
    if (item == nullptr)
        return 0;
    for (const T *p = head; p != nullptr; p = p->link)
        if (p == item)
            return 1;
    return 0;
}

// 1 when item was found and unlinked (its link is then null), 0 when not in the list.
template <class T> int hlist_remove(T *&head, T *item) {
    if (item == nullptr)
        return 0;
    for (T **pp = &head; *pp != nullptr; pp = &(*pp)->link) {
        if (*pp == item) {
            *pp = item->link;
            item->link = nullptr;
            return 1;
        }
    }
    return 0;
}

// ---- Records ---------------------------------------------------------------------------------

// One buffer. Its data area is an allocation of its own, which it trades with a spare's when
// their blocks change places (see exchange_areas): no block's bytes are copied for that.
struct Buffer {
    Buffer *newer = nullptr; // towards the mru end, null at that end
    Buffer *older = nullptr; // towards the lru end, null at that end
    int16_t pins = 0;        // outstanding pins; a pinned buffer is never replaced
    int handle = -1;         // descriptor of the file whose block is held, -1 when empty
    int32_t block_no = -1;   // block held, -1 when empty
    int16_t size = 0;        // block size of the file the held block belongs to
    uint16_t dirty = 0;      // 1: data differs from the disk and must be written before reuse
    uint8_t marked = 0;      // check mark of the layer above (see block_mark)
    uint8_t *data = nullptr; // the data area (pool block_size bytes)
    // Renewed, from one counter for all pools, whenever the buffer takes another block or none,
    // is handed back changed, or loses its check mark (see BlockTicket).
    uint64_t generation = 0;
};

// A block kept in memory after its buffer was taken for another block (see pool_set_spares):
// its bytes, and whether they still have to reach the file.
struct Spare {
    Spare *newer = nullptr; // towards the mru end of the spare chain
    Spare *older = nullptr; // towards the lru end; also links the free slots
    int handle = -1;        // -1 while the slot is free
    int32_t block_no = -1;
    int16_t size = 0;        // block size of the file the block belongs to
    uint8_t dirty = 0;       // 1: the file does not hold these bytes yet
    uint8_t marked = 0;      // check mark carried over from the buffer
    uint8_t *data = nullptr; // pool block_size bytes (an area of its own, traded with buffers)
};

// The spares of a pool: at most limit slots, made when first needed and reused after that.
struct SpareStore {
    int limit = 0; // 0: no spares, a buffer taken for another block is written back at once
    int made = 0;  // slots allocated
    Spare *lru = nullptr, *mru = nullptr;
    Spare *free = nullptr;      // slots holding nothing
    BlockTable<Spare> table;    // block key -> spare, sized for the limit
    std::vector<Spare *> slots; // every slot made, for freeing
};

struct Pool {
    Pool *link = nullptr;  // next pool in the list of pools
    Buffer *lru = nullptr; // least-recently-used end of the chain, null when no buffers
    Buffer *mru = nullptr; // most-recently-used end
    int16_t block_size = 0;
    // Lookups that do not grow with the pool: the buffer holding (handle, block), and the buffer
    // of each data area (keyed by the area's address).
    BlockTable<Buffer> held;    // sized for every buffer of the pool
    BlockTable<Buffer> by_data; // sized for every buffer of the pool
    // The answer of the last lookup in held, kept until held changes: a run of pins of one
    // block skips the hash.
    Buffer *last_held = nullptr;
    SpareStore spares;
};

struct BFile {
    BFile *link = nullptr; // next block file in the list of block files
    int handle = -1;       // descriptor (owned by file)
    Pool *pool = nullptr;
    int16_t block_size = 0; // from the file's first two bytes
    uint8_t read_only = 0;  // 1 when the file could only be opened for reading
    platform::File file;
    // Per block: 1 when what the file holds there carried the check mark (see block_mark) when
    // it was last written or left the pool unchanged; a block read back in gets its mark again.
    std::vector<uint8_t> marked_on_disk;
};

// ---- Errors ----------------------------------------------------------------------------------

enum : int16_t {
    POOL_OK = 0,
    POOL_EBADPOOL = 1,   // pool handle not in the list of pools
    POOL_ENOMEM = 2,     // out of memory
    POOL_ENOBUFFER = 3,  // no buffer can be taken (all pinned, or every dirty one failed to write)
    POOL_EIO = 4,        // open, seek, read, write or commit failed
    POOL_EPINNED = 6,    // a block of the file was still pinned at close
    POOL_EBLOCKSIZE = 7, // the file's block size is larger than the pool's (or not positive)
    POOL_EBADFILE = 8,   // block-file handle not in the list of block files
    POOL_EBADDATA = 9,   // data pointer is not a pinned buffer of the file's pool
};

// Error code of the last operation; every operation below sets it.
extern int16_t pool_error;

// ---- Pool ------------------------------------------------------------------------------------

// New pool of count buffers of block_size bytes; null with error POOL_ENOMEM (nothing left behind).
Pool *pool_create(int16_t block_size, int count);
// Writes every dirty buffer back, frees every buffer (pinned or not) and the pool.
// 1, or -1 with error POOL_EBADPOOL (bad pool) or POOL_EIO (a write-back failed; the pool is still
// freed).
int pool_destroy(Pool *pool);
// Adds count buffers at the lru end; returns the number made (error POOL_ENOMEM when fewer).
// 0 with error POOL_EBADPOOL for a bad pool.
int pool_grow(Pool *pool, int count);
// Removes up to count unpinned buffers (writing dirty ones back, or keeping their blocks as
// spares); returns the number removed.
// 0 with error POOL_EBADPOOL for a bad pool.
int pool_shrink(Pool *pool, int count);

// Spares: with a limit above 0, a block whose buffer is taken for another block is not written
// back (nor, when clean, forgotten) but kept in memory, up to limit blocks, and a later
// block_get of it takes it back without reading the file. Dirty spares reach their file when
// it is flushed or closed, when the pool is destroyed, or when the least recently used spare
// makes room for a newer one. What a file holds after a flush is therefore the same with or
// without spares; only the number and the moments of the transfers differ. A slot that cannot
// be had (no memory, or the write-back of the spare it would replace failed) leaves that one
// block to the ordinary write-back. Lowering the limit writes back and forgets the spares over
// it. 1, or -1 with error POOL_EBADPOOL, POOL_EIO when a write-back failed (that spare stays) or
// POOL_ENOMEM when the lookup for a higher limit cannot be made (the old limit stays).
int pool_set_spares(Pool *pool, int limit);
// Number of blocks held as spares (0 for a bad pool); for tests and diagnostics.
int pool_spare_count(const Pool *pool);

// ---- Block files -----------------------------------------------------------------------------

// Opens an existing file read-write, else read-only; never creates it. Null with error POOL_ENOMEM,
// POOL_EIO (open or reading the block size failed) or POOL_EBLOCKSIZE (block size above the pool's,
// or below 1).
BFile *bfile_open(const char *path, Pool *pool);
// Flushes and closes. 1, or -1 with the flush's error or POOL_EPINNED (a block was still pinned).
// The record is freed in every case except a bad handle (error POOL_EBADFILE); a file whose pool is
// gone is closed and freed with -1 and error POOL_EBADPOOL.
int bfile_close(BFile *bfile);
// Writes every dirty buffer of the file and commits it. 1, or -1 with error POOL_EBADFILE,
// POOL_EBADPOOL or POOL_EIO.
int bfile_flush(BFile *bfile);

// ---- Blocks ----------------------------------------------------------------------------------
// Each block_get/block_new must be matched by exactly one block_put/block_release with the
// same data pointer.

// The block's data, pinned once more; read from the disk when not held.
// Null with error POOL_EBADFILE, POOL_EBADPOOL, POOL_ENOBUFFER or POOL_EIO.
uint8_t *block_get(BFile *bfile, int32_t block_no);
// A buffer for a block that is not held (beyond the file's end, or block 0 of a new file):
// zero-filled, pinned, not read. Null with error POOL_EBADFILE, POOL_EBADPOOL or POOL_ENOBUFFER.
uint8_t *block_new(BFile *bfile, int32_t block_no);
// Unpins a changed block. write_now 0: marked dirty; else written at once to the file service
// (block 0 of a read-only file is not written and counts as clean). Written means handed to the
// file service: where a commit group holds the file (commitlog/commit_group.h), the block waits
// there for the group's commit and reaches the file itself only at a checkpoint. 1, or -1 with error POOL_EBADFILE,
// POOL_EBADPOOL, POOL_EIO or POOL_EBADDATA; on a failed write the pin is gone and the block stays
// as dirty as it was.
int block_put(BFile *bfile, uint8_t *data, int write_now);
// Unpins an unchanged block. 1, or -1 with error POOL_EBADFILE, POOL_EBADPOOL or POOL_EBADDATA.
int block_release(BFile *bfile, uint8_t *data);

// Check marks: a layer above that has checked the contents of a pinned block may mark it, and
// skip the check while the mark lasts. The pool takes the mark off when the block is handed
// back changed (block_put) and by block_new. A marked block that leaves the pool (written, or
// dropped unchanged) leaves the mark with its file, and gets it back when it is read in again
// while the file stays open; nothing else writes a block file's blocks. data must be a block
// of the file that the caller holds pinned.
// 1 when marked, 0 when not (or for a bad handle or pointer).
int block_marked(BFile *bfile, const uint8_t *data);
// block_get that also tells whether the block is marked (*marked 1 or 0; 0 on failure).
uint8_t *block_get_marked(BFile *bfile, int32_t block_no, int *marked);
// Sets (on not 0) or takes off the mark. 1, or -1 with error POOL_EBADFILE, POOL_EBADPOOL or
// POOL_EBADDATA.
int block_mark(BFile *bfile, uint8_t *data, int on);
// Takes the mark off every buffer of the pool and every block of its files (for a caller that
// may have changed blocks without handing them back changed). Nothing for a bad pool.
void pool_clear_marks(Pool *pool);

// Tickets: a caller that pinned a block, checked and marked it, may keep a ticket and later
// revisit the block without a lookup, as long as the pool can prove that the same buffer still
// holds the same block, unchanged and marked since: no buffer of any pool was freed, and the
// buffer's generation is the one in the ticket. A ticket never needs to be given back.
struct BlockTicket {
    const BFile *bfile = nullptr;
    Buffer *buffer = nullptr;
    uint64_t generation = 0;
    uint64_t freed = 0; // buffers freed by all pools when the ticket was taken
};
// block_get_marked that also writes a ticket for the block to *ticket (an empty ticket on
// failure); the ticket proves the block only once it is marked (block_mark).
uint8_t *block_get_ticket(BFile *bfile, int32_t block_no, int *marked, BlockTicket *ticket);
namespace pool_detail {
extern uint64_t buffers_freed; // buffers freed by all pools so far
void touch(Pool *pool, Buffer *b);
} // namespace pool_detail
// The block's data when the ticket still proves it, with the pool left exactly as a block_get
// and a block_release of the block would leave it (its buffer at the mru end, error POOL_OK);
// nothing to release. Null, with nothing changed, when it does not. Inline: a scan calls it
// once per entry.
inline uint8_t *block_revisit(BFile *bfile, const BlockTicket &ticket) {
    // The freed count first: only then is the buffer known to be alive.
    if (ticket.buffer == nullptr || ticket.freed != pool_detail::buffers_freed ||
        ticket.bfile != bfile)
        return nullptr;
    Buffer *b = ticket.buffer;
    if (b->generation != ticket.generation || b->marked == 0)
        return nullptr;
    // Same generation: the buffer still holds the ticket's block of this file, so the file and
    // its pool are open (closing either empties or frees the buffer).
    Pool *pool = bfile->pool;
    if (pool->mru != b)
        pool_detail::touch(pool, b);
    pool_error = POOL_OK;
    return b->data;
}

// ---- Low level -------------------------------------------------------------------------------

// Exact transfer of size bytes at block_no * size. 1, or -1 (negative block or size, or any
// I/O failure or short transfer).
int block_read_at(int handle, int32_t block_no, int16_t size, uint8_t *buffer);
int block_write_at(int handle, int32_t block_no, int16_t size, const uint8_t *buffer);
// Commits the file's written data to the disk. 1 or -1.
int file_commit(int handle);

// ---- Test hooks ------------------------------------------------------------------------------

// Every allocation of a pool, buffer or file record is a fault point of kind alloc
// (platform/fault.h): an armed fault fails it as if the memory had run out.
// Number of buffers in the pool's chain (0 for a bad pool); for tests and diagnostics.
int pool_buffer_count(const Pool *pool);

#endif
