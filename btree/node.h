#ifndef QV_BTREE_NODE_H
#define QV_BTREE_NODE_H

// Internals of the cbt layer shared by its source files: the in-memory records, little-endian
// node access, space accounting, entry placement and removal inside one node, block
// allocation, header I/O, node search and descent, and the cursor maintenance helpers.
// The file layout is documented in btree/cbt.h.
//
// Conventions: functions returning int give 1 on success and -1 on failure with cbt_errno set;
// a node is always worked on in place inside its pinned pool buffer.
//
// The rules of a node, which every entry insert and remove keeps (node_insert_entry and
// node_remove_entry check them after each change in the sanitizer build, with node_valid):
//   1. A node is a leaf (first -1) or an internal node (first another non-zero value); a free
//      block (first 0) is no node.
//   2. The count fits the entry records into the block; an internal node may have count -1
//      (its first child alone), with no key bytes.
//   3. key_start lies between the end of the entry records and the block's end B.
//   4. The keys fill key_start .. B - 1 in entry order without gaps; only neighbouring entries
//      share a key copy (same offset and length).

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "blockpool/blockpool.h"
#include "btree/cbt.h"
#include "btree/cbt_layout.h"
#include "commitlog/commit_group.h"
#include "fault/fault.h"
#include "storage/le.h"

// ---- Layout constants ------------------------------------------------------------------------

using namespace cbt_layout; // offsets of the file layout

constexpr int kMaxDepth = 64; // bound on any descent, whatever the header's height says

// ---- In-memory records -----------------------------------------------------------------------

// The path of a descent: block[0] is the root, block[depth - 1] the leaf; slot[k] is the slot
// of block[k] in block[k - 1] (-1 = first; slot[0] is 0).
struct cbt_path {
    int depth = 0;
    int32_t block[kMaxDepth] = {};
    int slot[kMaxDepth] = {};
};

// Counts the changes after which no recorded descent of any tree can be trusted (a change that
// failed part-way, a header read anew); see DescentHint.
inline uint64_t tree_shape = 1;
inline void tree_reshaped() {
    ++tree_shape;
}

// A descent as it ended: the path to its leaf and the bounds that the internal nodes put on the
// entries that lead there, lower <= (key, value) < upper (each absent when the leaf is at that
// edge of the tree). A descent reads only the nodes of its path, so the hint holds while they
// stay as they were: while tree_shape and the root are unchanged and no internal node of the
// path is changed or freed (tree_block_changed).
constexpr int kDescentHints = 4;
constexpr int kHintKeyBytes = 48; // longer separators leave a descent unrecorded
// After this many descents in a row that no hint served (keys in random order), a descent tries
// only the hint used last, until one is served again: each hint tried costs a comparison or two.
constexpr uint32_t kHintMissRun = 32;
struct DescentBound {
    bool set = false;
    int16_t len = 0;
    int32_t value = 0;
    uint8_t key[kHintKeyBytes] = {};
};
struct DescentHint {
    uint64_t shape = 0; // 0: empty
    uint64_t used = 0;  // the tree's hint clock at its last use
    int32_t root = 0;
    cbt_compare_fn cmp = nullptr;
    DescentBound lower, upper;
    cbt_path path;
};

// One open index file, shared by all cursors on the same path. The header fields are a working
// copy of block 0 bytes 0..25; block 0 is rewritten only by tree_write_header.
struct cbt_tree {
    int16_t block_size = 0;
    int32_t root = 0;
    int32_t last_block = 0;
    int32_t first_leaf = 0;
    int32_t last_leaf = 0;
    int32_t free_head = 0;
    int16_t height = 0;
    uint16_t checksum = 0;
    cbt_tree *link = nullptr; // next tree in the list of open trees
    int16_t open_count = 0;   // cursors open on this tree
    BFile *bfile = nullptr;   // block file of the index file
    std::string path;         // path given at the first open
    // The file's own commit group when no layer above holds it in one (an index file used
    // alone): cbt_flush commits it, the last cbt_close closes it.
    platform::FileGroup *group = nullptr;
    // The leaves that descents reached last (see tree_descend): a descent into one of them again
    // starts there instead of at the root.
    DescentHint hints[kDescentHints];
    uint64_t hint_clock = 0;
    uint32_t hint_misses = 0; // descents in a row that no hint served (at most kHintMissRun)
};

