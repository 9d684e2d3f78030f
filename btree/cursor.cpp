// Cursor validation and the maintenance that keeps open cursors on their entries.
#include "btree/node.h"

// The cursor must be found in the open list before c->tree is read; cbt_errno tells which of the
// two lookups failed.
int cursor_check(const cbt_cursor *c) {
    if (!hlist_has(static_cast<const cbt_cursor *>(cbt_state.cursors), c)) {
        cbt_errno = CBT_EBADCURSOR;
        return -1;
    }
    if (!hlist_has(static_cast<const cbt_tree *>(cbt_state.trees), c->tree)) {
        cbt_errno = CBT_EBADTREE;
        return -1;
    }
    return 1;
}

void cursor_set(cbt_cursor *c, int16_t state, int32_t block, int index) {
    c->state = state;
    if (state == CBT_ON_ENTRY) {
        c->block = block;
        c->index = static_cast<int16_t>(index);
    } else {
        c->block = -1;
        c->index = -1;
    }
}

namespace {
// The link is read after f returns, so f may change a cursor's position but must not unlink it.
template <class F> void for_cursors_on(cbt_tree *t, int32_t leaf, F f) {
    for (cbt_cursor *c = cbt_state.cursors; c != nullptr; c = c->link)
        if (c->tree == t && c->state == CBT_ON_ENTRY && c->block == leaf)
            f(c);
}
} // namespace

void cursors_after_insert(cbt_tree *t, int32_t leaf, int a) {
    for_cursors_on(t, leaf, [a](cbt_cursor *c) {
        if (c->index >= a)
            ++c->index;
    });
}

// Runs after the removal, with new_count already reduced. If entry 1 of 3 goes, a cursor on it
// keeps index 1 and now stands on the following entry; if entry 2 goes, it moves to the next leaf.
void cursors_after_remove(cbt_tree *t, int32_t leaf, int a, int new_count, int32_t next_leaf) {
    for_cursors_on(t, leaf, [=](cbt_cursor *c) {
        if (c->index > a) {
            --c->index;
        } else if (c->index == a && a >= new_count) {
            if (next_leaf != 0)
                cursor_set(c, CBT_ON_ENTRY, next_leaf, 0);
            else
                cursor_set(c, CBT_AFTER_LAST);
        }
    });
}

// Both lo and hi are inclusive. Appending to a node of 4 entries gives delta 4, so index 2 becomes
// 6.
void cursors_move(cbt_tree *t, int32_t from, int lo, int hi, int32_t to, int delta) {
    for_cursors_on(t, from, [=](cbt_cursor *c) {
        if (c->index >= lo && c->index <= hi) {
            c->block = to;
            c->index = static_cast<int16_t>(c->index + delta);
        }
    });
}
