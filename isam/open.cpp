// The library's start and end, opening and closing databases, and flushing them.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "btree/cbt.h"
#include "commitlog/commit_group.h"
#include "isam/internal.h"
#include "storage/file.h"
#include "storage/fs.h"

using namespace isam_detail;

namespace {

bool exit_handler_registered = false;

constexpr int max_directory_entries = 4096;

void run_exit_handler() {
    isam_shutdown();
}

void unlink_database(IsamDatabase *db) {
    auto &list = open_databases();
    list.erase(std::remove(list.begin(), list.end(), db), list.end());
    if (current() == db)
        set_current(nullptr);
}

// Closes a cursor, written out when commit is set; a cursor whose writing fails is discarded,
// so that no cursor, and no open index file, outlives its database. False when writing failed.
bool close_cursor(cbt_cursor *cursor, bool commit) {
    if (commit && cbt_close(cursor) == 1)
        return true;
    cbt_discard(cursor);
    return !commit;
}

// Closes every cursor and drops every index record; the database keeps no index file.
void drop_indexes(IsamDatabase *db) {
    forget_cached_index();
    for (auto &ix : db->indexes)
        if (ix->cursor != nullptr)
            close_cursor(ix->cursor, true);
    db->indexes.clear();
    if (db->directory != nullptr)
        close_cursor(db->directory, true);
    if (db->free_space != nullptr)
        close_cursor(db->free_space, true);
    db->directory = nullptr;
    db->free_space = nullptr;
    db->index_path.clear();
    db->index_in_use = false;
}

// Releases a database that failed to open: files closed, record unlinked and freed.
void release(IsamDatabase *db) {
    drop_indexes(db);
    if (db->data)
        db->data->file.close();
    platform::file_group_close(db->group);
    unlink_database(db);
    delete db;
}

// Records a failed file operation: error ISAM_EINUSE when another process holds the files,
// ISAM_ENOTFOUND when a file is missing (at open), ISAM_EREOPEN when the files' commit group is
// unusable, ISAM_ECORRUPT when the log is damaged where the files need it, else ISAM_EIO; the
// system's error number is kept.
void file_failed(int error, bool opening) {
    isam_system_errno = error;
    if (error == EAGAIN)
        isam_errno = ISAM_EINUSE;
    else if (error == ESTALE)
        isam_errno = ISAM_EREOPEN;
    else if (error == EBADMSG)
        isam_errno = ISAM_ECORRUPT; // the log is damaged where the files need it
    else if (opening && error == ENOENT)
        isam_errno = ISAM_ENOTFOUND;
    else
        isam_errno = ISAM_EIO;
}

bool read_header(IsamDatabase *db) {
    uint8_t hn[4];
    if (!db->data->read_at(0, hn, 4)) {
        isam_errno = ISAM_EIO;
        return false;
    }
    const uint16_t h = le::get_u16(hn);
    const int16_t n = le::get_i16(hn + 2);
    IsamHeader header;
    try {
        db->header_text.assign(h, 0);
    } catch (...) {
        isam_errno = ISAM_ENOMEM;
        return false;
    }
    if (h > 0 && !db->data->read_at(4, db->header_text.data(), h)) {
        isam_errno = ISAM_EIO;
        return false;
    }
    try {
        if (!isam_parse_definitions(db->header_text.data(), h, n, header)) {
            isam_errno = ISAM_EIO; // damaged header: fewer definitions than it announces
            return false;
        }
        db->field_count = header.field_count;
        db->first_record = header.first_record();
        db->field_names.clear();
        db->field_types.clear();
        for (auto &f : header.fields) {
            db->field_names.push_back(std::move(f.name));
            db->field_types.push_back(f.type);
        }
        db->binary_lengths = std::move(header.binary_lengths);
        db->min_record = header.min_record;
    } catch (...) {
        isam_errno = ISAM_ENOMEM;
        return false;
    }
    return true;
}

int find_field(const IsamDatabase *db, const std::string &name) {
    for (int f = 0; f < db->field_count; ++f)
        if (isam_names_equal(db->field_names[static_cast<size_t>(f)], name))
            return f;
    return -1;
}

// Resolves a directory entry into an index record (cursor not yet opened).
bool define_index(IsamDatabase *db, const IsamDirEntry &entry, int32_t number, IsamIndex &ix) {
    if (number < 0 || number > 253) { // tags 0xFE and 0xFF belong to the free-space keys
        isam_errno = ISAM_ECORRUPT;
        return false;
    }
    ix.number = static_cast<int16_t>(number);
    ix.name = entry.name;
    ix.database = db;
    ix.unique = isam_count_unique(entry.name);
    if (number == 0) {
        for (int f = 0; f < db->field_count; ++f)
            ix.key_fields.push_back(static_cast<int16_t>(f));
        return true;
    }
    bool partial = false;
    std::vector<IsamKeyPart> parts;
    for (const auto &ref : entry.field_refs) {
        IsamFieldRef fr;
        int f = -1;
        if (!isam_parse_fieldref(ref, fr) || (f = find_field(db, fr.field)) < 0) {
            isam_errno = ISAM_ECORRUPT;
            return false;
        }
        ix.key_fields.push_back(static_cast<int16_t>(f));
        parts.push_back({fr.start, fr.length});
        partial = partial || fr.length != 0;
    }
    if (partial)
        ix.key_parts = std::move(parts);
    return true;
}

bool load_index_file(IsamDatabase *db, const std::string &index_name) {
    try {
        db->index_path = index_name;
    } catch (...) {
        isam_errno = ISAM_ENOMEM;
        return false;
    }
    db->index_in_use = true;
    db->directory = cbt_open(db->index_path.c_str(), isam_compare);
    if (db->directory != nullptr)
        db->free_space = cbt_open(db->index_path.c_str(), isam_compare);
    if (db->directory == nullptr || db->free_space == nullptr || cbt_complete(db->directory) != 1) {
        // Out of memory is no sign of a damaged file.
        isam_errno = cbt_errno == CBT_ENOMEM ? ISAM_ENOMEM : ISAM_ECORRUPT;
        return false;
    }
    std::vector<uint8_t> &kb = key_buffer();
    for (int entries = 0;; ++entries) {
        // Far more entries than index numbers: a damaged tree whose leaves run in a circle.
        if (entries > max_directory_entries) {
            isam_errno = ISAM_ECORRUPT;
            return false;
        }
        int32_t value = 0;
        const int r = cbt_next(db->directory, &value);
        if (r == CBT_AFTER_LAST)
            return true;
        int16_t len = 0;
        if (r != 1 || cbt_keylen(db->directory, &len) != 1 ||
            cbt_key(db->directory, kb.data(), static_cast<int16_t>(kb.size())) != 1) {
            isam_errno = tree_error();
            return false;
        }
        if (len < 1 || kb[0] != ISAM_TAG_DIRECTORY)
            return true;
        const size_t klen = std::min(static_cast<size_t>(len), kb.size());
        try {
            IsamDirEntry entry;
            isam_decode_direntry(kb.data(), klen, entry);
            auto ix = std::make_unique<IsamIndex>();
            if (!define_index(db, entry, value, *ix))
                return false;
            for (const auto &other : db->indexes)
                if (ix->number != 0 && other->number == ix->number) {
                    isam_errno = ISAM_ECORRUPT; // two indexes would share one run of keys
                    return false;
                }
            if (ix->number != 0) {
                ix->cursor = cbt_open(db->index_path.c_str(), isam_compare);
                if (ix->cursor == nullptr) {
                    isam_errno = tree_error();
                    return false;
                }
            }
            db->indexes.insert(db->indexes.begin(), std::move(ix));
            forget_cached_index();
        } catch (...) {
            isam_errno = ISAM_ENOMEM;
            return false;
        }
    }
}

bool physical_only(IsamDatabase *db) {
    try {
        auto ix = std::make_unique<IsamIndex>();
        ix->number = 0;
        ix->name = "Physical Index";
        ix->database = db;
        for (int f = 0; f < db->field_count; ++f)
            ix->key_fields.push_back(static_cast<int16_t>(f));
        db->indexes.push_back(std::move(ix));
        return true;
    } catch (...) {
        return false;
    }
}

bool same_file_open(const IsamDatabase *self) {
    for (const IsamDatabase *other : open_databases())
        if (other != self && other->data && other->data->device == self->data->device &&
            other->data->inode == self->data->inode)
            return true;
    return false;
}

// Flushes the index file through every cursor that reaches it and commits the data file.
bool flush_files(IsamDatabase *db) {
    bool ok = true;
    bool flushed = false;
    for (auto &ix : db->indexes)
        if (ix->cursor != nullptr) {
            flushed = true;
            if (cbt_flush(ix->cursor) != 1) {
                isam_errno = tree_error();
                ok = false;
            }
        }
    // cbt_flush commits the blocks and then writes the header; one more flush through the
    // free-space cursor commits that header too (and covers a database without keyed indexes).
    if (db->free_space != nullptr && (ok || !flushed)) {
        if (cbt_flush(db->free_space) != 1) {
            isam_errno = tree_error();
            ok = false;
        }
    }
    if (!db->data->file.read_only() && !db->data->file.commit()) {
        isam_errno = ISAM_EIO;
        ok = false;
    }
    // The commit proper: only a state that every layer wrote out completely is committed.
    if (ok && !platform::file_group_commit(db->group)) {
        file_failed(errno, false);
        if (platform::file_group_last_commit(db->group) == platform::CommitOutcome::unknown)
            isam_errno = ISAM_EUNSURE;
        ok = false;
    }
    return ok;
}

IsamDatabase *open_database(const char *base_name, bool for_changes);

} // namespace