// A position in one tree. Cursors only point into leaves.
struct cbt_cursor {
    cbt_cursor *link = nullptr; // next cursor in the list of open cursors
    cbt_tree *tree = nullptr;
    cbt_compare_fn compare = nullptr;
    int16_t state = CBT_BEFORE_FIRST; // 1 on an entry, -2 before the first, -3 after the last
    int32_t block = -1;               // leaf of the current entry; -1 when state is not 1
    int16_t index = -1;               // entry index in that leaf; -1 when state is not 1
    // The pool's ticket for the last node this cursor pinned (ticket_block; 0 = none): a step
    // that stays on that leaf revisits it without a lookup or a new check (see node_pin_for).
    int32_t ticket_block = 0;
    BlockTicket ticket;
};

// An entry about to be placed into a node.
struct cbt_item {
    const uint8_t *key = nullptr;
    int16_t key_len = 0;
    int32_t value = 0;
    int16_t dup_ok = 0; // non-zero: an equal key may already exist
    int32_t child = 0;  // internal entries only
};

// Global state of the layer.
struct cbt_layer {
    Pool *pool = nullptr;          // null before cbt_init
    int16_t block_size = 0;        // pool block size
    int buffers = 0;               // pool buffer count
    cbt_tree *trees = nullptr;     // list of open trees
    cbt_cursor *cursors = nullptr; // list of open cursors
    // Key buffers of block_size bytes for the separators a change builds (see SpareKey).
    std::vector<std::vector<uint8_t>> key_spares;
};
extern cbt_layer cbt_state;

// How many separator key buffers are put aside before a change: more than any one change holds
// at once, so that a change never allocates once it has begun altering nodes.
constexpr size_t kKeySpares = 8;

// Puts kKeySpares key buffers aside (allocating only those missing); throws std::bad_alloc,
// before anything has changed, when there is no memory for them.
void tree_reserve_keys();

// A key buffer taken from the spares for the life of one separator, and given back after; an
// empty one (that allocates when used) when none is left.
class SpareKey {
  public:
    SpareKey() {
        if (!cbt_state.key_spares.empty()) {
            buf = std::move(cbt_state.key_spares.back());
            cbt_state.key_spares.pop_back();
        }
    }
    ~SpareKey() {
        // Within the reserved capacity, so giving back never allocates.
        auto &spares = cbt_state.key_spares;
        if (buf.capacity() >= static_cast<size_t>(cbt_state.block_size) &&
            spares.size() < spares.capacity())
            spares.push_back(std::move(buf));
    }
    SpareKey(const SpareKey &) = delete;
    SpareKey &operator=(const SpareKey &) = delete;
    std::vector<uint8_t> buf;
};

// Ends an operation that may change node blocks (insert, delete, replace) with its result r:
// a failed one may have let go of a block it had changed, so every check mark of the pool is
// taken off. Returns r.
int tree_change_done(int r);
// Runs a change (insert, delete, replace) at the layer's boundary: running out of memory inside
// it comes back as -1 with CBT_ENOMEM, like any other failure of the change (the pins it held
// are released unchanged), and the result goes through tree_change_done.
template <class F> int tree_change(F &&change) {
    int r = -1;
    try {
        tree_reserve_keys();
        r = change();
    } catch (const std::bad_alloc &) {
        cbt_errno = CBT_ENOMEM;
    }
    return tree_change_done(r);
}

// ---- Node view -------------------------------------------------------------------------------

// A node (or free block) inside a pinned buffer of B bytes. Entry accessors are bounds-checked
// against the block: an index whose entry record would not lie wholly inside the block reads as
// 0 and ignores writes. Validity of counts and key offsets is checked once, by node_valid (which
// node_pin runs).
class Node {
  public:
    Node() = default;
    Node(uint8_t *data, int16_t block_size) : d_(data), b_(block_size) {}

