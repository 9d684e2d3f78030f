// The tree checker: a bounded walk over a copy of every block that reports broken invariants.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "btree/cbt_check.h"
#include "btree/node.h"

namespace {

// What the walk learnt about a block.
enum class Seen : uint8_t { none, tree, free_chain };

// Kept for each block so that sibling links and cursors can be checked after the walk without
// reading again. A block that could not be read keeps seen = tree with leaf false and count 0.
struct Info {
    Seen seen = Seen::none;
    bool leaf = false;
    int16_t count = 0;
    int32_t prev = 0, next = 0;
};

// An entry copied out of a block: bound or smallest entry of a subtree.
struct Key {
    // False stands for "no bound" when the key is passed as a range end, and for "no entry found"
    // when visit returns it.
    bool has = false;
    std::string bytes;
    int32_t value = 0;
};

// Runs its checks in a fixed order over shared state: run() sets limit_ and sizes info_, visit()
// fills info_ and levels_ from the root down, and the level, free chain and cursor checks then
// compare against what visit() recorded. It keeps a reference to report, so it must not outlive
// the call that made it.
class Checker {
  public:
    Checker(cbt_cursor *c, const std::function<void(const cbt_problem &)> &report, bool exact)
        : c_(c), t_(c->tree), report_(report), b_(t_->block_size), exact_(exact) {}

    int run();

  private:
    void problem(int32_t block, std::string what) {
        ++problems_;
        report_(cbt_problem{block, std::move(what)});
    }
    bool read(int32_t block, std::vector<uint8_t> &out);
    int compare(const Key &a, const Key &b) const;
    int compare(const Node &n, int i, const Key &k) const;
    bool check_layout(int32_t block, const Node &n);
    Key visit(int32_t block, int depth, const Key &lo, const Key &hi);
    void check_levels();
    void check_free_chain();
    void check_cursors();

