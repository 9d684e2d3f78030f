// sorbel rebuild: a new index file for a database, made from its data file.
//
// The work is done on a pair of work files beside the database: a copy of the data file and a
// new index file holding the directory of indexes. The library fills the new index as the
// record operations do (the keys of every live record, every free slot given to the free space
// with its merging), writing length words only into the copy. Nothing of the database changes
// until the work files have passed the whole-database checker and the program's start-up; then
// the old index file gets a second name, the new one is renamed over it (one atomic step), and
// the length words that the merging of free slots changed are copied into the data file.
// An interruption before the rename leaves the database as it was; after it, the new index
// names only slots that the old data file holds as free, so the database stays usable.

#include "tools/sorbel/rebuild.h"

#include "btree/cbt.h"
#include "commitlog/commit_group.h"
#include "isam/isam.h"
#include "isam/isam_check.h"
#include "isam/isam_reindex.h"
#include "storage/file.h"
#include "storage/fs.h"
#include "tools/sorbel/database.h"
#include "tools/sorbel/messages.h"
#include "tools/sorbel/sorbel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

namespace sorbel {

using namespace rebuild_detail;

namespace {

constexpr int max_backups = 999;

// The work files of one rebuild, removed when the object goes away (the new index file is no
// longer there once it has been put in place).
struct WorkFiles {
    std::string base, data, index;
    ~WorkFiles() {
        platform::remove_file(data.c_str());
        platform::remove_file(index.c_str());
    }
};

// Reads the whole file at path into bytes; false with the reason when it cannot be read or is
// larger than a data file can be (addresses are 32-bit).
bool read_all(const std::string &path, std::vector<uint8_t> &bytes, std::string &why) {
    platform::File f = platform::File::open(path.c_str());
    int64_t size = f.is_open() ? f.size() : -1;
    if (size < 0) {
        why = std::strerror(errno);
        return false;
    }
    if (size > INT32_MAX) {
        why = "larger than a data file can be";
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && !f.read_at(0, bytes.data(), bytes.size())) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

// Creates path (it must not exist) with these bytes and commits it to the disk; false with the
// reason (the file may then exist with part of the bytes).
bool write_new(const std::string &path, const std::vector<uint8_t> &bytes, std::string &why) {
    platform::File f = platform::File::create(path.c_str(), true);
    bool ok =
        f.is_open() && (bytes.empty() || f.write_at(0, bytes.data(), bytes.size())) && f.commit();
    if (!ok)
        why = std::strerror(errno);
    return f.close() && ok;
}

// Whether the name path exists (a dangling link counts).
bool exists(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The directory part of an absolute path, with its final "/".
std::string directory_of(const std::string &path) {
    return path.substr(0, path.rfind('/') + 1);
}

// "bytes FIRST to LAST" of a piece, both inclusive.
std::string byte_range(const Piece &p) {
    return "bytes " + std::to_string(p.offset) + " to " + std::to_string(p.offset + p.bytes - 1);
}

// The first field of the record in piece p, for messages.
std::string record_text(const std::vector<uint8_t> &bytes, const IsamHeader &h, const Piece &p) {
    if (h.fields.empty() || h.fields[0].type > ISAM_CSTRING)
        return "";
    auto begin = bytes.begin() + p.offset + 2, end = bytes.begin() + p.offset + p.bytes;
    return " ('" + to_utf8(std::string(begin, std::find(begin, end, 0))) + "')";
}

// The quoted names of a directory's indexes, comma separated.
std::string names_of(const std::vector<IndexDefinition> &directory) {
    std::string s;
    for (const auto &d : directory)
        s += (s.empty() ? "\"" : ", \"") + d.entry.name + "\"";
    return s;
}

// The directory for the new index file: from the command line, else the old index file's, else
// the one index "item" over the first field. False after a message when none can be had.
bool choose_directory(const RebuildOptions &opt, const std::string &index_path,
                      const IsamHeader &header, std::vector<IndexDefinition> &directory,
                      std::ostream &out, std::ostream &err) {
    directory.clear();
    if (!opt.indexes.empty()) {
        for (size_t i = 0; i < opt.indexes.size(); ++i) {
            IndexDefinition d;
            std::string why;
            if (!parse_index(opt.indexes[i], d.entry, why)) {
                err << "sorbel: --index " << why << "\n";
                return false;
            }
            d.number = static_cast<int32_t>(i) + 1;
            directory.push_back(std::move(d));
        }
        std::vector<std::string> problems = directory_problems(directory, header);
        for (const auto &p : problems)
            err << "sorbel: --index: " << p << "\n";
        if (!problems.empty())
            return false;
        out << "indexes " << names_of(directory) << ": given on the command line\n";
        return true;
    }
    OldDirectory old = read_directory(index_path);
    std::vector<std::string> notes = old.problems;
    if (!old.indexes.empty()) {
        std::vector<std::string> problems = directory_problems(old.indexes, header);
        if (problems.empty()) {
            for (const auto &n : notes)
                out << "note: " << n << "\n";
            directory = std::move(old.indexes);
            out << "indexes " << names_of(directory) << ": " << old.source << "\n";
            return true;
        }
        notes.push_back("the directory " + old.source + " does not fit the data file:");
        for (const auto &p : problems)
            notes.push_back("  " + p);
    }
    for (const auto &n : notes)
        out << "note: " << n << "\n";
    directory = {default_index(header.fields[0].name)};
    out << "indexes \"" << item_index_name << "\" over the field \"" << header.fields[0].name
        << "\": as sorbel create makes it (give --index to define others)\n";
    return true;
}

// What the filling of the new index found.
struct Fill {
    int64_t records = 0, freed_bytes = 0;
    std::vector<std::string> unreadable; // byte ranges that could not be read
    std::vector<std::string> refused;    // readable records the indexes cannot take
};

// Fills the work database: every piece of the data file in file order. False after a message
// when the library fails.
bool fill(IsamDatabase *db, const DataScan &scan, const std::vector<uint8_t> &bytes,
          bool free_unreadable, Fill &f, std::ostream &err) {
    auto failed = [&](const std::string &what, int64_t at) {
        err << "sorbel: " << what << " at offset " << at << " failed: " << isam_errtext(isam_errno)
            << " (B-tree error " << cbt_errno << ")\n";
        return false;
    };
    auto give_free = [&](int64_t at, int64_t bytes_of) {
        for (const auto &[off, size] : free_slots_for(at, bytes_of))
            if (isam_freeslot(db, static_cast<int32_t>(off), size) != ISAM_OK)
                return failed("freeing the slot", off);
        f.freed_bytes += bytes_of;
        return true;
    };
    for (const Piece &p : scan.pieces) {
        const auto at = static_cast<int32_t>(p.offset);
        switch (p.kind) {
        case Piece::record:
            // A key that the tree refuses for its length leaves no B-tree error of its own.
            cbt_errno = CBT_OK;
            if (isam_addkeys(db, at) == ISAM_OK) {
                ++f.records;
            } else if (isam_errno == ISAM_EIO) {
                f.unreadable.push_back(byte_range(p) +
                                       ": a record whose fields do not fit into its slot");
                if (free_unreadable && !give_free(p.offset, p.bytes))
                    return false;
            } else if (isam_errno == ISAM_EKEYLONG ||
                       (isam_errno == ISAM_ECBT &&
                        (cbt_errno == CBT_EDUPKEY || cbt_errno == CBT_OK))) {
                const bool duplicate = isam_errno == ISAM_ECBT && cbt_errno == CBT_EDUPKEY;
                f.refused.push_back("the record at " + std::to_string(p.offset) +
                                    record_text(bytes, scan.header, p) + ": " +
                                    (duplicate ? "a unique index already holds its key"
                                               : "its key is too long for the index file"));
            } else {
                return failed("indexing the record", p.offset);
            }
            break;
        case Piece::free_slot:
            if (isam_freeslot(db, at, static_cast<int32_t>(p.bytes - 2)) != ISAM_OK)
                return failed("entering the free slot", p.offset);
            break;
        case Piece::unreadable:
            f.unreadable.push_back(byte_range(p) + ": " + p.why);
            if (free_unreadable && !give_free(p.offset, p.bytes))
                return false;
            break;
        }
    }
    return true;
}

// The work database must pass the whole-database checker with exactly the records indexed, and
// open as the program opens its database.
bool verify(const WorkFiles &work, const Fill &f, const std::vector<IndexDefinition> &directory,
            IsamCheckStats &st, std::ostream &err) {
    std::vector<std::string> problems = isam_check_files(work.data, work.index, &st);
    if (problems.empty() && st.records != f.records)
        problems.push_back("the data file holds " + std::to_string(st.records) + " records, " +
                           std::to_string(f.records) + " were indexed");
    if (problems.empty()) {
        IsamDatabase *db = isam_open(work.base.c_str());
        if (!db || isam_errno != ISAM_ENONE)
            problems.push_back(std::string("it does not open: ") + isam_errtext(isam_errno));
        for (const auto &d : directory)
            if (db && !isam_index(db, d.entry.name.c_str()))
                problems.push_back("its index \"" + d.entry.name + "\" cannot be found");
        if (db && isam_close(db) != ISAM_OK)
            problems.push_back(std::string("it does not close: ") + isam_errtext(isam_errno));
    }
    for (const auto &p : problems)
        err << "sorbel: new index file: " << p << "\n";
    return problems.empty();
}

// The database's writer lock, taken through a commit group over both files that never writes.
class WriterGuard {
  public:
    WriterGuard() = default;
    WriterGuard(const WriterGuard &) = delete;
    WriterGuard &operator=(const WriterGuard &) = delete;
    ~WriterGuard() { release(); }
    // False with errno from the group's open (EAGAIN: another process has it for changes).
    bool take(const std::string &data_path, const std::string &index_path,
              const std::string &journal_path) {
        group_ = platform::file_group_open({data_path, index_path}, journal_path, true);
        return group_ != nullptr;
    }
    // Lets go of the lock (the empty journal goes with it). True also when none was held.
    bool release() {
        platform::FileGroup *g = group_;
        group_ = nullptr;
        return g == nullptr || platform::file_group_close(g);
    }

  private:
    platform::FileGroup *group_ = nullptr;
};

// Gives the old index file a second name, beside it; the name is put in kept.
bool keep_old_index(const std::string &index_path, std::string &kept, std::ostream &err) {
    for (int k = 1; k <= max_backups; ++k) {
        kept = index_path + ".old" + (k == 1 ? "" : "." + std::to_string(k));
        if (exists(kept))
            continue;
        if (platform::link_file(index_path.c_str(), kept.c_str()))
            return true;
        // A file system without hard links: a copy will do.
        std::vector<uint8_t> bytes;
        std::string why;
        if (read_all(index_path, bytes, why) && write_new(kept, bytes, why))
            return true;
        err << "sorbel: cannot keep the old index file as " << kept << ": " << why << "\n";
        return false;
    }
    err << "sorbel: cannot keep the old index file: " << max_backups << " old copies exist\n";
    return false;
}

// Puts the new index file in place: the old one first gets a second name (kept, empty when
// there was none), then the new one is renamed over it in one step and the directory's entries
// are committed. False after a message; when the rename fails the second name is taken back and
// the database is as it was.
bool install(const WorkFiles &work, const std::string &index_path, std::string &kept,
             std::ostream &err) {
    if (exists(index_path)) {
        // The new file takes the old one's permissions, so that whoever could use the database
        // still can.
        std::error_code ec;
        std::filesystem::permissions(work.index, std::filesystem::status(index_path).permissions(),
                                     ec);
        if (!keep_old_index(index_path, kept, err))
            return false;
    }
    if (!platform::rename_file(work.index.c_str(), index_path.c_str())) {
        err << "sorbel: cannot put the new index file in place: " << std::strerror(errno)
            << "; nothing changed\n";
        if (!kept.empty())
            platform::remove_file(kept.c_str());
        return false;
    }
    if (!platform::sync_directory(directory_of(index_path).c_str())) {
        err << "sorbel: the new index file is in place, but committing its directory failed: "
            << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

// Copies into the data file what the work copy holds differently (length words of merged and
// salvaged free slots, and the bytes that an unreadable end needed).
bool update_data(platform::File &data, const std::vector<uint8_t> &before,
                 const std::vector<uint8_t> &after) {
    for (size_t i = 0; i < after.size();) {
        if (i < before.size() && before[i] == after[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < after.size() && (j >= before.size() || before[j] != after[j]))
            ++j;
        if (!data.write_at(static_cast<int64_t>(i), after.data() + i, j - i))
            return false;
        i = j;
    }
    return data.commit();
}

// The names of a database's files.
struct DatabasePaths {
    std::string data, index, journal;
    std::string shown_data; // the data file's name as messages show it
};

// Takes the writer lock on the database, which puts what a log holds into the files first.
// False after a message when another process has it for changes, when the log cannot be taken
// (damaged where the files need it, unreadable), or when readers kept the log from being put
// into the files (the data file on the disk would lack commits then); any other failure (no data
// file, no permission) is left to the steps that follow, which report it.
bool take_writer_lock(WriterGuard &guard, const DatabasePaths &db, std::ostream &err) {
    const bool taken = guard.take(db.data, db.index, db.journal);
    const int error = errno;
    if (!platform::file_group_notice().empty())
        err << "sorbel: " << platform::file_group_notice() << "\n";
    if (!taken) {
        if (error == EAGAIN)
            return say(err, Said::in_use, db.shown_data);
        if (error == EIO || error == EBADMSG || error == EINVAL) {
            err << "sorbel: the log " << file_part(db.journal)
                << " cannot be taken: " << std::strerror(error) << "\n";
            return false;
        }
        return true;
    }
    if (platform::name_exists(db.journal.c_str())) {
        return say(err, Said::log_held, db.shown_data);
    }
    return true;
}

// The names of the work files, beside the data file. False after a message when they cannot be
// made.
bool name_work_files(const std::string &data_path, WorkFiles &work, std::ostream &err) {
    const std::string dir = directory_of(data_path);
    const std::string stem = file_part(data_path).substr(0, file_part(data_path).rfind('.'));
    // A leading dot and an extension of its own: the base name keeps the whole stem.
    work.base = dir + "." + stem + "~rebuild.tmp";
    if (!isam_check_filenames(work.base, work.data, work.index) || directory_of(work.data) != dir) {
        err << "sorbel: cannot build work file names beside " << data_path << "\n";
        return false;
    }
    return true;
}

// Reads the data file as it stands and finds its slots. False after a message when it cannot
// be read or its header defines no fields.
bool read_data(const DatabasePaths &db, std::vector<uint8_t> &bytes, DataScan &scan,
               std::ostream &err) {
    const std::string &data_path = db.data;
    std::string why;
    if (!read_all(data_path, bytes, why)) {
        if (why == std::strerror(ENOENT))
            return say(err, Said::missing, db.shown_data, why);
        return say(err, Said::unreadable, db.shown_data, why);
    }
    if (!scan_data(bytes, scan, why) || scan.header.fields.empty()) {
        err << "sorbel: " << data_path << ": "
            << (why.empty() ? "the header defines no fields" : why)
            << "; without it no record can be read\n";
        return false;
    }
    return true;
}

// choose_directory, with a note when the program's own index is not among those chosen.
bool pick_directory(const RebuildOptions &opt, const std::string &index_path,
                    const IsamHeader &header, std::vector<IndexDefinition> &directory,
                    std::ostream &out, std::ostream &err) {
    if (!choose_directory(opt, index_path, header, directory, out, err))
        return false;
    if (std::none_of(directory.begin(), directory.end(), [](const IndexDefinition &d) {
            return isam_names_equal(d.entry.name, item_index_name);
        }))
        out << "note: there is no index \"" << item_index_name << "\", which the program needs\n";
    return true;
}

// Removes work files that an interrupted rebuild left: they are of no use.
void remove_leftovers(const WorkFiles &work, std::ostream &out) {
    for (const auto &p : {work.data, work.index})
        if (exists(p)) {
            out << "note: removing " << file_part(p) << ", left by an interrupted rebuild\n";
            platform::remove_file(p.c_str());
        }
}

// The bytes of the data file's work copy: the data file, grown to hold the free slots that an
// unreadable end becomes with --free-unreadable.
std::vector<uint8_t> work_copy(const std::vector<uint8_t> &bytes, const DataScan &scan,
                               bool free_unreadable) {
    std::vector<uint8_t> copy = bytes;
    if (free_unreadable && !scan.pieces.empty()) {
        const Piece &last = scan.pieces.back();
        const auto slots = free_slots_for(last.offset, last.bytes);
        if (last.kind == Piece::unreadable && !slots.empty()) {
            const int64_t end = slots.back().first + 2 + slots.back().second;
            copy.resize(static_cast<size_t>(end), 0);
        }
    }
    return copy;
}

// Writes the work files: the data file's copy and an index file holding the directory alone.
// False after a message.
bool write_work_files(const WorkFiles &work, const std::vector<uint8_t> &copy,
                      const std::vector<IndexDefinition> &directory, std::ostream &err) {
    std::string why;
    if (!write_new(work.data, copy, why)) {
        err << "sorbel: cannot write " << work.data << ": " << why << "\n";
        return false;
    }
    return write_index_file(work.index, directory, err);
}

// Opens the work database, fills its index from the data file's pieces and closes it. False
// after a message when the library fails.
bool fill_work_index(const WorkFiles &work, const DataScan &scan, const std::vector<uint8_t> &bytes,
                     bool free_unreadable, Fill &f, std::ostream &err) {
    IsamDatabase *db = isam_open(work.base.c_str());
    if (!db || isam_errno != ISAM_ENONE) {
        err << "sorbel: cannot open the new index file: " << isam_errtext(isam_errno) << "\n";
        if (db)
            isam_close(db);
        return false;
    }
    bool filled = fill(db, scan, bytes, free_unreadable, f, err);
    if (isam_close(db) != ISAM_OK && filled) {
        err << "sorbel: writing the new index file failed: " << isam_errtext(isam_errno) << "\n";
        filled = false;
    }
    return filled;
}

// Lists what the filling could not take. False after a message when that stops the rebuild:
// a record that the indexes refuse, or an unreadable part without --free-unreadable.
bool report_fill(const Fill &f, const std::string &data_path, bool free_unreadable,
                 std::ostream &out, std::ostream &err) {
    for (const auto &u : f.unreadable)
        out << "unreadable: " << file_part(data_path) << " " << u << "\n";
    for (const auto &r : f.refused)
        out << "refused: " << r << "\n";
    if (!f.refused.empty()) {
        err << "sorbel: " << f.refused.size()
            << (f.refused.size() == 1 ? " record does" : " records do")
            << " not fit the indexes (give --index to define them otherwise); nothing changed\n";
        return false;
    }
    if (!f.unreadable.empty() && !free_unreadable) {
        err << "sorbel: " << f.unreadable.size() << (f.unreadable.size() == 1 ? " part" : " parts")
            << " of " << file_part(data_path)
            << " cannot be read; --free-unreadable turns them into free space; nothing changed\n";
        return false;
    }
    return true;
}

// Reads the work copy back into after and, when it differs from the data file's bytes, opens
// the data file for the changes: before the switch, so that a data file that cannot take them
// stops the rebuild with nothing changed. False after a message.
bool open_data_for_changes(const WorkFiles &work, const std::string &data_path,
                           const std::vector<uint8_t> &bytes, std::vector<uint8_t> &after,
                           platform::File &data, std::ostream &err) {
    std::string why;
    if (!read_all(work.data, after, why)) {
        err << "sorbel: cannot read " << work.data << ": " << why << "\n";
        return false;
    }
    if (after != bytes) {
        data = platform::File::open(data_path.c_str());
        if (!data.is_open() || data.read_only()) {
            err << "sorbel: cannot write " << data_path << "; nothing changed\n";
            return false;
        }
    }
    return true;
}

// What the new index file holds, and where the old one was kept.
void report_rebuilt(const std::string &index_path, const IsamCheckStats &st,
                    const std::string &kept, std::ostream &out) {
    out << "rebuilt " << file_part(index_path) << ": " << st.records
        << (st.records == 1 ? " record, " : " records, ") << st.free_slots
        << (st.free_slots == 1 ? " free slot (" : " free slots (") << st.free_bytes << " bytes)\n";
    if (!kept.empty())
        out << "old index file kept as " << file_part(kept) << "\n";
}

// Brings the data file (open when the copy changed it) in line with the new index file. False
// after a message.
bool bring_data_in_line(platform::File &data, const std::string &data_path,
                        const std::vector<uint8_t> &bytes, const std::vector<uint8_t> &after,
                        const Fill &f, std::ostream &out, std::ostream &err) {
    if (!data.is_open())
        return true;
    if (!update_data(data, bytes, after)) {
        err << "sorbel: the new index file is in place, but " << data_path
            << " could not be brought in line with it: " << std::strerror(errno)
            << "; run sorbel rebuild again\n";
        return false;
    }
    if (f.freed_bytes > 0)
        out << "turned " << f.freed_bytes << " unreadable bytes of " << file_part(data_path)
            << " into free space\n";
    return true;
}

} // namespace

int rebuild_option_at(const std::vector<std::string> &args, size_t i, RebuildOptions &options,
                      std::string &error) {
    const std::string &a = args[i];
    if (a == "--free-unreadable") {
        options.free_unreadable = true;
        return 1;
    }
    if (a.rfind("--index=", 0) == 0) {
        options.indexes.push_back(a.substr(8));
        return 1;
    }
    if (a != "--index")
        return 0;
    if (i + 1 == args.size()) {
        error = "'--index' needs NAME=FIELD[+FIELD...]";
        return -1;
    }
    options.indexes.push_back(args[i + 1]);
    return 2;
}

int rebuild(const std::string &name, const RebuildOptions &opt, std::ostream &out,
            std::ostream &err) {
    DatabasePaths db;
    if (!isam_check_filenames(name, db.data, db.index, db.journal)) {
        err << "sorbel: cannot build file names from '" << name << "'\n";
        return exit_failure;
    }
    db.shown_data = shown_path(name, db.data);
    // Held as a writer while the new index file is made: no other process changes the database
    // meanwhile, and what a log held is in the files before the data file is read. Nothing is
    // written through it; it is let go just before the switch.
    WriterGuard guard;
    if (!take_writer_lock(guard, db, err))
        return exit_failure;
    WorkFiles work;
    if (!name_work_files(db.data, work, err))
        return exit_failure;

    // The data file as it stands, its slots, and the directory for the new index file.
    std::vector<uint8_t> bytes;
    DataScan scan;
    std::vector<IndexDefinition> directory;
    if (!read_data(db, bytes, scan, err) ||
        !pick_directory(opt, db.index, scan.header, directory, out, err))
        return exit_failure;

    // The work files, filled; a record or a part of the data file that the new index cannot
    // take stops the rebuild here, with nothing changed.
    remove_leftovers(work, out);
    if (!write_work_files(work, work_copy(bytes, scan, opt.free_unreadable), directory, err))
        return exit_failure;
    Fill f;
    if (!fill_work_index(work, scan, bytes, opt.free_unreadable, f, err) ||
        !report_fill(f, db.data, opt.free_unreadable, out, err))
        return exit_failure;
    IsamCheckStats st;
    if (!verify(work, f, directory, st, err))
        return exit_failure;

    // The switch, once the data file is known to take what the copy changed.
    std::vector<uint8_t> after;
    platform::File data;
    if (!open_data_for_changes(work, db.data, bytes, after, data, err))
        return exit_failure;
    if (!guard.release()) {
        err << "sorbel: cannot let go of " << file_part(db.data) << ": " << std::strerror(errno)
            << "; nothing changed\n";
        return exit_failure;
    }
    std::string kept;
    if (!install(work, db.index, kept, err))
        return exit_failure;
    report_rebuilt(db.index, st, kept, out);
    return bring_data_in_line(data, db.data, bytes, after, f, out, err) ? exit_ok : exit_failure;
}

} // namespace sorbel
