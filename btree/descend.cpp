// Descent from the root to a leaf, and the separator (smallest entry) of a subtree.
#include <algorithm>
#include <cstring>

#include "btree/node.h"

// Returns 1 with the leaf pinned, 0 for an empty tree and -1 on failure. Each inner node is
// released before its child is pinned, so path holds block numbers, not pins, for deletion to
// climb.
int tree_descend(cbt_tree *t, cbt_compare_fn cmp, const uint8_t *key, int16_t len, int32_t value,
                 cbt_path *path, PinnedNode &leaf) {
    path->depth = 0;
    leaf.drop();
    if (t->root == 0)
        return 0;
    int32_t blk = t->root;
    int slot = 0;
    // The bound ends the walk if damaged links form a loop.
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        PinnedNode p;
        if (!p.pin(t, blk))
            return -1;
        path->block[depth] = blk;
        // This slot was chosen in the parent during the previous round; the root has no parent and
        // gets 0.
        path->slot[depth] = slot;
        path->depth = depth + 1;
        Node n = p.node();
        if (n.is_leaf()) {
            leaf = std::move(p);
            return 1;
        }
        if (n.count() < 0) { // an internal node without a child
            p.drop();
            cbt_errno = CBT_EDAMAGED;
            return -1;
        }
        blk = node_choose_child(n, cmp, key, len, value, &slot);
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
