#ifndef QV_SORBEL_DATABASE_H
#define QV_SORBEL_DATABASE_H

// An open database for the commands of the tool: opened with its index "item", for changes or
// for reading only. close() commits what was changed; an object that goes away without it drops
// every change (a command that fails half-way changes nothing).

#include "isam/isam.h"
#include "isam/isam_check.h"
#include "tools/sorbel/messages.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace sorbel {

constexpr const char *item_index_name = "item";
constexpr int32_t item_index_number = 1;

// One index of a database's directory: its directory entry and its number (the tag of its keys).
struct IndexDefinition {
    IsamDirEntry entry;
    int32_t number = 0;
};

// The index "item" over the given field, as sorbel create defines it.
IndexDefinition default_index(const std::string &field);

// Creates (or truncates) path as an index file whose tree holds these directory entries and
// nothing else, and closes it (so it is written out); false after a message to err.
bool write_index_file(const std::string &path, const std::vector<IndexDefinition> &directory,
                      std::ostream &err);

// The last component of a path.
std::string file_part(const std::string &path);

class Database;

// A database that the checker calls damaged is not changed: false after a message naming the
// damaged file and the first problem. stats, when given, takes the checker's figures.
bool sound(Database &d, std::ostream &err, IsamCheckStats *stats = nullptr);

// An upper bound on the entries of the open database's index file: a guard against a damaged
// leaf chain that would make a walk go round for ever. The size is the file's as the database
// sees it, its commits in the log included.
uintmax_t entry_bound(const IsamDatabase *db);

// The current record of index, read whole: its bytes into buffer (ISAM_MAX_SLOT + 2 bytes) and
// a pointer to each field into fields (field count + 1). False on failure (isam_errno says why).
bool read_record(IsamDatabase *db, IsamIndex *index, std::vector<char> &buffer,
                 std::vector<char *> &fields);

class Database {
  public:
    Database() = default;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database() { discard(); }

    enum Mode { for_reading, for_changes };

    // Opens NAME with its index "item"; false after writing a message to err (missing,
    // unreadable, in use, damaged: in the wording of messages.h).
    bool open(const std::string &name, std::ostream &err, Mode mode = for_changes);

    // Commits and closes the database; false when the commit failed (nothing of it is then in
    // the files).
    bool close(std::ostream *err = nullptr) {
        if (!db_)
            return true;
        bool ok = isam_close(db_) == ISAM_OK;
        if (!ok && err)
            *err << "sorbel: " << said(Said::unwritable, shown_data_, failure())
                 << (isam_errno == ISAM_EUNSURE
                         ? "; the next open tells whether the change was saved\n"
                         : "; nothing was changed\n");
        db_ = nullptr;
        index_ = nullptr;
        return ok;
    }

    // Closes the database dropping every change.
    void discard() {
        if (db_)
            isam_discard(db_);
        db_ = nullptr;
        index_ = nullptr;
    }

    // The text of the last failure, with the system's cause when a file operation met one.
    static std::string failure() {
        std::string text = isam_errtext(isam_errno);
        if (isam_system_errno != 0 && isam_errno != ISAM_EINUSE)
            text += std::string(" (") + std::strerror(isam_system_errno) + ")";
        return text;
    }

    IsamDatabase *db() const { return db_; }
    IsamIndex *index() const { return index_; }
    // The files' names as messages show them (valid after open).
    const std::string &shown_data() const { return shown_data_; }
    const std::string &shown_index() const { return shown_index_; }

  private:
    std::string name_, shown_data_, shown_index_;
    IsamDatabase *db_ = nullptr;
    IsamIndex *index_ = nullptr;
};

} // namespace sorbel

#endif