    uint8_t *data() const { return d_; }
    int block_size() const { return b_; }
    explicit operator bool() const { return d_ != nullptr; }

    int32_t first() const { return le::get_i32(d_ + kNodeFirst); }
    int32_t prev() const { return le::get_i32(d_ + kNodePrev); }
    int32_t next() const { return le::get_i32(d_ + kNodeNext); }
    int16_t count() const { return le::get_i16(d_ + kNodeCount); }
    int key_start() const { return le::get_u16(d_ + kNodeKeyStart); }
    void set_first(int32_t v) { le::put_i32(d_ + kNodeFirst, v); }
    void set_prev(int32_t v) { le::put_i32(d_ + kNodePrev, v); }
    void set_next(int32_t v) { le::put_i32(d_ + kNodeNext, v); }
    void set_count(int16_t v) { le::put_i16(d_ + kNodeCount, v); }
    void set_key_start(int v) { le::put_u16(d_ + kNodeKeyStart, static_cast<uint16_t>(v)); }

    bool is_leaf() const { return first() == -1; }
    bool is_free() const { return first() == 0; }
    // 8 for a leaf, 12 for an internal node.
    int entry_size() const { return is_leaf() ? kLeafEntry : kInternalEntry; }
    // Most entries whose records fit in the block (key bytes not counted).
    int capacity() const {
        // Divisions by constants: this runs on every entry access.
        return is_leaf() ? (b_ - kNodeHeader) / kLeafEntry : (b_ - kNodeHeader) / kInternalEntry;
    }
    // Offset of entry i's record.
    int entry_offset(int i) const { return kNodeHeader + i * entry_size(); }
    bool slot_ok(int i) const { return i >= 0 && i < capacity(); }

    uint16_t key_off(int i) const {
        return slot_ok(i) ? le::get_u16(d_ + entry_offset(i) + kEntryKeyOff) : 0;
    }
    int16_t key_len(int i) const {
        return slot_ok(i) ? le::get_i16(d_ + entry_offset(i) + kEntryKeyLen) : 0;
    }
    int32_t value(int i) const {
        return slot_ok(i) ? le::get_i32(d_ + entry_offset(i) + kEntryValue) : 0;
    }
    // Internal nodes only (0 for a leaf).
    int32_t child(int i) const {
        return slot_ok(i) && !is_leaf() ? le::get_i32(d_ + entry_offset(i) + kEntryChild) : 0;
    }
    void set_key_off(int i, uint16_t v) {
        if (slot_ok(i))
            le::put_u16(d_ + entry_offset(i) + kEntryKeyOff, v);
    }
    void set_key_len(int i, int16_t v) {
        if (slot_ok(i))
            le::put_i16(d_ + entry_offset(i) + kEntryKeyLen, v);
    }
    void set_value(int i, int32_t v) {
        if (slot_ok(i))
            le::put_i32(d_ + entry_offset(i) + kEntryValue, v);
    }
    void set_child(int i, int32_t v) {
        if (slot_ok(i) && !is_leaf())
            le::put_i32(d_ + entry_offset(i) + kEntryChild, v);
    }
    // Entry i's key bytes; null when they would not lie inside the block.
    const uint8_t *key(int i) const {
        if (!slot_ok(i))
            return nullptr;
        const uint8_t *e = d_ + entry_offset(i);
        const int off = le::get_u16(e + kEntryKeyOff), len = le::get_i16(e + kEntryKeyLen);
        if (len < 0 || off + len > b_ || off < kNodeHeader)
            return nullptr;
        return d_ + off;
    }
    // Entry i's key bytes (as key) with its length (as key_len) stored in *len, from one look
    // at the entry.
    const uint8_t *key_and_len(int i, int *len) const {
        if (!slot_ok(i)) {
            *len = 0;
            return nullptr;
        }
        const uint8_t *e = d_ + entry_offset(i);
        const int off = le::get_u16(e + kEntryKeyOff);
        *len = le::get_i16(e + kEntryKeyLen);
        if (*len < 0 || off + *len > b_ || off < kNodeHeader)
            return nullptr;
        return d_ + off;
    }
    // Child at a slot of an internal node: -1 = first, else entry slot's child.
    int32_t child_at_slot(int slot) const { return slot < 0 ? first() : child(slot); }
    // Entry i as an item (key pointing into this node; child for internal nodes).
    cbt_item item(int i) const;

