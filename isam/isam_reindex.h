#ifndef QV_ISAM_ISAM_REINDEX_H
#define QV_ISAM_ISAM_REINDEX_H

// Filling a new index file from the records and free slots already in the data file, for the
// database tool's rebuild: each call does to the index file what the record operations do when
// they add a record or free a slot, by the same rules, so that a rebuilt index file is one that
// those operations could have left.

#include <cstdint>

struct IsamDatabase;

// Inserts the keys of the live record at address into every keyed index of db, as isam_add does
// after it has written a record; the data file is not written and the indexes' states are not
// changed (after a failure they are read back from their cursors, as after a failed add).
// Returns 1, or -1 with isam_errno: ISAM_EBADDB db not open; ISAM_ENOCURRENT the slot at address is
// not a live record; ISAM_EIO the record cannot be read or its fields do not all fit into its slot;
// ISAM_EKEYLONG a key longer than the key buffer; ISAM_ECBT a B-tree failure or a key that a unique
// index already holds (cbt_errno CBT_EDUPKEY then). After a failure no index holds a key of the
// record.
int isam_addkeys(IsamDatabase *db, int32_t address);

// Gives the slot at address, of data size 1 to 32767, to the free space as a delete does: merged
// with an adjacent free slot that its free-space neighbours name, else entered with its own two
// free-space keys; the length word of the resulting free slot is written to the data file.
// Returns 1, or -1 with isam_errno: ISAM_EBADDB db not open; ISAM_ECBT no free-space cursor (the
// index file is not in use), a size out of range or a B-tree failure; ISAM_EIO a failed write of
// the data file.
int isam_freeslot(IsamDatabase *db, int32_t address, int32_t size);

#endif
