// Spares: blocks kept in memory after their buffer was taken for another block, so that a
// block that comes back trades places with a buffer's block instead of being read, and a
// changed block reaches its file once per flush instead of once per eviction.
#include <algorithm>
#include <cstring>
#include <new>

#include "blockpool/blockpool.h"
#include "blockpool/pool_internal.h"

using namespace pool_detail;

namespace {

uint64_t key_of(const Spare *s) {
    return block_key(s->handle, s->block_no);
}

Spare *table_find(const SpareStore &st, int handle, int32_t block_no) {
    return st.table.find(block_key(handle, block_no));
}

// s holds a block that is not in the table; the table has room (it is sized for the limit).
void table_insert(SpareStore &st, Spare *s) {
    st.table.put(key_of(s), s);
}

void table_erase(SpareStore &st, const Spare *s) {
    st.table.erase(key_of(s), s);
}

// ---- Chain ----

void unlink_spare(SpareStore &st, Spare *s) {
    if (s->newer != nullptr)
        s->newer->older = s->older;
    else
        st.mru = s->older;
    if (s->older != nullptr)
        s->older->newer = s->newer;
    else
        st.lru = s->newer;
    s->newer = s->older = nullptr;
}

void link_mru(SpareStore &st, Spare *s) {
    s->newer = nullptr;
    s->older = st.mru;
    if (st.mru != nullptr)
        st.mru->newer = s;
    st.mru = s;
    if (st.lru == nullptr)
        st.lru = s;
}

// Puts an unlinked slot on the free list, holding nothing.
void release_slot(SpareStore &st, Spare *s) {
    s->handle = -1;
    s->block_no = -1;
    s->dirty = 0;
    s->marked = 0;
    s->older = st.free;
    s->newer = nullptr;
    st.free = s;
}

void free_slot_memory(Spare *s) {
    free_area(s->data);
    s->~Spare();
    ::operator delete(static_cast<void *>(s));
}

// Buffer b and spare s trade data areas (and with them the bytes they hold); the pool's lookup
// of areas follows. Needs no memory: the lookup has room for every buffer.
void exchange_areas(Pool *pool, Buffer *b, Spare *s) {
    pool->by_data.erase(area_key(b->data), b);
    std::swap(b->data, s->data);
    pool->by_data.put(area_key(b->data), b);
}

// Forgets a linked spare: out of the table and the chain, its slot freed.
void forget(SpareStore &st, Spare *s) {
    table_erase(st, s);
    unlink_spare(st, s);
    release_slot(st, s);
}

// Writes a dirty spare to its file. True on success (it is clean then).
bool write_spare(Spare *s) {
    Buffer as_buffer; // the transfer and the mark on disk go as for a buffer
    as_buffer.handle = s->handle;
    as_buffer.block_no = s->block_no;
    as_buffer.size = s->size;
    as_buffer.marked = s->marked;
    as_buffer.data = s->data;
    if (!write_back(&as_buffer))
        return false;
    s->dirty = 0;
    return true;
}

// Records what the file holds for a clean spare that is forgotten (its mark stays with it).
void note_clean(const Spare *s) {
    Buffer as_buffer;
    as_buffer.handle = s->handle;
    as_buffer.block_no = s->block_no;
    note_on_disk(&as_buffer, s->marked != 0);
}

// A free slot: a free one, a new one while below the limit, or the least recently used spare
// (written back first when dirty). Null when none can be had.
Spare *free_slot(Pool *pool) {
    SpareStore &st = pool->spares;
    if (st.free != nullptr) {
        Spare *s = st.free;
        st.free = s->older;
        s->older = nullptr;
        return s;
    }
    if (st.made < st.limit) {
        void *mem = checked_alloc(sizeof(Spare));
        uint8_t *area = mem != nullptr ? new_area(pool) : nullptr;
        if (area == nullptr) {
            ::operator delete(mem);
            return nullptr;
        }
        auto *s = new (mem) Spare;
        s->data = area;
        try {
            st.slots.push_back(s);
        } catch (const std::bad_alloc &) {
            free_slot_memory(s);
            return nullptr;
        }
        ++st.made;
        return s;
    }
    Spare *victim = st.lru;
    if (victim == nullptr)
        return nullptr;
    if (victim->dirty != 0) {
        if (!write_spare(victim)) {
            pool_error = POOL_EIO;
            return nullptr;
        }
    } else {
        note_clean(victim);
    }
    table_erase(st, victim);
    unlink_spare(st, victim);
    return victim;
}

} // namespace

