// Opening a database for the commands: every failure said in the one wording of messages.h.

#include "tools/sorbel/database.h"
#include "isam/isam_check.h"
#include "storage/file.h"
#include "storage/fs.h"
#include "tools/sorbel/compact.h"

namespace sorbel {

namespace {

// Why a file the library could not open for changes is read-only: the file itself, or the
// folder in which the log cannot be made.
std::string read_only_reason(const std::string &data_path) {
    // The file is tested before its folder, because its own refusal is the more direct reason.
    // strerror reads the errno that name_writable leaves, so no other call may come between the
    // two.
    if (!platform::name_writable(data_path.c_str()))
        return std::strerror(errno);
    // Keeps the trailing slash: "/srv/shop.DB" gives "/srv/".
    const std::string folder = data_path.substr(0, data_path.rfind('/') + 1);
    if (!platform::name_writable(folder.c_str()))
        return std::string("its folder: ") + std::strerror(errno);
    // Both names passed the test although the database came up read-only, so the general
    // "permission denied" text is given.
    return std::strerror(EACCES);
}

} // namespace

// Fails in stages: no file names, no database, a database that is read-only though changes were
// asked for, a database with an error left in isam_errno, and no index "item". Once db_ is set,
// each failure discards it first, so after false db() and index() are null.
bool Database::open(const std::string &name, std::ostream &err, Mode mode) {
    name_ = name;
    std::string data_path, index_path, journal_path;
    if (!isam_check_filenames(name, data_path, index_path, journal_path)) {
        err << "sorbel: cannot build file names from '" << name << "'\n";
        return false;
    }
    // Set before the library is called, since the failure messages below already need these names.
    shown_data_ = shown_path(name, data_path);
    shown_index_ = shown_path(name, index_path);
    db_ = mode == for_changes ? isam_open(name.c_str()) : isam_open_read(name.c_str());
    // A notice is passed on whether or not the open succeeded.
    if (*isam_notice() != '\0')
        err << "sorbel: " << isam_notice() << "\n";
    if (!db_) {
        const int system = isam_system_errno;
        switch (isam_errno) {
        case ISAM_ENOTFOUND:
            return say(err, Said::missing, shown_data_, std::strerror(ENOENT));
        case ISAM_EINUSE:
            return say(err, Said::in_use, shown_data_);
        case ISAM_ECORRUPT:
            return say(err, Said::damaged, shown_path(name, journal_path),
                       "the log is damaged where the files need it");
        case ISAM_EIO:
            return say(err, Said::unreadable, shown_data_,
                       system != 0 ? std::strerror(system) : isam_errtext(ISAM_EIO));
        default:
            return say(err, Said::unreadable, shown_data_, failure());
        }
    }
    if (mode == for_changes && !db_->for_changes) {
        discard();
        return say(err, Said::unwritable, shown_data_, read_only_reason(data_path));
    }
    // A database was returned, yet an error is set: from here the trouble is put down to the index
    // file. A file that does not exist is missing, or interrupted when a compaction left it so;
    // one that exists is damaged.
    if (isam_errno != ISAM_ENONE) {
        // The text is taken before discard(), whose library call could replace the error it is
        // made from.
        const std::string why = failure();
        discard();
        if (!platform::name_exists(index_path.c_str())) {
            if (compact_detail::interrupted(data_path))
                return say(err, Said::interrupted, shown_index_);
            return say(err, Said::missing, shown_index_, std::strerror(ENOENT));
        }
        return say(err, Said::damaged, shown_index_, why);
    }
    index_ = isam_index(db_, item_index_name);
    if (!index_) {
        discard();
        return say(err, Said::damaged, shown_index_,
                   std::string("it has no index \"") + item_index_name + "\"");
    }
    return true;
}

} // namespace sorbel

namespace sorbel {

// Only the first problem is reported. Its text decides which file is blamed: a problem that begins
// with "data file" names the data file, and every other one names the index file.
bool sound(Database &d, std::ostream &err, IsamCheckStats *stats) {
    const std::vector<std::string> problems = isam_check(d.db(), stats, 1);
    if (problems.empty())
        return true;
    const std::string &first = problems.front();
    const bool data = first.rfind("data file", 0) == 0;
    say(err, Said::damaged, data ? d.shown_data() : d.shown_index(), first);
    err << "sorbel: nothing was changed\n";
    return false;
}

// A file of 4096 bytes gives 4096 / 8 + 1 = 513. When the size cannot be had, the bound is the
// largest value, so a walk is then not limited.
uintmax_t entry_bound(const IsamDatabase *db) {
    const platform::File index = platform::File::open(db->index_path.c_str());
    const int64_t size = index.is_open() ? index.size() : -1;
    return size < 0 ? UINTMAX_MAX : static_cast<uintmax_t>(size) / 8 + 1;
}

bool read_record(IsamDatabase *db, IsamIndex *index, std::vector<char> &buffer,
                 std::vector<char *> &fields) {
    // All pointers start as null, so a field that the read did not fill shows up in the loop below
    // and fails the record.
    fields.assign(static_cast<size_t>(db->field_count) + 1, nullptr);
    buffer.resize(ISAM_MAX_SLOT + 2);
    if (isam_read(db, index, fields.data(), buffer.data(), static_cast<int32_t>(buffer.size())) !=
        ISAM_OK)
        return false;
    for (int16_t i = 0; i < db->field_count; ++i)
        if (!fields[static_cast<size_t>(i)])
            return false;
    return true;
}

} // namespace sorbel
