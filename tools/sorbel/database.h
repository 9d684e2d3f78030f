#ifndef QV_SORBEL_DATABASE_H
#define QV_SORBEL_DATABASE_H

// An open database for the commands of the tool: opened with its index "item", closed (and so
// written out) when the object goes away or by close().

#include "isam/isam.h"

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

class Database {
  public:
    Database() = default;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database() { close(); }

    // Opens NAME with its index "item"; false after writing a message to err.
    bool open(const std::string &name, std::ostream &err) {
        name_ = name;
        db_ = isam_open(name.c_str());
        if (!db_) {
            err << "sorbel: cannot open database '" << name << "': " << isam_errtext(isam_errno)
                << "\n";
            return false;
        }
        if (isam_errno != 0) {
            err << "sorbel: index file of '" << name
                << "' is unusable: " << isam_errtext(isam_errno) << "\n";
            close();
            return false;
        }
        index_ = isam_index(db_, item_index_name);
        if (!index_) {
            err << "sorbel: database '" << name << "' has no index \"" << item_index_name
                << "\": " << isam_errtext(isam_errno) << "\n";
            close();
            return false;
        }
        return true;
    }

    // Closes the database; false when writing it out failed.
    bool close(std::ostream *err = nullptr) {
        if (!db_)
            return true;
        bool ok = isam_close(db_) == 1;
        if (!ok && err)
            *err << "sorbel: closing database '" << name_
                 << "' failed: " << isam_errtext(isam_errno) << "\n";
        db_ = nullptr;
        index_ = nullptr;
        return ok;
    }

    IsamDatabase *db() const { return db_; }
    IsamIndex *index() const { return index_; }

  private:
    std::string name_;
    IsamDatabase *db_ = nullptr;
    IsamIndex *index_ = nullptr;
};

} // namespace sorbel

#endif