namespace pool_detail {

bool spare_keep(Pool *pool, Buffer *b) {
    SpareStore &st = pool->spares;
    if (st.limit <= 0 || b->handle < 0)
        return false;
    Spare *s = free_slot(pool);
    if (s == nullptr)
        return false;
    s->handle = b->handle;
    s->block_no = b->block_no;
    s->size = b->size;
    s->dirty = b->dirty != 0 ? 1 : 0;
    s->marked = b->marked;
    exchange_areas(pool, b, s);
    table_insert(st, s);
    link_mru(st, s);
    return true;
}

Spare *spare_find(Pool *pool, int handle, int32_t block_no) {
    return table_find(pool->spares, handle, block_no);
}

bool spare_swap(Pool *pool, Spare *s, Buffer *b) {
    SpareStore &st = pool->spares;
    const Buffer old = *b; // b's block, which takes the spare's place
    if (!hold_block(pool, b, s->handle, s->block_no))
        return false;
    b->size = s->size;
    b->dirty = s->dirty;
    b->marked = s->marked;
    table_erase(st, s);
    unlink_spare(st, s);
    exchange_areas(pool, b, s); // b's old bytes go with its old block into the slot
    if (old.handle < 0) {
        release_slot(st, s);
        return true;
    }
    s->handle = old.handle;
    s->block_no = old.block_no;
    s->size = old.size;
    s->dirty = old.dirty != 0 ? 1 : 0;
    s->marked = old.marked;
    table_insert(st, s);
    link_mru(st, s);
    return true;
}

void spare_drop(Pool *pool, int handle, int32_t block_no) {
    SpareStore &st = pool->spares;
    if (Spare *s = table_find(st, handle, block_no); s != nullptr)
        forget(st, s);
}

bool spare_write_all(Pool *pool, int handle) {
    bool ok = true;
    for (Spare *s = pool->spares.lru; s != nullptr; s = s->newer) {
        if (s->dirty == 0 || (handle >= 0 && s->handle != handle))
            continue;
        if (!write_spare(s))
            ok = false;
    }
    return ok;
}

void spare_forget(Pool *pool, int handle) {
    SpareStore &st = pool->spares;
    for (Spare *s = st.lru; s != nullptr;) {
        Spare *newer = s->newer;
        if (s->handle == handle)
            forget(st, s);
        s = newer;
    }
}

void spare_free_all(Pool *pool) {
    SpareStore &st = pool->spares;
    for (Spare *s : st.slots)
        free_slot_memory(s);
    st.slots.clear();
    st.table.clear();
    st.lru = st.mru = st.free = nullptr;
    st.made = 0;
}

} // namespace pool_detail

int pool_set_spares(Pool *pool, int limit) {
    if (!hlist_has(pools, pool)) {
        pool_error = POOL_EBADPOOL;
        return -1;
    }
    pool_error = POOL_OK;
    SpareStore &st = pool->spares;
    const int old_limit = st.limit;
    st.limit = limit > 0 ? limit : 0;
    bool ok = true;
    // Over the new limit: the least recently used spares go, written back first.
    while (static_cast<int>(st.table.size()) > st.limit && st.lru != nullptr) {
        Spare *s = st.lru;
        if (s->dirty == 0) {
            note_clean(s);
        } else if (!write_spare(s)) {
            ok = false;
            break;
        }
        forget(st, s);
    }
    // Free slots over the limit are given back.
    while (st.made > st.limit && st.free != nullptr) {
        Spare *s = st.free;
        st.free = s->older;
        std::erase(st.slots, s);
        free_slot_memory(s);
        --st.made;
    }
    if (!ok) {
        pool_error = POOL_EIO;
        return -1;
    }
    // A table for the new limit (it keeps the spares held).
    bool room = st.table.reserve(static_cast<size_t>(st.limit));
    try {
        st.slots.reserve(static_cast<size_t>(st.limit));
    } catch (const std::bad_alloc &) {
        room = false;
    }
    if (!room) {
        st.limit = std::min(old_limit, st.limit);
        pool_error = POOL_ENOMEM;
        return -1;
    }
    return 1;
}

int pool_spare_count(const Pool *pool) {
    if (!hlist_has(static_cast<const Pool *>(pools), pool))
        return 0;
    return static_cast<int>(pool->spares.table.size());
}
