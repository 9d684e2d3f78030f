// Reference model of the index tree for differential tests: each function follows one step of
// the written insertion and deletion algorithms, on plain byte arrays in the file layout.
#include "btree/literal_ref.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

namespace litref {

namespace {

// Thrown inside an operation: an error number of the layer, or a model fault (90 and up).
struct Stop {
    // Operations throw this from deep inside a descent; Tree's public calls catch it, store the
    // number in err_ and return -1, while check() turns it into text.
    int err;
};
constexpr int kOutsideBlock = 90; // an entry index outside the block
constexpr int kNoRoom = 91;       // an entry placed where it does not fit
constexpr int kEmptyLeaf = 92;    // the separator of an empty leaf was asked for
constexpr int kRanOff = 93;       // a walk along a level ran past its end

// Signed on purpose: an internal node that has no child yet stores count -1, so the bytes ff ff
// must read back as -1 and not 65535.
int16_t g16(const uint8_t *p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
// Offsets go through this unsigned reader, so a key that starts at 32768 or above in a large block
// does not turn negative.
uint16_t gu16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
int32_t g32(const uint8_t *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}
// Keeps the low 16 bits, so one writer serves both signed counts (-1 becomes ff ff) and unsigned
// offsets.
void s16(uint8_t *p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xff);
}
void s32(uint8_t *p, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// A node in a block of B bytes.
struct Nd {
    // Points into the tree's block and owns nothing. Copying an Nd copies the view, so functions
    // that take one by value still change the block itself.
    uint8_t *d;
    int B;
    // This one field tells three kinds of block apart: -1 is a leaf, 0 is a block on the free
    // list, and anything else is the leftmost child of an internal node.
    int32_t first() const { return g32(d); }
    int32_t prev() const { return g32(d + 4); }
    int32_t next() const { return g32(d + 8); }
    // Number of entries. In an internal node the leftmost child is not counted: 0 means one child
    // and no entry, -1 means not even that child.
    int count() const { return g16(d + 12); }
    // Offset of the lowest key byte. Entry slots grow up from byte 16 and keys grow down from the
    // block end, so the free space lies between the last slot and this offset.
    int key_start() const { return gu16(d + 14); }
    void set_first(int32_t v) { s32(d, v); }
    void set_prev(int32_t v) { s32(d + 4, v); }
    void set_next(int32_t v) { s32(d + 8, v); }
    void set_count(int v) { s16(d + 12, v); }
    void set_key_start(int v) { s16(d + 14, v); }
    bool leaf() const { return first() == -1; }
    // A leaf entry is key offset, key length and value (2 + 2 + 4 bytes); an internal entry adds a
    // 4-byte child. Because the size depends on first(), first must be set before entries are
    // touched.
    int es() const { return leaf() ? 8 : 12; }
    // The whole slot must lie in the block. With B = 64 and 12-byte entries, i = 3 ends at 16 + 48
    // = 64 and passes, while i = 4 throws. The test is against the block end, not against
    // key_start.
    uint8_t *ent(int i) const {
        if (i < 0 || 16 + (i + 1) * es() > B)
            throw Stop{kOutsideBlock};
        return d + 16 + i * es();
    }
    int koff(int i) const { return gu16(ent(i)); }
    int klen(int i) const { return g16(ent(i) + 2); }
    int32_t val(int i) const { return g32(ent(i) + 4); }
    int32_t child(int i) const { return g32(ent(i) + 8); }
    // Slot numbering shared by the descent and the rebalancing code: -1 is the leftmost child,
    // which has no entry, and i >= 0 is the child of entry i.
    int32_t child_at(int slot) const { return slot < 0 ? first() : child(slot); }
    const uint8_t *key(int i) const { return d + koff(i); }
    // Entries i and j carry one stored copy.
    bool same_copy(int i, int j) const { return koff(i) == koff(j) && klen(i) == klen(j); }
};

// A detached copy of an entry, so it stays valid while the node it came from is shifted or
// repacked. dup_ok defaults to 1, so separators built by item() and sep() are not refused for an
// equal key.
struct Item {
    std::vector<uint8_t> key;
    int32_t value = 0;
    int dup_ok = 1;
    int32_t child = 0;
    int len() const { return static_cast<int>(key.size()); }
};

} // namespace

// Orders by bytes with a-z folded to upper case, then by length: "ab" against "ABC" agrees for two
// bytes and gives -1 because it is shorter. Folding upward matters for bytes between the cases:
// '_' (0x5f) sorts after 'b', which is compared as 'B' (0x42).
int compare_folded(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen) {
    if (alen == 0)
        return blen == 0 ? 0 : -1;
    if (blen == 0)
        return 1;
    auto up = [](uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; };
    for (int i = 0; i < std::min(alen, blen); ++i) {
        uint8_t x = up(a[i]), y = up(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return alen == blen ? 0 : (alen < blen ? -1 : 1);
}

// Block 0 is created but never handed out as a node, since 0 serves as "none" in root, in prev and
// next links and at the end of the free list.
Tree::Tree(int block_size, Compare cmp) : b_(block_size), cmp_(cmp) {
    blocks_.emplace_back(static_cast<size_t>(b_), 0);
}

struct Op {
    Tree &t;

    // Every access by block number in Op comes through here, so a zero or out-of-range link ends
    // the operation with error 20 instead of reading outside blocks_.
    Nd node(int32_t b) {
        if (b < 1 || b > t.last_block)
            throw Stop{20};
        return Nd{t.blocks_[b].data(), t.b_};
    }
    // Reduces the comparator's result to -1, 0 or 1, so callers may pass it on as their own result
    // whatever magnitude the comparator returns.
    int kcmp(const uint8_t *a, int al, const uint8_t *b, int bl) const {
        int r = t.cmp_(a, static_cast<int16_t>(al), b, static_cast<int16_t>(bl));
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // The comparator finds x's key equal to entry i's (false when i is no entry).
    bool keq(const Item &x, const Nd &n, int i) const {
        if (i < 0 || i >= n.count())
            return false;
        return kcmp(x.key.data(), x.len(), n.key(i), n.klen(i)) == 0;
    }
    // The tree's full order is key first, then the signed value. Entries with equal keys therefore
    // have a definite place, and only an equal key with an equal value counts as the same entry.
    int cmp_entry(const Item &x, const Nd &n, int i) const {
        int r = kcmp(x.key.data(), x.len(), n.key(i), n.klen(i));
        if (r != 0)
            return r;
        return x.value < n.val(i) ? -1 : (x.value > n.val(i) ? 1 : 0);
    }
    int cmp_items(const Item &a, const Item &b) const {
        int r = kcmp(a.key.data(), a.len(), b.key.data(), b.len());
        if (r != 0)
            return r;
        return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    }
    // Copies the key bytes out of the block. Callers rely on this when they take an entry from one
    // node, insert it in a neighbour and then remove it at the source.
    static Item item(const Nd &n, int i) {
        Item it;
        it.key.assign(n.key(i), n.key(i) + n.klen(i));
        it.value = n.val(i);
        it.child = n.leaf() ? 0 : n.child(i);
        return it;
    }

    // ---- Node search and choice of child ----

    int search(const Nd &n, const Item &x, int *pos) const {
        // Returns 0 with the index of an exact match; otherwise *pos is the first entry above x,
        // or the count if there is none. For values 10, 20, 30 under one key, x = 25 probes index
        // 1, then 2, and ends with *pos = 2 and result -1; x = 35 ends with *pos = 3 and result 1.
        const int c = n.count();
        if (c == 0) {
            *pos = 0;
            return 1;
        }
        int lo = 0, hi = c - 1, mid = 0, r = 0;
        while (hi >= lo) {
            mid = (lo + hi) / 2;
            r = cmp_entry(x, n, mid);
            if (r < 0) {
                hi = mid - 1;
            } else if (r == 0) {
                *pos = mid;
                return 0;
            } else {
                lo = mid + 1;
            }
        }
        // The last probe lies directly beside the gap where x belongs; if x was above it, the
        // insertion point is one further on.
        if (r > 0)
            ++mid;
        if (mid < c) {
            *pos = mid;
            return cmp_entry(x, n, mid);
        }
        *pos = c;
        return 1;
    }
    // A separator equals the smallest entry under its child, so an exact match follows that entry
    // and anything else follows the entry before. With separators 10 and 20, x = 20 gives slot 1,
    // 15 gives slot 0 and 5 gives slot -1, the leftmost child.
    int32_t choose(const Nd &n, const Item &x, int *slot) const {
        int pos = 0;
        int r = search(n, x, &pos);
        *slot = r == 0 ? pos : pos - 1;
        return n.child_at(*slot);
    }

    // ---- Space accounting ----

    static int U(const Nd &n, int i, int j) {
        // Bytes taken by entries i..j: their slots plus the span of their keys. Keys lie in entry
        // order, so the span counts a shared copy once. In a leaf with B = 64, "aa", "aa" at 59
        // and "bbb" at 61 take 24 + 61 + 3 - 59 = 29 bytes.
        if (i < 0)
            i = 0;
        if (j < i)
            return 0;
        return (j - i + 1) * n.es() + n.koff(j) + n.klen(j) - n.koff(i);
    }
    bool fits(const Nd &n, int lo, int hi, int a, const Item &x) const {
        // Asks whether x could join entries lo..hi at position a. If a neighbour within that range
        // has an equal key, x reuses the stored copy and needs only its slot.
        const int room = n.B - 16 - U(n, lo, hi);
        int need = n.es() + x.len();
        if (hi >= lo && a >= lo && a <= hi + 1) {
            if ((a > lo && keq(x, n, a - 1)) || (a <= hi && keq(x, n, a)))
                need -= x.len();
        }
        return room >= need;
    }
    bool fits_at(int32_t nb, int a, const Item &x) {
        // An empty leaf needs no test, because the public calls limit a key to B - 28 bytes: 16
        // for the header and 12 for the larger kind of slot. An internal node without a child only
        // has its first field set, which costs nothing.
        Nd n = node(nb);
        if (n.leaf() && n.count() == 0)
            return true;
        if (!n.leaf() && n.count() == -1)
            return true;
        // At position -1 the new child becomes first and the old first needs an entry of its own,
        // so the room is measured for the old first's separator and not for x.
        if (!n.leaf() && a == -1)
            return fits(n, 0, n.count() - 1, 0, sep(n.first()));
        return fits(n, 0, n.count() - 1, a, x);
    }

    // ---- One entry in, one entry out ----

    void ins_entry(Nd n, int a, const Item &x) {
        // Puts x at index a and keeps keys contiguous in entry order. When the comparator finds a
        // neighbour's key equal, the new entry points at that stored copy and takes its length, so
        // with compare_folded "ABC" next to "abc" is kept as "abc".
        const int c = n.count(), s = n.es();
        int off = 0, len = 0;
        if (a < c && keq(x, n, a)) {
            off = n.koff(a);
            len = n.klen(a);
        } else if (a > 0 && keq(x, n, a - 1)) {
            off = n.koff(a - 1);
            len = n.klen(a - 1);
        } else {
            len = x.len();
            const int ks = n.key_start();
            // Tested before anything is moved, so a throw here leaves the node as it was.
            if (ks - len < 16 + (c + 1) * s)
                throw Stop{kNoRoom};
            // The new key goes directly below entry a's key, or at the block end when appended.
            // With B = 64, "a" at 61 and "cc" at 62, inserting "b" at index 1 moves "a" down to
            // 60, writes "b" at 61 and makes key_start 60.
            const int pos = a < c ? n.koff(a) : n.B;
            // The lower keys have to move before the new key is copied in, as it lands on bytes
            // they occupied. Their entries' offsets then drop by the same length.
            std::memmove(n.d + ks - len, n.d + ks, static_cast<size_t>(pos - ks));
            for (int i = 0; i < a; ++i)
                s16(n.ent(i), n.koff(i) - len);
            if (len > 0)
                std::memcpy(n.d + pos - len, x.key.data(), static_cast<size_t>(len));
            n.set_key_start(ks - len);
            off = pos - len;
        }
        // Matters for the shared-copy path, which stored no key but still needs a slot; for a
        // newly stored key the test above already ensures this.
        if (16 + (c + 1) * s > n.key_start())
            throw Stop{kNoRoom};
        n.ent(c); // range check of the new slot
        std::memmove(n.d + 16 + (a + 1) * s, n.d + 16 + a * s, static_cast<size_t>((c - a) * s));
        n.set_count(c + 1);
        uint8_t *e = n.ent(a);
        s16(e, off);
        s16(e + 2, len);
        s32(e + 4, x.value);
        if (s == 12)
            s32(e + 8, x.child);
    }

    // Takes out entry a and closes both gaps, in the slots and in the key area. The vacated bytes
    // are zeroed, so free space holds no remains of old entries.
    static void rem_entry(Nd n, int a) {
        const int c = n.count(), s = n.es();
        if (a < 0 || a >= c)
            throw Stop{kOutsideBlock};
        const int off = n.koff(a), len = n.klen(a);
        // Mend: a copy counts as shared only when offset and length both agree; a zero-length
        // key has the same offset as the distinct key stored after it.
        const bool shared =
            (a > 0 && n.same_copy(a - 1, a)) || (a + 1 < c && n.same_copy(a + 1, a));
        if (!shared) {
            // Keys of entries before a lie below the removed key, so they slide up by its length
            // and their offsets grow by the same amount; entries after a keep their offsets.
            const int ks = n.key_start();
            std::memmove(n.d + ks + len, n.d + ks, static_cast<size_t>(off - ks));
            std::memset(n.d + ks, 0, static_cast<size_t>(len));
            for (int i = 0; i < a; ++i)
                s16(n.ent(i), n.koff(i) + len);
            n.set_key_start(ks + len);
        }
        std::memmove(n.d + 16 + a * s, n.d + 16 + (a + 1) * s,
                     static_cast<size_t>((c - a - 1) * s));
        std::memset(n.d + 16 + (c - 1) * s, 0, static_cast<size_t>(s));
        n.set_count(c - 1);
    }

    // The separator of block b: its smallest entry, child b.
    Item sep(int32_t b) {
        // Internal nodes do not store a key for their leftmost child, so the separator is found by
        // following first down to a leaf. If b = 7 has first = 3 and leaf 3 begins with ("k", 5),
        // the result is ("k", 5) with child 7. The depth limit ends a walk caught in a loop of
        // links.
        int32_t k = b;
        for (int depth = 0; depth < 64; ++depth) {
            Nd n = node(k);
            if (n.first() == 0)
                throw Stop{20};
            if (n.leaf()) {
                if (n.count() < 1)
                    throw Stop{kEmptyLeaf};
                Item it = item(n, 0);
                it.child = b;
                return it;
            }
            k = n.first();
        }
        throw Stop{20};
    }

    // ---- Blocks ----

    int32_t alloc() {
        // Free blocks are chained through prev, and the one freed last is reused first. A reused
        // block still has first = 0, so the callers initialise it right after taking it.
        if (t.free_head != 0) {
            const int32_t b = t.free_head;
            t.free_head = node(b).prev();
            return b;
        }
        t.last_block += 1;
        t.blocks_.emplace_back(static_cast<size_t>(t.b_), 0);
        return t.last_block;
    }
    static void init_leaf(Nd n, int32_t prev, int32_t next) {
        n.set_first(-1);
        n.set_prev(prev);
        n.set_next(next);
        n.set_count(0);
        n.set_key_start(n.B);
    }
    // Count -1 goes with a first that is not yet a valid child; whoever sets first also raises the
    // count to 0.
    static void init_internal(Nd n, int32_t first, int32_t prev, int32_t next) {
        n.set_first(first);
        n.set_prev(prev);
        n.set_next(next);
        n.set_count(-1);
        n.set_key_start(n.B);
    }
    // Unlinks b from its level and pushes it on the free list. The parent's entry for b is left in
    // place; clean() drops it later, recognising the child by first = 0.
    void free_node(int32_t b) {
        Nd n = node(b);
        const int32_t left = n.prev(), right = n.next();
        // The leaf test reads first, so it must come before first is set to 0 below. In the same
        // way both neighbours are read before prev is reused as the free-list link.
        if (n.leaf()) {
            if (left == 0)
                t.first_leaf = right;
            if (right == 0)
                t.last_leaf = left;
        }
        if (left != 0)
            node(left).set_next(right);
        if (right != 0)
            node(right).set_prev(left);
        n.set_prev(t.free_head);
        n.set_first(0);
        t.free_head = b;
    }

    // ---- Insertion ----

    // Position of x in n, with the leftmost-child test of internal nodes.
    int position(const Nd &n, const Item &x, int *a) {
        // Gives -1 for x below everything in an internal node, which means "new leftmost child".
        // search() cannot tell this by itself, because the first child's separator is not stored
        // in the node; it is looked up only when x falls before entry 0.
        if (!n.leaf() && n.count() == -1) {
            *a = -1;
            return 1;
        }
        int r = search(n, x, a);
        if (r != 0 && !n.leaf() && *a == 0) {
            int d = cmp_items(x, sep(n.first()));
            if (d == 0)
                return 0;
            if (d < 0)
                *a = -1;
        }
        return r;
    }

    void place(int32_t nb, int a, const Item &x) {
        // The caller must already have got true from fits_at for the same node and position.
        Nd n = node(nb);
        if (n.leaf() || a >= 0) {
            ins_entry(n, a, x);
            return;
        }
        if (n.count() == -1) {
            n.set_first(x.child);
            n.set_count(0);
            return;
        }
        // The old first's separator is taken before first is overwritten, because sep() starts
        // from that pointer. The old first then becomes entry 0, and x's key is not stored, only
        // its child.
        Item s = sep(n.first());
        n.set_first(x.child);
        ins_entry(n, 0, s);
    }

    int place_node(int32_t nb, int32_t p, int s, const Item &x) {
        // Result 1 means the parent needs no change; 2 means the node was split; 4 and 5 mean
        // entries moved to a sibling, with 5 also saying that x was placed during the push. Any
        // result but 1 makes insert() repair the level above.
        Nd n = node(nb);
        int a = 0;
        // The same key with the same value, or a separator already in an internal node, is error
        // 18. Equal keys lie side by side, so the test for 17 needs just the two entries around
        // position a.
        if (position(n, x, &a) == 0)
            throw Stop{18};
        if (n.leaf() && x.dup_ok == 0 && (keq(x, n, a) || keq(x, n, a - 1)))
            throw Stop{17};
        if (fits_at(nb, a, x)) {
            place(nb, a, x);
            return 1;
        }
        return overflow(nb, p, s, x, a);
    }

    // The front of a leaf is index 0, but the front of an internal node is -1: there the moved
    // child becomes first and the old first gets an entry.
    bool fits_front(int32_t rb, const Item &e) { return fits_at(rb, node(rb).leaf() ? 0 : -1, e); }
    void put_front(int32_t rb, const Item &e) { place(rb, node(rb).leaf() ? 0 : -1, e); }

    int overflow(int32_t nb, int32_t p, int s, const Item &x, int a) {
        // Tries the right sibling, then the left, and splits as the last resort. p is 0 for a
        // root, which has no siblings, and s = -1 means the node is its parent's leftmost child.
        const bool leaf = node(nb).leaf();
        bool moved = false;
        int res = 1;

        // Push right.
        if (p != 0 && s < node(p).count() - 1) {
            // Reached only when slot s + 1 exists, so the right neighbour has the same parent and
            // its separator can be dropped there.
            const int32_t rb = node(nb).next();
            bool any = false, placed = false, all = true;
            // An internal node's first never moves right: the entries down to 0 are the ones.
            const int lo = a < 0 ? 0 : a;
            // Goes from the last entry down to position a, each one to the front of R, which keeps
            // the order. Entries below a must stay, since x belongs after them.
            for (int i = node(nb).count() - 1; i >= lo; --i) {
                Item e = item(node(nb), i);
                if (!fits_front(rb, e)) {
                    all = false;
                    break;
                }
                put_front(rb, e);
                rem_entry(node(nb), i);
                any = moved = true;
                res = 4;
                if (fits_at(nb, a, x)) {
                    place(nb, a, x);
                    res = 5;
                    placed = true;
                    break;
                }
            }
            // A new leftmost child cannot go right of the node's own first.
            if (!placed && all && (leaf || a >= 0) && fits_front(rb, x)) {
                put_front(rb, x);
                res = 5;
                any = true;
            }
            // "Anything moved" includes x alone: at the front of R it lies below R's
            // separator, which must go.
            // Mend: only an entry that points to R goes. When N is a split's new node, the entry
            // after s belongs to a node further right, and removing it can lose that node.
            if (any && s + 1 < node(p).count() && node(p).child(s + 1) == rb)
                rem_entry(node(p), s + 1);
            // The separator of R was removed above and is not put back here; reconcile() inserts a
            // fresh one when insert() reaches the parent.
            if (res == 5)
                return 5;
        }

        // Push left.
        if (p != 0 && s >= 0) {
            const int32_t lb = node(nb).prev();
            bool any = false, placed = false;
            // Only what lies before x may go left. In an internal node the leftmost child also
            // counts as such, so its loop runs one step further, down to a = -1.
            while (leaf ? a > 0 : a >= 0) {
                Item e = leaf ? item(node(nb), 0) : sep(node(nb).first());
                if (!fits_at(lb, node(lb).count(), e))
                    break;
                ins_entry(node(lb), node(lb).count(), e);
                Nd n = node(nb);
                if (leaf) {
                    rem_entry(n, 0);
                } else {
                    // The first child went left with its separator as key. Entry 0's child now
                    // becomes first and its key is dropped; the number is saved first because
                    // rem_entry shifts the slots.
                    const int32_t c0 = n.child(0);
                    rem_entry(n, 0);
                    n.set_first(c0);
                }
                --a;
                any = moved = true;
                res = 4;
                if (fits_at(nb, a, x)) {
                    place(nb, a, x);
                    res = 5;
                    placed = true;
                    break;
                }
            }
            // Nothing is left before x, so x may follow the others to the end of the left sibling.
            if (!placed && a == (leaf ? 0 : -1) && fits_at(lb, node(lb).count(), x)) {
                ins_entry(node(lb), node(lb).count(), x);
                res = 5;
                any = true;
            }
            // Mend: the slot may have gone with an earlier removal in this operation.
            if (any && s < node(p).count())
                rem_entry(node(p), s);
            if (res == 5)
                return 5;
        }

        (void)position(node(nb), x, &a);
        if (fits_at(nb, a, x)) {
            place(nb, a, x);
            return moved ? 4 : 1;
        }
        return split(nb, p, s, x, a);
    }

    int split(int32_t nb, int32_t p, int s, const Item &x0, int a0) {
        // Chooses a boundary m that balances the bytes on both sides, moves the entries from m on
        // into a new right neighbour and then places x in one of the two nodes. It returns 2
        // however that last placement ends, since the parent has to learn of the new node anyway.
        Nd n = node(nb);
        const bool leaf = n.leaf();
        const int c = n.count(), e = n.es(), cap = t.b_ - 16;
        // A new leftmost child is counted as the entry built for the old first, at 0.
        Item x = x0;
        int a = a0;
        if (!leaf && a0 < 0) {
            x = sep(n.first());
            a = 0;
        }
        auto Ur = [&](int i, int j) { return U(n, i, j); };
        // L0 and R0 are the bytes before and after x. In an internal node the first entry moved
        // gives up its key, as its child becomes the new node's first, so the right side is
        // counted from a + 1.
        const int L0 = Ur(0, a - 1);
        const int R0 = leaf ? Ur(a, c - 1) : Ur(a + 1, c - 1);
        const int Lx = L0 + e + (keq(x, n, a - 1) ? 0 : x.len());
        bool keep_left = false;
        int m = a;
        // x stays in the old node when the part before it is not the heavier one and there is room
        // for x with it; otherwise x goes to the new node.
        if (L0 <= R0 && static_cast<unsigned>(Lx) < static_cast<unsigned>(cap)) {
            keep_left = true;
            int L = Lx, R = R0;
            while (L < R && m < c) {
                // An entry costs no key bytes if it shares its copy with the one before it, and
                // for the entry right after position a that is x itself.
                const bool sh = m == a ? keq(x, n, m) : n.same_copy(m, m - 1);
                const int d = e + (sh ? 0 : n.klen(m));
                if (L + d >= cap)
                    break;
                // Stops when one more entry would not bring the sides closer. With L = 100 and R =
                // 160, d = 40 compares 60 with 20 and goes on; d = 120 compares 60 with 60 and
                // stops.
                if (std::abs(R - L) <= std::abs(R - (L + d)))
                    break;
                ++m;
                L += d;
                R = leaf ? Ur(m, c - 1) : Ur(m + 1, c - 1);
            }
            // Mend: the new node must not stay empty.
            if (m >= c)
                m = c - 1;
        } else {
            int L = L0;
            int R = Ur(a, c - 1) + (leaf ? 8 + (a < c && keq(x, n, a) ? 0 : x.len()) : 0);
            // Same balancing in the other direction: entries leave the left side while it is
            // heavier. The loop does not take m below 1, so it leaves at least one entry behind.
            while (L > R && m > 1) {
                int d = 0;
                if (leaf) {
                    const bool sh = m == a ? keq(x, n, m - 1) : n.same_copy(m - 1, m);
                    d = e + (sh ? 0 : n.klen(m - 1));
                } else if (m == a && a == c) {
                    d = e + x.len();
                } else {
                    // In an internal node the entry at the boundary loses its key. When the
                    // boundary moves one step left, entry m is stored after all, so the step costs
                    // entry m and not m - 1.
                    const bool sh = (m == a || m + 1 == a) ? keq(x, n, m) : n.same_copy(m, m + 1);
                    d = e + (sh ? 0 : n.klen(m));
                }
                if (R + d >= cap)
                    break;
                if (std::abs(L - R) <= std::abs(L - (R + d)))
                    break;
                --m;
                R += d;
                // Recomputed rather than reduced by d: when a run of equal keys is cut, its one
                // copy still counts on the left.
                L = Ur(0, m - 1);
            }
        }

        const int32_t mb = alloc();
        // alloc() may have extended blocks_, so the view is fetched again after the call.
        n = node(nb);
        Nd M = node(mb);
        const int32_t old_next = n.next();
        if (leaf)
            init_leaf(M, nb, old_next);
        else
            init_internal(M, 0, nb, old_next);
        // Links the new node between n and its old right neighbour. For a leaf with no right
        // neighbour, last_leaf has to move on to the new one.
        if (old_next != 0)
            node(old_next).set_prev(mb);
        else if (leaf)
            t.last_leaf = mb;
        n.set_next(mb);

        if (!leaf && a0 < 0 && !keep_left) {
            // Mend: the new leftmost child lies left of the old first, so it stays behind alone;
            // the old first and every entry go to the new node.
            move_entries(n, M, 0, true);
            n.set_first(x0.child);
            return 2;
        }
        move_entries(n, M, m, false);
        (void)place_node(keep_left ? nb : mb, p, s, x0);
        return 2;
    }

    // Bulk move of entries m..c-1 of n into the empty node M. Internal nodes: entry m's child
    // becomes M's first and its key is dropped, unless keep_first (then M's first is n's first
    // and every entry keeps its key). n's keys are repacked to end at B - 1; vacated bytes zero.
    static void move_entries(Nd n, Nd M, int m, bool keep_first) {
        // Count and entry size are read up front, since the fields they come from are changed
        // further down.
        const int c = n.count(), s = n.es(), B = n.B;
        int from = m;
        if (!n.leaf()) {
            if (keep_first) {
                M.set_first(n.first());
            } else {
                // m = c occurs when x belongs after all entries. M keeps count -1, and place()
                // then makes x's child its first.
                if (m >= c)
                    return; // nothing to move; M waits for its first child
                M.set_first(n.child(m));
                from = m + 1;
            }
            M.set_count(0);
        }
        // Into M, packed from the end; equal runs keep one copy.
        const int k = c - from;
        std::vector<int> off(static_cast<size_t>(std::max(k, 0)));
        int pos = B;
        // Runs from the last entry to the first, so the last one of a run of equal keys stores the
        // copy and the earlier ones take over its offset.
        for (int i = c - 1; i >= from; --i) {
            const int j = i - from;
            if (i + 1 < c && n.same_copy(i, i + 1)) {
                off[j] = off[j + 1];
                continue;
            }
            pos -= n.klen(i);
            std::memcpy(M.d + pos, n.key(i), static_cast<size_t>(n.klen(i)));
            off[j] = pos;
        }
        for (int i = from; i < c; ++i) {
            uint8_t *e = M.d + 16 + (i - from) * s;
            s16(e, off[i - from]);
            s16(e + 2, n.klen(i));
            s32(e + 4, n.val(i));
            if (s == 12)
                s32(e + 8, n.child(i));
        }
        M.set_count(k);
        M.set_key_start(pos);

        // What stays in n, repacked.
        const int keep = keep_first ? 0 : m;
        // A copy of the old key area, because the remaining keys are rewritten over the same
        // bytes. Keeping "a" at 58 and "bb" at 59 out of a 64-byte block that also held "ccc" at
        // 61 puts "bb" at 62, "a" at 61 and key_start at 61.
        std::vector<uint8_t> keys(n.d + n.key_start(), n.d + B);
        const int base = n.key_start();
        std::vector<int> noff(static_cast<size_t>(keep));
        int npos = B;
        for (int i = keep - 1; i >= 0; --i) {
            if (i + 1 < keep && n.same_copy(i, i + 1)) {
                noff[i] = noff[i + 1];
                continue;
            }
            npos -= n.klen(i);
            noff[i] = npos;
        }
        std::vector<int> oldoff(static_cast<size_t>(keep));
        for (int i = 0; i < keep; ++i)
            oldoff[i] = n.koff(i);
        std::memset(n.d + base, 0, static_cast<size_t>(B - base));
        for (int i = 0; i < keep; ++i) {
            if (n.klen(i) > 0)
                std::memcpy(n.d + noff[i], keys.data() + (oldoff[i] - base),
                            static_cast<size_t>(n.klen(i)));
            s16(n.ent(i), noff[i]);
        }
        std::memset(n.d + 16 + keep * s, 0, static_cast<size_t>((c - keep) * s));
        n.set_count(keep);
        n.set_key_start(npos);
    }

    int reconcile(int32_t pb, int s, int32_t pp, int sp) {
        // Compares the child level's chain with P's entries and inserts a separator for each node
        // P does not list. It starts one child left of s, because a push may have changed the left
        // sibling too.
        Nd P = node(pb);
        int j = std::max(s - 1, -1);
        int32_t K = P.child_at(j);
        K = node(K).next();
        ++j;
        // With first = 5 and entries for 6 and 7, a split of 6 into 6 and 9 makes the chain 5, 6,
        // 9, 7. Starting at 5, node 6 is found in P and skipped, so K = 9 and the stop is 7; only
        // 9 gets a separator.
        if (j < P.count() && P.child(j) == K) {
            K = node(K).next();
            ++j;
        }
        // The walk ends at the next child P still lists, or else at the first child of P's right
        // neighbour, or at 0 when the level ends there.
        int32_t stop = 0;
        if (j < P.count())
            stop = P.child(j);
        else if (P.next() != 0)
            stop = node(P.next()).first();
        int res = 1;
        int32_t cur = pb;
        // Inserting a separator can overflow P as well; cur then follows to the node that holds
        // the latest one, so that the next, larger separator starts from there.
        while (K != stop) {
            if (K == 0)
                throw Stop{kRanOff};
            const Item x = sep(K);
            const int r = place_node(cur, pp, sp, x);
            if (r == 2 || r == 4 || r == 5) {
                res = r;
                // Mend: the separator may have gone on past the right neighbour (a split of
                // the neighbour too); follow it to the node that holds it.
                for (int steps = 0;; ++steps) {
                    Nd c = node(cur);
                    int jj = 0;
                    const int f = search(c, x, &jj);
                    if (f == 0 || jj < c.count() || c.first() == x.child)
                        break;
                    // Only a leftmost child: x stayed (or went left) unless it lies beyond it.
                    if (c.count() == 0 && cmp_items(x, sep(c.first())) < 0)
                        break;
                    if (c.next() == 0 || steps > t.last_block)
                        throw Stop{kRanOff};
                    cur = c.next();
                }
            }
            K = node(K).next();
        }
        return res;
    }

    void grow() {
        for (;;) {
            // Called when the old root has gained right neighbours. The new root takes the old one
            // as first child and a separator for each further node on that level. If the new root
            // splits as well, another level is added.
            const int32_t old = t.root;
            const int32_t nb = alloc();
            Nd n = node(nb);
            init_internal(n, old, 0, 0);
            n.set_count(0);
            t.root = nb;
            t.height = static_cast<int16_t>(t.height + 1);
            int32_t cur = nb;
            bool split = false;
            for (int32_t K = node(old).next(); K != 0; K = node(K).next()) {
                if (place_node(cur, 0, 0, sep(K)) == 2) {
                    split = true;
                    // The separators ascend: the following ones go to the node just made.
                    cur = node(cur).next();
                }
            }
            if (!split)
                return;
        }
    }

    struct Step {
        int32_t block;
        int slot;
    };

    std::vector<Step> descend(const Item &x) {
        // Each step records a block and its slot in the parent, which the way back up needs. The
        // root's slot 0 has no meaning; it is passed along with parent 0, and the code that gets
        // it then ignores the slot.
        std::vector<Step> path;
        int32_t b = t.root;
        int slot = 0;
        for (int depth = 0; depth < 64; ++depth) {
            Nd n = node(b);
            if (n.first() == 0)
                throw Stop{20};
            path.push_back({b, slot});
            if (n.leaf())
                return path;
            b = choose(n, x, &slot);
        }
        throw Stop{20};
    }

    int insert(const Item &x) {
        // The first entry creates a leaf that is root, first leaf and last leaf at once.
        if (t.root == 0) {
            const int32_t b = alloc();
            init_leaf(node(b), 0, 0);
            t.root = t.first_leaf = t.last_leaf = b;
            t.height = 1;
            return place_node(b, 0, 0, x) == 1 ? 1 : -1;
        }
        const std::vector<Step> path = descend(x);
        const int depth = static_cast<int>(path.size());
        int res = place_node(path[depth - 1].block, depth > 1 ? path[depth - 2].block : 0,
                             path[depth - 1].slot, x);
        // Climbs as long as a level reports a change. Still a change after the root means the root
        // has neighbours now, and grow() puts a new level above them.
        for (int k = depth - 2; k >= 0 && res != 1; --k)
            res = reconcile(path[k].block, path[k + 1].slot, k > 0 ? path[k - 1].block : 0,
                            path[k].slot);
        if (res != 1)
            grow();
        return 1;
    }

    // ---- Deletion ----

    bool freed(int32_t b) { return node(b).first() == 0; }
    int used(const Nd &n) const {
        return 16 + std::max(n.count(), 0) * n.es() + (n.B - n.key_start());
    }
    // Three quarters of the block without its header; with B = 512 that is 496 * 3 / 4 = 372. A
    // leaf using less tries to merge, and a merge needs the joint size to stay below the same
    // limit.
    int threshold() const {
        auto room = static_cast<uint16_t>(t.b_ - 16);
        return static_cast<uint16_t>(static_cast<uint16_t>(3u * room) / 4u);
    }

    int leaf_delete(int32_t nb, int32_t p, int s, const Item &x) {
        // Returns 3 when a child of the parent was freed, so that clean() must run there, and 1
        // when the deletion ends at this level. An emptied leaf is freed at once and no merge is
        // tried.
        Nd n = node(nb);
        int pos = 0;
        if (search(n, x, &pos) != 0)
            throw Stop{21};
        rem_entry(n, pos);
        if (n.count() == 0) {
            free_node(nb);
            return 3;
        }
        if (used(n) < threshold())
            return rebalance(p, s);
        return 1;
    }

    int rebalance(int32_t pb, int s) {
        // A root has no siblings to merge with.
        if (pb == 0)
            return 1;
        Nd P = node(pb);
        bool merged = false;
        int32_t left = 0;
        // Merging always goes leftward, into the left node of a pair. The leftmost child has no
        // left sibling here, so it takes that role itself and is only tried with its right
        // sibling.
        if (s == -1) {
            left = P.first();
        } else {
            left = P.child_at(s - 1);
            const int32_t me = P.child(s);
            if (!freed(me)) {
                // If the node does not fit into its left sibling, the right one is not tried. If
                // it does fit, the grown left node is also tried with the next sibling, so one
                // call can join three nodes.
                if (merge_test(left, me) == 1)
                    return 1;
                merged = true;
            }
        }
        if (s < P.count() - 1) {
            const int32_t right = P.child(s + 1);
            if (!freed(right) && merge_test(left, right) == 3)
                merged = true;
        }
        return merged ? 3 : 1;
    }

    int merge_test(int32_t ab, int32_t cb) {
        Nd A = node(ab), C = node(cb);
        const int ca = A.count(), cc = C.count();
        // Two internal nodes with one child each are joined whatever the size limit says.
        if (!A.leaf() && ca == 0 && cc == 0) {
            merge(ab, cb);
            return 3;
        }
        // The size the joined node would have, header included. If the last key of A equals the
        // first of C, one copy disappears and is taken off.
        int size = U(A, 0, ca - 1) + U(C, 0, cc - 1) + 16;
        if (A.leaf()) {
            if (ca > 0 && cc > 0 && kcmp(A.key(ca - 1), A.klen(ca - 1), C.key(0), C.klen(0)) == 0)
                size -= C.klen(0);
        } else {
            // C's leftmost child needs an entry in the joined node, so its separator K is added.
            // With a 5-byte K that is 17 bytes, 12 if it shares a copy on one side, and 7 if it
            // matches both, since then C's first copy is saved too.
            const Item K = sep(C.first());
            const bool eq_a = keq(K, A, ca - 1), eq_c = keq(K, C, 0);
            int adj = 12 + K.len();
            if (eq_a || eq_c)
                adj -= K.len();
            if (eq_a && eq_c)
                adj -= K.len();
            size += adj;
        }
        if (size >= threshold())
            return 1;
        merge(ab, cb);
        return 3;
    }

    void merge(int32_t ab, int32_t cb) {
        // Appends C's contents to A in order, beginning with an entry for C's leftmost child if C
        // is internal. ins_entry joins equal keys at the seam, and free_node takes C out of the
        // level's chain.
        Nd A = node(ab), C = node(cb);
        if (!C.leaf())
            ins_entry(A, A.count(), sep(C.first()));
        for (int i = 0; i < C.count(); ++i)
            ins_entry(A, A.count(), item(C, i));
        // Emptied: its entry slots and key bytes zero.
        const int cc = C.count(), ks = C.key_start();
        std::memset(C.d + 16, 0, static_cast<size_t>(cc * C.es()));
        std::memset(C.d + ks, 0, static_cast<size_t>(C.B - ks));
        C.set_count(0);
        C.set_key_start(C.B);
        free_node(cb);
    }

    int clean(int32_t nb, int s, int32_t p, int sp) {
        // Drops the entries of freed children from nb. A merge around slot s can have touched the
        // children from s - 1 to s + 1, so the search for the first freed one starts at s - 1, or
        // at the leftmost child.
        Nd n = node(nb);
        int j = (s == -1 || s == 0) ? -1 : s - 1;
        if (!freed(n.child_at(j))) {
            ++j;
            if (j < n.count() && !freed(n.child_at(j)))
                ++j;
        }
        // The surviving child before j already links past the freed ones, so its next tells which
        // child must follow. With children 5, 6, 7, 8 and 7 merged into 6, node 6 links to 8;
        // entry 7 is removed and the loop stops at 8.
        int32_t expected = 0;
        if (j == -1)
            expected = n.count() > 0 ? n.child(0) : (n.next() != 0 ? node(n.next()).first() : 0);
        else
            expected = node(n.child_at(j - 1)).next();
        while (j < n.count() && n.child_at(j) != expected) {
            // The leftmost child was freed: entry 0's child takes its place and its key is
            // dropped. With no entry left, count becomes -1, which also ends the loop.
            if (j == -1) {
                if (n.count() == 0) {
                    n.set_count(-1);
                } else {
                    const int32_t c0 = n.child(0);
                    rem_entry(n, 0);
                    n.set_first(c0);
                }
            } else {
                rem_entry(n, j);
            }
        }
        int res = 1;
        if (p == 0) {
            // Mend: a root left with no child at all collapses too (to an empty tree).
            res = n.count() <= 0 ? 3 : 1;
        } else if (n.count() == -1) {
            free_node(nb);
            res = 3;
        }
        // Unlike a leaf, an internal node is offered for merging after each cleaning without
        // looking at its own fill; merge_test decides by the joint size.
        if (p != 0 && res == 1)
            return rebalance(p, sp);
        return res;
    }

    void collapse() {
        Nd r = node(t.root);
        // The root was a leaf that lost its last entry. leaf_delete already freed it and corrected
        // the leaf ends, so just the root number and the height remain to be changed.
        if (r.first() == 0) {
            t.root = 0;
        } else if (r.count() == -1) {
            // Mend: the only child was freed; nothing is left.
            free_node(t.root);
            t.root = 0;
            t.first_leaf = t.last_leaf = 0;
            t.height = 0;
            return;
        } else {
            // Read before free_node, which sets first to 0. The only child becomes the root and
            // the tree loses one level.
            const int32_t child = r.first();
            free_node(t.root);
            t.root = child;
        }
        t.height = static_cast<int16_t>(t.height - 1);
    }

    int remove(const Item &x) {
        if (t.root == 0)
            throw Stop{19};
        const std::vector<Step> path = descend(x);
        const int depth = static_cast<int>(path.size());
        int res = leaf_delete(path[depth - 1].block, depth > 1 ? path[depth - 2].block : 0,
                              path[depth - 1].slot, x);
        // Goes up only while a child was freed on the level below. A 3 from the root itself means
        // it has at most one child left or is gone, which is the case collapse() handles.
        for (int k = depth - 2; k >= 0 && res == 3; --k)
            res =
                clean(path[k].block, path[k + 1].slot, k > 0 ? path[k - 1].block : 0, path[k].slot);
        if (res == 3)
            collapse();
        return 1;
    }
};

int Tree::replace(const uint8_t *okey, int olen, int32_t ovalue, const uint8_t *nkey, int nlen,
                  int32_t nvalue, int dup_ok) {
    // Refused without setting err_. The limit B - 28 leaves room for the header and one slot of
    // the larger kind, so an entry fits in an empty block.
    if (nlen < 0 || nlen > b_ - 28)
        return -1;
    if (olen < 0) {
        err_ = root == 0 ? 19 : 21;
        return -1;
    }
    Item ox, nx;
    ox.key.assign(okey, okey + olen);
    ox.value = ovalue;
    nx.key.assign(nkey, nkey + nlen);
    nx.value = nvalue;
    nx.dup_ok = dup_ok != 0 ? 1 : 0;
    Op op{*this};
    try {
        // This shortcut comes before any search, so a replacement by an identical entry returns 1
        // even when the tree does not contain it.
        const bool same_key = op.kcmp(okey, olen, nkey, nlen) == 0;
        // Identical entries: nothing changes (only a cursor on the entry would move).
        if (same_key && ovalue == nvalue)
            return 1;
        if (root == 0)
            throw Stop{19};
        // All refusals (18, 17, 21) are decided before the first change, so after any of them the
        // tree is as it was. The new entry is checked first, which makes 18 or 17 win over 21.
        const int32_t nb = op.descend(nx).back().block;
        int a = 0;
        if (op.search(op.node(nb), nx, &a) == 0)
            throw Stop{18};
        if (!same_key && nx.dup_ok == 0 &&
            (op.keq(nx, op.node(nb), a) || op.keq(nx, op.node(nb), a - 1)))
            throw Stop{17};
        const int32_t ob = op.descend(ox).back().block;
        int oi = 0;
        if (op.search(op.node(ob), ox, &oi) != 0)
            throw Stop{21};
        // Within one leaf the entries are exchanged directly, with no merge. If the old one lay
        // before the new position, that position moves down by one: oi = 1 and a = 3 give a = 2.
        if (ob == nb) {
            Op::rem_entry(op.node(nb), oi);
            if (oi < a)
                --a;
            if (op.fits_at(nb, a, nx)) {
                op.ins_entry(op.node(nb), a, nx);
                return 1;
            }
        } else {
            // Removal may merge or free nodes, so nb and a are no longer reliable and the
            // insertion below descends again from the root.
            op.remove(ox);
        }
        // Mend: the duplicate question was settled above; an equal key left beside the old
        // entry must not refuse the new one now that the old one is gone.
        nx.dup_ok = 1;
        return op.insert(nx);
    } catch (const Stop &s) {
        err_ = s.err;
        return -1;
    }
}

int Tree::insert(const uint8_t *key, int len, int32_t value, int dup_ok) {
    if (len < 0 || len > b_ - 28)
        return -1;
    Item x;
    x.key.assign(key, key + len);
    x.value = value;
    x.dup_ok = dup_ok != 0 ? 1 : 0;
    try {
        // A Stop undoes nothing by itself. Errors 17 and 18 for x are raised at its leaf before
        // any byte is changed.
        return Op{*this}.insert(x);
    } catch (const Stop &s) {
        err_ = s.err;
        return -1;
    }
}

int Tree::remove(const uint8_t *key, int len, int32_t value) {
    if (root == 0) {
        err_ = 19;
        return -1;
    }
    // A key of this length could not have been inserted, so it is reported as not found; an empty
    // tree is reported first, with 19.
    if (len < 0 || len > b_ - 28) {
        err_ = 21;
        return -1;
    }
    Item x;
    x.key.assign(key, key + len);
    x.value = value;
    try {
        return Op{*this}.remove(x);
    } catch (const Stop &s) {
        err_ = s.err;
        return -1;
    }
}

namespace {

std::string show_key(const uint8_t *k, int len) {
    std::ostringstream o;
    for (int i = 0; i < len; ++i) {
        const unsigned ch = k[i];
        // The printable range starts at 0x21, so a space is escaped as well and cannot be mistaken
        // for the gaps in a dump; byte 0x0a appears as \x0a.
        if (ch >= 0x21 && ch < 0x7f)
            o << static_cast<char>(ch);
        else
            o << "\\x"
              << "0123456789abcdef"[ch >> 4] << "0123456789abcdef"[ch & 15];
    }
    return o.str();
}

// Layout of a node that is not free: entries inside the block, keys contiguous in entry order
// ending at B - 1, shared copies only between neighbours.
std::string layout_problem(const Nd &n) {
    const int c = n.count(), B = n.B;
    if (!n.leaf() && c == -1)
        return "internal node without a child";
    if (c < 0 || 16 + c * n.es() > n.key_start() || n.key_start() > B)
        return "count or key_start out of range";
    // Follows the key area from key_start: each distinct key must begin where the previous one
    // ended. With B = 64, "a" at 61 leads to 62 and "cc" at 62 leads to 64, the block end.
    int expect = n.key_start();
    for (int i = 0; i < c; ++i) {
        if (i > 0 && n.same_copy(i, i - 1))
            continue;
        if (n.koff(i) != expect || n.klen(i) < 0)
            return "key of entry " + std::to_string(i) + " not where the area says";
        expect += n.klen(i);
    }
    if (expect != B)
        return "key area does not end at the block end";
    return "";
}

} // namespace

std::string Tree::check() const {
    // Op needs a mutable tree, but check() calls only its reading functions, so nothing is
    // changed.
    Tree &self = const_cast<Tree &>(*this);
    Op op{self};
    try {
        if (root == 0) {
            if (height != 0 || first_leaf != 0 || last_leaf != 0)
                return "empty tree with header fields left";
            return "";
        }
        // Nodes level by level, as the tree's pointers give them in order.
        std::vector<std::vector<int32_t>> levels(static_cast<size_t>(std::max<int>(height, 0)));
        std::function<void(int32_t, int)> walk = [&](int32_t b, int depth) {
            // Protects the index into levels and also ends the recursion if child links form a
            // loop.
            if (depth >= height)
                throw std::string("a path longer than the height");
            Nd n = op.node(b);
            if (n.first() == 0)
                throw std::string("a free block in the tree: " + std::to_string(b));
            std::string lp = layout_problem(n);
            if (!lp.empty())
                throw "block " + std::to_string(b) + ": " + lp;
            levels[depth].push_back(b);
            if (n.leaf()) {
                if (depth != height - 1)
                    throw "leaf " + std::to_string(b) + " above the leaf level";
                if (n.count() < 1)
                    throw "empty leaf " + std::to_string(b);
                return;
            }
            // Children are visited from left to right, so each level's list ends up in key order
            // and can be compared with the prev and next chain.
            walk(n.first(), depth + 1);
            for (int i = 0; i < n.count(); ++i)
                walk(n.child(i), depth + 1);
        };
        walk(root, 0);
        for (size_t d = 0; d < levels.size(); ++d) {
            const auto &lv = levels[d];
            for (size_t i = 0; i < lv.size(); ++i) {
                Nd n = op.node(lv[i]);
                const int32_t want_prev = i == 0 ? 0 : lv[i - 1];
                const int32_t want_next = i + 1 == lv.size() ? 0 : lv[i + 1];
                if (n.prev() != want_prev || n.next() != want_next)
                    return "level " + std::to_string(d) + ": chain of block " +
                           std::to_string(lv[i]) + " does not follow the tree order";
            }
        }
        // With height 0 and a root present, walk() has already thrown, so levels has at least one
        // element here.
        const auto &leaves = levels.back();
        if (leaves.empty() || first_leaf != leaves.front() || last_leaf != leaves.back())
            return "first_leaf / last_leaf wrong";
        Item prev;
        bool have_prev = false;
        for (int32_t lb : leaves) {
            Nd n = op.node(lb);
            for (int i = 0; i < n.count(); ++i) {
                Item x = Op::item(n, i);
                // prev is carried from leaf to leaf, so order is tested across leaf borders too,
                // and the >= also reports the same entry stored twice.
                if (have_prev && op.cmp_items(prev, x) >= 0)
                    return "entries not ascending in leaf " + std::to_string(lb);
                // Looking up each stored entry from the root tests the separators, which the
                // layout, chain and order checks do not cover.
                const auto path = op.descend(x);
                int pos = 0;
                if (path.back().block != lb || op.search(op.node(lb), x, &pos) != 0)
                    return "entry (" + show_key(x.key.data(), x.len()) + "," +
                           std::to_string(x.value) + ") of leaf " + std::to_string(lb) +
                           " not found by a descent";
                prev = x;
                have_prev = true;
            }
        }
    } catch (const std::string &problem) {
        return problem;
    } catch (const Stop &s) {
        return "walk failed with " + std::to_string(s.err);
    }
    return "";
}

std::string Tree::dump() const {
    std::ostringstream o;
    o << "root " << root << " last " << last_block << " leaves " << first_leaf << ".." << last_leaf
      << " free " << free_head << " height " << height << "\n";
    for (int32_t b = 1; b <= last_block; ++b) {
        // Reads the block directly instead of through op.node, so the listing covers free blocks
        // along with those in the tree.
        Nd n{const_cast<uint8_t *>(blocks_[b].data()), b_};
        o << "  " << b << ": ";
        if (n.first() == 0) {
            o << "free, next free " << n.prev() << "\n";
            continue;
        }
        o << (n.leaf() ? "leaf" : "internal first " + std::to_string(n.first())) << " prev "
          << n.prev() << " next " << n.next() << " count " << n.count() << " ks " << n.key_start()
          << " |";
        // The second condition keeps a damaged count from making ent() throw, and a key that would
        // reach past the block is shown as "?", so a broken tree can still be printed.
        for (int i = 0; i < n.count() && 16 + (i + 1) * n.es() <= b_; ++i) {
            const int off = n.koff(i), len = n.klen(i);
            o << " (" << (off >= 0 && len >= 0 && off + len <= b_ ? show_key(n.d + off, len) : "?")
              << "," << n.val(i);
            if (!n.leaf())
                o << "->" << n.child(i);
            o << ")";
        }
        o << "\n";
    }
    return o.str();
}

} // namespace litref
