// Deletion: removing an entry from its leaf, freeing empty leaves, merging underfull nodes into
// their left neighbour, cleaning the parent level and collapsing the root.
#include <cstring>
#include <vector>

#include "btree/cbt.h"
#include "btree/node.h"

namespace {

enum : int {
    kDone = 1,  // the parent need not change
    kFreed = 3, // a child of the parent was freed; the parent must drop its entries
};

int damaged() {
    cbt_errno = CBT_EDAMAGED;
    return -1;
}

struct Del {
    cbt_tree *t;
    cbt_compare_fn cmp;

    // 1 when block is free (first = 0), 0 when it is a node, -1 on failure.
    int is_freed(int32_t block) {
        Pin p(t);
        if (!p.get_any(block))
            return -1;
        int r = p.node().is_free() ? 1 : 0;
        if (p.finish() < 0)
            return -1;
        return r;
    }
    // A field of a live node: its next (0 at the end) or its first; -1 on failure.
    int32_t next_of(int32_t block) {
        Pin p(t);
        if (!p.get(block))
            return -1;
        int32_t v = p.node().next();
        return p.finish() < 0 ? -1 : v;
    }
    int32_t first_of(int32_t block) {
        Pin p(t);
        if (!p.get(block))
            return -1;
        int32_t v = p.node().first();
        return p.finish() < 0 ? -1 : v;
    }