namespace {

int64_t memory_budget = ISAM_MEMORY_DEFAULT;
// The commit group's own pending bound, as it starts (commitlog/commit_group.h).
constexpr int64_t kGroupDefaultLimit = int64_t{4} << 20;

// Gives the page cache and the pending changes their shares of bytes.
void apply_memory(int64_t bytes) {
    // Pending pages take a third: a bulk delete or re-add in one transaction spills in large
    // runs within it, while reads of committed pages take the larger share. (Measured at a
    // million items, a sixth of a larger budget gave fewer cache misses but a slower first
    // scan after the bulk add, and no faster changes.)
    const int64_t pending = bytes / 3;
    const int64_t cached = bytes - pending;
    platform::file_group_set_limit(pending);
    platform::file_cache_set_limits({cached, cached});
}

// The memory that isam_memory() names, unless the page cache's limits or the pending bound
// were set to other than their own defaults (by the program, or by isam_set_memory before).
void apply_default_memory() {
    // A program (or a test) that set the lower layers' bounds itself keeps them.
    const platform::FileCacheLimits limits = platform::file_cache_limits();
    if (limits.per_file == platform::file_cache_default_limit &&
        limits.total == platform::file_cache_default_limit &&
        platform::file_group_limit() == kGroupDefaultLimit)
        apply_memory(memory_budget);
}

} // namespace

