// Stepping a cursor: cbt_next, cbt_prev and cbt_last.
#include "btree/node.h"

namespace {

// Puts the cursor on entry index of leaf block, held pinned in p (index -1: its last entry),
// stores the entry's value and releases p. The cursor is not moved on failure: error 9 from
// the pool, 20 when the block is not a leaf or has no entry there to land on after a chain
// step, 16 when the index lies outside the leaf.
int land_pinned(cbt_cursor *c, PinnedNode &p, int32_t block, int index, bool chain_step,
                int32_t *value) {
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
    if (p.release() != 1)
        return -1;
    cursor_set(c, CBT_ON_ENTRY, block, index);
    if (value != nullptr)
        *value = v;
    return 1;
}

// As land_pinned, pinning the leaf first (error 6 or 20 when that fails).
int land(cbt_cursor *c, int32_t block, int index, bool chain_step, int32_t *value) {
    PinnedNode p;
    if (!p.pin(c->tree, block))
        return -1;
    return land_pinned(c, p, block, index, chain_step, value);
}

} // namespace

int cbt_next(cbt_cursor *cursor, int32_t *value) {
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
        return land(cursor, t->first_leaf, 0, true, value);
    case CBT_ON_ENTRY:
        break;
    default:
        cbt_errno = CBT_EBADINDEX;
        return -1;
    }
    PinnedNode p;
    if (!p.pin(t, cursor->block))
        return -1;
    Node n = p.node();
    if (cursor->index + 1 != n.count()) // the next entry is in the leaf held already
        return land_pinned(cursor, p, cursor->block, cursor->index + 1, false, value);
    const int32_t block = n.next();
    if (p.release() != 1)
        return -1;
    if (block == 0) {
        cursor_set(cursor, CBT_AFTER_LAST);
        return CBT_AFTER_LAST;
    }
    return land(cursor, block, 0, true, value);
}

int cbt_last(cbt_cursor *cursor, int32_t *value) {
    if (cursor_check(cursor) != 1)
        return -1;
    cbt_tree *t = cursor->tree;
    if (t->root == 0) {
        cursor_set(cursor, CBT_BEFORE_FIRST);
        return CBT_BEFORE_FIRST;
    }
    return land(cursor, t->last_leaf, -1, true, value);
}

int cbt_prev(cbt_cursor *cursor, int32_t *value) {
    if (cursor_check(cursor) != 1)
        return -1;
    cbt_tree *t = cursor->tree;
    switch (cursor->state) {
    case CBT_BEFORE_FIRST:
        return CBT_BEFORE_FIRST;
    case CBT_AFTER_LAST:
        return cbt_last(cursor, value);
    case CBT_ON_ENTRY:
        break;
    default:
        cbt_errno = CBT_EBADINDEX;
        return -1;
    }
    PinnedNode p;
    if (!p.pin(t, cursor->block))
        return -1;
    Node n = p.node();
    if (cursor->index > 0) // the previous entry is in the leaf held already
        return land_pinned(cursor, p, cursor->block, cursor->index - 1, false, value);
    const int32_t block = n.prev();
    if (p.release() != 1)
        return -1;
    if (block == 0) {
        cursor_set(cursor, CBT_BEFORE_FIRST);
        return CBT_BEFORE_FIRST;
    }
    return land(cursor, block, -1, true, value);
}
