// Pools: creation, destruction, growing and shrinking the set of buffers.
#include <cstring>
#include <new>

#include "blockpool/blockpool.h"
#include "blockpool/pool_internal.h"

using namespace pool_detail;

int pool_grow(Pool *pool, int count) {
    if (!hlist_has(pools, pool)) {
        pool_error = POOL_EBADPOOL;
        return 0;
    }
    pool_error = POOL_OK;
    int made = 0;
    // Room in the lookups for every buffer, so that holding a block or trading a data area
    // never needs memory.
    const size_t room = static_cast<size_t>(pool_buffer_count(pool)) + static_cast<size_t>(count);
    if (count > 0 && (!pool->held.reserve(room) || !pool->by_data.reserve(room))) {
        pool_error = POOL_ENOMEM;
        return 0;
    }
    for (; made < count; ++made) {
        void *mem = checked_alloc(sizeof(Buffer));
        uint8_t *area = mem != nullptr ? new_area(pool) : nullptr;
        if (area == nullptr) {
            ::operator delete(mem);
            pool_error = POOL_ENOMEM;
            break;
        }
        auto *b = new (mem) Buffer;
        b->data = area;
        pool->by_data.put(area_key(area), b);
        // New buffers go in at the lru end: they are the first to be chosen.
        b->newer = pool->lru;
        if (pool->lru != nullptr)
            pool->lru->older = b;
        else
            pool->mru = b;
        pool->lru = b;
    }
    return made;
}

int pool_shrink(Pool *pool, int count) {
    if (!hlist_has(pools, pool)) {
        pool_error = POOL_EBADPOOL;
        return 0;
    }
    int removed = 0;
    while (removed < count) {
        Buffer *b = choose_buffer(pool);
        if (b == nullptr)
            break;
        unlink_buffer(pool, b);
        pool->by_data.erase(area_key(b->data), b);
        free_buffer(b);
        ++removed;
    }
    pool_error = POOL_OK;
    return removed;
}

Pool *pool_create(int16_t block_size, int count) {
    pool_error = POOL_OK;
    void *mem = checked_alloc(sizeof(Pool));
    if (mem == nullptr) {
        pool_error = POOL_ENOMEM;
        return nullptr;
    }
    auto *pool = new (mem) Pool;
    pool->block_size = block_size;
    hlist_add(pools, pool);
    int made = pool_grow(pool, count);
    if (made < count) {
        pool_shrink(pool, made);
        spare_free_all(pool);
        hlist_remove(pools, pool);
        pool->~Pool();
        ::operator delete(mem);
        pool_error = POOL_ENOMEM;
        return nullptr;
    }
    return pool;
}

int pool_destroy(Pool *pool) {
    if (!hlist_has(pools, pool)) {
        pool_error = POOL_EBADPOOL;
        return -1;
    }
    pool_error = POOL_OK;
    bool failed = false;
    Buffer *b = pool->lru;
    while (b != nullptr) {
        Buffer *newer = b->newer;
        if (b->dirty != 0 && b->handle >= 0 && !write_back(b)) {
            pool_error = POOL_EIO;
            failed = true;
        }
        free_buffer(b);
        b = newer;
    }
    pool->lru = pool->mru = nullptr;
    if (!spare_write_all(pool, -1)) {
        pool_error = POOL_EIO;
        failed = true;
    }
    spare_free_all(pool);
    // Block files still open on this pool keep a dangling pool pointer; their calls fail with
    // error POOL_EBADPOOL from now on because the pool is no longer listed.
    hlist_remove(pools, pool);
    pool->~Pool();
    ::operator delete(static_cast<void *>(pool));
    return failed ? -1 : 1;
}
