// sorbel compact: a database's two files written anew, then switched in by three renames (see
// compact.h for the order and what an interruption leaves).

#include "tools/sorbel/compact.h"

#include "commitlog/commit_group.h"
#include "isam/isam.h"
#include "isam/isam_check.h"
#include "storage/file.h"
#include "storage/fs.h"
#include "tools/sorbel/database.h"
#include "tools/sorbel/messages.h"
#include "tools/sorbel/progress.h"
#include "tools/sorbel/rebuild.h"
#include "tools/sorbel/sorbel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace sorbel::compact_detail {

namespace {

std::string folder_of(const std::string &path) {
    return path.substr(0, path.rfind('/') + 1);
}

bool names_from_paths(const std::string &data, const std::string &index, const std::string &journal,
                      Names &out) {
    out.data = data;
    out.index = index;
    out.journal = journal;
    const std::string dir = folder_of(data);
    const std::string part = file_part(data);
    const std::string stem = part.substr(0, part.rfind('.'));
    // A leading dot and an extension of its own: the base name keeps the whole stem.
    out.work_base = dir + "." + stem + "~compact.tmp";
    if (!isam_check_filenames(out.work_base, out.work_data, out.work_index, out.work_journal) ||
        folder_of(out.work_data) != dir)
        return false;
    out.aside_index = out.work_index + ".old";
    return true;
}

bool exists(const std::string &path) {
    return platform::name_exists(path.c_str());
}

int64_t size_of(const std::string &path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(n);
}

// Renames from to to and commits the folder's entries: after it, a crash finds to.
bool move(const std::string &from, const std::string &to, std::string &why) {
    if (!platform::rename_file(from.c_str(), to.c_str()) ||
        !platform::sync_directory(folder_of(to).c_str())) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

// Removes the files that a compaction works with, when they are there.
void remove_work_files(const Names &n) {
    for (const std::string *p : {&n.work_data, &n.work_index, &n.work_journal, &n.aside_index})
        if (exists(*p))
            platform::remove_file(p->c_str());
}

// An open database that is discarded (nothing committed) when it goes.
struct Held {
    IsamDatabase *db = nullptr;
    Held() = default;
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held() { release(); }
    void release() {
        if (db)
            isam_discard(db);
        db = nullptr;
    }
};

// The new pair: the data file's header and the index file's directory as the old ones hold
// them, then every record added in the order of the index "item", as an import adds them; the
// library commits it at close. False after a message.
bool fill_new_pair(const Names &n, Database &old, int64_t records, std::ostream &err) {
    const IsamDatabase *src = old.db();
    rebuild_detail::OldDirectory directory = rebuild_detail::read_directory(n.index);
    if (directory.indexes.empty() || directory.source != "read from the old index file")
        return say(err, Said::damaged, old.shown_index(), "its directory of indexes");
    // The header as the old data file holds it: H, N and the definition text.
    std::vector<uint8_t> header(4 + src->header_text.size());
    le::put_u16(header.data(), static_cast<uint16_t>(src->header_text.size()));
    le::put_i16(header.data() + 2, src->field_count);
    std::copy(src->header_text.begin(), src->header_text.end(), header.begin() + 4);
    {
        platform::File f = platform::File::create(n.work_data.c_str(), true);
        const bool ok = f.is_open() && f.write_at(0, header.data(), header.size()) && f.commit();
        const int error = errno;
        if (!f.close() || !ok)
            return say(err, Said::unwritable, file_part(n.work_data), std::strerror(error));
    }
    if (!write_index_file(n.work_index, directory.indexes, err))
        return false;
    Held fresh;
    fresh.db = isam_open(n.work_base.c_str());
    if (!fresh.db || isam_errno != ISAM_ENONE)
        return say(err, Said::unreadable, file_part(n.work_data), Database::failure());
    Progress progress(err, Progress::terminal(err), "compacting " + old.shown_data(), records,
                      "records");
    std::vector<char> buffer;
    std::vector<char *> fields;
    int64_t copied = 0;
    const uintmax_t bound = entry_bound(old.db());
    int r = isam_first(old.db(), old.index());
    for (; r == ISAM_OK; r = isam_next(old.db(), old.index())) {
        if (static_cast<uintmax_t>(++copied) > bound) {
            progress.clear();
            return say(err, Said::damaged, old.shown_index(), "its index runs in a circle");
        }
        if (!read_record(old.db(), old.index(), buffer, fields)) {
            progress.clear();
            return say(err, Said::unreadable, old.shown_data(), Database::failure());
        }
        const std::vector<const void *> values(fields.begin(), fields.end());
        if (isam_add(fresh.db, nullptr, values.data()) != ISAM_OK) {
            progress.clear();
            return say(err, Said::unwritable, file_part(n.work_data), Database::failure());
        }
        progress.at(copied);
    }
    if (r != ISAM_EOF) {
        progress.clear();
        return say(err, Said::unreadable, old.shown_index(), Database::failure());
    }
    progress.stage("committing");
    IsamDatabase *filled = fresh.db;
    fresh.db = nullptr;
    if (isam_close(filled) != ISAM_OK) {
        progress.clear();
        return say(err, Said::unwritable, file_part(n.work_data), Database::failure());
    }
    // The files alone must hold the new pair: a log left beside them would not go with them.
    if (exists(n.work_journal)) {
        progress.clear();
        return say(err, Said::unwritable, file_part(n.work_data),
                   "its log could not be put into the files");
    }
    return true;
}

// The new pair must pass the whole-database checker with the old records' count and open as
// the program opens a database. False after a message.
bool verify(const Names &n, int64_t records, IsamCheckStats &st, std::ostream &err) {
    std::vector<std::string> problems = isam_check_files(n.work_data, n.work_index, &st);
    if (problems.empty() && st.records != records)
        problems.push_back("it holds " + std::to_string(st.records) + " records, not " +
                           std::to_string(records));
    if (problems.empty() && st.free_slots != 0)
        problems.push_back("it holds " + free_slots(st.free_slots));
    for (const auto &p : problems)
        err << "sorbel: new pair: " << p << "\n";
    return problems.empty();
}

// Gives path the permissions of like, so that whoever could use the database still can.
void same_permissions(const std::string &path, const std::string &like) {
    std::error_code ec;
    const auto perms = std::filesystem::status(like, ec).permissions();
    if (!ec)
        std::filesystem::permissions(path, perms, ec);
}

// Takes the first `steps` steps of the switch. False with the reason when a rename fails; the
// database is then as the steps taken left it, which recover() puts right.
bool switch_pair(const Names &n, int steps, std::string &why) {
    const std::pair<const std::string *, const std::string *> moves[switch_steps] = {
        {&n.index, &n.aside_index}, {&n.work_data, &n.data}, {&n.work_index, &n.index}};
    for (int i = 0; i < steps && i < switch_steps; ++i)
        if (!move(*moves[i].first, *moves[i].second, why))
            return false;
    return true;
}

// recover() under the writer lock, when anything is left to put right: no other compaction is
// then at work on the files. False after a message.
bool recover_locked(const Names &n, const std::string &shown_data, std::ostream &out,
                    std::ostream &err) {
    bool left = false;
    for (const std::string *p : {&n.work_data, &n.work_index, &n.work_journal, &n.aside_index})
        left = left || exists(*p);
    if (!left)
        return true;
    platform::FileGroup *lock = platform::file_group_open({n.data, n.index}, n.journal, true);
    if (!lock) {
        if (errno == EAGAIN)
            return say(err, Said::in_use, shown_data);
        return say(err, Said::unreadable, shown_data, std::strerror(errno));
    }
    const bool ok = recover(n, out, err);
    platform::file_group_close(lock);
    return ok;
}

} // namespace

bool names_for(const std::string &name, Names &out) {
    std::string data, index, journal;
    out.shown = name;
    return isam_check_filenames(name, data, index, journal) &&
           names_from_paths(data, index, journal, out);
}

bool interrupted(const std::string &data_path) {
    Names n;
    const std::string stem = data_path.substr(0, data_path.rfind('.'));
    return names_from_paths(data_path, stem + ".IDX", stem + ".JNL", n) && exists(n.aside_index) &&
           !exists(n.index);
}

bool recover(const Names &n, std::ostream &out, std::ostream &err) {
    const std::string shown_index = shown_path(n.shown, n.index);
    std::string why;
    if (exists(n.aside_index) && !exists(n.index)) {
        if (exists(n.work_data)) {
            // Stopped after step 1: the old data file is still in place; its index goes back.
            if (!move(n.aside_index, n.index, why))
                return say(err, Said::unwritable, shown_index, why);
            out << "note: an interrupted compaction was undone\n";
        } else if (exists(n.work_index)) {
            // Stopped after step 2: the new data file is in place; its index follows.
            if (!move(n.work_index, n.index, why))
                return say(err, Said::unwritable, shown_index, why);
            out << "note: an interrupted compaction was finished\n";
        } else {
            return say(err, Said::missing, shown_index,
                       "the new index file of a compaction is gone; sorbel rebuild makes one");
        }
    }
    for (const std::string *p : {&n.work_data, &n.work_index, &n.work_journal, &n.aside_index})
        if (exists(*p)) {
            out << "note: removing " << file_part(*p) << ", left by an interrupted compaction\n";
            platform::remove_file(p->c_str());
        }
    return true;
}

int compact(const std::string &name, std::ostream &out, std::ostream &err, int steps) {
    Names n;
    if (!names_for(name, n)) {
        err << "sorbel: cannot build file names from '" << name << "'\n";
        return exit_failure;
    }
    const std::string shown_data = shown_path(name, n.data),
                      shown_index = shown_path(name, n.index);
    if (!recover_locked(n, shown_data, out, err))
        return exit_failure;
    // Held for changes from here to the end: no other process changes the database meanwhile,
    // and what a crashed writer's log held is in the files first.
    Database old;
    IsamCheckStats before;
    if (!old.open(name, err) || !sound(old, err, &before))
        return exit_failure;
    // Readers that kept a log from being put into the files: the files lack commits, and the
    // log would stay beside files it does not belong to.
    if (exists(n.journal)) {
        say(err, Said::log_held, shown_data);
        return exit_failure;
    }
    const int64_t data_before = size_of(n.data), index_before = size_of(n.index);

    bool done = false;
    struct Cleanup {
        const Names &n;
        bool &done;
        ~Cleanup() {
            if (!done)
                remove_work_files(n);
        }
    } cleanup{n, done};
    if (!fill_new_pair(n, old, before.records, err))
        return exit_failure;
    IsamCheckStats after;
    if (!verify(n, before.records, after, err))
        return exit_failure;
    same_permissions(n.work_data, n.data);
    same_permissions(n.work_index, n.index);
    // The new pair held for changes too, so that no process takes it for changes when its names
    // are given.
    Held fresh;
    fresh.db = isam_open(n.work_base.c_str());
    if (!fresh.db || isam_errno != ISAM_ENONE || !fresh.db->for_changes) {
        say(err, Said::unwritable, file_part(n.work_data), Database::failure());
        return exit_failure;
    }
    std::string why;
    if (!switch_pair(n, steps, why)) {
        say(err, Said::unwritable, shown_data, why);
        recover(n, out, err);
        done = true;
        return exit_failure;
    }
    done = true;
    if (steps < switch_steps)
        return exit_failure; // stopped as by a crash, for tests
    platform::remove_file(n.aside_index.c_str());
    platform::sync_directory(folder_of(n.data).c_str());
    fresh.release();
    old.discard();
    out << shown_data << ": " << data_before << " bytes before, " << size_of(n.data) << " after\n";
    out << shown_index << ": " << index_before << " bytes before, " << size_of(n.index)
        << " after\n";
    out << "compacted " << counted(after.records, "record", "records") << "; "
        << free_slots(before.free_slots) << " (" << before.free_bytes << " bytes) given back\n";
    return exit_ok;
}

} // namespace sorbel::compact_detail

namespace sorbel {

int compact(const std::string &name, std::ostream &out, std::ostream &err) {
    return compact_detail::compact(name, out, err, compact_detail::switch_steps);
}

} // namespace sorbel
