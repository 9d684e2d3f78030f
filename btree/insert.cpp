// Insertion: node-level placement, pushes into the neighbours, the byte-based split, lazy
// reconciliation of the parent level and growth of the tree at the root.
#include <cstdlib>
#include <vector>

#include "btree/cbt.h"
#include "btree/node.h"

namespace {

// Results of a placement, passed from a level to the level above.
enum : int {
    kPlaced = 1,      // the item went in; no other node changed
    kSplit = 2,       // the node was split; its new right neighbour is not in the parent yet
    kMoved = 4,       // entries moved to a neighbour, then the item went into the node
    kMovedPlaced = 5, // entries moved, and the item went in during the moves
};

// Where a node stands in its parent: the parent and the slot remembered from the descent. A
// node placed into after a split or a move to the right (the new node, the parent's right
// neighbour) keeps that place, as do later placements into the same node. parent 0: the node
// is on the root level.
struct Place {
    int32_t parent = 0;
    int slot = 0;
};

// The separator of a block, owning its key bytes.
struct Sep {
    SpareKey spare;
    std::vector<uint8_t> &buf = spare.buf;
    cbt_item item;
    Sep() = default;
    Sep(const Sep &) = delete;
    Sep &operator=(const Sep &) = delete;
};

// Where a split divides a node: entries m..c - 1 go to the new node; keep_left when the entry
// that goes in stays in the old one.
struct SplitPoint {
    int m = 0;
    bool keep_left = false;
};

int damaged() {
    cbt_errno = CBT_EDAMAGED;
    return -1;
}

// Removes entry slot of the internal node parent when it exists and, for a child other than 0,
// points to that child. 1, or -1 with the error set.
int remove_separator(cbt_tree *t, int32_t parent, int slot, int32_t child) {
    Pin pp(t);
    if (!pp.get(parent))
        return -1;
    Node p = pp.node();
    if (slot < p.count() && (child == 0 || p.child(slot) == child)) {
        if (!node_remove_entry(p, slot))
            return damaged();
        pp.changed();
    }
    return pp.finish() < 0 ? -1 : 1;
}

struct Ins {
    cbt_tree *t;
    cbt_compare_fn cmp;

    int sep(int32_t block, Sep &s) { return tree_separator(t, block, s.buf, &s.item); }

    int cmp_items(const cbt_item &a, const cbt_item &b) const {
        int r = cbt_cmp_keys(cmp, a.key, a.key_len, b.key, b.key_len);
        if (r != 0)
            return r;
        return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    }

    bool key_eq(const cbt_item &x, const Node &n, int i) const {
        return cbt_key_equal(cmp, x.key, x.key_len, n, i);
    }

    // The next block on a node's level (0 at the end), or -1 on failure.
    int32_t next_of(int32_t block) {
        Pin p(t);
        if (!p.get(block))
            return -1;
        int32_t nx = p.node().next();
        if (p.finish() < 0)
            return -1;
        return nx;
    }

