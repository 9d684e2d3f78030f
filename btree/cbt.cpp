// Layer state, the default comparator, start-up and shut-down, and the buffer count.
#include "btree/cbt.h"

#include "btree/node.h"

int16_t cbt_errno = CBT_OK;
cbt_layer cbt_state;

namespace {
// Memory for the pool's spare blocks (see pool_set_spares). None by default: a block that
// leaves the buffers is served again by the file service, whose page cache and pending pages
// hold it as cheaply, and memory for it twice would buy nothing.
constexpr int kSpareBytes = 0;
} // namespace

int cbt_compare_default(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen) {
    if (alen <= 0)
        return blen <= 0 ? 0 : -1;
    if (blen <= 0)
        return 1;
    const int n = alen < blen ? alen : blen;
    for (int i = 0; i < n; ++i) {
        uint8_t x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<uint8_t>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<uint8_t>(y - 'a' + 'A');
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (alen == blen)
        return 0;
    return alen < blen ? -1 : 1;
}

int cbt_init(int buffers, int16_t block_size) {
    if (cbt_state.pool != nullptr) {
        cbt_errno = CBT_EINIT;
        return -1;
    }
    if (buffers == 0)
        buffers = 5;
    if (buffers < 4)
        buffers = 4;
    if (block_size == 0)
        block_size = 512;
    if (block_size < kHeaderBytes)
        block_size = 512;
    Pool *pool = pool_create(block_size, buffers);
    if (pool == nullptr) {
        cbt_errno = CBT_ENOMEM;
        return -1;
    }
    pool_set_spares(pool, static_cast<int>(kSpareBytes / block_size));
    cbt_state.pool = pool;
    cbt_state.block_size = block_size;
    cbt_state.buffers = buffers;
    return 1;
}

void tree_reserve_keys() {
    auto &spares = cbt_state.key_spares;
    if (spares.capacity() < kKeySpares) {
        platform::fault_alloc_point();
        spares.reserve(kKeySpares);
    }
    while (spares.size() < kKeySpares) {
        platform::fault_alloc_point();
        std::vector<uint8_t> key;
        key.reserve(static_cast<size_t>(cbt_state.block_size));
        spares.push_back(std::move(key));
    }
}

int cbt_shutdown() {
    cbt_errno = CBT_OK;
    if (cbt_state.pool == nullptr) {
        cbt_errno = CBT_ENOINIT;
        return -1;
    }
    while (cbt_state.cursors != nullptr)
        if (cbt_close(cbt_state.cursors) != 1)
            return -1;
    int r = pool_destroy(cbt_state.pool);
    cbt_state.pool = nullptr;
    cbt_state.block_size = 0;
    cbt_state.buffers = 0;
    cbt_state.key_spares = {}; // the next start may use another block size
    if (r != 1) {
        cbt_errno = CBT_EINIT;
        return -1;
    }
    return 1;
}

int16_t cbt_blocksize() {
    return cbt_state.pool != nullptr ? cbt_state.block_size : 0;
}

int cbt_buffers() {
    return cbt_state.buffers;
}

int cbt_addbuffers(int n) {
    if (cbt_state.pool == nullptr) {
        cbt_errno = CBT_ENOINIT;
        return 0;
    }
    int got = n > 0 ? pool_grow(cbt_state.pool, n) : 0;
    cbt_state.buffers += got;
    if (got < n)
        cbt_errno = CBT_ENOMEM;
    return got;
}

int cbt_dropbuffers(int n) {
    if (cbt_state.pool == nullptr) {
        cbt_errno = CBT_ENOINIT;
        return 0;
    }
    if (cbt_state.buffers - n < 4)
        n = cbt_state.buffers - 4;
    int got = n > 0 ? pool_shrink(cbt_state.pool, n) : 0;
    cbt_state.buffers -= got;
    return got;
}
