#ifndef QV_ISAM_ISAM_H
#define QV_ISAM_ISAM_H

// The ISAM database layer: a database is a data file NAME.DB of variable-length record slots and
// an index file NAME.IDX holding one B+-tree in which every index, the directory of indexes and
// the free-space list live side by side, told apart by the first byte of each key.
//
// Every operation except isaminit sets isam_errno to 0 when it starts. Results: 1 success, -1
// failure (look at isam_errno), -2 before the first record, -3 after the last record or none;
// isam_find gives 2 (found) or 3 (not found, positioned on the next greater key).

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
};

// Error number of the last operation; 0 when it succeeded.
extern int16_t isam_errno;
// The system's error number (errno) behind the last failure of a file operation (errors 3, 7,
// 10 from opening, committing or writing a file), 0 when the last operation met none. It names
// the cause: ENOSPC, EFBIG, EACCES and so on.
extern int isam_system_errno;

// Constant text of an error number; "Unknown isam error number" outside 0 to 25.
const char *isam_errtext(int number);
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
int isaminit(int buffers, int block_size);
int isam_shutdown();

// Databases (NAME.DB and NAME.IDX).
// isam_open opens a database for changes: while it is open no other process can open it for
// changes (error 3); when its files cannot be written it is opened for reading only, as
// isam_open_read does. A database opened for reading never writes a byte (a change fails with
// error 7) and keeps a commit of a writer waiting until it is closed, so it sees one commit
// throughout. Changes reach the files only at a commit (isam_flush, isam_close): every change
// between two commits reaches both files together or not at all, whatever happens. A crash
// leaves a journal NAME.JNL beside them that the next open plays back.
IsamDatabase *isam_open(const char *base_name);
IsamDatabase *isam_open_read(const char *base_name);
// Commits and closes. A database whose commit fails is still closed, and its uncommitted changes
// are dropped.
int isam_close(IsamDatabase *db);
// Closes without committing: every change since the last commit is dropped, and the files stay
// as that commit left them. 1, or -1 (error 1 for a bad handle; 7 when putting back failed).
int isam_discard(IsamDatabase *db);
// Commits every change made since the last commit, leaving the database open: what is on disk
// afterwards is a consistent database. -1 with error 7 (isam_system_errno names the cause) or 3
// (readers kept the files too long): the files are then as at the last commit, and the changes
// stay pending for a later commit.
int isam_flush(IsamDatabase *db);

// Indexes and their definitions.
IsamIndex *isam_index(IsamDatabase *db, const char *name);
const char *const *isam_indexnames(IsamDatabase *db);
const char *const *isam_keydesc(IsamDatabase *db, IsamIndex *index);
int isam_keycount(IsamDatabase *db, IsamIndex *index);
int isam_keyfield(IsamDatabase *db, IsamIndex *index, int part);
int isam_keystart(IsamDatabase *db, IsamIndex *index, int part);
int isam_keylength(IsamDatabase *db, IsamIndex *index, int part);

// Keys. values: for by_field, one pointer per field in field order; else one per key part in key
// order; a null pointer ends the key early. Returns the key length, or -1 with error 11.
int isam_buildkey(IsamIndex *index, const void *const *values, bool by_field, uint8_t *buffer,
                  int size);
// The comparator handed to every B-tree cursor on an index file: exactly -1, 0 or 1.
int isam_compare(const uint8_t *a, int16_t a_length, const uint8_t *b, int16_t b_length);

// Records. values: one pointer per field in field order, each to the value in record encoding.
int isam_add(IsamDatabase *db, IsamIndex *index, const void *const *values);
int isam_read(IsamDatabase *db, IsamIndex *index, char **field_ptrs, char *buffer,
              int32_t buffer_length);
int isam_readfields(IsamDatabase *db, IsamIndex *index, void *const *destinations,
                    const int16_t *max_lengths);
int isam_reclen(IsamDatabase *db, IsamIndex *index, int16_t *length_out);
int isam_update(IsamDatabase *db, IsamIndex *index, const void *const *values);
int isam_delete(IsamDatabase *db, IsamIndex *index);

// Navigation.
int isam_first(IsamDatabase *db, IsamIndex *index);
int isam_next(IsamDatabase *db, IsamIndex *index);
int isam_prev(IsamDatabase *db, IsamIndex *index);
int isam_find(IsamDatabase *db, IsamIndex *index, const void *const *values);

#endif
