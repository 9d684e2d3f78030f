// Node layout: validation, comparisons, node search, space accounting, entry placement.
#include <algorithm>
#include <cstring>
#include <vector>

#include "btree/node.h"
#include "fault/invariant.h"

namespace {
const uint8_t empty_key[1] = {0};
} // namespace

// An unreadable key becomes the empty key with length 0, so key and key_len stay consistent with
// each other. A leaf entry reports child 0.
cbt_item Node::item(int i) const {
    cbt_item it;
    const uint8_t *k = key(i);
    it.key = k != nullptr ? k : empty_key;
    it.key_len = k != nullptr ? key_len(i) : 0;
    it.value = value(i);
    it.dup_ok = 1;
    it.child = is_leaf() ? 0 : child(i);
    return it;
}

// Besides the header ranges, this checks that the keys are packed in entry order from key_start to
// the end of the block, with no gaps. It does not check that keys are sorted, because it takes no
// comparison function.
bool node_valid(const Node &n) {
    const int b = n.block_size();
    if (n.data() == nullptr || b < kMinBlockSize || n.is_free())
        return false;
    const int c = n.count();
    const int ks = n.key_start();
    // A count of -1 is the state node_init_internal leaves behind: no entries yet, so the key area
    // must be empty.
    if (c == -1)
        return !n.is_leaf() && ks == b;
    if (c < 0 || c > n.capacity())
        return false;
    if (ks < kNodeHeader + c * n.entry_size() || ks > b)
        return false;
    if (c == 0)
        return ks == b;
    // c <= capacity: every entry record lies inside the block and is read directly.
    const int es = n.entry_size();
    const uint8_t *e = n.data() + kNodeHeader;
    int prev_off = 0, prev_len = 0;
    for (int i = 0; i < c; ++i, e += es) {
        const int off = le::get_u16(e + kEntryKeyOff), len = le::get_i16(e + kEntryKeyLen);
        if (len < 0)
            return false;
        // Each key starts where the previous one ends, or repeats its offset and length when
        // duplicates share one copy. In a 1024-byte block, (1014, 4), (1014, 4), (1018, 6) is
        // accepted and ends exactly at 1024.
        bool placed =
            i == 0 ? off == ks : off == prev_off + prev_len || (off == prev_off && len == prev_len);
        if (!placed || off + len > b)
            return false;
        prev_off = off;
        prev_len = len;
    }
    return prev_off + prev_len == b;
}

