#ifndef QV_BTREE_CBT_H
#define QV_BTREE_CBT_H

// The cbt layer: one B+-tree of fixed-size blocks per index file, with cursors that position
// by key, step both ways and keep their entry while the tree changes.
//
// INDEX FILE FORMAT
//
// The file is a sequence of blocks of B bytes (B = the tree's block size). Block n occupies
// bytes n*B .. (n+1)*B - 1. All integers are little-endian; 16- and 32-bit fields are signed
// unless noted. A block number of 0 means "none": block 0 is the header, never a node.
// The offsets below are named in btree/cbt_layout.h.
//
// Header, block 0:
//   offset width  field
//    0     16     block_size   B; the block pool reads this word to learn the block size
//    2     32     root         root node, 0 = empty tree
//    6     32     last_block   highest block ever allocated; the file holds blocks 0..last_block
//   10     32     first_leaf   leftmost leaf (0 when empty)
//   14     32     last_leaf    rightmost leaf (0 when empty)
//   18     32     free_head    first block of the free chain, 0 = none
//   22     16     height       number of levels; 1 = the root is a leaf; 0 = empty
//   24     16     checksum     exclusive-or of the twelve 16-bit words at offsets 0..22
//   26   B-26     (never interpreted; left untouched when the header is rewritten)
// A freshly formatted file is block 0 alone: block_size = B, all else 0, checksum = B.
//
// Node, 16-byte header:
//    0     32     first        -1 for a leaf; internal: leftmost child
//    4     32     prev         left neighbour on the same level, 0 at the left end
//    8     32     next         right neighbour on the same level, 0 at the right end
//   12     16     count        entries; internal -1 = no child at all (only while building)
//   14     16     key_start    offset of the lowest key byte; B when the node has no key bytes
// Entries follow from offset 16 in ascending order: entry i of a leaf at 16 + 8*i, of an
// internal node at 16 + 12*i:
//    0     16u    key_off      offset in the block of the key bytes
//    2     16     key_len      number of key bytes (0 allowed)
//    4     32     value        value stored with the key
//    8     32     child        internal only: subtree of the entries >= this entry
// Key bytes lie in the key area from key_start to B - 1 in entry order: entry 0's key lowest,
// the last entry's key ending at B - 1, distinct stored keys contiguous. Adjacent entries with
// keys the comparator finds equal share one stored copy (same key_off and key_len). Bytes
// between the entry array and key_start carry no meaning.
//
// Free block: first = 0, prev = next free block (0 at the end of the chain), rest untouched.
//
// Order of entries: by the comparator on the keys, then by value as a signed 32-bit number; no
// two entries of a tree are equal in both. In an internal node entry i is a copy of the
// smallest entry below its child; the subtree below first holds the entries smaller than
// entry 0. All leaves lie at the same depth; each level is a doubly linked chain through
// prev/next; every leaf holds at least one entry; keys are at most B - 28 bytes long.

#include <cstdint>

struct cbt_cursor;

// Key comparator: keys a and b with their lengths; exactly -1, 0 or +1.
using cbt_compare_fn = int (*)(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen);

// Error numbers left in cbt_errno.
enum : int16_t {
    CBT_OK = 0,
    CBT_EOPEN = 2,       // opening the index file as a block file failed
    CBT_ENOINIT = 3,     // the layer is not initialised
    CBT_EINIT = 4,       // cbt_init while initialised; or destroying the pool failed
    CBT_ENOMEM = 5,      // out of memory, or fewer buffers added than asked
    CBT_EPIN = 6,        // pinning a block failed
    CBT_ENEW = 7,        // no buffer for a new block
    CBT_EPUT = 8,        // handing back a changed block failed
    CBT_ERELEASE = 9,    // releasing an unchanged block failed
    CBT_EFLUSH = 10,     // flushing the block file failed
    CBT_ECLOSE = 11,     // closing the block file failed
    CBT_ECHECKSUM = 12,  // the header checksum is wrong (or the header is unusable)
    CBT_EBLOCKSIZE = 13, // the file's block size is larger than the pool's
    CBT_EBADTREE = 14,   // the cursor's tree is not an open tree
    CBT_EBADCURSOR = 15, // the cursor is not an open cursor
    CBT_EBADINDEX = 16,  // the cursor's entry index lies outside its leaf
    CBT_EDUPKEY = 17,    // an equal key exists and equal keys are not allowed
    CBT_EDUPENTRY = 18,  // an entry with the same key and value exists
    CBT_EEMPTY = 19,     // the tree is empty
    CBT_EDAMAGED = 20,   // the tree is damaged (free block, bad node or link met)
    CBT_ENOENTRY = 21,   // no entry with this key and value
};

