// Block files: open, flush and close.
#include <new>

#include "blockpool/blockpool.h"
#include "blockpool/pool_internal.h"
#include "storage/le.h"

using namespace pool_detail;

namespace {

void free_bfile(BFile *f) {
    f->~BFile();
    ::operator delete(static_cast<void *>(f));
}

// Detaches every buffer still attached to the handle (dirty data is dropped): the descriptor
// number may be reused by the next file opened.
void detach_all(Pool *pool, int handle) {
    for (Buffer *b = pool->lru; b != nullptr; b = b->newer)
        if (b->handle == handle)
            empty_buffer(pool, b);
    spare_forget(pool, handle);
}

} // namespace

BFile *bfile_open(const char *path, Pool *pool) {
    if (!hlist_has(pools, pool)) {
        pool_error = POOL_EBADPOOL;
        return nullptr;
    }
    void *mem = checked_alloc(sizeof(BFile));
    if (mem == nullptr) {
        pool_error = POOL_ENOMEM;
        return nullptr;
    }
    auto *f = new (mem) BFile;
    f->pool = pool;
    f->file = platform::File::open(path);
    if (!f->file.is_open()) {
        free_bfile(f);
        pool_error = POOL_EIO;
        return nullptr;
    }
    f->handle = f->file.fd();
    f->read_only = f->file.read_only() ? 1 : 0;
    // With spares (as the pool has them when the file opens) the pool keeps its own copies of
    // the blocks it read: the page cache would hold them twice and push the other files' pages
    // out for them.
    if (pool->spares.limit > 0)
        f->file.set_page_cache(false);
    uint8_t word[2];
    if (block_read_at(f->handle, 0, 2, word) != 1) {
        free_bfile(f); // closes the file
        pool_error = POOL_EIO;
        return nullptr;
    }
    auto size = le::get_i16(word);
    // A block size that is not positive cannot describe any block.
    if (pool->block_size < size || size <= 0) {
        free_bfile(f);
        pool_error = POOL_EBLOCKSIZE;
        return nullptr;
    }
    f->block_size = size;
    hlist_add(bfiles, f);
    pool_error = POOL_OK;
    return f;
}

int bfile_flush(BFile *bfile) {
    pool_error = POOL_OK;
    if (!hlist_has(bfiles, bfile)) {
        pool_error = POOL_EBADFILE;
        return -1;
    }
    Pool *pool = bfile->pool;
    if (!hlist_has(pools, pool)) {
        pool_error = POOL_EBADPOOL;
        return -1;
    }
    bool failed = false;
    for (Buffer *b = pool->lru; b != nullptr; b = b->newer) {
        if (b->handle != bfile->handle || b->dirty == 0)
            continue;
        if (block_write_at(b->handle, b->block_no, bfile->block_size, b->data) == 1) {
            b->dirty = 0;
            note_on_disk(b, b->marked != 0);
        } else {
            note_on_disk(b, false);
            pool_error = POOL_EIO;
            failed = true;
        }
    }
    if (!spare_write_all(pool, bfile->handle)) {
        pool_error = POOL_EIO;
        failed = true;
    }
    if (file_commit(bfile->handle) != 1) {
        pool_error = POOL_EIO;
        return -1;
    }
    return failed ? -1 : 1;
}

int bfile_close(BFile *bfile) {
    if (!hlist_has(bfiles, bfile)) {
        pool_error = POOL_EBADFILE;
        return -1;
    }
    Pool *pool = bfile->pool;
    if (!hlist_has(pools, pool)) {
        // The pool was destroyed first: no buffer holds the file's blocks any more, and the
        // file could never be closed later, so it is closed and forgotten now.
        hlist_remove(bfiles, bfile);
        free_bfile(bfile);
        pool_error = POOL_EBADPOOL;
        return -1;
    }
    int result = 1;
    if (bfile_flush(bfile) != 1) {
        detach_all(pool, bfile->handle);
        result = -1;
    } else {
        for (Buffer *b = pool->lru; b != nullptr; b = b->newer) {
            if (b->handle != bfile->handle)
                continue;
            if (b->pins > 0) {
                pool_error = POOL_EPINNED;
                result = -1;
            }
            // Pinned buffers are detached too; their later put or release only unpins.
            empty_buffer(pool, b);
        }
        spare_forget(pool, bfile->handle); // all clean after the flush
    }
    hlist_remove(bfiles, bfile);
    bool closed = bfile->file.close();
    free_bfile(bfile);
    if (!closed && result == 1) {
        pool_error = POOL_EIO;
        result = -1;
    }
    if (result == 1)
        pool_error = POOL_OK;
    return result;
}
