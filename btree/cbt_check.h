#ifndef QV_BTREE_CBT_CHECK_H
#define QV_BTREE_CBT_CHECK_H

// Consistency check of an index file: walks the tree of an open cursor's file and reports
// every broken invariant of the file layout documented in btree/cbt.h:
//   - header: block size, root and height agreeing, first and last leaf, last_block within
//     the file, the stored checksum of block 0;
//   - every node: a leaf or internal node with a count and key area that fit the block, keys
//     stored in entry order, contiguous and ending at B - 1, equal adjacent keys sharing one
//     copy, no key longer than B - 28, non-empty leaves;
//   - order: entries strictly ascending by (key, value) within and across nodes, every entry
//     below a separator's child at least the separator and below the next one; in exact mode
//     also every separator equal to the smallest entry below its child (insertion keeps them
//     so; a deletion that removes a leaf's smallest entry leaves its separator below the new
//     smallest, which the search and every later operation accept);
//   - shape: all leaves at depth height, each level a doubly linked chain in key order;
//   - blocks: the free chain made of free blocks, every block 1..last_block either in the
//     tree or on the free chain, none reached twice;
//   - open cursors on the file standing on an entry of a leaf of the tree, or before the
//     first / after the last entry.
// The walk reads blocks through the block pool (so it sees changes not yet written back) and
// the header fields from the tree's working copy. It copies each block before looking at it,
// checks every offset before using it, and stops at links that lead back to blocks already
// seen, so a damaged file cannot make it read outside a buffer or run forever.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct cbt_cursor;

// One broken invariant: the block where it was found (0 for the header, the tree as a whole
// or a cursor not on a block) and what is wrong.
struct cbt_problem {
    int32_t block = 0;
    std::string what;
};

// Checks the tree of the cursor's file with the cursor's comparator, calling report once per
// problem. Returns the number of problems found, or -1 when the cursor or its tree is not
// open (cbt_errno CBT_EBADCURSOR or CBT_EBADTREE).
int cbt_check(cbt_cursor *cursor, const std::function<void(const cbt_problem &)> &report,
              bool exact_separators = false);

// The problems as lines "block N: what" ("tree: what" for block 0); empty when sound, and one
// line naming the error when the cursor is not open.
std::vector<std::string> cbt_check_list(cbt_cursor *cursor, bool exact_separators = false);

#endif
