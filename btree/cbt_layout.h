#ifndef QV_BTREE_CBT_LAYOUT_H
#define QV_BTREE_CBT_LAYOUT_H

// Byte offsets of the index file's layout (described in btree/cbt.h): the header fields of
// block 0, the node header and the entry records. Every number is little-endian. The tree code
// and the independent readers of index files (the database checker, the tool's rebuild) take
// their offsets from here.

namespace cbt_layout {

// Block 0: the header fields, then zeros to the end of the block.
constexpr int kHdrBlockSize = 0;  // int16 B
constexpr int kHdrRoot = 2;       // int32, 0 for an empty tree
constexpr int kHdrLastBlock = 6;  // int32
constexpr int kHdrFirstLeaf = 10; // int32
constexpr int kHdrLastLeaf = 14;  // int32
constexpr int kHdrFreeHead = 18;  // int32, 0 for an empty free chain
constexpr int kHdrHeight = 22;    // int16
constexpr int kHdrChecksum = 24;  // uint16: XOR of the 16-bit words at 0..22
constexpr int kHeaderBytes = 26;

// Node header. A free block keeps first = 0 and its chain link in prev.
constexpr int kNodeFirst = 0;     // int32: -1 for a leaf, else the leftmost child
constexpr int kNodePrev = 4;      // int32: left neighbour on the level (0: none)
constexpr int kNodeNext = 8;      // int32: right neighbour on the level (0: none)
constexpr int kNodeCount = 12;    // int16: entries (-1: internal node being built)
constexpr int kNodeKeyStart = 14; // uint16: start of the key area, B when empty
constexpr int kNodeHeader = 16;   // entry records start here

// Entry records, one after another from kNodeHeader; keys are stored at the block's end.
constexpr int kEntryKeyOff = 0; // uint16: offset of the key bytes in the block
constexpr int kEntryKeyLen = 2; // int16
constexpr int kEntryValue = 4;  // int32
constexpr int kEntryChild = 8;  // int32, internal entries only
constexpr int kLeafEntry = 8;
constexpr int kInternalEntry = 12;

// Smallest block size that holds a node with one entry.
constexpr int kMinBlockSize = 28;

} // namespace cbt_layout

#endif
