#ifndef QV_ISAM_ISAM_H
#define QV_ISAM_ISAM_H

// The ISAM database layer: a database is a data file NAME.DB of variable-length record slots and
// an index file NAME.IDX holding one B+-tree in which every index, the directory of indexes and
// the free-space list live side by side, told apart by the first byte of each key.
//
// Every operation except isaminit sets isam_errno to 0 when it starts. Results: 1 success, -1
// failure (look at isam_errno), -2 before the first record, -3 after the last record or none;
// isam_find gives 2 (found) or 3 (not found, positioned on the next greater key).
//
// Handles first: an operation on a database handle that is not open fails with ISAM_EBADDB, on
// an index handle that is not one of that database's indexes with ISAM_EBADINDEX; both return -1
// (null for handle results) and change nothing, whatever isam_errno held before. Any failure of
// the B-tree layer is reported as ISAM_ECBT, never with the B-tree layer's own number.
//
// Position. Each index has a current position, its state: ISAM_ON_RECORD (1) on a record,
// ISAM_BEFORE_FIRST (-2) before its first record, ISAM_AFTER_LAST (-3) after its last one. A new
// index stands before its first record. A keyed index moves along its own run of keys (every key
// whose first byte is its number) and never shows a record of another index; the physical index
// (number 0) walks the data file's slots in file order. Reads never move an index.
//
// Files and commits. Changes stay in memory until a commit (isam_flush, isam_close): until
// then every reader, this process's other handles and a crash see what the last commit left,
// and a failed commit or isam_discard brings the database back to it. A commit makes every
// change since the last one reach both files together or not at all, so that no key ever points
// at a record the data file does not hold and no slot is both free and in use. It goes in this
// order:
//   1. the block pool writes every changed block of the index file, then the tree's header
//      block (which names the root and the last block), into the pending changes, beside the
//      data file's changes, which went there as they were made; the header goes last so that it
//      never names a block that was not written, and a failure here commits nothing;
//   2. a write-ahead log NAME.JNL beside the files receives every changed page and a commit
//      record (the files' final sizes), and is synced once: from here on the commit survives a
//      crash, power cut included;
//   3. the files themselves take the committed pages only at a checkpoint (when the log has
//      passed 1 MiB and no reader is present, and at close), which syncs them and ends the log.
// The files alone therefore always hold a complete commit. A crash leaves a log whose complete
// commits the next open takes (a torn or incomplete commit is never played); a log of other
// files is never played, and one damaged where the files need it is refused (ISAM_ECORRUPT,
// isam_notice names it). Pending changes beyond the group's memory limit spill to the log
// (never to the files) and come back into memory when they are needed again.
//
// After a failed operation (-1) the database still reads as the last commit left it (spilled
// changes are only in the log); what the operation had already changed in memory is described
// with each call below, and it goes to disk with the next commit unless isam_discard drops it
// (with every other change since the last commit). A write, sync or commit that fails in a way
// that leaves the log's state unknown makes every later call but close and discard fail with
// ISAM_EREOPEN; the next open then finds the last complete commit.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "isam/format.h"

struct cbt_cursor;
struct IsamDatabase;
namespace platform {
struct FileGroup;
}
class IsamDataFile;

// Results.
constexpr int ISAM_OK = 1;
constexpr int ISAM_FAIL = -1;
constexpr int ISAM_BOF = -2;
constexpr int ISAM_EOF = -3;
constexpr int ISAM_FOUND = 2;
constexpr int ISAM_NOTFOUND = 3;

// Error numbers (isam_errno); isam_errtext gives their texts.
enum IsamErrno : int16_t {
    ISAM_ENONE = 0,
    ISAM_EBADDB = 1,
    ISAM_EBADINDEX = 2,
    ISAM_EINUSE = 3,
    ISAM_ENOCURRENT = 4,
    ISAM_ENOMEM = 5,
    ISAM_ENOTALLOWED = 6,
    ISAM_EIO = 7,
    ISAM_EUNKNOWNINDEX = 8,
    ISAM_ECBT = 9,
    ISAM_ENOTFOUND = 10,
    ISAM_EKEYLONG = 11,
    ISAM_ECORRUPT = 12,
    ISAM_ETOOMANY = 13,
    ISAM_ENOMARK = 14,
    ISAM_ERENAME = 15,
    ISAM_ENAME = 16,
    ISAM_EDUPINDEX = 17,
    ISAM_EBADFIELD = 18,
    ISAM_ECOPYSELF = 19,
    ISAM_EBLOCKSIZE = 20,
    ISAM_EOVERWRITE = 21,
    ISAM_EINIT = 22,
    ISAM_EFIELDLONG = 23,
    ISAM_EFIELDNO = 24,
    ISAM_EKEYNO = 25,
    // A write, a sync or a commit failed in a way that leaves the files' state to the next
    // open: every later call on the database but close and discard fails so.
    ISAM_EREOPEN = 26,
    // A commit failed after its log may have taken it whole: whether the change stands is known
    // only when the database is opened again.
    ISAM_EUNSURE = 27,
};

