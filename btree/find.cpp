// Positioning a cursor by key (cbt_find) and by key and value (cbt_findvalue).
#include "btree/node.h"

namespace {

// Every failure returns before cursor_set, so the cursor then keeps its old position.
int find_entry(cbt_cursor *c, const void *key, int16_t len, int32_t target, bool by_value,
               int32_t *value_out) {
    if (cursor_check(c) != 1)
        return -1;
    if (len < 0 || (len > 0 && key == nullptr)) {
        cbt_errno = CBT_ENOENTRY;
        return -1;
    }
    cbt_tree *t = c->tree;
    const auto *k = static_cast<const uint8_t *>(key);
    if (t->root == 0) {
        cursor_set(c, CBT_AFTER_LAST);
        return CBT_AFTER_LAST;
    }
    cbt_path path;
    PinnedNode leaf;
    int r = tree_descend(t, c->compare, k, len, target, &path, leaf);
    if (r < 0)
        return -1;
    if (r == 0) {
        cursor_set(c, CBT_AFTER_LAST);
        return CBT_AFTER_LAST;
    }
    int pos = 0;
    if (node_search(leaf.node(), c->compare, k, len, target, &pos) > 0) {
        // Past the leaf's last entry: the answer is the next leaf's first entry.
        const int32_t next = leaf.node().next();
        // Releasing first keeps one leaf pinned at a time; next was read while the node was still
        // held.
        if (leaf.release() != 1)
            return -1;
        if (next == 0) {
            cursor_set(c, CBT_AFTER_LAST);
            return CBT_AFTER_LAST;
        }
        if (!leaf.pin_for(c, next))
            return -1;
        // Entry 0 is read below, so a next leaf without entries counts as damage.
        if (!leaf.node().is_leaf() || leaf.node().count() < 1) {
            leaf.drop();
            cbt_errno = CBT_EDAMAGED;
            return -1;
        }
        pos = 0;
    }
    Node n = leaf.node();
    // The value and the key comparison are taken while the leaf is pinned; the cursor moves only
    // once the release has succeeded.
    const int32_t found = n.value(pos);
    const bool key_equal = cbt_key_equal(c->compare, k, len, n, pos);
    const int32_t blk = leaf.block();
    if (leaf.release() != 1)
        return -1;
    cursor_set(c, CBT_ON_ENTRY, blk, pos);
    if (value_out != nullptr)
        *value_out = found;
    // The cursor and value_out are set even without a match: if cbt_findvalue seeks value 7 and
    // lands on the same key with 9, it returns CBT_NOT_FOUND with 9 stored.
    return key_equal && (!by_value || found == target) ? CBT_FOUND : CBT_NOT_FOUND;
}

} // namespace

int cbt_find(cbt_cursor *cursor, const void *key, int16_t key_len, int32_t *value) {
    return find_entry(cursor, key, key_len, 0, false, value);
}

// The target is read from value, which then receives the value of the entry reached; a null
// pointer searches for 0.
int cbt_findvalue(cbt_cursor *cursor, const void *key, int16_t key_len, int32_t *value) {
    return find_entry(cursor, key, key_len, value != nullptr ? *value : 0, true, value);
}