    int find_position(const Node &n, const cbt_item &x, int *a);
    int fits(const Node &n, int a, const cbt_item &x);
    int place(int32_t blk, Node &n, int a, const cbt_item &x);
    int place_node(int32_t nb, Place &pl, const cbt_item &x);
    int place_if_fits(int32_t blk, Node &n, int a, const cbt_item &x);
    int place_after_move(int32_t blk, Node &n, int a, const cbt_item &x);
    int fits_front(const Node &r, const cbt_item &e);
    int pin_neighbour(Pin &p, int32_t block, bool leaf);
    int overflow(Pin &np, Place &pl, const cbt_item &x, int a);
    int push_right(Pin &np, const Place &pl, const cbt_item &x, int a);
    int push_left(Pin &np, const Place &pl, const cbt_item &x, int a);
    int split(Pin &np, Place &pl, const cbt_item &x, int a);
    int32_t add_right_neighbour(Pin &np, Pin &mp);
    int move_to_new_node(Node &n, int32_t nb, Node &mn, int32_t mb, const SplitPoint &sp,
                         bool new_first_alone, const cbt_item &x);
    int follow(int32_t *cur, const cbt_item &x);
    int reconcile(int32_t pb, int s, const Place &ppl);
    int grow();
};

// Position of x in n: the node search, and for an internal node the test against the smallest
// entry below first (-1: x becomes the new leftmost child). 1, or -1 (18 when x is present).
int Ins::find_position(const Node &n, const cbt_item &x, int *a) {
    if (!n.is_leaf() && n.count() < 0) {
        *a = -1;
        return 1;
    }
    int pos = 0;
    int r = node_search(n, cmp, x.key, x.key_len, x.value, &pos);
    if (r == 0) {
        cbt_errno = CBT_EDUPENTRY;
        return -1;
    }
    if (!n.is_leaf() && pos == 0) {
        Sep s;
        if (sep(n.first(), s) < 0)
            return -1;
        int d = cmp_items(x, s.item);
        if (d == 0) {
            cbt_errno = CBT_EDUPENTRY;
            return -1;
        }
        if (d < 0)
            pos = -1;
    }
    *a = pos;
    return 1;
}

// Whether x fits into n at a: 1 yes, 0 no, -1 failure. At a = -1 of an internal node what goes
// in is the separator of its present first, tested at position 0.
int Ins::fits(const Node &n, int a, const cbt_item &x) {
    if (!n.is_leaf() && a == -1 && n.count() >= 0) {
        Sep s;
        if (sep(n.first(), s) < 0)
            return -1;
        return node_fits_at(n, cmp, -1, s.item) ? 1 : 0;
    }
    return node_fits_at(n, cmp, a, x) ? 1 : 0;
}

// Places x into the pinned node n (block blk) at a, which the caller has checked it fits.
// Internal a = -1: x's child becomes the leftmost child and the old first gets an entry.
int Ins::place(int32_t blk, Node &n, int a, const cbt_item &x) {
    if (!n.is_leaf() && a == -1) {
        if (n.count() < 0) {
            n.set_first(x.child);
            n.set_count(0);
            return 1;
        }
        Sep s;
        if (sep(n.first(), s) < 0)
            return -1;
        if (!node_insert_entry(n, cmp, 0, s.item))
            return damaged();
        n.set_first(x.child);
        return 1;
    }
    if (!node_insert_entry(n, cmp, a, x))
        return damaged();
    if (n.is_leaf())
        cursors_after_insert(t, blk, a);
    return 1;
}

// Node-level placement of x into block nb standing at pl. Returns 1, 2, 4, 5 or -1.
int Ins::place_node(int32_t nb, Place &pl, const cbt_item &x) {
    Pin np(t);
    if (!np.get(nb))
        return -1;
    Node n = np.node();
    int a = 0;
    if (find_position(n, x, &a) < 0)
        return -1;
    if (n.is_leaf() && x.dup_ok == 0 && (key_eq(x, n, a) || key_eq(x, n, a - 1))) {
        cbt_errno = CBT_EDUPKEY;
        return -1;
    }
    int f = fits(n, a, x);
    if (f < 0)
        return -1;
    int result = kPlaced;
    if (f == 1) {
        if (place(nb, n, a, x) < 0)
            return -1;
        np.changed();
    } else {
        result = overflow(np, pl, x, a);
        if (result < 0)
            return -1;
    }
    if (np.finish() < 0)
        return -1;
    return result;
}

// Places x into the pinned node n (block blk) at a when it fits there now: 1 placed, 0 it does
// not fit (nothing changed), -1 failure. The caller marks the node changed.
int Ins::place_if_fits(int32_t blk, Node &n, int a, const cbt_item &x) {
    const int f = fits(n, a, x);
    if (f != 1)
        return f;
    return place(blk, n, a, x) < 0 ? -1 : 1;
}

// After a push moved an entry out of node n (block blk): places x at a when it fits now.
// kMovedPlaced when it went in, kMoved when not, -1 on failure.
int Ins::place_after_move(int32_t blk, Node &n, int a, const cbt_item &x) {
    const int g = place_if_fits(blk, n, a, x);
    return g < 0 ? -1 : (g == 1 ? kMovedPlaced : kMoved);
}

// Whether item e fits at the front of node r: position 0 of a leaf, the new leftmost child of
// an internal node. 1 yes, 0 no, -1 failure.
int Ins::fits_front(const Node &r, const cbt_item &e) {
    return r.is_leaf() ? (node_fits_at(r, cmp, 0, e) ? 1 : 0) : fits(r, -1, e);
}

// Pins the neighbour block of a push into p; it must be a node of the same kind, its count not
// negative. 1, or -1 with the error set (damaged when it is not such a node).
int Ins::pin_neighbour(Pin &p, int32_t block, bool leaf) {
    if (!p.get(block))
        return -1;
    const Node n = p.node();
    if (n.is_leaf() != leaf || n.count() < 0)
        return damaged();
    return 1;
}

// x does not fit into the pinned node at a: push right, push left, else split.
int Ins::overflow(Pin &np, Place &pl, const cbt_item &x, int a) {
    const int right = push_right(np, pl, x, a);
    if (right < 0 || right == kMovedPlaced)
        return right;
    const int left = push_left(np, pl, x, a);
    if (left < 0 || left == kMovedPlaced)
        return left;
    const bool moved = right == kMoved || left == kMoved;

    Node n = np.node();
    if (find_position(n, x, &a) < 0)
        return -1;
    const int g = place_if_fits(np.block(), n, a, x);
    if (g < 0)
        return -1;
    if (g == 1) {
        np.changed();
        return moved ? kMoved : kPlaced;
    }
    return split(np, pl, x, a);
}

// Push right: moves the pinned node's entries from its last down to a into the front of its
// right neighbour, while they fit, until x fits into the node at a; when every entry from a on
// has moved, x itself may go to the front of the neighbour. Only when the parent points to a
// child after this node, so that the neighbour lies under the same parent. Returns kPlaced
// when nothing moved, kMoved, kMovedPlaced (x went in), or -1. The neighbour's stale separator
// leaves the parent when the neighbour changed.
int Ins::push_right(Pin &np, const Place &pl, const cbt_item &x, int a) {
    Node n = np.node();
    if (pl.parent == 0 || n.next() == 0)
        return kPlaced;
    const int32_t nb = np.block();
    const bool leaf = n.is_leaf();
    const int32_t rb = n.next();
    bool under = false;
    {
        Pin pp(t);
        if (!pp.get(pl.parent))
            return -1;
        under = pl.slot + 1 < pp.node().count();
        if (pp.finish() < 0)
            return -1;
    }
    if (!under)
        return kPlaced;

    Pin rp(t);
    if (pin_neighbour(rp, rb, leaf) < 0)
        return -1;
    Node r = rp.node();
    int result = kPlaced;
    bool r_changed = false;
    const int lo = a < 0 ? 0 : a;
    int i = n.count() - 1;
    for (; i >= lo; --i) {
        cbt_item moving = n.item(i);
        const int f = fits_front(r, moving);
        if (f < 0)
            return -1;
        if (f == 0)
            break;
        if (leaf) {
            if (!node_insert_entry(r, cmp, 0, moving))
                return damaged();
            cursors_after_insert(t, rb, 0);
            cursors_move(t, nb, i, i, rb, -i);
        } else if (place(rb, r, -1, moving) < 0) {
            return -1;
        }
        rp.changed();
        r_changed = true;
        if (!node_remove_entry(n, i))
            return damaged();
        np.changed();
        result = place_after_move(nb, n, a, x);
        if (result < 0)
            return -1;
        if (result == kMovedPlaced)
            break;
    }
    // Every entry from a on has moved: x itself may go to the front of the neighbour.
    // (Not for a new leftmost child: this node's first would still lie before it.)
    if (result != kMovedPlaced && i < lo && (leaf || a >= 0)) {
        const int f = fits_front(r, x);
        if (f < 0)
            return -1;
        if (f == 1) {
            if (place(rb, r, leaf ? 0 : -1, x) < 0)
                return -1;
            rp.changed();
            r_changed = true;
            result = kMovedPlaced;
        }
    }
    if (r_changed) {
        // The neighbour's separator in the parent is stale now. Only an entry that points to
        // the neighbour goes: when this node is a split's new node, the entry after the slot
        // belongs to a node further right, and taking it out can leave that node out of the
        // tree for good.
        if (remove_separator(t, pl.parent, pl.slot + 1, rb) < 0)
            return -1;
    }
    if (rp.finish() < 0)
        return -1;
    return result;
}

// Push left: moves the pinned node's first elements (a leaf's entry 0; the separator of an
// internal node's first) to the end of its left neighbour, while they fit and lie before x's
// position a, until x fits into the node; when x's position reaches the front, x itself may go
// to the end of the neighbour. Only when the node is not its parent's leftmost child. Returns
// kPlaced when nothing moved, kMoved, kMovedPlaced (x went in), or -1. The node's own
// separator leaves the parent when anything moved.
int Ins::push_left(Pin &np, const Place &pl, const cbt_item &x, int a) {
    Node n = np.node();
    if (pl.parent == 0 || n.prev() == 0 || pl.slot < 0)
        return kPlaced;
    const int32_t nb = np.block();
    const bool leaf = n.is_leaf();
    const int32_t lb = n.prev();
    Pin lp(t);
    if (pin_neighbour(lp, lb, leaf) < 0)
        return -1;
    Node l = lp.node();
    int result = kPlaced;
    while (leaf ? a > 0 : a >= 0) {
        Sep s;
        cbt_item moving;
        if (leaf) {
            moving = n.item(0);
        } else {
            if (n.count() < 1)
                break;
            if (sep(n.first(), s) < 0)
                return -1;
            moving = s.item;
        }
        const int lc = l.count();
        if (!node_fits_at(l, cmp, lc, moving))
            break;
        if (!node_insert_entry(l, cmp, lc, moving))
            return damaged();
        lp.changed();
        if (leaf) {
            cursors_after_insert(t, lb, lc);
            cursors_move(t, nb, 0, 0, lb, lc);
            if (!node_remove_entry(n, 0))
                return damaged();
            cursors_after_remove(t, nb, 0, n.count(), n.next());
        } else {
            const int32_t c0 = n.child(0);
            if (!node_remove_entry(n, 0))
                return damaged();
            n.set_first(c0);
        }
        np.changed();
        --a;
        result = place_after_move(nb, n, a, x);
        if (result < 0)
            return -1;
        if (result == kMovedPlaced)
            break;
    }
    if (result != kMovedPlaced && (leaf ? a == 0 : a == -1) && node_fits_at(l, cmp, l.count(), x)) {
        if (place(lb, l, l.count(), x) < 0)
            return -1;
        lp.changed();
        result = kMovedPlaced;
    }
    if (result != kPlaced) {
        // The parent's entry at this node's slot is taken to be stale now and goes. Should it
        // belong to another node (this one being a split's new node or a neighbour reached
        // later), the parent level's reconciliation puts that node's separator back. The slot
        // may be gone after earlier removals in this operation.
        if (remove_separator(t, pl.parent, pl.slot, 0) < 0)
            return -1;
    }
    if (lp.finish() < 0)
        return -1;
    return result;
}

// The split-point search over a node that the entry xs at as does not fit into. The names:
//   c       entries in the node before the split;
//   e       bytes of one entry slot, its key bytes not counted;
//   cap     bytes a node holds after its header;
//   xs, as  the entry that goes in and its position: x at a, or for a new leftmost child the
//           separator of the old first at 0;
//   U(i, j) bytes used by entries i..j, slots and stored keys (0 when j < i);
//   l0, r0  bytes of the entries before as, and of those from as on as the new node would hold
//           them (at an internal level entry as becomes its first and takes no room);
//   lx      l0 with xs added, its key not counted when it shares entry as - 1's;
//   m       the split point: entries m..c - 1 go to the new node;
//   L, R    bytes of the left and the right part for the split point m as it moves;
//   d       bytes that the growing part gains when m moves by one.
struct SplitSearch {
    const Node &n;
    cbt_compare_fn cmp;
    const cbt_item &xs;
    int as, c, e, cap;
    bool leaf;