    cbt_cursor *c_;
    cbt_tree *t_;
    const std::function<void(const cbt_problem &)> &report_;
    int b_;
    bool exact_;
    int32_t limit_ = 0; // highest block number looked at
    int problems_ = 0;
    // Indexed by block number from 0 to limit_, so a number taken from a link must be tested
    // against limit_ first.
    std::vector<Info> info_;
    std::vector<std::vector<int32_t>> levels_; // nodes of each depth in key order
};

// The buffer is released before returning, so the recursion in visit() does not hold one pool
// buffer per level, which a small pool might not be able to supply.
bool Checker::read(int32_t block, std::vector<uint8_t> &out) {
    uint8_t *d = block_get(t_->bfile, block);
    if (d == nullptr) {
        problem(block, "cannot be read");
        return false;
    }
    out.assign(d, d + b_);
    block_release(t_->bfile, d);
    return true;
}

int Checker::compare(const Key &a, const Key &b) const {
    int r = cbt_cmp_keys(c_->compare, reinterpret_cast<const uint8_t *>(a.bytes.data()),
                         static_cast<int16_t>(a.bytes.size()),
                         reinterpret_cast<const uint8_t *>(b.bytes.data()),
                         static_cast<int16_t>(b.bytes.size()));
    if (r != 0)
        return r;
    return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
}

// Entry i of n (layout already checked) against k.
int Checker::compare(const Node &n, int i, const Key &k) const {
    // cbt_cmp_entry puts the loose key on the left and the node's entry on the right. The sign is
    // turned so that the result reads as entry against k: an entry greater than k gives -1 there
    // and +1 here.
    return cbt_cmp_entry(c_->compare, reinterpret_cast<const uint8_t *>(k.bytes.data()),
                         static_cast<int16_t>(k.bytes.size()), k.value, n, i) *
           -1;
}

Key entry_key(const Node &n, int i) {
    Key k;
    k.has = true;
    const uint8_t *p = n.key(i);
    if (p != nullptr)
        k.bytes.assign(reinterpret_cast<const char *>(p), static_cast<size_t>(n.key_len(i)));
    k.value = n.value(i);
    return k;
}

// Count and key area of a node; true when the keys can be read safely.
bool Checker::check_layout(int32_t block, const Node &n) {
    const int c = n.count();
    const int s = n.entry_size();
    const int ks = n.key_start();
    if (c < 0 || c > n.capacity()) {
        problem(block, "count " + std::to_string(c) + " does not fit the block");
        return false;
    }
    // The key area may not start inside the entry array: a leaf with three entries needs key_start
    // of at least 16 + 3 * 8 = 40, an internal node 16 + 3 * 12 = 52.
    if (ks < kNodeHeader + c * s || ks > b_) {
        problem(block, "key_start " + std::to_string(ks) + " overlaps the entries or the end");
        return false;
    }
    if (c == 0) {
        if (ks != b_)
            problem(block, "no entries but key_start " + std::to_string(ks));
        return true;
    }
    bool ok = true;
    int end = ks; // where the next stored key must start
    for (int i = 0; i < c && ok; ++i) {
        const int off = n.key_off(i), len = n.key_len(i);
        if (len < 0 || off < ks || off + len > b_) {
            problem(block, "entry " + std::to_string(i) + " key outside the key area");
            ok = false;
            break;
        }
        if (len > b_ - kMinBlockSize)
            problem(block, "entry " + std::to_string(i) + " key longer than B - 28");
        // A shared copy does not move end. With B = 512 and key_start 500, entries 0 and 1 sharing
        // five bytes at 500 leave end at 505; entry 2 with seven bytes at 505 brings it to 512,
        // which is B as required.
        const bool same_copy = i > 0 && off == n.key_off(i - 1) && len == n.key_len(i - 1);
        if (!same_copy) {
            if (off != end) {
                problem(block, "entry " + std::to_string(i) + " key not packed after the previous");
                ok = false;
                break;
            }
            end = off + len;
        }
    }
    if (ok && end != b_) {
        problem(block, "key area does not end at the block's last byte");
        ok = false;
    }
    if (!ok)
        return false;
    // This pass calls the comparator on key bytes, so it waits until every offset and length has
    // passed the loop above.
    for (int i = 1; i < c; ++i) {
        const bool same_copy = n.key_off(i) == n.key_off(i - 1) && n.key_len(i) == n.key_len(i - 1);
        if (!same_copy && cbt_key_equal(c_->compare, n.key(i), n.key_len(i), n, i - 1))
            problem(block, "entries " + std::to_string(i - 1) + " and " + std::to_string(i) +
                               " have equal keys stored twice");
    }
    return true;
}

// Walks a subtree whose entries must lie in the range from lo (included) to hi (excluded) and
// returns its smallest entry, or an empty Key if none could be determined. Children are visited
// left to right, which is what puts each list in levels_ into key order.
Key Checker::visit(int32_t block, int depth, const Key &lo, const Key &hi) {
    Key none;
    if (block < 1 || block > limit_) {
        problem(block, "child block number out of range");
        return none;
    }
    if (info_[block].seen != Seen::none) {
        problem(block, "reached twice in the tree");
        return none;
    }
    // Marked before the children are followed, so a child link back to an ancestor is reported as
    // a second visit instead of being descended again.
    info_[block].seen = Seen::tree;
    std::vector<uint8_t> buf;
    if (!read(block, buf))
        return none;
    Node n(buf.data(), static_cast<int16_t>(b_));
    if (n.is_free()) {
        problem(block, "free block inside the tree");
        return none;
    }
    Info &inf = info_[block];
    inf.leaf = n.is_leaf();
    inf.count = n.count();
    inf.prev = n.prev();
    inf.next = n.next();
    if (static_cast<int>(levels_.size()) <= depth)
        levels_.resize(static_cast<size_t>(depth) + 1);
    levels_[static_cast<size_t>(depth)].push_back(block);

    // The root has depth 0, so in a tree of height 3 the leaves belong at depth 2.
    const bool at_leaf_depth = depth + 1 == t_->height;
    if (n.is_leaf() && !at_leaf_depth)
        problem(block, "leaf at depth " + std::to_string(depth + 1) + " of a tree of height " +
                           std::to_string(t_->height));
    if (n.is_leaf() && n.count() == 0)
        problem(block, "empty leaf");
    // Tested before check_layout, which would report -1 as a count that does not fit. Such a node
    // has no child to follow, so the walk ends here.
    if (!n.is_leaf() && n.count() == -1) {
        problem(block, "internal node without a child");
        return none;
    }
    const bool layout = check_layout(block, n);
    // With a bad layout c becomes 0, which keeps the loop below and the leaf return from touching
    // any key of this node.
    const int c = layout ? n.count() : 0;

    for (int i = 0; i < c; ++i) {
        // Equality counts as out of order too, because two entries may share a key but not both
        // key and value.
        if (i > 0 && cbt_cmp_entry(c_->compare, n.key(i), n.key_len(i), n.value(i), n, i - 1) <= 0)
            problem(block, "entries " + std::to_string(i - 1) + " and " + std::to_string(i) +
                               " out of order");
        if (lo.has && compare(n, i, lo) < 0)
            problem(block, "entry " + std::to_string(i) + " below the range its parent gives");
        if (hi.has && compare(n, i, hi) >= 0)
            problem(block, "entry " + std::to_string(i) + " not below the next separator above");
    }
    if (n.is_leaf())
        return c > 0 ? entry_key(n, 0) : none;

    // Only internal nodes get this far. Stopping here bounds the recursion by the tree's height
    // and by kMaxDepth, whatever the child links say.
    if (at_leaf_depth || depth + 1 >= kMaxDepth) {
        problem(block, "internal node at leaf depth");
        return none;
    }
    // Children: first holds what lies below entry 0, entry i's child what lies from entry i on.
    Key below = visit(n.first(), depth + 1, lo, c > 0 ? entry_key(n, 0) : hi);
    // Child numbers sit in the entry records and do not depend on the key area, so the children
    // are still walked, without bounds; otherwise their blocks would all be reported later as
    // belonging nowhere. The count is clamped first: -5 becomes 0, and one too large becomes the
    // capacity.
    if (!layout) {
        const int cnt = std::min<int>(std::max<int>(n.count(), 0), n.capacity());
        for (int i = 0; i < cnt; ++i)
            visit(n.child(i), depth + 1, Key(), Key());
        return below;
    }
    for (int i = 0; i < c; ++i) {
        Key sep = entry_key(n, i);
        // With separators 10, 20 and 30, the child of 20 must hold entries from 20 up to but not
        // including 30, while the last child takes over this node's own hi.
        Key smallest = visit(n.child(i), depth + 1, sep, i + 1 < c ? entry_key(n, i + 1) : hi);
        // Entries below a separator are never smaller than it (the bounds above); a deletion
        // may leave it below the smallest entry that remains, which exact mode reports.
        if (exact_ && smallest.has && compare(smallest, sep) != 0)
            problem(block, "separator " + std::to_string(i) +
                               " differs from the smallest entry below its child");
    }
    // The subtree under first holds what is smaller than entry 0, so its smallest entry is the
    // smallest of the whole node.
    return below;
}

// Compares each recorded prev and next with the block's place in its level: for a level 4, 9, 2,
// block 9 must name 4 and 2, and the outer links must be 0. A node that could not be read is
// missing from the list, so its neighbours are reported as well.
void Checker::check_levels() {
    if (t_->root == 0)
        return;
    for (size_t d = 0; d < levels_.size(); ++d) {
        const std::vector<int32_t> &lv = levels_[d];
        for (size_t i = 0; i < lv.size(); ++i) {
            const Info &inf = info_[lv[i]];
            const int32_t want_prev = i > 0 ? lv[i - 1] : 0;
            const int32_t want_next = i + 1 < lv.size() ? lv[i + 1] : 0;
            if (inf.prev != want_prev)
                problem(lv[i], "prev is " + std::to_string(inf.prev) + ", expected " +
                                   std::to_string(want_prev));
            if (inf.next != want_next)
                problem(lv[i], "next is " + std::to_string(inf.next) + ", expected " +
                                   std::to_string(want_next));
        }
    }
    // The leaf level is looked up by height, so this is skipped when the height is out of range or
    // the walk did not get that deep.
    if (t_->height >= 1 && static_cast<size_t>(t_->height) <= levels_.size()) {
        const std::vector<int32_t> &leaves = levels_[static_cast<size_t>(t_->height) - 1];
        const int32_t first = leaves.empty() ? 0 : leaves.front();
        const int32_t last = leaves.empty() ? 0 : leaves.back();
        if (t_->first_leaf != first)
            problem(0, "first_leaf is " + std::to_string(t_->first_leaf) + ", leftmost leaf is " +
                           std::to_string(first));
        if (t_->last_leaf != last)
            problem(0, "last_leaf is " + std::to_string(t_->last_leaf) + ", rightmost leaf is " +
                           std::to_string(last));
    }
}

// Must run after the tree walk, whose marks reveal a block that is both free and in use. A block
// not marked free is reported but its link is still followed; the marks set here end any cycle.
void Checker::check_free_chain() {
    int32_t b = t_->free_head;
    for (int32_t steps = 0; b != 0; ++steps) {
        if (b < 1 || b > limit_) {
            problem(b, "free chain leads outside the file");
            return;
        }
        if (info_[b].seen == Seen::tree) {
            problem(b, "on the free chain and in the tree");
            return;
        }
        if (info_[b].seen == Seen::free_chain || steps > limit_) {
            problem(b, "free chain runs in a cycle");
            return;
        }
        info_[b].seen = Seen::free_chain;
        std::vector<uint8_t> buf;
        if (!read(b, buf))
            return;
        Node n(buf.data(), static_cast<int16_t>(b_));
        if (!n.is_free())
            problem(b, "on the free chain but not marked free");
        b = n.prev();
    }
}

void Checker::check_cursors() {
    for (cbt_cursor *c = cbt_state.cursors; c != nullptr; c = c->link) {
        if (c->tree != t_)
            continue;
        // A cursor off the entries must have both block and index at -1.
        if (c->state == CBT_BEFORE_FIRST || c->state == CBT_AFTER_LAST) {
            if (c->block != -1 || c->index != -1)
                problem(0, "cursor off the entries keeps a block or index");
            continue;
        }
        if (c->state != CBT_ON_ENTRY) {
            problem(0, "cursor in state " + std::to_string(c->state));
            continue;
        }
        const int32_t b = c->block;
        // The range test comes first because it guards the lookups in info_.
        if (b < 1 || b > limit_ || info_[b].seen != Seen::tree || !info_[b].leaf) {
            problem(b, "cursor on a block that is not a leaf of the tree");
            continue;
        }
        if (c->index < 0 || c->index >= info_[b].count)
            problem(b, "cursor index " + std::to_string(c->index) + " outside the leaf");
    }
}

int Checker::run() {
    const int pool_size = cbt_state.block_size;
    // Nothing may be read before this test: read() copies b_ bytes out of a pool buffer, and a
    // larger b_ would run past its end.
    if (b_ < kMinBlockSize || b_ > pool_size) {
        problem(0, "block size " + std::to_string(b_) + " unusable");
        return problems_;
    }
    {
        std::vector<uint8_t> h;
        // This checks block 0 as the pool holds it, whereas the header tests that follow use the
        // tree's working fields.
        if (read(0, h) && header_checksum(h.data()) != le::get_u16(h.data() + kHdrChecksum))
            problem(0, "stored header checksum wrong");
    }
    if ((t_->root == 0) != (t_->height == 0))
        problem(0, "root " + std::to_string(t_->root) + " and height " +
                       std::to_string(t_->height) + " disagree");
    if (t_->root == 0 && (t_->first_leaf != 0 || t_->last_leaf != 0))
        problem(0, "empty tree with first or last leaf set");
    if (t_->height < 0 || t_->height > kMaxDepth)
        problem(0, "height " + std::to_string(t_->height) + " out of range");
    if (t_->last_block < 0) {
        problem(0, "last_block negative");
        return problems_;
    }
    limit_ = t_->last_block;
    const int64_t size = t_->bfile->file.size();
    if (size >= 0) {
        // The division drops a partial block at the end. A file of 5120 bytes with B = 512 has 10
        // blocks, so a last_block of 12 is reported and limit_ becomes 9; links to higher blocks
        // then count as out of range.
        const int64_t blocks = size / b_;
        if (static_cast<int64_t>(limit_) + 1 > blocks) {
            problem(0, "last_block " + std::to_string(limit_) + " beyond the end of the file");
            limit_ = static_cast<int32_t>(blocks > 0 ? blocks - 1 : 0);
        }
    }
    info_.assign(static_cast<size_t>(limit_) + 1, Info());

    if (t_->root != 0 && t_->height > 0 && t_->height <= kMaxDepth)
        visit(t_->root, 0, Key(), Key());
    else if (t_->root != 0)
        problem(0, "tree with a root cannot be walked");
    check_levels();
    check_free_chain();
    // Needs the marks of both the tree walk and the free chain. A chain or subtree that was cut
    // short leaves its remaining blocks unmarked, so one fault can produce many of these reports.
    for (int32_t b = 1; b <= limit_; ++b)
        if (info_[b].seen == Seen::none)
            problem(b, "neither in the tree nor on the free chain");
    check_cursors();
    return problems_;
}

} // namespace

int cbt_check(cbt_cursor *cursor, const std::function<void(const cbt_problem &)> &report,
              bool exact_separators) {
    if (cursor_check(cursor) != 1)
        return -1;
    Checker ch(cursor, report, exact_separators);
    return ch.run();
}

std::vector<std::string> cbt_check_list(cbt_cursor *cursor, bool exact_separators) {
    std::vector<std::string> out;
    auto add = [&out](const cbt_problem &p) {
        out.push_back(p.block == 0 ? "tree: " + p.what
                                   : "block " + std::to_string(p.block) + ": " + p.what);
    };
    int r = cbt_check(cursor, add, exact_separators);
    // A negative result comes back before anything is reported, so this line is then the only one
    // in the list.
    if (r < 0)
        out.push_back("cursor not open (error " + std::to_string(cbt_errno) + ")");
    return out;
}