  private:
    uint8_t *d_ = nullptr;
    int b_ = 0;
};

// Structural check of a node that is not free: leaf or internal, count within what the block
// can hold (internal: -1 allowed, with key_start = B), key_start between the entry array and B,
// and every key inside the key area, stored in entry order, contiguous, ending at B - 1, with
// shared copies only between neighbours. Free blocks (first = 0) are reported invalid.
bool node_valid(const Node &n);

// ---- Comparisons and search ------------------------------------------------------------------

// The comparator's verdict reduced to -1, 0 or +1 (any negative or positive result counts).
int cbt_cmp_keys(cbt_compare_fn cmp, const uint8_t *a, int16_t alen, const uint8_t *b,
                 int16_t blen);
// Item (key, len, value) against entry i of n: the comparator, then the values (signed).
int cbt_cmp_entry(cbt_compare_fn cmp, const uint8_t *key, int16_t len, int32_t value, const Node &n,
                  int i);
// Whether entry i's key equals the given key by the comparator alone (false when i is not an
// entry of n).
bool cbt_key_equal(cbt_compare_fn cmp, const uint8_t *key, int16_t len, const Node &n, int i);

// Binary search of a node for (key, value): 0 with the position of the equal entry; -1 with
// the position of the first greater entry; +1 with position count when every entry is smaller
// (also for an empty node).
int node_search(const Node &n, cbt_compare_fn cmp, const uint8_t *key, int16_t len, int32_t value,
                int *pos);
// Child of internal node n to descend to for (key, value); *slot gets its slot (-1 = first).
int32_t node_choose_child(const Node &n, cbt_compare_fn cmp, const uint8_t *key, int16_t len,
                          int32_t value, int *slot);

// ---- Space accounting ------------------------------------------------------------------------

// U(i, j): bytes used by entries i..j (records plus stored keys); 0 when j < i; i < 0 counts
// as 0.
int node_used_range(const Node &n, int i, int j);
// Bytes used by the whole node: 16 + count * s + (B - key_start).
int node_used_bytes(const Node &n);
// Underfull threshold T = (3 * (B - 16)) / 4 in unsigned 16-bit arithmetic (372 for 512).
uint16_t node_underfull_threshold(int16_t block_size);
// Fit test over entries lo..hi of n for item x at position a: free room B - 16 - U(lo, hi)
// against s + key length, the key not counted when it equals entry a - 1 (a > lo) or entry a
// (a <= hi) by the comparator.
bool node_fits(const Node &n, cbt_compare_fn cmp, int lo, int hi, int a, const cbt_item &x);
// Short form over all entries; an empty leaf and an internal node with count -1 always take
// x. For an internal node pass a = -1 with x being the separator built for the new leftmost
// child's old first; it is tested at position 0.
bool node_fits_at(const Node &n, cbt_compare_fn cmp, int a, const cbt_item &x);

// ---- Entry placement -------------------------------------------------------------------------

// Inserts x as entry a (0..count) of a leaf or of an internal node with count >= 0 (x.child is
// stored for internal nodes). The key shares entry a's copy when equal to it, else entry
// a - 1's when equal to that, else its bytes go just below entry a's key (at the end of the
// block for a = count), the keys of entries 0..a-1 moving down. x.key may point anywhere,
// also into this node. Returns false, changing nothing, when x does not fit or a is out of
// range. Cursors are not touched: call cursors_after_insert for leaves.
bool node_insert_entry(Node &n, cbt_compare_fn cmp, int a, const cbt_item &x);
// Removes entry a (0..count-1): later entries move down, the last slot is zero-filled; an
// unshared key's bytes are closed up (keys of entries 0..a-1 move up) and the vacated bytes
// at the old key_start are zero-filled. Returns false when a is out of range. Cursors are not
// touched: call cursors_after_remove / cursors_move for leaves.
bool node_remove_entry(Node &n, int a);