// Cursor states (also results of the navigation calls).
enum : int16_t {
    CBT_ON_ENTRY = 1,
    CBT_BEFORE_FIRST = -2,
    CBT_AFTER_LAST = -3,
};

// Results of cbt_find / cbt_findvalue.
enum : int16_t {
    CBT_FOUND = 2,     // positioned on an equal key (findvalue: equal key and value)
    CBT_NOT_FOUND = 3, // positioned on the next greater entry
};

// Error number of the most recent failure. cbt_open, cbt_close, cbt_flush and cbt_shutdown
// clear it when they start; the other calls only write it on failure.
extern int16_t cbt_errno;

// Default comparator: empty keys first, then bytewise with a-z folded to A-Z, a proper prefix
// before the longer key.
int cbt_compare_default(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen);

// ---- Layer ----

// Creates the block pool: buffers 0 -> 5, below 4 -> 4; size 0 or below 26 -> 512.
// 1; -1 with error CBT_EINIT (already initialised) or CBT_ENOMEM (pool not created).
int cbt_init(int buffers, int16_t block_size);
// Closes every cursor (stops at the first failing close) and destroys the pool.
// 1; -1 with error CBT_ENOINIT, CBT_EINIT or the error of the failing close.
int cbt_shutdown();
// The pool's block size; 0 when not initialised.
int16_t cbt_blocksize();
// The pool's number of buffers.
int cbt_buffers();
// Adds n buffers; the number added (error CBT_ENOMEM when fewer); 0 with error CBT_ENOINIT when not
// initialised.
int cbt_addbuffers(int n);
// Removes up to n buffers, keeping at least 4; the number removed; 0 with error CBT_ENOINIT.
int cbt_dropbuffers(int n);

// Creates (or truncates) path as a freshly formatted index file of block size B (28 .. the
// pool's block size). For the database tool and tests; the program itself never creates
// files. 1, or -1 with error CBT_ENOINIT, CBT_EOPEN (cannot create), CBT_EBLOCKSIZE, CBT_ENEW or
// CBT_EPUT.
int cbt_create(const char *path, int16_t block_size);

// ---- Cursors ----
// Every call on a cursor checks it first: -1 with error CBT_EBADCURSOR (not an open cursor) or
// CBT_EBADTREE (its tree is not open), nothing changed. The positioning and reading calls pin
// the blocks they need: -1 with CBT_EPIN or CBT_ERELEASE when the pool cannot pin or take back a
// block, CBT_EDAMAGED when a block is not what the tree says, CBT_EBADINDEX when the cursor's
// entry lies outside its leaf; a positioning call that fails leaves the cursor where it stood.

// A new cursor (state -2) on the index file at path; cursors on the same path share one open
// file. A null comparator means cbt_compare_default. Null with cbt_errno set (CBT_ENOINIT,
// CBT_ENOMEM, CBT_EOPEN, CBT_EBLOCKSIZE, CBT_ECHECKSUM, CBT_EPIN, CBT_ERELEASE, CBT_EDAMAGED).
cbt_cursor *cbt_open(const char *path, cbt_compare_fn compare);
// Flushes, then frees the cursor; the last cursor of a file closes it. 1; -1 with the error of
// cbt_flush (the cursor stays open), or CBT_ECLOSE when closing the file failed (the cursor is
// freed all the same).
int cbt_close(cbt_cursor *cursor);
// Frees the cursor without writing anything; the last cursor of a file closes it, its changed
// blocks and header dropped (what a commit group holds of them goes with the group). For a layer
// that gives up on a file whose writes fail: the cursor is gone whatever happens. 1, or -1 with
// error CBT_EBADCURSOR.
int cbt_discard(cbt_cursor *cursor);
// Writes back the file's changed blocks, commits, then writes the header. 1; -1 with error
// CBT_EFLUSH (a write-back or the commit failed), or CBT_EPIN or CBT_EPUT (the header could not
// be written). For an index file that no layer above holds in a commit group, this is the
// commit: blocks and header reach the disk together or not at all.
int cbt_flush(cbt_cursor *cursor);
// Whether the file holds every block up to the header's last one: 1 yes, 0 no (cut short), -1
// for a bad cursor. Reads nothing.
int cbt_complete(cbt_cursor *cursor);

