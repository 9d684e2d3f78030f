// Stepping a cursor: cbt_next, cbt_prev and cbt_last, and the variants that also hand out the
// first bytes of the new entry's key from the same pin.
#include "btree/node.h"

namespace {

// Where a step leaves what it read: the value, and optionally the key's first bytes.
struct Out {
    int32_t *value;
    void *key = nullptr;
    int16_t key_size = 0;
};

// Puts the cursor on entry index of leaf block, held pinned in p (index -1: its last entry),
// stores the entry's value (and key bytes, when asked) and releases p. The cursor is not moved on
// failure: error CBT_ERELEASE from the pool, CBT_EDAMAGED when the block is not a leaf or has no
// entry there to land on after a chain step, CBT_EBADINDEX when the index lies outside the leaf.
// Inlined into each step: a borrowed leaf then costs no calls but the key copy.
[[gnu::always_inline]] inline int land_pinned(cbt_cursor *c, PinnedNode &p, int32_t block,
                                              int index, bool chain_step, const Out &out) {
    Node n = p.node();
    if (!n.is_leaf() || (chain_step && n.count() < 1)) {
        p.drop();
        cbt_errno = CBT_EDAMAGED;
        return -1;
    }
    if (index == -1)
        index = n.count() - 1;
    if (index < 0 || index >= n.count()) {
        p.drop();
        cbt_errno = CBT_EBADINDEX;
        return -1;
    }
    const int32_t v = n.value(index);
    // Copied while the block is pinned; on a failing release the caller ignores the bytes.
    node_copy_key(n, index, out.key, out.key_size);
    if (p.release() != 1)
        return -1;
    c->state = CBT_ON_ENTRY; // cursor_set, without a call
    c->block = block;
    c->index = static_cast<int16_t>(index);
    if (out.value != nullptr)
        *out.value = v;
    return 1;
}

// As land_pinned, pinning the leaf first (error CBT_EPIN or CBT_EDAMAGED when that fails).
// Steps pin through the cursor's ticket: a run of steps inside one leaf asks the pool nothing.
int land(cbt_cursor *c, int32_t block, int index, bool chain_step, const Out &out) {
    PinnedNode p;
    if (!p.pin_for(c, block))
        return -1;
    return land_pinned(c, p, block, index, chain_step, out);
}

int step_next(cbt_cursor *cursor, const Out &out) {
    if (cursor_check(cursor) != 1)
        return -1;
    cbt_tree *t = cursor->tree;
    switch (cursor->state) {
    case CBT_AFTER_LAST:
        return CBT_AFTER_LAST;
    case CBT_BEFORE_FIRST:
        if (t->root == 0) {
            cursor_set(cursor, CBT_AFTER_LAST);
            return CBT_AFTER_LAST;
        }
        return land(cursor, t->first_leaf, 0, true, out);
    case CBT_ON_ENTRY:
        break;
    default:
        cbt_errno = CBT_EBADINDEX;
        return -1;
    }
    PinnedNode p;
    if (!p.pin_for(cursor, cursor->block))
        return -1;
    Node n = p.node();
    if (cursor->index + 1 != n.count()) // the next entry is in the leaf held already
        return land_pinned(cursor, p, cursor->block, cursor->index + 1, false, out);
    const int32_t block = n.next();
    if (p.release() != 1)
        return -1;
    if (block == 0) {
        cursor_set(cursor, CBT_AFTER_LAST);
        return CBT_AFTER_LAST;
    }
    return land(cursor, block, 0, true, out);
}

int step_last(cbt_cursor *cursor, const Out &out) {
    if (cursor_check(cursor) != 1)
        return -1;
    cbt_tree *t = cursor->tree;
    if (t->root == 0) {
        cursor_set(cursor, CBT_BEFORE_FIRST);
        return CBT_BEFORE_FIRST;
    }
    return land(cursor, t->last_leaf, -1, true, out);
}

int step_prev(cbt_cursor *cursor, const Out &out) {
    if (cursor_check(cursor) != 1)
        return -1;
    switch (cursor->state) {
    case CBT_BEFORE_FIRST:
        return CBT_BEFORE_FIRST;
    case CBT_AFTER_LAST:
        return step_last(cursor, out);
    case CBT_ON_ENTRY:
        break;
    default:
        cbt_errno = CBT_EBADINDEX;
        return -1;
    }
    PinnedNode p;
    if (!p.pin_for(cursor, cursor->block))
        return -1;
    Node n = p.node();
    if (cursor->index > 0) // the previous entry is in the leaf held already
        return land_pinned(cursor, p, cursor->block, cursor->index - 1, false, out);
    const int32_t block = n.prev();
    if (p.release() != 1)
        return -1;
    if (block == 0) {
        cursor_set(cursor, CBT_BEFORE_FIRST);
        return CBT_BEFORE_FIRST;
    }
    return land(cursor, block, -1, true, out);
}

} // namespace

int cbt_next(cbt_cursor *cursor, int32_t *value) {
    return step_next(cursor, {value});
}

int cbt_prev(cbt_cursor *cursor, int32_t *value) {
    return step_prev(cursor, {value});
}

int cbt_last(cbt_cursor *cursor, int32_t *value) {
    return step_last(cursor, {value});
}

int cbt_next_key(cbt_cursor *cursor, int32_t *value, void *buf, int16_t size) {
    return step_next(cursor, {value, buf, size});
}

int cbt_prev_key(cbt_cursor *cursor, int32_t *value, void *buf, int16_t size) {
    return step_prev(cursor, {value, buf, size});
}
