// Global state of the block pool, buffer chain primitives and low-level block transfers.
#include <cstring>
#include <new>

#include "blockpool/blockpool.h"
#include "blockpool/pool_internal.h"
#include "fault/fault.h"

int16_t pool_error = POOL_OK;

namespace pool_detail {

Pool *pools = nullptr;
BFile *bfiles = nullptr;
uint64_t buffers_freed = 0;

namespace {
uint64_t last_generation = 0; // one counter for every pool: a generation is never given twice
} // namespace

void renew(Buffer *b) {
    b->generation = ++last_generation;
}

void *checked_alloc(size_t bytes) {
    if (platform::fault_hit(platform::FaultKind::alloc))
        return nullptr;
    return ::operator new(bytes, std::nothrow);
}

uint8_t *new_area(const Pool *pool) {
    const size_t n = pool->block_size > 0 ? static_cast<size_t>(pool->block_size) : size_t{1};
    auto *area = static_cast<uint8_t *>(checked_alloc(n));
    if (area != nullptr)
        std::memset(area, 0, n);
    return area;
}

void free_area(uint8_t *area) {
    ::operator delete(static_cast<void *>(area));
}

uint64_t area_key(const uint8_t *area) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(area));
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

void empty_buffer(Pool *pool, Buffer *b) {
    pool->last_held = nullptr;
    if (b->handle >= 0)
        pool->held.erase(block_key(b->handle, b->block_no), b);
    b->handle = -1;
    b->block_no = -1;
    b->dirty = 0;
    b->marked = 0;
    renew(b);
}

bool hold_block(Pool *pool, Buffer *b, int handle, int32_t block_no) {
    pool->last_held = nullptr; // the new entry may shadow the last lookup
    // The table has room for every buffer (pool_grow): the entry needs no memory.
    if (b->handle >= 0)
        pool->held.erase(block_key(b->handle, b->block_no), b);
    pool->held.put(block_key(handle, block_no), b);
    b->handle = handle;
    b->block_no = block_no;
    b->dirty = 0;
    b->marked = 0;
    renew(b);
    return true;
}

Buffer *unpinned_lru(Pool *pool) {
    for (Buffer *b = pool->lru; b != nullptr; b = b->newer)
        if (b->pins == 0)
            return b;
    return nullptr;
}

Buffer *held_buffer(Pool *pool, int handle, int32_t block_no) {
    // held changes only through empty_buffer and hold_block, which forget last_held: while it is
    // set, it is what held maps its own (handle, block) to.
    Buffer *last = pool->last_held;
    if (last != nullptr && last->handle == handle && last->block_no == block_no)
        return last;
    Buffer *b = pool->held.find(block_key(handle, block_no));
    if (b != nullptr)
        pool->last_held = b;
    return b;
}

bool write_back(Buffer *b) {
    const bool ok = block_write_at(b->handle, b->block_no, b->size, b->data) == 1;
    note_on_disk(b, ok && b->marked != 0);
    return ok;
}

namespace {
// Blocks beyond this number keep no mark on disk.
constexpr int32_t kMarkedBlocksLimit = 1 << 20;
} // namespace

void note_on_disk(const Buffer *b, bool checked) {
    if (b->handle < 0 || b->block_no < 0 || b->block_no >= kMarkedBlocksLimit)
        return;
    for (BFile *f = bfiles; f != nullptr; f = f->link) {
        if (f->handle != b->handle)
            continue;
        auto i = static_cast<size_t>(b->block_no);
        if (i >= f->marked_on_disk.size()) {
            if (!checked)
                return; // beyond the table reads as unmarked already
            try {
                f->marked_on_disk.resize(i + 1, 0);
            } catch (const std::bad_alloc &) {
                return;
            }
        }
        f->marked_on_disk[i] = checked ? 1 : 0;
        return;
    }
}

uint8_t mark_on_disk(const BFile *f, int32_t block_no) {
    if (block_no < 0 || static_cast<size_t>(block_no) >= f->marked_on_disk.size())
        return 0;
    return f->marked_on_disk[static_cast<size_t>(block_no)];
}

Buffer *choose_buffer(Pool *pool) {
    for (Buffer *b = pool->lru; b != nullptr; b = b->newer) {
        if (b->pins > 0)
            continue;
        if (b->handle >= 0 && spare_keep(pool, b)) {
            // Kept as a spare with its dirty flag and mark: nothing to write or note now.
        } else if (b->dirty != 0 && b->handle >= 0) {
            if (!write_back(b)) {
                pool_error = POOL_EIO;
                continue;
            }
        } else if (b->handle >= 0) {
            note_on_disk(b, b->marked != 0); // clean: the file holds these very bytes
        }
        empty_buffer(pool, b);
        return b;
    }
    pool_error = POOL_ENOBUFFER;
    return nullptr;
}

Buffer *find_pinned(Pool *pool, const uint8_t *data) {
    if (data == nullptr)
        return nullptr;
    // Data areas belong to one buffer each: the buffer used last is the usual answer.
    if (Buffer *m = pool->mru; m != nullptr && m->data == data)
        return m->pins > 0 ? m : nullptr;
    Buffer *b = pool->by_data.find(area_key(data));
    return b != nullptr && b->pins > 0 ? b : nullptr;
}

void free_buffer(Buffer *b) {
    ++buffers_freed; // the freed address may come back as another buffer: tickets end here
    free_area(b->data);
    b->~Buffer();
    ::operator delete(static_cast<void *>(b));
}

} // namespace pool_detail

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