    int U(int i, int j) const { return node_used_range(n, i, j); }
    bool eqx(int i) const { return cbt_key_equal(cmp, xs.key, xs.key_len, n, i); }
    // Whether entries i and j share one stored key copy.
    bool shared(int i, int j) const {
        return i >= 0 && j >= 0 && i < c && j < c && n.key_off(i) == n.key_off(j) &&
               n.key_len(i) == n.key_len(j);
    }
    // Bytes of the entries from m on as the new node would hold them.
    int right_of(int m) const { return leaf ? U(m, c - 1) : U(m + 1, c - 1); }

    // d when m moves right by one and the left part, which holds xs, takes entry m.
    int left_gain(int m) const {
        const bool sh = m == as ? eqx(m) : shared(m, m - 1);
        return e + (sh ? 0 : n.key_len(m));
    }
    // d when m moves left by one and the right part, which holds xs, takes an entry: entry
    // m - 1 of a leaf; at an internal level entry m, which stops being the new node's first.
    int right_gain(int m) const {
        if (leaf) {
            const bool sh = m == as ? eqx(m - 1) : shared(m - 1, m);
            return e + (sh ? 0 : n.key_len(m - 1));
        }
        if (m == as && as == c)
            return e + xs.key_len;
        const bool sh = (m == as || m + 1 == as) ? eqx(m) : shared(m, m + 1);
        return e + (sh ? 0 : n.key_len(m));
    }

