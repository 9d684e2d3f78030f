// Pinning node blocks through the block pool, with the layer's error numbers.
#include "btree/node.h"

namespace {

// Blocks run from 1 to last_block: with last_block 5, both 0 and 6 give CBT_EDAMAGED before the
// pool is asked. On success the caller holds a pin that it must put or release; on failure no pin
// is left.
uint8_t *pin_checked(cbt_tree *t, int32_t block, bool allow_free, BlockTicket *ticket = nullptr) {
    if (block < 1 || block > t->last_block) {
        cbt_errno = CBT_EDAMAGED;
        return nullptr;
    }
    int marked = 0;
    uint8_t *data = block_get_ticket(t->bfile, block, &marked, ticket);
    if (data == nullptr) {
        cbt_errno = CBT_EPIN;
        return nullptr;
    }
    // A marked buffer has passed node_valid before, so the check is paid once until
    // tree_change_done clears the marks.
    if (marked != 0)
        return data;
    Node n(data, t->block_size);
    // Returned unmarked, so a later node_pin of the same block still goes through node_valid.
    if (allow_free && n.is_free())
        return data;
    if (node_valid(n)) {
        block_mark(t->bfile, data, 1);
        return data;
    }
    block_release(t->bfile, data);
    cbt_errno = CBT_EDAMAGED;
    return nullptr;
}

} // namespace

uint8_t *node_pin(cbt_tree *t, int32_t block) {
    return pin_checked(t, block, false);
}

uint8_t *node_pin_any(cbt_tree *t, int32_t block) {
    return pin_checked(t, block, true);
}

uint8_t *node_pin_for_slow(cbt_cursor *c, int32_t block, bool *borrowed) {
    *borrowed = false;
    // Cleared first, so a failed pin leaves no block number beside a stale ticket; 0 is no valid
    // block.
    c->ticket_block = 0;
    uint8_t *data = pin_checked(c->tree, block, false, &c->ticket);
    if (data != nullptr)
        c->ticket_block = block;
    return data;
}

// Passes r through; any result but 1 makes later pins check their nodes again.
int tree_change_done(int r) {
    if (r != 1) {
        pool_clear_marks(cbt_state.pool);
        tree_reshaped(); // what the change left behind is not known
    }
    return r;
}

int node_put(cbt_tree *t, uint8_t *data) {
    if (block_put(t->bfile, data, 0) != 1) {
        cbt_errno = CBT_EPUT;
        return -1;
    }
    return 1;
}

int node_release(cbt_tree *t, uint8_t *data) {
    if (block_release(t->bfile, data) != 1) {
        cbt_errno = CBT_ERELEASE;
        return -1;
    }
    return 1;
}

PinnedNode &PinnedNode::operator=(PinnedNode &&o) noexcept {
    if (this != &o) {
        // The pin held so far is given back before the other's is taken over; the source is then
        // emptied, so one pin is released once.
        drop();
        tree_ = o.tree_;
        block_ = o.block_;
        data_ = o.data_;
        borrowed_ = o.borrowed_;
        o.tree_ = nullptr;
        o.block_ = 0;
        o.data_ = nullptr;
        o.borrowed_ = false;
    }
    return *this;
}

bool PinnedNode::pin(cbt_tree *t, int32_t block) {
    drop();
    data_ = node_pin(t, block);
    if (data_ == nullptr)
        return false;
    tree_ = t;
    block_ = block;
    return true;
}

bool PinnedNode::pin_any(cbt_tree *t, int32_t block) {
    drop();
    data_ = node_pin_any(t, block);
    if (data_ == nullptr)
        return false;
    tree_ = t;
    block_ = block;
    return true;
}

// Takes over a pin the caller already holds; it takes none itself.
void PinnedNode::adopt(cbt_tree *t, int32_t block, uint8_t *data) {
    drop();
    tree_ = t;
    block_ = block;
    data_ = data;
}

int PinnedNode::put() {
    if (data_ == nullptr)
        return 1;
    uint8_t *d = data_;
    // Forgotten before the call, so a later drop() cannot release it twice, even when node_put
    // fails.
    data_ = nullptr;
    // A leaf's entries do not steer any descent; an internal node's do.
    if (!Node(d, tree_->block_size).is_leaf())
        tree_block_changed(tree_, block_);
    return node_put(tree_, d);
}

int PinnedNode::release_pin() {
    if (data_ == nullptr)
        return 1;
    uint8_t *d = data_;
    data_ = nullptr;
    return node_release(tree_, d);
}

// Leaves cbt_errno alone, so error paths can call it freely; a borrowed block is forgotten without
// a release.
void PinnedNode::drop() {
    if (data_ != nullptr && !borrowed_)
        block_release(tree_->bfile, data_);
    data_ = nullptr;
    borrowed_ = false;
}