// Error number of the last operation; 0 when it succeeded.
extern int16_t isam_errno;
// The system's error number (errno) behind the last failure of a file operation (ISAM_EINUSE,
// ISAM_EIO, ISAM_ENOTFOUND from opening, committing or writing a file), 0 when the last operation
// met none. It names the cause: ENOSPC, EFBIG, EACCES and so on.
extern int isam_system_errno;

// Constant text of an error number; "Unknown isam error number" outside 0 to 27.
const char *isam_errtext(int number);
// What the last isam_open or isam_open_read found worth telling beyond its result, naming the
// file (a log of other files set aside or ignored, a damaged log, a log that is not a regular
// file); empty when nothing.
const char *isam_notice();
// Writes the text of the current isam_errno and a line feed to standard output.
void isam_perror();

// Position states of an index.
constexpr int16_t ISAM_ON_RECORD = 1;
constexpr int16_t ISAM_BEFORE_FIRST = -2;
constexpr int16_t ISAM_AFTER_LAST = -3;

// Start and length of a partial string key part (length 0: the whole field).
struct IsamKeyPart {
    int16_t start = 0;
    int16_t length = 0;
};

// An index of an open database; the index handle points to it. Valid while its database is open.
struct IsamIndex {
    int16_t number = 0;           // low byte = tag of its keys; 0 = physical index (file order)
    std::string name;             // whole name text of the directory entry
    cbt_cursor *cursor = nullptr; // own cursor on the index file; null for the physical index
    IsamDatabase *database = nullptr;
    std::vector<int16_t> key_fields;    // field numbers, in key order
    uint8_t unique = 0;                 // count of ",U"/",u" in the name; not 0 = unique keys
    std::vector<IsamKeyPart> key_parts; // one per key part, or empty when none is partial
    int16_t state = ISAM_BEFORE_FIRST;  // 1 on a record, -2 before the first, -3 after the last
    int32_t position = 0;               // physical index: address of the current record

    int16_t key_count() const { return static_cast<int16_t>(key_fields.size()); }
};

// An open database; the database handle points to it.
struct IsamDatabase {
    IsamDatabase();
    ~IsamDatabase();
    IsamDatabase(const IsamDatabase &) = delete;
    IsamDatabase &operator=(const IsamDatabase &) = delete;

    std::string data_path;              // absolute name of the data file
    std::unique_ptr<IsamDataFile> data; // the open data file
    int16_t field_count = 0;
    std::vector<std::string> field_names; // whole definition texts, in field order
    std::vector<uint8_t> header_text;     // the definition text as read
    int32_t first_record = 0;             // H + 4
    std::vector<uint8_t> field_types;     // one type code per field
    std::vector<int16_t> binary_lengths;  // per field, or empty (every binary field 1 byte)
    int16_t min_record = 3;               // smallest possible record slot
    std::string index_path;               // absolute name of the index file
    bool index_in_use = false;            // false when the index file failed to load
    cbt_cursor *directory = nullptr;      // cursor for reading the directory
    cbt_cursor *free_space = nullptr;     // cursor for the free-space keys
    std::vector<std::unique_ptr<IsamIndex>> indexes; // newest first
    platform::FileGroup *group = nullptr;            // both files, committed together
    bool for_changes = false;                        // opened for changes: holds the writer lock

    int16_t index_count() const { return static_cast<int16_t>(indexes.size()); }
    // Size in bytes of field i's values (binary fields; 0 for other types).
    int16_t binary_length(int field) const;
};

using IsamDb = IsamDatabase;

