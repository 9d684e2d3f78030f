// Block allocation and freeing: the free chain and the growth of the file.
#include "btree/node.h"

// Serves a request from the free chain first and grows the file by one block only when that chain
// is empty; a freed node goes on its front, so the last freed is reused first. On success *data is
// the pinned block, on failure null.
int32_t tree_alloc_block(cbt_tree *t, uint8_t **data) {
    *data = nullptr;
    if (t->free_head != 0) {
        const int32_t b = t->free_head;
        uint8_t *d = node_pin_any(t, b);
        if (d == nullptr)
            return -1;
        Node n(d, t->block_size);
        // Reusing a block that is not free would destroy a live node.
        const int32_t next_free = n.prev();
        // A link of 0 ends the chain; one past last_block or back to b itself would corrupt later
        // allocations.
        if (!n.is_free() || next_free < 0 || next_free > t->last_block || next_free == b) {
            block_release(t->bfile, d);
            cbt_errno = CBT_EDAMAGED;
            return -1;
        }
        t->free_head = next_free;
        tree_block_changed(t, b);
        *data = d;
        return b;
    }
    // INT32_MAX is refused because adding 1 would overflow.
    if (t->last_block < 0 || t->last_block == INT32_MAX) {
        cbt_errno = CBT_EDAMAGED;
        return -1;
    }
    const int32_t b = t->last_block + 1;
    uint8_t *d = block_new(t->bfile, b);
    if (d == nullptr) {
        cbt_errno = CBT_ENEW;
        return -1;
    }
    t->last_block = b;
    if (block_put(t->bfile, d, 1) != 1) {
        cbt_errno = CBT_EPUT;
        return -1;
    }
    d = block_get(t->bfile, b);
    if (d == nullptr) {
        cbt_errno = CBT_EPIN;
        return -1;
    }
    *data = d;
    return b;
}

// Changes n in place but does not put it back; that stays with the caller.
int tree_free_block(cbt_tree *t, int32_t block, Node &n) {
    tree_block_changed(t, block);
    const int32_t left = n.prev(), right = n.next();
    // A sole leaf has both links 0, so both ends become 0.
    if (n.is_leaf()) {
        if (left == 0)
            t->first_leaf = right;
        if (right == 0)
            t->last_leaf = left;
    }
    if (left != 0) {
        PinnedNode p;
        if (!p.pin(t, left))
            return -1;
        Node ln = p.node();
        ln.set_next(right);
        if (p.put() != 1)
            return -1;
    }
    if (right != 0) {
        PinnedNode p;
        if (!p.pin(t, right))
            return -1;
        Node rn = p.node();
        rn.set_prev(left);
        if (p.put() != 1)
            return -1;
    }
    // With free_head 9, freeing block 4 gives 4 -> 9.
    n.set_prev(t->free_head);
    n.set_first(0);
    t->free_head = block;
    return 1;
}