// Positions on the first entry whose key is not below key (among equal keys the first with a
// value >= 0) and stores its value. 2 key equal, 3 greater key, -3 none (after the last); -1,
// also with error CBT_ENOENTRY for a negative key_len or a null key with a length.
int cbt_find(cbt_cursor *cursor, const void *key, int16_t key_len, int32_t *value);
// As cbt_find, positioning by (key, *value); 2 only when key and value are equal. The value
// found is stored back (not on -3 or -1).
int cbt_findvalue(cbt_cursor *cursor, const void *key, int16_t key_len, int32_t *value);
// Steps forwards: 1 with the new entry's value; -3 at the end; -1.
int cbt_next(cbt_cursor *cursor, int32_t *value);
// Steps backwards: 1 with the value; -2 at the start; -1.
int cbt_prev(cbt_cursor *cursor, int32_t *value);
// Positions on the last entry: 1 with its value; -2 when the tree is empty; -1.
int cbt_last(cbt_cursor *cursor, int32_t *value);
// As cbt_next and cbt_prev, and on 1 the new entry's key is copied to buf as cbt_key would
// copy it, from the same pin of the leaf (a scan pays for one pin per entry, not two). The
// results, errors and pool traffic are those of the plain step; after -1, buf may hold part
// of the key or nothing.
int cbt_next_key(cbt_cursor *cursor, int32_t *value, void *buf, int16_t size);
int cbt_prev_key(cbt_cursor *cursor, int32_t *value, void *buf, int16_t size);
// The value under the cursor: 1; the state (-2/-3) when not on an entry; -1.
int cbt_value(cbt_cursor *cursor, int32_t *value);
// Copies min(key_len, size) key bytes, plus a NUL when key_len < size. 1; -2/-3; -1.
int cbt_key(cbt_cursor *cursor, void *buf, int16_t size);
// The length of the key under the cursor: 1; -2/-3; -1.
int cbt_keylen(cbt_cursor *cursor, int16_t *len);

// ---- Changes ----

// Inserts (key, value). dup_ok 0 refuses a key equal to a neighbour's (error CBT_EDUPKEY); an equal
// key and value are always refused (CBT_EDUPENTRY). A key longer than B - 28 is refused with -1 and
// cbt_errno untouched. 1 or -1 (CBT_EDUPKEY, CBT_EDUPENTRY, CBT_EPIN, CBT_ENEW, CBT_EPUT,
// CBT_ERELEASE, CBT_EDAMAGED).
int cbt_insert(cbt_cursor *cursor, const void *key, int16_t key_len, int32_t value, int dup_ok);
// Replaces the entry (old key, old value) by (new key, new value). 1 or -1 (CBT_EDUPKEY,
// CBT_EDUPENTRY, CBT_EEMPTY, CBT_ENOENTRY, block errors).
int cbt_replace(cbt_cursor *cursor, const void *old_key, int16_t old_len, int32_t old_value,
                const void *new_key, int16_t new_len, int32_t new_value, int dup_ok);
// Deletes the entry (key, value). 1 or -1 (CBT_EEMPTY, CBT_ENOENTRY, CBT_EDAMAGED,
// block errors).
int cbt_delete(cbt_cursor *cursor, const void *key, int16_t key_len, int32_t value);

#endif
#include "btree/cbt_check.h"