// Leaf header: first -1, the neighbours given, count 0, key_start B.
void node_init_leaf(Node &n, int32_t prev, int32_t next);
// Internal header: first, neighbours given, count -1, key_start B.
void node_init_internal(Node &n, int32_t first, int32_t prev, int32_t next);

// ---- Pinning ---------------------------------------------------------------------------------

// Pins node block (1..last_block) and checks it with node_valid. Null with error CBT_EDAMAGED
// (block number out of range, free or malformed block) or CBT_EPIN (block_get failed). A block that
// passed the check is marked in the pool (block_mark) and not checked again while the mark lasts:
// the pool takes it off when the buffer is refilled or handed back changed, and tree_change_done
// after a failed change.
uint8_t *node_pin(cbt_tree *t, int32_t block);
// As node_pin, but a free block (first = 0) is accepted unchecked.
uint8_t *node_pin_any(cbt_tree *t, int32_t block);
// node_pin of block in the cursor's tree, for reading only. When the cursor's ticket is for
// this block and the pool still vouches for it (same buffer, unchanged and checked since), the
// data comes back with the pool left as a pin and release would leave it, and *borrowed is set:
// the caller must not release it. Otherwise a real pin (*borrowed false), whose ticket the cursor
// keeps when it succeeds. Null, with the errors of node_pin, on failure.
// Inline: a scan takes this path once per entry.
uint8_t *node_pin_for_slow(cbt_cursor *c, int32_t block, bool *borrowed);
inline uint8_t *node_pin_for(cbt_cursor *c, int32_t block, bool *borrowed) {
    const cbt_tree *t = c->tree;
    // The range check stays: last_block is the tree's, not the pool's.
    if (block == c->ticket_block && block >= 1 && block <= t->last_block) {
        if (uint8_t *data = block_revisit(t->bfile, c->ticket); data != nullptr) {
            *borrowed = true;
            return data;
        }
    }
    return node_pin_for_slow(c, block, borrowed);
}
// Hands a changed block back (written on reuse or flush). 1, or -1 with error CBT_EPUT.
int node_put(cbt_tree *t, uint8_t *data);
// Releases an unchanged block. 1, or -1 with error CBT_ERELEASE.
int node_release(cbt_tree *t, uint8_t *data);

// A pin that is released unchanged when it goes out of scope still held.
class PinnedNode {
  public:
    PinnedNode() = default;
    ~PinnedNode() {
        if (data_ != nullptr)
            drop();
    }
    PinnedNode(const PinnedNode &) = delete;
    PinnedNode &operator=(const PinnedNode &) = delete;
    PinnedNode(PinnedNode &&o) noexcept { *this = std::move(o); }
    PinnedNode &operator=(PinnedNode &&o) noexcept;

    // node_pin / node_pin_any into this holder (a block held before is released first).
    bool pin(cbt_tree *t, int32_t block);
    bool pin_any(cbt_tree *t, int32_t block);
    // node_pin_for into this holder, for reading only (never put() what this holds): a borrowed
    // block is let go by release() and drop() without a call to the pool.
    bool pin_for(cbt_cursor *c, int32_t block) {
        if (data_ != nullptr)
            drop();
        data_ = node_pin_for(c, block, &borrowed_);
        if (data_ == nullptr)
            return false;
        tree_ = c->tree;
        block_ = block;
        return true;
    }
    // Takes over a block that is already pinned (e.g. from tree_alloc_block).
    void adopt(cbt_tree *t, int32_t block, uint8_t *data);
    // Hands back changed (error CBT_EPUT) / unchanged (error CBT_ERELEASE); the holder is empty
    // afterwards.
    int put();
    int release() {
        if (!borrowed_)
            return release_pin();
        data_ = nullptr;
        borrowed_ = false;
        return 1;
    }
    // Releases unchanged, ignoring errors (error paths).
    void drop();

