// Descent from the root to a leaf (or from a leaf reached before, when nothing on its path has
// changed since), and the separator (smallest entry) of a subtree.
#include <algorithm>
#include <cstring>

#include "btree/node.h"

namespace {

// (key, len, value) against a bound, as cbt_cmp_entry compares it with an entry.
int cmp_bound(cbt_compare_fn cmp, const uint8_t *key, int16_t len, int32_t value,
              const DescentBound &b) {
    const int r = cbt_cmp_keys(cmp, key, len, b.key, b.len);
    if (r != 0)
        return r;
    return value < b.value ? -1 : (value > b.value ? 1 : 0);
}

// Notes entry i of internal node n as a bound; false when its key is too long to keep.
bool take_bound(const Node &n, int i, DescentBound &b) {
    const uint8_t *k = n.key(i);
    const int16_t len = n.key_len(i);
    if (k == nullptr || len > kHintKeyBytes)
        return false;
    b.set = true;
    b.len = len;
    b.value = n.value(i);
    std::memcpy(b.key, k, static_cast<size_t>(len));
    return true;
}

bool hint_serves(const cbt_tree *t, cbt_compare_fn cmp, const uint8_t *key, int16_t len,
                 int32_t value, const DescentHint &h) {
    return h.shape == tree_shape && h.root == t->root && h.cmp == cmp &&
           (!h.lower.set || cmp_bound(cmp, key, len, value, h.lower) >= 0) &&
           (!h.upper.set || cmp_bound(cmp, key, len, value, h.upper) < 0);
}

DescentHint *hint_for(cbt_tree *t, cbt_compare_fn cmp, const uint8_t *key, int16_t len,
                      int32_t value) {
    if (t->hint_misses >= kHintMissRun) {
        DescentHint *newest = &t->hints[0];
        for (DescentHint &h : t->hints)
            if (h.used > newest->used)
                newest = &h;
        return hint_serves(t, cmp, key, len, value, *newest) ? newest : nullptr;
    }
    for (DescentHint &h : t->hints)
        if (hint_serves(t, cmp, key, len, value, h))
            return &h;
    return nullptr;
}

void copy_path(const cbt_path &from, cbt_path *to) {
    to->depth = from.depth;
    std::copy_n(from.block, from.depth, to->block);
    std::copy_n(from.slot, from.depth, to->slot);
}

// Keeps a descent that ended with path in place of the hint used longest ago.
void record_hint(cbt_tree *t, cbt_compare_fn cmp, const cbt_path &path, const DescentBound &lower,
                 const DescentBound &upper) {
    DescentHint *h = &t->hints[0];
    for (DescentHint &c : t->hints)
        if (c.used < h->used)
            h = &c;
    h->shape = tree_shape;
    h->used = ++t->hint_clock;
    h->root = t->root;
    h->cmp = cmp;
    h->lower = lower;
    h->upper = upper;
    copy_path(path, &h->path);
}

} // namespace

void tree_block_changed(cbt_tree *t, int32_t block) {
    for (DescentHint &h : t->hints)
        if (h.shape != 0 && std::find(h.path.block, h.path.block + h.path.depth, block) !=
                                h.path.block + h.path.depth)
            h.shape = 0;
}

int tree_descend(cbt_tree *t, cbt_compare_fn cmp, const uint8_t *key, int16_t len, int32_t value,
                 cbt_path *path, PinnedNode &leaf) {
    path->depth = 0;
    leaf.drop();
    if (t->root == 0)
        return 0;
    if (DescentHint *h = hint_for(t, cmp, key, len, value)) {
        // The internal nodes are as they were: the same leaf, reached by the same path, which
        // a descent from the root would have to pin as well.
        if (!leaf.pin(t, h->path.block[h->path.depth - 1])) {
            h->shape = 0;
            return -1;
        }
        if (leaf.node().is_leaf()) {
            t->hint_misses = 0;
            h->used = ++t->hint_clock;
            copy_path(h->path, path);
            return 1;
        }
        leaf.drop(); // not what the hint knew: the descent from the root decides
        h->shape = 0;
    }
    if (t->hint_misses < kHintMissRun)
        ++t->hint_misses;
    const uint64_t shape = tree_shape;
    DescentBound lower, upper;
    bool keep = true; // the bounds could be noted
    int32_t blk = t->root;
    int slot = 0;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        PinnedNode p;
        if (!p.pin(t, blk))
            return -1;
        path->block[depth] = blk;
        path->slot[depth] = slot;
        path->depth = depth + 1;
        Node n = p.node();
        if (n.is_leaf()) {
            leaf = std::move(p);
            if (keep && shape == tree_shape)
                record_hint(t, cmp, *path, lower, upper);
            return 1;
        }
        if (n.count() < 0) { // an internal node without a child
            p.drop();
            cbt_errno = CBT_EDAMAGED;
            return -1;
        }
        blk = node_choose_child(n, cmp, key, len, value, &slot);
        // The child's entries lie at or above the separator of its slot and below the next one;
        // a deeper node's separators bound them more closely than its parent's.
        if (slot >= 0)
            keep = take_bound(n, slot, lower) && keep;
        if (slot + 1 < n.count())
            keep = take_bound(n, slot + 1, upper) && keep;
        if (p.release() != 1)
            return -1;
    }
    cbt_errno = CBT_EDAMAGED;
    return -1;
}

// Follows first down to the leftmost leaf. The key is copied because the leaf is released on
// return, so out->key is valid only while keybuf is left alone.
int tree_separator(cbt_tree *t, int32_t block, std::vector<uint8_t> &keybuf, cbt_item *out) {
    int32_t blk = block;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        PinnedNode p;
        if (!p.pin(t, blk))
            return -1;
        Node n = p.node();
        if (n.is_leaf()) {
            if (n.count() < 1) {
                p.drop();
                cbt_errno = CBT_EDAMAGED;
                return -1;
            }
            const int len = n.key_len(0);
            // An empty key still gets one byte, so out->key is not null.
            const size_t need = static_cast<size_t>(std::max(len, 1));
            if (keybuf.capacity() < need)
                platform::fault_alloc_point();
            keybuf.resize(need);
            std::memcpy(keybuf.data(), n.key(0), static_cast<size_t>(len));
            out->key = keybuf.data();
            out->key_len = static_cast<int16_t>(len);
            out->value = n.value(0);
            out->dup_ok = 1;
            // The child is the subtree's top, not the leaf, so the entry can go straight into an
            // internal node.
            out->child = block;
            return p.release();
        }
        if (n.count() < 0) {
            p.drop();
            cbt_errno = CBT_EDAMAGED;
            return -1;
        }
        blk = n.first();
        if (p.release() != 1)
            return -1;
    }
    cbt_errno = CBT_EDAMAGED;
    return -1;
}