// Library.
// Starts the B-tree layer and its block pool (buffers 0 -> 5, below 4 -> 4; block size 0 or
// below 26 -> 512) and registers isam_shutdown to run at program exit. isam_open calls it as
// isaminit (5, 512) when the layer is not started. 1; -1 with ISAM_EINIT (already started:
// nothing changes) or ISAM_ECBT (the B-tree layer cannot start). Does not clear isam_errno first.
int isaminit(int buffers, int block_size);
// The exit handler: closes (and so commits) every database still open, then shuts the B-tree
// layer down and frees the library's buffers. 1; -1 with the error number of the first close
// that failed, or ISAM_ECBT when the B-tree layer could not be shut down.
int isam_shutdown();

// Memory. The library's memory for file data, in bytes: the page cache of the database files
// (and of the log) and the pending changes that a commit group keeps in memory before spilling
// them to the log. A third goes to pending changes (platform::file_group_set_limit), the rest to
// the page cache (platform::file_cache_set_limits, each file up to the whole of it). Both fill
// only as far as the files need: a small database takes little of it. On top of it come the
// block pool, the commit group's indexes of its pending and logged pages and the heap's own
// overhead: some 11 MiB at a million items in one long transaction, so that the default,
// ISAM_MEMORY_DEFAULT, keeps the library within 32 MiB of added resident memory at that size
// (30 MiB measured) while holding the data file of a million items and the upper levels of its
// index. isaminit
// applies the setting while the page cache's limits and the pending bound are still at their
// own defaults (platform::file_cache_default_limit, 4 MiB): a program that set either itself
// keeps them.
// isam_set_memory takes effect at once, for the databases open and those opened later: the
// cached pages are dropped (they are read again as needed) and pending changes over the new
// bound spill to the log at the next write. 1; -1 with ISAM_ENOTALLOWED when bytes lies outside
// ISAM_MEMORY_MIN to ISAM_MEMORY_MAX (nothing changes). Does not need isaminit, and holds until
// the next call.
constexpr int64_t ISAM_MEMORY_MIN = int64_t{256} << 10;
constexpr int64_t ISAM_MEMORY_MAX = int64_t{3} << 30;
constexpr int64_t ISAM_MEMORY_DEFAULT = int64_t{19} << 20;
int isam_set_memory(int64_t bytes);
// The memory of the last isam_set_memory, or ISAM_MEMORY_DEFAULT before any.
int64_t isam_memory();

// Databases (NAME.DB and NAME.IDX).
// isam_open opens a database for changes: while it is open no other process can open it for
// changes (ISAM_EINUSE); when its files cannot be written it is opened for reading only, as
// isam_open_read does. A database opened for reading never writes a byte (a change fails with
// ISAM_EIO) and sees the commit that was the last when it opened, read through the log where the
// files do not hold it yet, throughout: a writer's commits never wait for it, and the writer's
// checkpoints wait until it is closed. Every change between two commits reaches both files
// together or not at all, whatever happens.
//
// The names are base_name made absolute (from the current directory) with its extension
// replaced by ".DB" and ".IDX". Results: the handle, with isam_errno ISAM_ENONE; the handle with
// ISAM_ECORRUPT, ISAM_ECBT or ISAM_ENOMEM when the data file opened but its index file could not
// be loaded (only the physical index, "Physical Index", is then there); or null with
// ISAM_ENAME (no file name can be built), ISAM_EINUSE (the data file is open already in this
// process, under any name, or another process has it open for changes), ISAM_ENOTFOUND (no data
// file), ISAM_EIO (its header or its log cannot be read; isam_system_errno names the cause),
// ISAM_ECORRUPT (the log is damaged where the files need it), ISAM_ENOMEM, or an error of
// isaminit. Every index starts before its first record.
IsamDatabase *isam_open(const char *base_name);
IsamDatabase *isam_open_read(const char *base_name);
// Commits (as isam_flush) and closes; the handle and its index handles are invalid afterwards.
// 1; -1 with ISAM_EBADDB, or with the last error met: ISAM_ECBT, ISAM_EIO, ISAM_EREOPEN or
// ISAM_EUNSURE from the commit. A database whose commit fails is still closed, and its
// uncommitted changes are dropped: the database stays as the last commit left it. A checkpoint
// that fails here loses nothing (the log keeps every commit for the next open) and is not an
// error.
int isam_close(IsamDatabase *db);
// Closes without committing: every change since the last commit is dropped, and the files stay
// as that commit left them. 1, or -1 (ISAM_EBADDB for a bad handle; ISAM_EIO when putting back
// failed).
int isam_discard(IsamDatabase *db);
// Commits every change made since the last commit, leaving the database open: what is on disk
// afterwards is a consistent database. -1 with ISAM_ECBT (the index file's blocks could not be
// written out), ISAM_EIO (isam_system_errno names the cause): the database is then as at the
// last commit, and the changes stay pending for a later commit; ISAM_EREOPEN (the database must
// be reopened: nothing more is written); or ISAM_EUNSURE (the commit may stand whole: the next
// open tells).
int isam_flush(IsamDatabase *db);

