#ifndef QV_ISAM_INTERNAL_H
#define QV_ISAM_INTERNAL_H

// State and helpers shared by the ISAM layer's source files; not part of the API.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fault/fault.h"
#include "isam/isam.h"
#include "storage/file.h"

// The open data file of a database, with the identity of the file it names.
class IsamDataFile {
  public:
    platform::File file;
    uint64_t device = 0;
    uint64_t inode = 0;

    bool read_at(int64_t offset, void *buf, size_t n) const {
        return offset >= 0 && file.read_at(offset, buf, n);
    }
    bool write_at(int64_t offset, const void *buf, size_t n) const {
        return offset >= 0 && file.write_at(offset, buf, n);
    }
};

namespace isam_detail {

// A buffer of n elements of T: inside the object up to N of them, on the heap beyond, so that
// the short records of everyday operations need no allocation. reset(n) makes room for n
// elements without keeping the old ones and may throw std::bad_alloc.
template <class T, size_t N> class SmallBuffer {
  public:
    void reset(size_t n) {
        if (n > N) {
            platform::fault_alloc_point();
            heap_.resize(n);
        }
        size_ = n;
    }
    T *data() { return size_ > N ? heap_.data() : local_; }
    const T *data() const { return size_ > N ? heap_.data() : local_; }
    size_t size() const { return size_; }
    T &operator[](size_t i) { return data()[i]; }
    const T &operator[](size_t i) const { return data()[i]; }

  private:
    T local_[N];
    std::vector<T> heap_;
    size_t size_ = 0;
};

// Field sizes of a record, one per field.
using RecordSizes = SmallBuffer<int32_t, 16>;

// Open databases, newest first; the database handle is checked against this list.
std::vector<IsamDatabase *> &open_databases();
bool database_is_open(const IsamDatabase *db);
bool index_belongs(const IsamDatabase *db, const IsamIndex *index);

// The database that the key comparator reads its key definitions from.
void set_current(IsamDatabase *db);
IsamDatabase *current();
// The same, read directly by the comparator, which runs for every key the tree looks at.
extern IsamDatabase *current_database;
// Forgets the comparator's cached (database, tag) lookup; called whenever an index list changes.
void forget_cached_index();
// The key comparator without its shortcut for one-part string indexes: every key goes the
// general way (tag, then the index's parts by type). isam_compare gives the same result for
// every pair of keys; kept apart so that tests can hold the two against each other.
int compare_general(const uint8_t *a, int16_t alen, const uint8_t *b, int16_t blen);

// The key buffer: one buffer of the B-tree block size, allocated by the first open.
std::vector<uint8_t> &key_buffer();

// Builds the absolute name of a database file from a base name and an extension (".DB" or
// ".IDX"). False when no name can be built.
bool build_filename(const char *base_name, const char *extension, std::string &out);

// Starts an operation: current database, errno ISAM_ENONE, handle checks (errors ISAM_EBADDB and
// ISAM_EBADINDEX). index may be required or optional. Returns false (with isam_errno set) when a
// handle is not valid.
bool begin(IsamDatabase *db);
// The error of a failed tree call: ISAM_ECBT, unless the tree could not read or write its
// blocks because the disk refused (ISAM_EIO, the cause in isam_system_errno) or the current
// database's commit group is unusable (ISAM_EREOPEN).
int16_t tree_error();
bool begin(IsamDatabase *db, IsamIndex *index, bool index_optional = false);

// The entry under a keyed index's cursor as an operation left it. A navigation that ends by
// reading the entry under the cursor (so that its leaf is the block used last) remembers the
// entry's value; the next operation, when it is on the same index and nothing else ran in
// between (no other operation, no change of the current database or of an index list), takes
// the value from here instead of pinning the same leaf again. Pinning the block used last
// changes nothing in the pool, so the result and every later file transfer stay the same.
void remember_entry(const IsamIndex *index, int32_t value);
// True with the value when the operation now running may use the remembered entry of index.
// Asked once, first thing after the handle checks; any later call in the same operation is
// false.
bool recall_entry(const IsamIndex *index, int32_t &value);
// Forgets the remembered entry (the index lists or the current database change).
void forget_entry();

// Size in bytes of the value of field f (pointer p to a value in record encoding).
int32_t field_size(const IsamDatabase *db, int f, const void *p);
// Size of field f's value found at p within n bytes; -1 when it does not fit.
int32_t stored_field_size(const IsamDatabase *db, int f, const uint8_t *p, size_t n);
// Size of a string field's value at p within n bytes (its bytes and the zero that ends it); -1
// when no zero ends it there. Inline: reading a record sizes its strings this way.
inline int32_t stored_string_size(const uint8_t *p, size_t n) {
    const void *zero = std::memchr(p, 0, n);
    if (zero == nullptr)
        return -1;
    return static_cast<int32_t>(static_cast<const uint8_t *>(zero) - p) + 1;
}

// Data file slots.
// Reads the length word at address; false (error ISAM_EIO) on failure.
bool read_length(IsamDatabase *db, int32_t address, int16_t &word);
// Reads the length word at address together with the bytes after it, up to `want` bytes in
// all as far as the file reaches, in one transfer into head. got receives the number of bytes
// after the word held in head (0 when the file's size is unknown and only the word was read).
// False (error ISAM_EIO, word 0) when the word cannot be read.
bool read_head(IsamDatabase *db, int32_t address, uint8_t *head, size_t want, int16_t &word,
               size_t &got);
bool write_length(IsamDatabase *db, int32_t address, int16_t word);
// Writes a record of the given field values at address with length word `word`.
bool write_record(IsamDatabase *db, int32_t address, int16_t word, const void *const *values,
                  const RecordSizes &sizes);
// Field sizes of a record given by values; false (error ISAM_EFIELDLONG) when the record exceeds a
// slot.
bool record_sizes(IsamDatabase *db, const void *const *values, RecordSizes &sizes, int32_t &total);

// Free space of the data file.
// Finds a slot for a record of size s: address and the length word to write (s, or the whole
// slot's size). False with isam_errno set on failure.
bool allocate_slot(IsamDatabase *db, int32_t s, int32_t &address, int16_t &word);
// Gives the slot at address with data size z back to the free space.
bool free_slot(IsamDatabase *db, int32_t address, int32_t z);

// A record read out of the data file: its slot size, bytes and the field pointers into them.
struct OldRecord {
    int16_t slot = 0;
    SmallBuffer<uint8_t, 256> bytes;
    SmallBuffer<const void *, 17> fields; // field_count + 1 entries, ending with null
};
bool read_record(IsamDatabase *db, int32_t address, OldRecord &out);
// read_record for update and delete, which need every field: a record whose fields do not
// all fit in its slot (a damaged data file) fails with error ISAM_EIO.
bool read_whole_record(IsamDatabase *db, int32_t address, OldRecord &out);

// The current record's address of an index; returns 1, the index's state (-2, -3) or -1.
int current_address(IsamDatabase *db, IsamIndex *index, int32_t &address);

// Tests whether the entry under the index's cursor carries its tag: 1 yes, 0 no, -1 failure
// (error ISAM_ECBT, or ISAM_ENOCURRENT when the cursor is not on an entry).
int entry_belongs(IsamIndex *index);
// Reads an index's state back from its cursor after the tree changed; false on failure.
bool refresh_state(IsamIndex *index);

// The physical index's walk in file order: 1 on a record, -3 at the end, -1.
int physical_first(IsamDatabase *db, IsamIndex *index);
int physical_next(IsamDatabase *db, IsamIndex *index);

// For a unique index: true when the tree holds a key equal to key (searched with the
// database's spare directory cursor, so that no index moves). The tree itself only looks at
// the neighbours inside one leaf.
bool unique_key_taken(IsamDatabase *db, const IsamIndex *index, const uint8_t *key, int len,
                      bool &taken);

// Inserts the record's key into every keyed index; on failure removes the keys already
// inserted (the failure's error number stays) and returns -1.
int insert_record_keys(IsamDatabase *db, const void *const *values, int32_t address);
// insert_record_keys that also frees the record's slot again when it fails.
int insert_keys(IsamDatabase *db, const void *const *values, int32_t address);

} // namespace isam_detail

#endif
