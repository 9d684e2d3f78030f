// Reading the entry under a cursor: cbt_value, cbt_key and cbt_keylen.
#include "btree/node.h"

namespace {

// Pins the cursor's leaf and checks its index. Returns the cursor's state when it is not on
// an entry, -1 on failure (error CBT_EPIN, CBT_EDAMAGED or CBT_EBADINDEX), 1 with the leaf pinned
// in p.
int pin_current(cbt_cursor *c, PinnedNode &p) {
    if (cursor_check(c) != 1)
        return -1;
    if (c->state != CBT_ON_ENTRY)
        return c->state;
    if (!p.pin_for(c, c->block))
        return -1;
    Node n = p.node();
    if (!n.is_leaf()) {
        p.drop();
        cbt_errno = CBT_EDAMAGED;
        return -1;
    }
    if (c->index < 0 || c->index >= n.count()) {
        p.drop();
        cbt_errno = CBT_EBADINDEX;
        return -1;
    }
    return 1;
}

} // namespace

int cbt_value(cbt_cursor *cursor, int32_t *value) {
    PinnedNode p;
    int r = pin_current(cursor, p);
    if (r != 1)
        return r;
    if (value != nullptr)
        *value = p.node().value(cursor->index);
    return p.release();
}

int cbt_keylen(cbt_cursor *cursor, int16_t *len) {
    PinnedNode p;
    int r = pin_current(cursor, p);
    if (r != 1)
        return r;
    if (len != nullptr)
        *len = p.node().key_len(cursor->index);
    return p.release();
}

int cbt_key(cbt_cursor *cursor, void *buf, int16_t size) {
    PinnedNode p;
    int r = pin_current(cursor, p);
    if (r != 1)
        return r;
    node_copy_key(p.node(), cursor->index, buf, size);
    return p.release();
}