// Indexes and their definitions. None of these moves an index.
// The index named name (compared without regard to the case of a-z), or null with ISAM_EBADDB,
// ISAM_EUNKNOWNINDEX (no such index), or ISAM_ECORRUPT (no such index and the index file failed
// to load).
IsamIndex *isam_index(IsamDatabase *db, const char *name);
// The names of the database's indexes, newest first, in a null-terminated array that the next
// call reuses; null with ISAM_EBADDB or ISAM_ENOMEM. isam_indexnames (null) frees the array.
const char *const *isam_indexnames(IsamDatabase *db);
// One description per key part ("field", "field:length" or "field:start,length"), in a
// null-terminated array that the next call reuses; null with ISAM_EBADDB, ISAM_EBADINDEX or
// ISAM_ENOMEM. isam_keydesc (null, null) frees the array.
const char *const *isam_keydesc(IsamDatabase *db, IsamIndex *index);
// Number of key parts; -1 with ISAM_EBADDB or ISAM_EBADINDEX.
int isam_keycount(IsamDatabase *db, IsamIndex *index);
// Field number, start and length of key part part (start and length 0 when no part of the
// index is partial); -1 with ISAM_EBADDB, ISAM_EBADINDEX or ISAM_EKEYNO (part outside 0 to
// the key count - 1).
int isam_keyfield(IsamDatabase *db, IsamIndex *index, int part);
int isam_keystart(IsamDatabase *db, IsamIndex *index, int part);
int isam_keylength(IsamDatabase *db, IsamIndex *index, int part);

// Keys. values: for by_field, one pointer per field in field order; else one per key part in key
// order; a null pointer ends the key early. Returns the key length, or -1 with ISAM_EKEYLONG
// (the key does not fit size bytes). Moves nothing. The record and search operations build
// their keys with it, so it neither clears isam_errno nor checks a handle: index must be an
// index of an open database.
int isam_buildkey(IsamIndex *index, const void *const *values, bool by_field, uint8_t *buffer,
                  int size);
// The comparator handed to every B-tree cursor on an index file: exactly -1, 0 or 1.
int isam_compare(const uint8_t *a, int16_t a_length, const uint8_t *b, int16_t b_length);

// Records. values: one pointer per field in field order, each to the value in record encoding;
// a null pointer among them fails with ISAM_EFIELDNO before anything changes. The current
// record of an index is the one it stands on: for a keyed index the address held by the entry
// under its cursor, for the physical index its position. Every call below may also fail with
// ISAM_EBADDB or ISAM_EBADINDEX (nothing changed), ISAM_ENOMEM, ISAM_EIO (a read or write of the
// data file, or a change to a database opened for reading) and ISAM_ECBT.

// Adds a record: takes the slot of the last free-space key when the record fits it (splitting
// it when the rest can hold a record), else appends, and inserts the record's key into every
// keyed index. index may be null; when given, it ends on the new record (state 1), while every
// other index keeps its position. 1, or -1 with ISAM_ECBT (also a key that a unique index holds
// already) or ISAM_EKEYLONG (a key longer than the block size): the record's keys are removed
// from the indexes that took them and its slot is free again, so the database holds what it
// held before (the free space may be laid out differently). One exception: when only the final
// positioning of index fails, the record stays added and index's state is read back from its
// cursor.
int isam_add(IsamDatabase *db, IsamIndex *index, const void *const *values);
// Reads the current record: its stored bytes into buffer (when buffer_length is below the
// record's length, buffer_length - 1 bytes and a zero byte: a cut record is not an error) and,
// unless field_ptrs is null, the address of each field within buffer into field_ptrs[0] to
// [field count - 1], null for fields that did not fit and in field_ptrs[field count]. 1; -2 or
// -3 (the index's state: not on a record, isam_errno stays 0); -1 with ISAM_ENOCURRENT (physical
// position 0, or the slot under the position is free) or ISAM_EIO. Moves nothing.
int isam_read(IsamDatabase *db, IsamIndex *index, char **field_ptrs, char *buffer,
              int32_t buffer_length);