    // xs stays in the old node: m moves right from as while the left part stays below cap and
    // the two parts come closer in size.
    int keeping_left(int lx, int r0) const {
        int m = as;
        int L = lx, R = r0;
        while (L < R && m < c) {
            const int d = left_gain(m);
            if (L + d >= cap)
                break;
            if (std::abs(R - L) <= std::abs(R - (L + d)))
                break;
            ++m;
            L += d;
            R = right_of(m);
        }
        // The new node must receive at least one entry (a leaf must not be empty; an internal
        // node needs its first).
        return m >= c ? c - 1 : m;
    }

    // xs goes to the new node: m moves left from as (down to 1 at the least) while the right
    // part stays below cap and the two parts come closer in size.
    int moving_right(int l0) const {
        int m = as;
        int L = l0;
        int R = U(as, c - 1) + (leaf ? e + (as < c && eqx(as) ? 0 : xs.key_len) : 0);
        while (L > R && m > 1) {
            const int d = right_gain(m);
            if (R + d >= cap)
                break;
            if (std::abs(L - R) <= std::abs(L - (R + d)))
                break;
            --m;
            R += d;
            L = U(0, m - 1);
        }
        return m;
    }
};

// The split point by bytes: xs stays left when the left part is the smaller and can take it.
SplitPoint choose_split_point(const SplitSearch &z) {
    const int l0 = z.U(0, z.as - 1);
    const int r0 = z.right_of(z.as);
    const int lx = l0 + z.e + (z.as > 0 && z.eqx(z.as - 1) ? 0 : z.xs.key_len);
    if (l0 <= r0 && static_cast<unsigned>(lx) < static_cast<unsigned>(z.cap))
        return {z.keeping_left(lx, r0), true};
    return {z.moving_right(l0), false};
}

// Allocates the split's new right neighbour of the pinned node and links it into the node's
// level right after it (the node is marked changed); the new node is left pinned in mp. Its
// block, or -1.
int32_t Ins::add_right_neighbour(Pin &np, Pin &mp) {
    Node n = np.node();
    const int32_t nb = np.block();
    uint8_t *md = nullptr;
    const int32_t mb = tree_alloc_block(t, &md);
    if (mb < 0)
        return -1;
    mp.adopt(mb, md);
    Node mn = mp.node();
    const int32_t old_next = n.next();
    if (n.is_leaf())
        node_init_leaf(mn, nb, old_next);
    else
        node_init_internal(mn, 0, nb, old_next);
    if (old_next != 0) {
        Pin q(t);
        if (!q.get(old_next))
            return -1;
        q.node().set_prev(mb);
        q.changed();
        if (q.finish() < 0)
            return -1;
    } else if (n.is_leaf()) {
        t->last_leaf = mb;
    }
    n.set_next(mb);
    np.changed();
    return mb;
}

// Moves entries sp.m .. c - 1 of node n (block nb) into the new node mn (block mb), the cursors
// on a leaf's entries following them, and takes them out of n. With new_first_alone (x becomes
// n's new leftmost child while the old first's entry goes right) the old first and every entry
// move, and x's child stays behind as n's only child. 1, or -1 (damaged).
int Ins::move_to_new_node(Node &n, int32_t nb, Node &mn, int32_t mb, const SplitPoint &sp,
                          bool new_first_alone, const cbt_item &x) {
    const int c = n.count();
    const int m = sp.m;
    // Entries from first_removed on leave n once the new node holds them.
    int first_removed = m;
    if (new_first_alone) {
        mn.set_first(n.first());
        mn.set_count(0);
        for (int i = c - 1; i >= 0; --i)
            if (!node_insert_entry(mn, cmp, 0, n.item(i)))
                return damaged();
        first_removed = 0;
        n.set_first(x.child);
    } else if (n.is_leaf()) {
        for (int i = c - 1; i >= m; --i)
            if (!node_insert_entry(mn, cmp, 0, n.item(i)))
                return damaged();
        cursors_move(t, nb, m, c - 1, mb, -m);
    } else if (m < c) {
        // Entry m's child becomes the new node's first and entry m leaves: the parent level
        // makes the new node's separator from below.
        mn.set_first(n.child(m));
        mn.set_count(0);
        for (int i = c - 1; i > m; --i)
            if (!node_insert_entry(mn, cmp, 0, n.item(i)))
                return damaged();
    } else {
        // Nothing moves: x alone becomes the new node's leftmost child.
        mn.set_first(x.child);
        mn.set_count(0);
    }
    for (int i = c - 1; i >= first_removed; --i)
        if (!node_remove_entry(n, i))
            return damaged();
    return 1;
}

// Splits the pinned node (x at a does not fit) into it and a new right neighbour, choosing the
// split point by bytes (see SplitSearch), then places x. Returns 2 or -1. The node is handed
// back here.
int Ins::split(Pin &np, Place &pl, const cbt_item &x, int a) {
    Node n = np.node();
    const int32_t nb = np.block();
    const bool leaf = n.is_leaf();
    const int c = n.count();
    if (c < 1)
        return damaged();

    // For a new leftmost child the entry that goes in is the separator of the old first, at 0.
    Sep s0;
    const cbt_item *xs = &x;
    int as = a;
    if (!leaf && a < 0) {
        if (sep(n.first(), s0) < 0)
            return -1;
        xs = &s0.item;
        as = 0;
    }
    const SplitPoint sp = choose_split_point(
        SplitSearch{n, cmp, *xs, as, c, n.entry_size(), t->block_size - kNodeHeader, leaf});

    Pin mp(t);
    const int32_t mb = add_right_neighbour(np, mp);
    if (mb < 0)
        return -1;
    Node mn = mp.node();
    const bool new_first_alone = !leaf && a < 0 && !sp.keep_left;
    if (move_to_new_node(n, nb, mn, mb, sp, new_first_alone, x) < 0)
        return -1;
    if (np.finish() < 0 || mp.finish() < 0)
        return -1;
    // The move placed x already: as the old node's only child, or as the new node's first.
    if (new_first_alone || (!leaf && sp.m == c && !sp.keep_left))
        return kSplit;

    int r;
    if (sp.keep_left) {
        r = place_node(nb, pl, x);
    } else {
        Place mpl = pl;
        r = place_node(mb, mpl, x);
    }
    return r < 0 ? -1 : kSplit;
}

// After x was placed at or right of *cur with moves or splits: when x is not in *cur and lies
// beyond all its entries, it went on to the right; moves *cur to the node holding it (the place
// in the parent stays the one remembered from the descent).
int Ins::follow(int32_t *cur, const cbt_item &x) {
    for (int steps = 0; steps <= kMaxDepth; ++steps) {
        Pin p(t);
        if (!p.get(*cur))
            return -1;
        Node n = p.node();
        int pos = 0;
        int r = node_search(n, cmp, x.key, x.key_len, x.value, &pos);
        bool here = r == 0 || pos < n.count() || n.first() == x.child;
        if (!here && n.count() <= 0) {
            // Only a leftmost child: x stayed here (or went left) unless it lies beyond it.
            Sep s;
            if (n.count() < 0 || sep(n.first(), s) < 0)
                return n.count() < 0 ? damaged() : -1;
            here = cmp_items(x, s.item) < 0;
        }
        int32_t nx = n.next();
        if (p.finish() < 0)
            return -1;
        if (here)
            return 1;
        if (nx == 0)
            return damaged();
        *cur = nx;
    }
    return damaged();
}

// Inserts into internal node pb (at ppl) a separator for every node of the child level that it
// does not point to, between the last child it points to correctly around slot s and the next
// one it points to. Returns the last 2, 4 or 5 received, 1 when none, or -1.
int Ins::reconcile(int32_t pb, int s, const Place &ppl) {
    int32_t k = 0, stop = 0;
    {
        Pin pp(t);
        if (!pp.get(pb))
            return -1;
        Node p = pp.node();
        const int cnt = p.count();
        int j = s - 1 < -1 ? -1 : s - 1;
        if (j >= cnt)
            j = cnt - 1;
        k = next_of(p.child_at_slot(j));
        if (k < 0)
            return -1;
        ++j;
        if (j < cnt && p.child(j) == k) {
            k = next_of(k);
            if (k < 0)
                return -1;
            ++j;
        }
        if (j < cnt) {
            stop = p.child(j);
        } else if (p.next() != 0) {
            Pin q(t);
            if (!q.get(p.next()))
                return -1;
            stop = q.node().first();
            if (q.finish() < 0)
                return -1;
        }
        if (pp.finish() < 0)
            return -1;
    }
    int result = kPlaced;
    int32_t cur = pb;
    Place cpl = ppl;
    for (int32_t guard = 0; k != stop && k != 0; ++guard) {
        if (guard > t->last_block)
            return damaged();
        Sep sp;
        if (sep(k, sp) < 0)
            return -1;
        int r = place_node(cur, cpl, sp.item);
        if (r < 0)
            return -1;
        if (r != kPlaced) {
            result = r;
            if (follow(&cur, sp.item) < 0)
                return -1;
        }
        k = next_of(k);
        if (k < 0)
            return -1;
    }
    return result;
}

// The root level has a right neighbour: builds new roots above it until one has none.
int Ins::grow() {
    for (int level = 0; level < kMaxDepth; ++level) {
        const int32_t old = t->root;
        const int32_t right = next_of(old);
        if (right < 0)
            return -1;
        if (right == 0)
            return 1;
        uint8_t *d = nullptr;
        const int32_t rb = tree_alloc_block(t, &d);
        if (rb < 0)
            return -1;
        {
            Pin rp(t);
            rp.adopt(rb, d);
            Node r = rp.node();
            node_init_internal(r, old, 0, 0);
            r.set_count(0);
            if (rp.finish() < 0)
                return -1;
        }
        t->root = rb;
        ++t->height;
        int32_t cur = rb;
        Place pl;
        int32_t guard = 0;
        for (int32_t k = right; k != 0;) {
            if (++guard > t->last_block)
                return damaged();
            Sep sp;
            if (sep(k, sp) < 0)
                return -1;
            int r = place_node(cur, pl, sp.item);
            if (r < 0)
                return -1;
            if (r == kSplit) {
                // The separators ascend: the following ones go to the end of the level.
                for (int32_t steps = 0;; ++steps) {
                    int32_t nx = next_of(cur);
                    if (nx < 0)
                        return -1;
                    if (nx == 0)
                        break;
                    if (steps > t->last_block)
                        return damaged();
                    cur = nx;
                }
            }
            k = next_of(k);
            if (k < 0)
                return -1;
        }
    }
    return damaged();
}

int insert_entry(cbt_cursor *cursor, const void *key, int16_t key_len, int32_t value, int dup_ok) {
    if (cursor_check(cursor) != 1)
        return -1;
    cbt_tree *t = cursor->tree;
    if (key_len < 0 || key_len > t->block_size - kMinBlockSize || (key_len > 0 && key == nullptr))
        return -1;
    static const uint8_t no_key[1] = {0};
    Ins in{t, cursor->compare};
    cbt_item x;
    x.key = key != nullptr ? static_cast<const uint8_t *>(key) : no_key;
    x.key_len = key_len;
    x.value = value;
    x.dup_ok = dup_ok != 0 ? 1 : 0;

    if (t->root == 0) {
        uint8_t *d = nullptr;
        const int32_t b = tree_alloc_block(t, &d);
        if (b < 0)
            return -1;
        Pin p(t);
        p.adopt(b, d);
        Node n = p.node();
        node_init_leaf(n, 0, 0);
        if (p.finish() < 0)
            return -1;
        t->root = t->first_leaf = t->last_leaf = b;
        t->height = 1;
        Place pl;
        return in.place_node(b, pl, x) == kPlaced ? 1 : -1;
    }

    cbt_path path;
    {
        PinnedNode leaf;
        int r = tree_descend(t, cursor->compare, x.key, key_len, value, &path, leaf);
        if (r < 0)
            return -1;
        if (r == 0 || leaf.release() != 1)
            return r == 0 ? damaged() : -1;
    }
    const int depth = path.depth;
    Place pl{depth > 1 ? path.block[depth - 2] : 0, path.slot[depth - 1]};
    int res = in.place_node(path.block[depth - 1], pl, x);
    for (int k = depth - 2; k >= 0 && res > kPlaced; --k) {
        Place ppl{k > 0 ? path.block[k - 1] : 0, path.slot[k]};
        res = in.reconcile(path.block[k], path.slot[k + 1], ppl);
    }
    if (res < 0)
        return -1;
    if (res != kPlaced && in.grow() < 0)
        return -1;
    return 1;
}

} // namespace

int cbt_insert(cbt_cursor *cursor, const void *key, int16_t key_len, int32_t value, int dup_ok) {
    return tree_change([&] { return insert_entry(cursor, key, key_len, value, dup_ok); });
}
