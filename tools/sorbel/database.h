#ifndef QV_SORBEL_DATABASE_H
#define QV_SORBEL_DATABASE_H

// An open database for the commands of the tool: opened with its index "item", for changes or
// for reading only. close() commits what was changed; an object that goes away without it drops
// every change (a command that fails half-way changes nothing).

#include "isam/isam.h"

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

class Database {
  public:
    Database() = default;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database() { discard(); }

    enum Mode { for_reading, for_changes };

    // Opens NAME with its index "item"; false after writing a message to err.
    bool open(const std::string &name, std::ostream &err, Mode mode = for_changes) {
        name_ = name;
        db_ = mode == for_changes ? isam_open(name.c_str()) : isam_open_read(name.c_str());
        if (*isam_notice() != '\0')
            err << "sorbel: " << isam_notice() << "\n";
        if (!db_) {
            err << "sorbel: cannot open database '" << name << "': " << failure() << "\n";
            return false;
        }
        if (mode == for_changes && !db_->for_changes) {
            err << "sorbel: cannot open database '" << name
                << "' for changes: " << std::strerror(EACCES) << "\n";
            discard();
            return false;
        }
        if (isam_errno != ISAM_ENONE) {
            err << "sorbel: index file of '" << name << "' is unusable: " << failure() << "\n";
            discard();
            return false;
        }
        index_ = isam_index(db_, item_index_name);
        if (!index_) {
            err << "sorbel: database '" << name << "' has no index \"" << item_index_name
                << "\": " << isam_errtext(isam_errno) << "\n";
            discard();
            return false;
        }
        return true;
    }

    // Commits and closes the database; false when the commit failed (nothing of it is then in
    // the files).
    bool close(std::ostream *err = nullptr) {
        if (!db_)
            return true;
        bool ok = isam_close(db_) == ISAM_OK;
        if (!ok && err)
            *err << "sorbel: writing database '" << name_ << "' failed: " << failure()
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

  private:
    std::string name_;
    IsamDatabase *db_ = nullptr;
    IsamIndex *index_ = nullptr;
};

} // namespace sorbel

#endif
