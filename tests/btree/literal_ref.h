#ifndef QV_TESTS_BTREE_LITERAL_REF_H
#define QV_TESTS_BTREE_LITERAL_REF_H

// Test-only reference model of the index tree: insertion (pushes into the neighbours, byte-based
// split, lazy reconciliation of the parent level, growth at the root) and deletion (freeing
// empty leaves, merges into the left neighbour, parent cleaning, root collapse), written step by
// step from the written algorithm on an in-memory array of blocks with the file's exact byte
// layout. It shares no code with the library's node handling, so that comparing the two block by
// block after every operation shows any difference in the bytes written.
//
// Where the written steps would lose or misplace an entry, the model takes the sound variant;
// every such place is marked "Mend:" in literal_ref.cpp.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace litref {

using Compare = int (*)(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen);

// Empty keys first, then bytewise with a-z folded to A-Z, a proper prefix first.
int compare_folded(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen);

class Tree {
  public:
    Tree(int block_size, Compare cmp);

    // 1, or -1 with err() set (17, 18, 20); a key longer than B - 28 gives -1 and leaves err().
    int insert(const uint8_t *key, int len, int32_t value, int dup_ok);
    // 1, or -1 with err() set (19, 21, 20).
    int remove(const uint8_t *key, int len, int32_t value);
    // Replaces (old key, old value) by (new key, new value), for a cursor that is not on an
    // entry. 1, or -1 with err() set (17, 18, 19, 21, 20); a new key longer than B - 28 gives
    // -1 and leaves err().
    int replace(const uint8_t *okey, int olen, int32_t ovalue, const uint8_t *nkey, int nlen,
                int32_t nvalue, int dup_ok);

    int err() const { return err_; }
    int block_size() const { return b_; }
    // Blocks 1..last_block; block 0 holds no meaning here (see the header fields).
    const std::vector<uint8_t> &block(int32_t n) const { return blocks_.at(n); }

    // Header fields.
    int32_t root = 0, last_block = 0, first_leaf = 0, last_leaf = 0, free_head = 0;
    int16_t height = 0;

    // Empty when the tree is sound: node layouts valid, every level a consistent chain, every
    // entry found by a descent for it, entries ascending along the leaf chain, leaves non-empty,
    // header ends right. Otherwise the first problem found.
    std::string check() const;
    // Every node with its entries, for failure messages.
    std::string dump() const;

    // Replaces the blocks (index = block number, block 0 unused) and leaves the header fields
    // to the caller: lets check() and dump() look at another implementation's tree.
    void load(std::vector<std::vector<uint8_t>> blocks) { blocks_ = std::move(blocks); }

  private:
    friend struct Op;
    int b_;
    Compare cmp_;
    int err_ = 0;
    std::vector<std::vector<uint8_t>> blocks_;
};

} // namespace litref

#endif