    int leaf_delete(int32_t nb, int32_t pb, int s, const cbt_item &x);
    int rebalance(int32_t pb, int s);
    int merge_test(int32_t ab, int32_t cb);
    int merge(Pin &ap, Pin &cp);
    int clean(int32_t nb, int s, int32_t pb, int sp);
    int collapse();
};

// Deletes x from leaf nb, whose parent is pb (0 for the root) at slot s.
int Del::leaf_delete(int32_t nb, int32_t pb, int s, const cbt_item &x) {
    Pin np(t);
    if (!np.get(nb))
        return -1;
    Node n = np.node();
    if (!n.is_leaf())
        return damaged();
    int pos = 0;
    if (node_search(n, cmp, x.key, x.key_len, x.value, &pos) != 0) {
        cbt_errno = CBT_ENOENTRY;
        return -1;
    }
    if (!node_remove_entry(n, pos))
        return damaged();
    np.changed();
    cursors_after_remove(t, nb, pos, n.count(), n.next());
    if (n.count() == 0) {
        if (tree_free_block(t, nb, n) < 0)
            return -1;
        return np.finish() < 0 ? -1 : kFreed;
    }
    const bool underfull = node_used_bytes(n) < node_underfull_threshold(t->block_size);
    // Handed back before rebalancing, which pins up to four blocks of its own.
    if (np.finish() < 0)
        return -1;
    return underfull ? rebalance(pb, s) : kDone;
}

// Tries to merge the child at slot s of pb into its left neighbour, then the child after it.
int Del::rebalance(int32_t pb, int s) {
    if (pb == 0)
        return kDone;
    Pin pp(t);
    if (!pp.get(pb))
        return -1;
    Node p = pp.node();
    if (p.is_leaf() || s >= p.count())
        return damaged();
    bool merged = false;
    int32_t left;
    if (s < 0) {
        left = p.first();
    } else {
        left = p.child_at_slot(s - 1);
        const int32_t node = p.child(s);
        int f = is_freed(node);
        if (f < 0)
            return -1;
        if (f == 0) {
            int r = merge_test(left, node);
            if (r < 0)
                return -1;
            if (r == kDone)
                return pp.finish() < 0 ? -1 : kDone;
            merged = true;
        }
    }
    if (s < p.count() - 1) {
        const int32_t right = p.child(s + 1);
        int f = is_freed(right);
        if (f < 0)
            return -1;
        if (f == 0) {
            int r = merge_test(left, right);
            if (r < 0)
                return -1;
            merged = merged || r == kFreed;
        }
    }
    if (pp.finish() < 0)
        return -1;
    return merged ? kFreed : kDone;
}

// Merges cb into its left neighbour ab when the merged node would stay below the underfull
// threshold. kFreed when merged, kDone when not, -1 on failure.
int Del::merge_test(int32_t ab, int32_t cb) {
    Pin ap(t), cp(t);
    if (!ap.get(ab) || !cp.get(cb))
        return -1;
    Node a = ap.node(), c = cp.node();
    if (a.is_leaf() != c.is_leaf() || a.next() != cb || c.prev() != ab)
        return damaged();
    const int ca = a.count(), cc = c.count();
    if (ca < 0 || cc < 0)
        return damaged();
    bool merge_now = false;
    int size = 0;
    if (a.is_leaf()) {
        size = node_used_range(a, 0, ca - 1) + node_used_range(c, 0, cc - 1) + kNodeHeader;
        if (ca > 0 && cc > 0) {
            const cbt_item last = a.item(ca - 1);
            if (cbt_key_equal(cmp, last.key, last.key_len, c, 0))
                size -= c.key_len(0);
        }
    } else if (ca == 0 && cc == 0) {
        merge_now = true;
    } else {
        // The entry that c's first becomes.
        SpareKey spare;
        std::vector<uint8_t> &buf = spare.buf;
        cbt_item k;
        if (tree_separator(t, c.first(), buf, &k) < 0)
            return -1;
        const bool eq_a = cbt_key_equal(cmp, k.key, k.key_len, a, ca - 1);
        const bool eq_c = cbt_key_equal(cmp, k.key, k.key_len, c, 0);
        int adj = kInternalEntry + k.key_len;
        if (eq_a || eq_c)
            adj -= k.key_len;
        if (eq_a && eq_c)
            adj -= k.key_len;
        size = node_used_range(a, 0, ca - 1) + node_used_range(c, 0, cc - 1) + kNodeHeader + adj;
    }
    if (!merge_now && size >= node_underfull_threshold(t->block_size))
        return (ap.finish() < 0 || cp.finish() < 0) ? -1 : kDone;
    if (merge(ap, cp) < 0)
        return -1;
    return kFreed;
}

// Appends every entry of c (with the separator of its first, for internal nodes) to its left
// neighbour a, moves the cursors along and frees c. Both go back changed.
int Del::merge(Pin &ap, Pin &cp) {
    Node a = ap.node(), c = cp.node();
    const int32_t ab = ap.block(), cb = cp.block();
    const int ca = a.count(), cc = c.count();
    ap.changed();
    cp.changed();
    if (!c.is_leaf()) {
        SpareKey spare;
        std::vector<uint8_t> &buf = spare.buf;
        cbt_item k;
        if (tree_separator(t, c.first(), buf, &k) < 0)
            return -1;
        if (!node_insert_entry(a, cmp, a.count(), k))
            return damaged();
    }
    for (int i = 0; i < cc; ++i)
        if (!node_insert_entry(a, cmp, a.count(), c.item(i)))
            return damaged();
    if (c.is_leaf())
        cursors_move(t, cb, 0, cc - 1, ab, ca);
    // Empty c before it goes on the free chain.
    const int b = t->block_size;
    std::memset(c.data() + kNodeHeader, 0, static_cast<size_t>(b - kNodeHeader));
    c.set_count(0);
    c.set_key_start(b);
    if (tree_free_block(t, cb, c) < 0)
        return -1;
    if (cp.finish() < 0 || ap.finish() < 0)
        return -1;
    return 1;
}

// Drops from internal node nb the entries whose children were freed below slot s; nb has
// parent pb (0 for the root) and stands at slot sp there.
int Del::clean(int32_t nb, int s, int32_t pb, int sp) {
    Pin np(t);
    if (!np.get(nb))
        return -1;
    Node n = np.node();
    if (n.is_leaf() || n.count() < 0)
        return damaged();
    // The first freed child around slot s.
    int j = s <= 0 ? -1 : s - 1;
    for (int looked = 0; looked < 2 && j < n.count(); ++looked) {
        int f = is_freed(n.child_at_slot(j));
        if (f < 0)
            return -1;
        if (f == 1)
            break;
        ++j;
    }
    // The child that must follow the live child before j.
    int32_t expected = 0;
    if (j == -1) {
        if (n.count() > 0) {
            expected = n.child(0);
        } else if (n.next() != 0) {
            expected = first_of(n.next());
            if (expected < 0)
                return -1;
        }
    } else if (j <= n.count()) {
        expected = next_of(n.child_at_slot(j - 1));
        if (expected < 0)
            return -1;
    }
    while (j < n.count() && n.child_at_slot(j) != expected) {
        if (j == -1) {
            if (n.count() == 0) {
                n.set_count(-1);
            } else {
                const int32_t c0 = n.child(0);
                if (!node_remove_entry(n, 0))
                    return damaged();
                n.set_first(c0);
            }
        } else if (!node_remove_entry(n, j)) {
            return damaged();
        }
        np.changed();
    }
    int result = kDone;
    if (pb == 0) {
        // The root: with no entry left (one child, or none) it collapses.
        result = n.count() <= 0 ? kFreed : kDone;
    } else if (n.count() == -1) {
        if (tree_free_block(t, nb, n) < 0)
            return -1;
        np.changed();
        result = kFreed;
    }
    if (np.finish() < 0)
        return -1;
    if (pb != 0 && result == kDone)
        return rebalance(pb, sp);
    return result;
}

// The root level freed a child or itself: the root's only child becomes the root, or the tree
// becomes empty.
int Del::collapse() {
    const int32_t rb = t->root;
    Pin rp(t);
    if (!rp.get_any(rb))
        return -1;
    Node r = rp.node();
    if (r.is_free()) {
        // The last leaf has been freed.
        t->root = 0;
        t->height = 0;
    } else if (!r.is_leaf() && r.count() == 0) {
        const int32_t child = r.first();
        if (tree_free_block(t, rb, r) < 0)
            return -1;
        rp.changed();
        t->root = child;
        t->height = static_cast<int16_t>(t->height - 1);
    } else if (!r.is_leaf() && r.count() == -1) {
        // An internal root that lost its only child: nothing is left below it.
        if (tree_free_block(t, rb, r) < 0)
            return -1;
        rp.changed();
        t->root = 0;
        t->height = 0;
        t->first_leaf = 0;
        t->last_leaf = 0;
    }
    return rp.finish() < 0 ? -1 : 1;
}

int delete_entry(cbt_cursor *cursor, const void *key, int16_t key_len, int32_t value) {
    if (cursor_check(cursor) != 1)
        return -1;
    cbt_tree *t = cursor->tree;
    if (t->root == 0) {
        cbt_errno = CBT_EEMPTY;
        return -1;
    }
    static const uint8_t no_key[1] = {0};
    if (key_len < 0 || key_len > t->block_size - kMinBlockSize || (key_len > 0 && key == nullptr)) {
        cbt_errno = CBT_ENOENTRY;
        return -1;
    }
    cbt_item x;
    x.key = key != nullptr ? static_cast<const uint8_t *>(key) : no_key;
    x.key_len = key_len;
    x.value = value;
    Del d{t, cursor->compare};

    cbt_path path;
    {
        PinnedNode leaf;
        int r = tree_descend(t, d.cmp, x.key, key_len, value, &path, leaf);
        if (r < 0)
            return -1;
        if (r == 0 || leaf.release() != 1)
            return r == 0 ? damaged() : -1;
    }
    const int depth = path.depth;
    int res = d.leaf_delete(path.block[depth - 1], depth > 1 ? path.block[depth - 2] : 0,
                            path.slot[depth - 1], x);
    for (int k = depth - 2; k >= 0 && res == kFreed; --k)
        res = d.clean(path.block[k], path.slot[k + 1], k > 0 ? path.block[k - 1] : 0, path.slot[k]);
    if (res < 0)
        return -1;
    if (res == kFreed && d.collapse() < 0)
        return -1;
    return 1;
}

} // namespace

int cbt_delete(cbt_cursor *cursor, const void *key, int16_t key_len, int32_t value) {
    return tree_change([&] { return delete_entry(cursor, key, key_len, value); });
}