    bool held() const { return data_ != nullptr; }
    int32_t block() const { return block_; }
    uint8_t *data() const { return data_; }
    Node node() const { return Node(data_, tree_ ? tree_->block_size : 0); }

  private:
    int release_pin(); // release() of a real pin
    cbt_tree *tree_ = nullptr;
    int32_t block_ = 0;
    uint8_t *data_ = nullptr;
    bool borrowed_ = false; // data_ came from a ticket: no pin to give back
};

// A pinned node that goes back changed or unchanged as it was marked, also on early exits;
// the working holder of insertion and deletion.
class Pin {
  public:
    explicit Pin(cbt_tree *t) : t_(t) {}
    ~Pin() {
        if (p_.held())
            (void)finish();
    }
    Pin(const Pin &) = delete;
    Pin &operator=(const Pin &) = delete;

    // Pins a node (node_pin) or any block (node_pin_any); a block held before goes back first.
    bool get(int32_t block) {
        (void)finish();
        changed_ = false;
        return p_.pin(t_, block);
    }
    bool get_any(int32_t block) {
        (void)finish();
        changed_ = false;
        return p_.pin_any(t_, block);
    }
    // Takes over a block that is already pinned, marked changed (a freshly allocated node).
    void adopt(int32_t block, uint8_t *data) {
        (void)finish();
        p_.adopt(t_, block, data);
        changed_ = true;
    }
    void changed() { changed_ = true; }
    // Hands the block back as marked; 1, or -1 with the error of put/release.
    int finish() {
        if (!p_.held())
            return 1;
        int r = changed_ ? p_.put() : p_.release();
        changed_ = false;
        return r;
    }
    Node node() const { return p_.node(); }
    int32_t block() const { return p_.block(); }

  private:
    cbt_tree *t_;
    PinnedNode p_;
    bool changed_ = false;
};

// ---- Header and blocks -----------------------------------------------------------------------

// Exclusive-or of the twelve 16-bit words at offsets 0..22.
uint16_t header_checksum(const uint8_t *block0);
// Encodes the tree's header fields (offsets 0..22) and their checksum (24) into block0.
void header_encode(cbt_tree *t, uint8_t *block0);
// Reads block 0 into the tree's header copy. 1, or -1 with error CBT_ECHECKSUM (checksum wrong, or
// a header that cannot describe this file: block size below 28 or not the file's), CBT_EPIN or
// CBT_ERELEASE.
int tree_read_header(cbt_tree *t);
// Writes the header copy to block 0 at once. 1, or -1 with error CBT_EPIN or CBT_EPUT.
int tree_write_header(cbt_tree *t);
// Formats the tree's file: header with block_size B, all else 0, written at once as block 0
// (zero-filled). 1, or -1 with error CBT_ENEW or CBT_EPUT.
int cbt_format(cbt_tree *t, int16_t block_size);

// Allocates a block: the head of the free chain, else last_block + 1 (the file grows at once).
// Returns the block number with the block pinned in *data (old contents for a reused block,
// zeros for a new one), or -1 with error CBT_EPIN, CBT_ENEW, CBT_EPUT or CBT_EDAMAGED (free chain
// damaged). The caller initialises the node header.
int32_t tree_alloc_block(cbt_tree *t, uint8_t **data);
// Frees a node that is about to be dropped (pinned by the caller as n): leaf ends update
// first_leaf / last_leaf, the neighbours on its level are linked to each other (each pinned,
// changed and handed back), then the block goes on the free chain (prev = free_head, first =
// 0). The caller hands n back changed. 1, or -1 with error CBT_EPIN, CBT_EPUT or CBT_EDAMAGED.
int tree_free_block(cbt_tree *t, int32_t block, Node &n);