int isam_set_memory(int64_t bytes) {
    isam_errno = ISAM_ENONE;
    isam_system_errno = 0;
    if (bytes < ISAM_MEMORY_MIN || bytes > ISAM_MEMORY_MAX) {
        isam_errno = ISAM_ENOTALLOWED;
        return ISAM_FAIL;
    }
    memory_budget = bytes;
    apply_memory(bytes);
    return ISAM_OK;
}

int64_t isam_memory() {
    return memory_budget;
}

int isaminit(int buffers, int block_size) {
    if (cbt_blocksize() != 0) {
        isam_errno = ISAM_EINIT;
        return ISAM_FAIL;
    }
    // Construct the shared state before the exit handler is registered, so that it is still
    // alive when the handler runs.
    open_databases();
    key_buffer();
    if (!exit_handler_registered) {
        exit_handler_registered = std::atexit(run_exit_handler) == 0;
    }
    if (block_size > INT16_MAX || cbt_init(buffers, static_cast<int16_t>(block_size)) != 1) {
        isam_errno = tree_error();
        return ISAM_FAIL;
    }
    apply_default_memory();
    return ISAM_OK;
}

const char *isam_notice() {
    return platform::file_group_notice().c_str();
}

IsamDatabase *isam_open(const char *base_name) {
    return open_database(base_name, true);
}

IsamDatabase *isam_open_read(const char *base_name) {
    return open_database(base_name, false);
}

