// Blocks: pinning (get, new) and unpinning (put, release).
#include <cstring>

#include "blockpool/blockpool.h"
#include "blockpool/pool_internal.h"

using namespace pool_detail;

namespace {

// Validates the block file and its pool; null with error POOL_EBADFILE or POOL_EBADPOOL.
Pool *checked_pool(BFile *bfile) {
    // Membership is tested before bfile->pool is read, so a file that bfile_close has taken off
    // the list is refused without looking inside it.
    if (!hlist_has(bfiles, bfile)) {
        pool_error = POOL_EBADFILE;
        return nullptr;
    }
    if (!hlist_has(pools, bfile->pool)) {
        pool_error = POOL_EBADPOOL;
        return nullptr;
    }
    return bfile->pool;
}

} // namespace

uint8_t *block_get(BFile *bfile, int32_t block_no) {
    int marked = 0;
    return block_get_marked(bfile, block_no, &marked);
}

uint8_t *block_get_marked(BFile *bfile, int32_t block_no, int *marked) {
    return block_get_ticket(bfile, block_no, marked, nullptr);
}

// Pins the block and returns its bytes, trying the buffers, then the spares, then the disk. On
// failure nothing is pinned, *marked is 0 and the ticket is empty. Each success adds one pin: two
// gets of a block need two puts or releases.
uint8_t *block_get_ticket(BFile *bfile, int32_t block_no, int *marked, BlockTicket *ticket) {
    *marked = 0;
    if (ticket != nullptr)
        *ticket = BlockTicket{};
    Pool *pool = checked_pool(bfile);
    if (pool == nullptr)
        return nullptr;
    pool_error = POOL_OK;
    Buffer *hit = held_buffer(pool, bfile->handle, block_no);
    if (hit == nullptr) {
        if (block_no < 0) {
            pool_error = POOL_EIO;
            return nullptr;
        }
        // A spare of the block trades places with the block of the buffer it takes: no
        // transfer, and no other spare has to make room.
        if (Spare *spare = spare_find(pool, bfile->handle, block_no); spare != nullptr) {
            hit = unpinned_lru(pool);
            if (hit == nullptr) {
                pool_error = POOL_ENOBUFFER;
                return nullptr;
            }
            if (!spare_swap(pool, spare, hit)) {
                pool_error = POOL_ENOMEM;
                return nullptr;
            }
        } else {
            hit = choose_buffer(pool);
            if (hit == nullptr)
                return nullptr;
            // The buffer is tied to the block only after the read succeeds, so a failed read can't
            // leave wrong bytes that a later get would take for the block.
            if (block_read_at(bfile->handle, block_no, bfile->block_size, hit->data) != 1) {
                pool_error = POOL_EIO;
                return nullptr; // the buffer stays empty and unpinned
            }
            if (!hold_block(pool, hit, bfile->handle, block_no)) {
                pool_error = POOL_ENOMEM;
                return nullptr;
            }
            // The buffer's mark and size belonged to its previous block, so both are set anew.
            hit->marked = mark_on_disk(bfile, block_no);
            hit->size = bfile->block_size;
        }
    }
    ++hit->pins;
    touch(pool, hit);
    *marked = hit->marked;
    // The ticket captures the buffer's generation at this moment. Putting the block, taking its
    // mark off or clearing the pool's marks calls renew(), so that an older ticket no longer
    // vouches for the bytes.
    if (ticket != nullptr)
        *ticket = BlockTicket{bfile, hit, hit->generation, buffers_freed};
    return hit->data;
}

// Pins a zeroed buffer for a block without reading the file. The buffer starts clean, so it must
// be given back with block_put to be written: after a plain block_release, bfile_flush skips it.
uint8_t *block_new(BFile *bfile, int32_t block_no) {
    Pool *pool = checked_pool(bfile);
    if (pool == nullptr)
        return nullptr;
    pool_error = POOL_OK;
    // Choosing comes before the spare is dropped, so that when no buffer can be had the spare is
    // still there.
    Buffer *b = choose_buffer(pool);
    if (b == nullptr)
        return nullptr;
    // The caller says the block is not held; a spare of it would be stale from now on.
    spare_drop(pool, bfile->handle, block_no);
    if (!hold_block(pool, b, bfile->handle, block_no)) {
        pool_error = POOL_ENOMEM;
        return nullptr;
    }
    ++b->pins;
    b->size = bfile->block_size;
    b->dirty = 0;
    b->marked = 0;
    // The pool's size is cleared, not the file's. bfile_open refuses files with larger blocks than
    // the pool's, so this covers the whole block: with a pool of 1024 and a file of 512, all 1024
    // bytes become 0.
    if (pool->block_size > 0)
        std::memset(b->data, 0, static_cast<size_t>(pool->block_size));
    touch(pool, b);
    return b->data;
}

