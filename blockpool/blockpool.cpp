// Global state of the block pool, buffer chain primitives and low-level block transfers.
#include <cstring>
#include <new>

#include "blockpool/blockpool.h"
#include "blockpool/pool_internal.h"

int16_t pool_error = 0;

namespace pool_detail {

Pool *pools = nullptr;
BFile *bfiles = nullptr;

namespace {
long alloc_count = 0;
long alloc_fail_at = 0;
} // namespace

void *checked_alloc(size_t bytes) {
    ++alloc_count;
    if (alloc_fail_at != 0 && alloc_count == alloc_fail_at) {
        alloc_fail_at = 0;
        return nullptr;
    }
    return ::operator new(bytes, std::nothrow);
}

void unlink_buffer(Pool *pool, Buffer *b) {
    if (b->newer != nullptr)
        b->newer->older = b->older;
    else
        pool->mru = b->older;
    if (b->older != nullptr)
        b->older->newer = b->newer;
    else
        pool->lru = b->newer;
    b->newer = b->older = nullptr;
}

void touch(Pool *pool, Buffer *b) {
    if (pool->mru == b)
        return;
    unlink_buffer(pool, b);
    b->older = pool->mru;
    b->newer = nullptr;
    if (pool->mru != nullptr)
        pool->mru->newer = b;
    pool->mru = b;
    if (pool->lru == nullptr)
        pool->lru = b;
}

void empty_buffer(Buffer *b) {
    b->handle = -1;
    b->block_no = -1;
    b->dirty = 0;
    b->marked = 0;
}

bool write_back(Buffer *b) {
    return block_write_at(b->handle, b->block_no, b->size, b->data) == 1;
}

Buffer *choose_buffer(Pool *pool) {
    for (Buffer *b = pool->lru; b != nullptr; b = b->newer) {
        if (b->pins > 0)
            continue;
        if (b->dirty != 0 && b->handle >= 0 && !write_back(b)) {
            pool_error = POOL_EIO;
            continue;
        }
        empty_buffer(b);
        return b;
    }
    pool_error = POOL_ENOBUFFER;
    return nullptr;
}

Buffer *find_pinned(Pool *pool, const uint8_t *data) {
    if (data == nullptr)
        return nullptr;
    for (Buffer *b = pool->mru; b != nullptr; b = b->older)
        if (b->data == data)
            return b->pins > 0 ? b : nullptr;
    return nullptr;
}

void free_buffer(Buffer *b) {
    b->~Buffer();
    ::operator delete(static_cast<void *>(b));
}

} // namespace pool_detail

void pool_fault_alloc(long nth) {
    pool_detail::alloc_fail_at = nth > 0 ? pool_detail::alloc_count + nth : 0;
}

int pool_buffer_count(const Pool *pool) {
    if (!hlist_has(static_cast<const Pool *>(pool_detail::pools), pool))
        return 0;
    int n = 0;
    for (const Buffer *b = pool->lru; b != nullptr; b = b->newer)
        ++n;
    return n;
}

int block_read_at(int handle, int32_t block_no, int16_t size, uint8_t *buffer) {
    if (block_no < 0 || size < 0 || buffer == nullptr)
        return -1;
    int64_t offset = static_cast<int64_t>(block_no) * size;
    return platform::file_read_exact(handle, offset, buffer, static_cast<size_t>(size)) ? 1 : -1;
}

int block_write_at(int handle, int32_t block_no, int16_t size, const uint8_t *buffer) {
    if (block_no < 0 || size < 0 || buffer == nullptr)
        return -1;
    int64_t offset = static_cast<int64_t>(block_no) * size;
    return platform::file_write_exact(handle, offset, buffer, static_cast<size_t>(size)) ? 1 : -1;
}

int file_commit(int handle) {
    return platform::file_sync(handle) ? 1 : -1;
}