// Copies each field of the current record, in field order, to destinations[i] (a null
// destination skips its field). 1; -2 or -3 as isam_read; -1 with ISAM_ENOCURRENT, ISAM_EIO
// (also a record that ends before its last field) or ISAM_EFIELDLONG when a field is longer
// than max_lengths[i] (max_lengths may be null: no limits); the fields before it are copied.
int isam_readfields(IsamDatabase *db, IsamIndex *index, void *const *destinations,
                    const int16_t *max_lengths);
// The current record's slot size (its length word) into *length_out, which is 0 unless the
// result is 1. 1; -2 or -3 as isam_read; -1 with ISAM_EIO.
int isam_reclen(IsamDatabase *db, IsamIndex *index, int16_t *length_out);
// Replaces the current record by values: in place when the new record fits its slot (a rest
// that can hold a record becomes a free slot), else in a new slot, the old one freed; then each
// index's entry (old key, old address) becomes (new key, new address). Afterwards the physical
// index stands on the new address and each keyed index has the state read back from its cursor:
// an index that stood on the record stands on the record that followed it in its old order, or
// after its last record. 1; -2 or -3 as isam_read (nothing changed); -1 with ISAM_EKEYLONG or
// ISAM_ECBT (also a new key that a unique index holds already): the old record is written back
// as a new record and every index points at it with its old key again, so the database holds
// what it held before at another address. When writing the new record itself fails (ISAM_EIO,
// ISAM_ENOMEM, ISAM_ECBT from the free space) nothing is undone: the slot may hold the new
// record while the keys still hold the old values.
int isam_update(IsamDatabase *db, IsamIndex *index, const void *const *values);
// Deletes the current record: frees its slot (merged with a free neighbour found through the
// free-space keys) and removes its key from every keyed index. Afterwards each keyed index has
// the state read back from its cursor (one that stood on the record stands on the record that
// followed it, or after its last record) and the physical index has moved on by one record
// (when every key was removed).
// 1; -1 with ISAM_ENOCURRENT (not on a record), ISAM_EIO, or an error of freeing the slot
// (nothing else changed then); -1 with ISAM_ECBT or ISAM_EKEYLONG when a key could not be
// removed: the slot stays free, the other indexes lost their keys, nothing is undone.
int isam_delete(IsamDatabase *db, IsamIndex *index);

// Navigation. Each call may fail with ISAM_EBADDB or ISAM_EBADINDEX (nothing moves). A result of
// -1 leaves the index's state as it was; besides the errors named below, the check that an
// entry reached belongs to the index can fail with ISAM_ECBT, or ISAM_ENOCURRENT when the cursor
// stands on no entry. The physical index finds the end of the data file by
// a read that fails: its result -3 then comes with isam_errno ISAM_EIO.

// To the index's first record: 1 (state 1); -3 (state -3) when it has none; -1 with ISAM_ECBT.
int isam_first(IsamDatabase *db, IsamIndex *index);
// To the next record: from before the first as isam_first; from a record 1 on the next one, or
// -3 (state -3) when it was the last; from after the last -3 again. -1 with ISAM_ECBT, or
// ISAM_EIO (physical index: the current slot cannot be read).
int isam_next(IsamDatabase *db, IsamIndex *index);
// To the previous record: from a record 1 on the previous one, or -2 (state -2) when it was the
// first; from after the last 1 on the last record, or -2 when there is none; from before the
// first -2 again. -1 with ISAM_ENOTALLOWED (physical index) or ISAM_ECBT.
int isam_prev(IsamDatabase *db, IsamIndex *index);
// To the first record whose key is not below the key of values (one pointer per key part in
// key order, each to a value in record encoding; a null pointer ends the key early, so that
// fewer parts search by prefix; values itself may be null: the empty key). 2 (state 1) when
// that record's key equals the search key (strings compared without regard to the case of
// a-z); 3 when none is equal: on the first record with a greater key (state 1) or, when there
// is none, after the last record (state -3). A search key with fewer parts than the index
// gives 3 on the first record that starts with it. -1 with ISAM_ENOTALLOWED (physical index),
// ISAM_EKEYLONG (the key does not fit the block size) or ISAM_ECBT.
int isam_find(IsamDatabase *db, IsamIndex *index, const void *const *values);

#endif