// Gives back a changed block, found by its data pointer. The pin is gone even when the write then
// fails; only a bad file, pool or pointer leaves the pins alone.
int block_put(BFile *bfile, uint8_t *data, int write_now) {
    Pool *pool = checked_pool(bfile);
    if (pool == nullptr)
        return -1;
    Buffer *b = find_pinned(pool, data);
    if (b == nullptr) {
        pool_error = POOL_EBADDATA;
        return -1;
    }
    --b->pins;
    // The caller may have changed the bytes, so neither the mark nor an earlier ticket may stand
    // for them.
    b->marked = 0;
    renew(b);
    if (b->handle < 0) {
        // Detached when its file was closed: the change has nowhere to go.
        pool_error = POOL_EIO;
        return -1;
    }
    if (write_now == 0) {
        // The write is deferred: bfile_flush writes the buffers that are dirty.
        b->dirty = 1;
    } else if (bfile->read_only != 0 && b->block_no == 0) {
        // Block 0 of a read-only file is accepted without a transfer, and kept clean so that
        // bfile_flush does not try to write it.
        b->dirty = 0;
    } else {
        if (block_write_at(b->handle, b->block_no, bfile->block_size, b->data) != 1) {
            // After a failed write the disk's content is uncertain, so it is not recorded as
            // marked.
            note_on_disk(b, false);
            pool_error = POOL_EIO;
            return -1;
        }
        note_on_disk(b, false);
        b->dirty = 0;
    }
    touch(pool, b);
    pool_error = POOL_OK;
    return 1;
}

int block_release(BFile *bfile, uint8_t *data) {
    Pool *pool = checked_pool(bfile);
    if (pool == nullptr)
        return -1;
    Buffer *b = find_pinned(pool, data);
    if (b == nullptr) {
        pool_error = POOL_EBADDATA;
        return -1;
    }
    // Only the pin count and the buffer's place in the order change. A block already dirty from an
    // earlier put stays dirty, and its mark and tickets stay valid.
    --b->pins;
    touch(pool, b);
    pool_error = POOL_OK;
    return 1;
}

int block_marked(BFile *bfile, const uint8_t *data) {
    Pool *pool = checked_pool(bfile);
    if (pool == nullptr)
        return 0;
    const Buffer *b = find_pinned(pool, data);
    // The block must be pinned and belong to this very file; a block of another file in the same
    // pool gives 0.
    return b != nullptr && b->handle == bfile->handle && b->marked != 0 ? 1 : 0;
}

int block_mark(BFile *bfile, uint8_t *data, int on) {
    Pool *pool = checked_pool(bfile);
    if (pool == nullptr)
        return -1;
    Buffer *b = find_pinned(pool, data);
    if (b == nullptr || b->handle != bfile->handle) {
        pool_error = POOL_EBADDATA;
        return -1;
    }
    // Only the step from marked to unmarked ends earlier tickets; setting a mark, or clearing one
    // that is not there, leaves them valid.
    if (on == 0 && b->marked != 0)
        renew(b);
    b->marked = on != 0 ? 1 : 0;
    pool_error = POOL_OK;
    return 1;
}

void pool_clear_marks(Pool *pool) {
    if (!hlist_has(pools, pool))
        return;
    for (Buffer *b = pool->lru; b != nullptr; b = b->newer) {
        b->marked = 0;
        renew(b); // its bytes may have changed in place: no ticket may vouch for them
    }
    // Marks also live in the spares and in each file's record of the disk. Clearing the buffers
    // alone would let a later get bring an old mark back.
    for (Spare *s = pool->spares.lru; s != nullptr; s = s->newer)
        s->marked = 0;
    // The list holds the files of every pool, hence the test.
    for (BFile *f = bfiles; f != nullptr; f = f->link)
        if (f->pool == pool)
            f->marked_on_disk.clear();
}