namespace {

IsamDatabase *open_database(const char *base_name, bool for_changes) {
    isam_errno = ISAM_ENONE;
    isam_system_errno = 0;
    if (cbt_blocksize() == 0 && isaminit(5, 512) != ISAM_OK)
        return nullptr;
    std::string data_name, index_name, journal_name;
    if (build_filename(base_name, ".DB", data_name))
        for (const IsamDatabase *other : open_databases())
            if (other->data_path == data_name) {
                isam_errno = ISAM_EINUSE;
                return nullptr;
            }
    std::vector<uint8_t> &kb = key_buffer();
    if (kb.empty()) {
        try {
            kb.assign(static_cast<size_t>(cbt_blocksize()), 0);
        } catch (...) {
            isam_errno = ISAM_ENOMEM;
            return nullptr;
        }
    }
    if (!build_filename(base_name, ".DB", data_name) ||
        !build_filename(base_name, ".IDX", index_name) ||
        !build_filename(base_name, ".JNL", journal_name)) {
        isam_errno = ISAM_ENAME;
        return nullptr;
    }

    IsamDatabase *db = nullptr;
    try {
        db = new IsamDatabase;
        open_databases().insert(open_databases().begin(), db);
    } catch (...) {
        delete db;
        isam_errno = ISAM_ENOMEM;
        return nullptr;
    }
    set_current(db);

    try {
        db->data_path = data_name;
        db->data = std::make_unique<IsamDataFile>();
    } catch (...) {
        isam_errno = ISAM_ENOMEM;
        release(db);
        return nullptr;
    }
    // The group first: it takes the locks and plays back a journal left by a crash before
    // anything is read.
    try {
        db->group = platform::file_group_open({data_name, index_name}, journal_name, for_changes);
    } catch (...) {
        errno = ENOMEM;
    }
    if (db->group == nullptr) {
        file_failed(errno, true);
        release(db);
        return nullptr;
    }
    db->for_changes = platform::file_group_writable(db->group);
    db->data->file = platform::File::open(db->data_path.c_str());
    if (!db->data->file.is_open()) {
        file_failed(errno, true);
        release(db);
        return nullptr;
    }
    platform::FileIdentity id;
    if (platform::file_identity(db->data->file.fd(), id)) {
        db->data->device = id.device;
        db->data->inode = id.inode;
    }
    // The same file reached under another name (a link) would be opened twice.
    if (same_file_open(db)) {
        isam_errno = ISAM_EINUSE;
        release(db);
        return nullptr;
    }
    if (!read_header(db)) {
        release(db);
        return nullptr;
    }

    if (!load_index_file(db, index_name)) {
        const int16_t err = isam_errno;
        drop_indexes(db);
        if (!physical_only(db)) {
            isam_errno = ISAM_ENOMEM;
            release(db);
            return nullptr;
        }
        isam_errno = err;
    }
    return db;
}

} // namespace

int isam_flush(IsamDatabase *db) {
    if (!begin(db))
        return ISAM_FAIL;
    return flush_files(db) ? 1 : -1;
}

namespace {

// Closes every file of the database, after a commit when commit is set; what is not committed
// is dropped with the group.
int close_database(IsamDatabase *db, bool commit) {
    if (!begin(db))
        return -1;
    bool ok = true;
    if (commit)
        ok = flush_files(db);

    forget_cached_index();
    db->index_path.clear();
    db->index_in_use = false;
    if (db->directory != nullptr && !close_cursor(db->directory, commit)) {
        isam_errno = tree_error();
        ok = false;
    }
    if (db->free_space != nullptr && !close_cursor(db->free_space, commit)) {
        isam_errno = tree_error();
        ok = false;
    }
    db->directory = db->free_space = nullptr;
    for (auto &ix : db->indexes)
        if (ix->cursor != nullptr && !close_cursor(ix->cursor, commit)) {
            isam_errno = tree_error();
            ok = false;
        }
    db->indexes.clear();

    if (!db->data->file.close()) {
        isam_errno = ISAM_EIO;
        ok = false;
    }
    // Whatever a failed commit left pending is dropped: the files stay at the last commit. A
    // checkpoint that fails here loses nothing: the log keeps every commit for the next open.
    platform::file_group_close(db->group);
    db->group = nullptr;
    unlink_database(db);
    delete db;
    return ok ? 1 : -1;
}

} // namespace

int isam_close(IsamDatabase *db) {
    return close_database(db, true);
}

int isam_discard(IsamDatabase *db) {
    return close_database(db, false);
}

int isam_shutdown() {
    isam_errno = ISAM_ENONE;
    isam_indexnames(nullptr);
    isam_keydesc(nullptr, nullptr);
    int16_t remembered = 0;
    while (!open_databases().empty()) {
        if (isam_close(open_databases().front()) != ISAM_OK && remembered == ISAM_ENONE)
            remembered = isam_errno;
    }
    if (cbt_blocksize() != 0 && cbt_shutdown() != 1)
        remembered = ISAM_ECBT;
    std::vector<uint8_t>().swap(key_buffer());
    isam_errno = remembered;
    return remembered != 0 ? -1 : 1;
}
