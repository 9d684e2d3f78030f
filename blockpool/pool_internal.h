#ifndef QV_BLOCKPOOL_POOL_INTERNAL_H
#define QV_BLOCKPOOL_POOL_INTERNAL_H

// Shared state and helpers of the block pool's source files.

#include "blockpool/blockpool.h"

namespace pool_detail {

extern Pool *pools;   // list of pools
extern BFile *bfiles; // list of block files

// Allocation at the alloc fault point (platform/fault.h); null on failure.
void *checked_alloc(size_t bytes);
// A data area for a buffer or a spare slot of pool (block_size bytes, zeroed); null on failure.
uint8_t *new_area(const Pool *pool);
void free_area(uint8_t *area);
// The key of a data area in the pool's by_data lookup.
uint64_t area_key(const uint8_t *area);

// Takes a buffer for a block that is not held: the first unpinned buffer from the lru end,
// written back first when dirty (a failed write sets error POOL_EIO and passes the buffer over).
// The buffer is returned empty (handle -1, block -1, clean) and not moved. Null with error
// POOL_ENOBUFFER.
Buffer *choose_buffer(Pool *pool);
// Moves b to the mru end of the chain.
void touch(Pool *pool, Buffer *b);
// Removes b from the chain.
void unlink_buffer(Pool *pool, Buffer *b);
// Empties b (no write-back).
void empty_buffer(Pool *pool, Buffer *b);
// Makes b hold block_no of handle, clean and unmarked (b's old block, if any, is no longer held
// there). Needs no memory (the lookup has room for every buffer); true.
bool hold_block(Pool *pool, Buffer *b, int handle, int32_t block_no);
// The first unpinned buffer from the lru end, as it is (nothing written); null when all are
// pinned.
Buffer *unpinned_lru(Pool *pool);
// The buffer holding block_no of handle; null when none does.
Buffer *held_buffer(Pool *pool, int handle, int32_t block_no);
// Writes b's block to its own handle with its own size. true on success.
bool write_back(Buffer *b);
// The pinned buffer of pool whose data area is data; null when there is none.
Buffer *find_pinned(Pool *pool, const uint8_t *data);
// Records for b's block what its file holds now: checked (the mark went with it) or not.
void note_on_disk(const Buffer *b, bool checked);
// The mark that b's block gets when it is read in from its file.
uint8_t mark_on_disk(const BFile *f, int32_t block_no);
// Frees a buffer made by pool_grow (every ticket taken before is void from then on).
void free_buffer(Buffer *b);
// Gives b a generation no ticket holds (its block, contents or mark changed).
void renew(Buffer *b);

// ---- Spares (spare.cpp) ----
// Keeps b's block (handle >= 0) as a spare, with its dirty flag and mark; the spare takes b's
// data area and b gets the slot's (what it holds is then of no use). b's other fields are left
// as they were. False when spares are off or no slot could be had: the caller writes b back
// itself.
bool spare_keep(Pool *pool, Buffer *b);
// The spare of (handle, block_no); null when there is none.
Spare *spare_find(Pool *pool, int handle, int32_t block_no);
// Moves spare s into buffer b, which is unpinned and holds another block or none: b's block, if
// any, becomes the spare in its place (no transfer either way, and no other spare has to make
// room). False, with nothing changed, when there is no memory for the lookup.
bool spare_swap(Pool *pool, Spare *s, Buffer *b);
// Drops the spare of (handle, block_no), if any, without writing it.
void spare_drop(Pool *pool, int handle, int32_t block_no);
// Writes back every dirty spare of handle (every handle when handle < 0). True when all
// writes succeeded; a failed one stays dirty.
bool spare_write_all(Pool *pool, int handle);
// Drops every spare of handle without writing.
void spare_forget(Pool *pool, int handle);
// Frees every slot (the pool is being destroyed).
void spare_free_all(Pool *pool);

} // namespace pool_detail

#endif
