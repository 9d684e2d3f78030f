// Block 0: header checksum, reading and writing the header, formatting and creating files.
#include <cstring>

#include "btree/node.h"

// XORs the twelve 16-bit words before the checksum field, which is left out so the stored value
// can be compared with a fresh result. A new file with block size 1024 has zeros in the other
// fields, so its checksum is 1024.
uint16_t header_checksum(const uint8_t *block0) {
    uint16_t x = 0;
    for (int off = 0; off < kHdrChecksum; off += 2)
        x ^= le::get_u16(block0 + off);
    return x;
}

// Fills the header fields in a caller's block 0 buffer; bytes from 26 on are left as they are.
void header_encode(cbt_tree *t, uint8_t *block0) {
    le::put_i16(block0 + kHdrBlockSize, t->block_size);
    le::put_i32(block0 + kHdrRoot, t->root);
    le::put_i32(block0 + kHdrLastBlock, t->last_block);
    le::put_i32(block0 + kHdrFirstLeaf, t->first_leaf);
    le::put_i32(block0 + kHdrLastLeaf, t->last_leaf);
    le::put_i32(block0 + kHdrFreeHead, t->free_head);
    le::put_i16(block0 + kHdrHeight, t->height);
    // Must follow the field writes above, since it sums the bytes now in the buffer. The tree's
    // copy is updated too.
    t->checksum = header_checksum(block0);
    le::put_u16(block0 + kHdrChecksum, t->checksum);
}

// Loads the header into t, whose bfile must be open. The checks come before the first assignment,
// so a rejected header leaves t's fields as they were; a failed release at the end reports an
// error with them already loaded.
int tree_read_header(cbt_tree *t) {
    uint8_t *d = block_get(t->bfile, 0);
    if (d == nullptr) {
        cbt_errno = CBT_EPIN;
        return -1;
    }
    // A block smaller than a node with one entry cannot hold a tree; the header fields alone
    // need 26 bytes.
    if (t->bfile->block_size < kMinBlockSize ||
        header_checksum(d) != le::get_u16(d + kHdrChecksum) ||
        le::get_i16(d + kHdrBlockSize) != t->bfile->block_size) {
        block_release(t->bfile, d);
        cbt_errno = CBT_ECHECKSUM;
        return -1;
    }
    tree_reshaped();
    t->block_size = le::get_i16(d + kHdrBlockSize);
    t->root = le::get_i32(d + kHdrRoot);
    t->last_block = le::get_i32(d + kHdrLastBlock);
    t->first_leaf = le::get_i32(d + kHdrFirstLeaf);
    t->last_leaf = le::get_i32(d + kHdrLastLeaf);
    t->free_head = le::get_i32(d + kHdrFreeHead);
    t->height = le::get_i16(d + kHdrHeight);
    t->checksum = le::get_u16(d + kHdrChecksum);
    if (block_release(t->bfile, d) != 1) {
        cbt_errno = CBT_ERELEASE;
        return -1;
    }
    return 1;
}

int tree_write_header(cbt_tree *t) {
    uint8_t *d = block_get(t->bfile, 0);
    if (d == nullptr) {
        cbt_errno = CBT_EPIN;
        return -1;
    }
    header_encode(t, d);
    if (block_put(t->bfile, d, 1) != 1) {
        cbt_errno = CBT_EPUT;
        return -1;
    }
    return 1;
}

// Makes t an empty tree and writes its block 0. The block size is not checked here; cbt_create
// does that first. Root 0 is what makes the first insertion allocate a leaf.
int cbt_format(cbt_tree *t, int16_t block_size) {
    tree_reshaped();
    t->block_size = block_size;
    t->root = t->last_block = t->first_leaf = t->last_leaf = t->free_head = 0;
    t->height = 0;
    uint8_t *d = block_new(t->bfile, 0);
    if (d == nullptr) {
        cbt_errno = CBT_ENEW;
        return -1;
    }
    header_encode(t, d);
    if (block_put(t->bfile, d, 1) != 1) {
        cbt_errno = CBT_EPUT;
        return -1;
    }
    return 1;
}

int cbt_create(const char *path, int16_t block_size) {
    cbt_errno = CBT_OK;
    if (cbt_state.pool == nullptr) {
        cbt_errno = CBT_ENOINIT;
        return -1;
    }
    if (path == nullptr) {
        cbt_errno = CBT_EOPEN;
        return -1;
    }
    // The upper bound is the block size set for the pool, through which the new file is opened
    // below.
    if (block_size < kMinBlockSize || block_size > cbt_state.block_size) {
        cbt_errno = CBT_EBLOCKSIZE;
        return -1;
    }
    for (cbt_tree *t = cbt_state.trees; t != nullptr; t = t->link) {
        if (t->path == path) { // never overwrite a file that is open
            cbt_errno = CBT_EOPEN;
            return -1;
        }
    }
    {
        // The block pool learns the block size from the first two bytes: put them there first.
        platform::File f = platform::File::create(path);
        uint8_t word[2];
        le::put_i16(word, block_size);
        if (!f.is_open() || !f.write_at(0, word, 2) || !f.close()) {
            cbt_errno = CBT_EOPEN;
            return -1;
        }
    }
    BFile *bf = bfile_open(path, cbt_state.pool);
    if (bf == nullptr) {
        cbt_errno = bfile_open_error();
        return -1;
    }
    // A temporary tree that only carries the file and header values into cbt_format; it is not
    // linked into the list of open trees.
    cbt_tree tmp;
    tmp.bfile = bf;
    int r = cbt_format(&tmp, block_size);
    // The file is closed even when formatting failed, but a close error is reported only after a
    // successful format, so the earlier error code survives.
    if (bfile_close(bf) != 1 && r == 1) {
        cbt_errno = CBT_ECLOSE;
        r = -1;
    }
    return r;
}