// ---- Descent ---------------------------------------------------------------------------------

// Forgets the tree's hints whose path holds block: an internal node about to change, or any
// block about to be freed or taken.
void tree_block_changed(cbt_tree *t, int32_t block);

// Descends from the root to the leaf for (key, value), each internal node pinned and
// released. On success the leaf is left pinned in leaf and 1 is returned; 0 when the tree is
// empty; -1 with error CBT_EPIN, CBT_ERELEASE or CBT_EDAMAGED (a free block, a malformed node, a
// child out of range, a leaf met too early or a descent deeper than kMaxDepth). A descent
// whose (key, value) lies within the bounds of one of the tree's hints pins that leaf at once:
// the same leaf and path as from the root, without the internal nodes.
int tree_descend(cbt_tree *t, cbt_compare_fn cmp, const uint8_t *key, int16_t len, int32_t value,
                 cbt_path *path, PinnedNode &leaf);
// The separator of block: its smallest entry (first pointers down to a leaf, entry 0), key
// copied into keybuf, child = block, dup_ok 1. 1, or -1 with error CBT_EPIN, CBT_ERELEASE or
// CBT_EDAMAGED.
int tree_separator(cbt_tree *t, int32_t block, std::vector<uint8_t> &keybuf, cbt_item *out);

// The tree layer's code for a failed bfile_open, from pool_error: CBT_EBLOCKSIZE, CBT_ENOMEM
// when memory ran out, else CBT_EOPEN.
inline int16_t bfile_open_error() {
    if (pool_error == POOL_EBLOCKSIZE)
        return CBT_EBLOCKSIZE;
    return pool_error == POOL_ENOMEM ? CBT_ENOMEM : CBT_EOPEN;
}

// ---- Cursors ---------------------------------------------------------------------------------

// 1 when the cursor is open and its tree too; else -1 with error CBT_EBADCURSOR or CBT_EBADTREE.
int cursor_check(const cbt_cursor *c);
// Copies min(key length, size) bytes of entry i's key to buf, plus a NUL when the key is
// shorter than size (what cbt_key hands out). A null buf or a size below 1 copies nothing.
// Inline: a scan copies a key on every step.
[[gnu::always_inline]] inline void node_copy_key(const Node &n, int i, void *buf, int16_t size) {
    const int room = buf != nullptr && size > 0 ? size : 0;
    if (room == 0)
        return;
    int len = 0;
    const uint8_t *key = n.key_and_len(i, &len);
    const int copied = len < room ? len : room;
    auto *out = static_cast<uint8_t *>(buf);
    if (copied == 1) // a scan's tag check: no library call for one byte
        out[0] = *key;
    else if (copied > 1)
        std::memcpy(out, key, static_cast<size_t>(copied));
    if (len < room)
        out[copied] = 0;
}
// Sets the cursor's position; states other than 1 force block and index to -1.
void cursor_set(cbt_cursor *c, int16_t state, int32_t block = -1, int index = -1);

// Cursor maintenance, applied to every open cursor on tree t that is on an entry (state 1);
// cursors before the first or after the last entry are never changed.
// An entry was inserted at index a of leaf: cursors there with index >= a move up by one.
void cursors_after_insert(cbt_tree *t, int32_t leaf, int a);
// Entry a of leaf was removed, leaving new_count entries: cursors with index > a move down by
// one; cursors on a stay on index a (the following entry), or, when a == new_count (it was the
// last entry), move to entry 0 of next_leaf, or after the last entry when next_leaf is 0.
void cursors_after_remove(cbt_tree *t, int32_t leaf, int a, int new_count, int32_t next_leaf);
// Entries lo..hi of leaf `from` moved to leaf `to`, entry i becoming entry i + delta: the
// cursors on them follow. Call before cursors_after_remove for the same entries, and after
// cursors_after_insert on `to` for the room made there.
void cursors_move(cbt_tree *t, int32_t from, int lo, int hi, int32_t to, int delta);

#endif