int cbt_cmp_keys(cbt_compare_fn cmp, const uint8_t *a, int16_t alen, const uint8_t *b,
                 int16_t blen) {
    int r = cmp(a, alen, b, blen);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Equal keys are ordered by value, so duplicates of a key still have a definite position. An entry
// whose key cannot be read compares as the empty key.
int cbt_cmp_entry(cbt_compare_fn cmp, const uint8_t *key, int16_t len, int32_t value, const Node &n,
                  int i) {
    // The entry record is read once (as key, key_len and value would read it).
    const uint8_t *k = nullptr;
    int16_t klen = 0;
    int32_t v = 0;
    if (n.slot_ok(i)) {
        const uint8_t *e = n.data() + n.entry_offset(i);
        const int off = le::get_u16(e + kEntryKeyOff);
        klen = le::get_i16(e + kEntryKeyLen);
        v = le::get_i32(e + kEntryValue);
        if (klen >= 0 && off + klen <= n.block_size() && off >= kNodeHeader)
            k = n.data() + off;
    }
    int r = k != nullptr ? cbt_cmp_keys(cmp, key, len, k, klen)
                         : cbt_cmp_keys(cmp, key, len, empty_key, 0);
    if (r != 0)
        return r;
    return value < v ? -1 : (value > v ? 1 : 0);
}

// Ignores the value, unlike cbt_cmp_entry: this decides whether two entries can share key bytes.
// An unreadable key equals nothing, not even an empty key.
bool cbt_key_equal(cbt_compare_fn cmp, const uint8_t *key, int16_t len, const Node &n, int i) {
    if (i < 0 || i >= n.count())
        return false;
    const uint8_t *k = n.key(i);
    if (k == nullptr)
        return false;
    return cbt_cmp_keys(cmp, key, len, k, n.key_len(i)) == 0;
}

// Returns 0 with the matching position, -1 with the position of the first greater entry, or 1 with
// the position past the last entry. In each case pos is where the key belongs.
int node_search(const Node &n, cbt_compare_fn cmp, const uint8_t *key, int16_t len, int32_t value,
                int *pos) {
    const int c = n.count();
    if (c <= 0) {
        *pos = 0;
        return 1;
    }
    int lo = 0, hi = c - 1, mid = 0, r = 0;
    while (hi >= lo) {
        mid = (lo + hi) / 2;
        r = cbt_cmp_entry(cmp, key, len, value, n, mid);
        if (r < 0) {
            hi = mid - 1;
        } else if (r == 0) {
            *pos = mid;
            return 0;
        } else {
            lo = mid + 1;
        }
    }
    // If the last probe was below the key, the place is one further on. With entries 10, 20, 30
    // and key 15, the probes are 20 and then 10, so mid goes from 0 to 1.
    if (r > 0)
        ++mid;
    if (mid < c) {
        // The entry at mid was compared already and found after the key: as the last probe
        // (r < 0), or as the probe that brought hi below it.
        *pos = mid;
        return -1;
    }
    *pos = c;
    return 1;
}

// An exact match descends through its own entry, anything else through the entry before the
// insertion point. A key below all entries, or a node without entries, gives slot -1.
int32_t node_choose_child(const Node &n, cbt_compare_fn cmp, const uint8_t *key, int16_t len,
                          int32_t value, int *slot) {
    int pos = 0;
    int r = node_search(n, cmp, key, len, value, &pos);
    *slot = r == 0 ? pos : pos - 1;
    return n.child_at_slot(*slot);
}

// Counts records plus key bytes for entries i to j. Keys are contiguous, so subtracting offsets
// counts a shared copy once. An empty range (j < i) costs 0, which node_fits_at relies on when
// count is 0.
int node_used_range(const Node &n, int i, int j) {
    if (i < 0)
        i = 0;
    if (j < i)
        return 0;
    return (j - i + 1) * n.entry_size() + n.key_off(j) + n.key_len(j) - n.key_off(i);
}

int node_used_bytes(const Node &n) {
    int c = std::max<int>(n.count(), 0);
    return kNodeHeader + c * n.entry_size() + (n.block_size() - n.key_start());
}

// For example, a room of 1000 bytes gives 3000 and then 750.
uint16_t node_underfull_threshold(int16_t block_size) {
    auto room = static_cast<uint16_t>(block_size - kNodeHeader);
    auto triple = static_cast<uint16_t>(3u * room);
    return static_cast<uint16_t>(triple / 4u);
}

// Tells whether entries lo to hi plus x would fit in one block of this size, with x going in at
// index a.
bool node_fits(const Node &n, cbt_compare_fn cmp, int lo, int hi, int a, const cbt_item &x) {
    int room = n.block_size() - kNodeHeader - node_used_range(n, lo, hi);
    int need = n.entry_size() + x.key_len;
    // Key bytes are free only if an adjacent entry inside lo to hi has the same key; a copy
    // outside the range does not count.
    if (hi >= lo && a >= lo && a <= hi + 1) {
        bool shared = (a > lo && cbt_key_equal(cmp, x.key, x.key_len, n, a - 1)) ||
                      (a <= hi && cbt_key_equal(cmp, x.key, x.key_len, n, a));
        if (shared)
            need -= x.key_len;
    }
    return room >= need;
}

bool node_fits_at(const Node &n, cbt_compare_fn cmp, int a, const cbt_item &x) {
    const int c = n.count();
    if (n.is_leaf() && c == 0)
        return true;
    if (!n.is_leaf() && c == -1)
        return true;
    if (!n.is_leaf() && a == -1)
        a = 0;
    return node_fits(n, cmp, 0, c - 1, a, x);
}

// Every refusal comes before the first write, so a false return leaves the node unchanged. The
// caller picks a in sorted order, as that is not checked here. A count of -1 is refused and must
// be raised to 0 first.
bool node_insert_entry(Node &n, cbt_compare_fn cmp, int a, const cbt_item &x) {
    const int c = n.count();
    const int s = n.entry_size();
    const int b = n.block_size();
    if (c < 0 || a < 0 || a > c || c + 1 > n.capacity() || x.key_len < 0)
        return false;
    if (x.key_len > 0 && x.key == nullptr)
        return false;
    uint8_t *d = n.data();

    int share = -1;
    // Only direct neighbours are tried, since node_valid accepts a repeated offset only from the
    // entry just before.
    if (a < c && cbt_key_equal(cmp, x.key, x.key_len, n, a))
        share = a;
    else if (a > 0 && cbt_key_equal(cmp, x.key, x.key_len, n, a - 1))
        share = a - 1;

    const int ks = n.key_start();
    // Free space is the single gap between the end of the entry records and the start of the keys.
    const int gap = ks - (kNodeHeader + c * s);
    const int need = s + (share >= 0 ? 0 : x.key_len);
    if (gap < need)
        return false;

    int new_off, new_len;
    if (share >= 0) {
        new_off = n.key_off(share);
        new_len = n.key_len(share);
    } else {
        const int len = x.key_len;
        // Keep a copy when the key lies inside this block: the key area is about to move.
        SpareKey spare;
        std::vector<uint8_t> &copy = spare.buf;
        const uint8_t *src = x.key;
        if (len > 0 && src >= d && src < d + b) {
            if (copy.capacity() < static_cast<size_t>(len))
                platform::fault_alloc_point();
            copy.assign(src, src + len);
            src = copy.data();
        }
        // The new key ends where the key of entry a starts, or at the block end when appending.
        // With ks 1000, pos 1010 and len 6, bytes 1000 to 1009 move down to 994, the key lands at
        // 1004 and key_start becomes 994.
        const int pos = a < c ? n.key_off(a) : b;
        if (pos < ks || pos > b)
            return false;
        std::memmove(d + ks - len, d + ks, static_cast<size_t>(pos - ks));
        // Only keys of entries before a moved, so later offsets stay as they are.
        for (int i = 0; i < a; ++i)
            n.set_key_off(i, static_cast<uint16_t>(n.key_off(i) - len));
        if (len > 0)
            std::memcpy(d + pos - len, src, static_cast<size_t>(len));
        n.set_key_start(ks - len);
        new_off = pos - len;
        new_len = len;
    }
    std::memmove(d + n.entry_offset(a + 1), d + n.entry_offset(a),
                 static_cast<size_t>((c - a) * s));
    n.set_count(static_cast<int16_t>(c + 1));
    n.set_key_off(a, static_cast<uint16_t>(new_off));
    n.set_key_len(a, static_cast<int16_t>(new_len));
    n.set_value(a, x.value);
    n.set_child(a, x.child);
    QV_INVARIANT(node_valid(n));
    return true;
}

// Reverses node_insert_entry: closes the hole in the key area, then the one in the records.
// Refusals come before any write.
bool node_remove_entry(Node &n, int a) {
    const int c = n.count();
    const int s = n.entry_size();
    if (a < 0 || a >= c)
        return false;
    uint8_t *d = n.data();
    const int off = n.key_off(a), len = n.key_len(a);
    // A copy is shared when a neighbour carries the same offset and length.
    bool shared = (a > 0 && n.key_off(a - 1) == off && n.key_len(a - 1) == len) ||
                  (a + 1 < c && n.key_off(a + 1) == off && n.key_len(a + 1) == len);
    const int ks = n.key_start();
    if (len < 0 || off < ks || off + len > n.block_size())
        return false;
    // A shared copy must stay, because the neighbour still points at it.
    if (!shared && len > 0) {
        // Keys in front slide up over the removed one. With ks 1000, off 1010 and len 6, bytes
        // 1000 to 1009 move to 1006, and 1000 to 1005 are cleared.
        std::memmove(d + ks + len, d + ks, static_cast<size_t>(off - ks));
        std::memset(d + ks, 0, static_cast<size_t>(len));
        for (int i = 0; i < a; ++i)
            n.set_key_off(i, static_cast<uint16_t>(n.key_off(i) + len));
        n.set_key_start(ks + len);
    }
    std::memmove(d + n.entry_offset(a), d + n.entry_offset(a + 1),
                 static_cast<size_t>((c - a - 1) * s));
    // The last record was shifted down or removed, so its old slot is cleared, using the count
    // from before the removal.
    std::memset(d + n.entry_offset(c - 1), 0, static_cast<size_t>(s));
    n.set_count(static_cast<int16_t>(c - 1));
    QV_INVARIANT(node_valid(n));
    return true;
}

// Reads the block size from the node, so that must be set beforehand. Old record and key bytes are
// not cleared.
void node_init_leaf(Node &n, int32_t prev, int32_t next) {
    n.set_first(-1);
    n.set_prev(prev);
    n.set_next(next);
    n.set_count(0);
    n.set_key_start(n.block_size());
}

void node_init_internal(Node &n, int32_t first, int32_t prev, int32_t next) {
    n.set_first(first);
    n.set_prev(prev);
    n.set_next(next);
    n.set_count(-1);
    n.set_key_start(n.block_size());
}
