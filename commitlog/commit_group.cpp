// Commit groups: opening a group (and taking a log left by a crash or by a writer that readers
// outlived), commits with one sync of the log, checkpoints that put committed pages into the
// files, and closing. The rules R1-R7 and the states are in commit_group.h; the log's format is
// in log.h; pending pages in pending.cpp; locks and syncs in locks.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "commitlog/commit_group.h"
#include "commitlog/group_internal.h"
#include "commitlog/log.h"
#include "fault/invariant.h"
#include "storage/disk.h"
#include "storage/file.h"
#include "storage/le.h"

namespace platform {

using namespace file_detail;

namespace {

constexpr int64_t kLayoutMin = int64_t{16} << 10;
constexpr int64_t kLayoutMax = int64_t{1} << 20;

std::vector<FileGroup *> &groups() {
    static auto *g = new std::vector<FileGroup *>;
    return *g;
}

int64_t spill_limit = int64_t{4} << 20;
int64_t log_region = int64_t{1} << 20;

std::string &notice_text() {
    static auto *s = new std::string;
    return *s;
}

void notice(const std::string &text) {
    try {
        notice_text() = text;
    } catch (const std::bad_alloc &) {
    }
}

int lock_fd(const FileGroup &g) {
    return g.members.front()->fd;
}

// Starts a new chain: the next record written is its header, at the start of the log.
void new_chain(FileGroup &g) {
    std::random_device random;
    g.salt = static_cast<uint32_t>(random()) ^ static_cast<uint32_t>(::getpid());
    g.chain = g.chain == 0 ? (static_cast<uint64_t>(random()) << 32 | random()) | 1 : g.chain + 1;
    g.chain_started = false;
    g.log_end = 0;
    g.committed_end = kRecordsAt;
    g.sums.clear();
}

void close_log(FileGroup &g) {
    if (g.log_fd < 0)
        return;
    disk::unregister_fd(g.log_fd);
    ::close(g.log_fd);
    g.log_fd = -1;
}

// Takes fd as the group's log, through the page cache: committed pages are read from there.
void take_log(FileGroup &g, int fd, int64_t size, bool writable) {
    g.log_fd = fd;
    g.log_size = size;
    disk::register_fd(fd, !writable);
    disk::set_cache_writes(fd, false);
}

// Lays out zeros past the log's end up to a little beyond end, so that most commits' syncs
// carry no change of size; where the room or the size limit does not allow it, the log grows by
// what is written only. False with errno when even that cannot be had.
bool grow_log(FileGroup &g, int64_t end) {
    // The size limit applies to every write past it, also within zeros laid out before.
    if (!within_limit(end))
        return false;
    if (end <= g.log_size)
        return true;
    if (!reserve(g.log_fd, g.log_size, end))
        return false;
    int64_t target = end + std::clamp(g.log_size, kLayoutMin, kLayoutMax);
    if (!within_limit(target) || !reserve(g.log_fd, end, target))
        return true; // no layout: the write itself grows the log
    const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(target - end, kMaxRun)));
    for (int64_t at = end; at < target; at += static_cast<int64_t>(zeros.size())) {
        const auto n = static_cast<size_t>(std::min<int64_t>(target - at, kMaxRun));
        if (!disk::write(g.log_fd, at, zeros.data(), n))
            return true; // zeros past the records change nothing
        g.log_size = at + static_cast<int64_t>(n);
    }
    return true;
}

// Writes buf at the log's end. False with errno; touched tells whether the log may have taken
// part of it (false: the room could not be had, and nothing was written).
bool write_log(FileGroup &g, const std::vector<uint8_t> &buf, bool &touched) {
    touched = false;
    const int64_t end = g.log_end + static_cast<int64_t>(buf.size());
    if (!grow_log(g, end))
        return false;
    touched = true;
    if (!disk::write(g.log_fd, g.log_end, buf.data(), buf.size()))
        return false;
    g.log_end = end;
    g.log_size = std::max(g.log_size, end);
    g.chain_started = true;
    return true;
}

// A file's fingerprint for the chain's salt: its size and a digest of the pages that
// fingerprint_pages picks, as the disk holds them.
bool fingerprint(const Member &m, uint32_t salt, uint64_t &out) {
    uint8_t page[kPage];
    uint64_t h = kFnvStart;
    for (const int64_t p : fingerprint_pages(m.disk_size, salt)) {
        if (!disk_bytes(m, p, 0, kPage, page))
            return false;
        h = fnv1a(fold(h, static_cast<uint64_t>(p)), page, sizeof page);
    }
    out = fold(h, static_cast<uint64_t>(m.disk_size));
    return true;
}

// Rule R4: whether the chain's header describes these files. While a checkpoint of it may be
// under way (a marker), the files are part-way between its start and its target: only which
// files exist is compared then.
bool bound_to_files(const FileGroup &g, const LogScan &s) {
    for (size_t i = 0; i < g.members.size(); ++i) {
        const Member &m = *g.members[i];
        const bool exists = m.fd >= 0;
        if ((s.head.sizes[i] >= 0) != exists)
            return false;
        if (!exists || s.marker_target >= 0)
            continue;
        uint64_t print = 0;
        if (s.head.sizes[i] != m.disk_size || !fingerprint(m, s.head.salt, print) ||
            print != s.head.fingerprints[i])
            return false;
    }
    return true;
}

bool take_exclusive_now(FileGroup &g) {
    if (g.exclusive)
        return true;
    if (!try_lock(lock_fd(g), F_WRLCK, kReaderByte))
        return false;
    g.exclusive = true;
    return true;
}

void drop_exclusive(FileGroup &g) {
    if (!g.exclusive)
        return;
    g.exclusive = false;
    if (g.reader) {
        try_lock(lock_fd(g), F_RDLCK, kReaderByte); // back to shared: a downgrade never waits
        return;
    }
    unlock(lock_fd(g), kReaderByte);
}

// Writes every page that the chain's commits changed into m in place, adjoining pages in one
// call, and gives the file its committed size.
bool write_committed(FileGroup &g, Member &m) {
    if (m.fd < 0)
        return true;
    std::vector<int64_t> pages;
    pages.reserve(m.committed.size());
    m.committed.each([&](const Pending &e) { pages.push_back(e.page); });
    std::sort(pages.begin(), pages.end());
    std::vector<uint8_t> run;
    int64_t run_start = 0, end = m.disk_size;
    const auto flush = [&] {
        if (run.empty())
            return true;
        const bool ok = disk::write(m.fd, run_start, run.data(), run.size());
        run.clear();
        return ok;
    };
    for (const int64_t p : pages) {
        const Pending &e = *m.committed.find(p);
        const int64_t at = p * kPage;
        if (!run.empty() &&
            (run_start + static_cast<int64_t>(run.size()) != at ||
             static_cast<int64_t>(run.size()) >= kMaxRun) &&
            !flush())
            return false;
        if (run.empty())
            run_start = at;
        const size_t old = run.size();
        run.resize(old + e.length);
        // Past the page cache: the log's pages would push out the files' own, which are read
        // next. Under the crash simulation the disk may not hold what was written: the file
        // service's view of the log is read then.
        if (!(disk::crash_armed() ? read_in_pieces(g.log_fd, e.at, run.data() + old, e.length)
                                  : log_read(g.log_fd, e.at, run.data() + old, e.length)))
            return false;
        end = std::max(end, at + static_cast<int64_t>(e.length));
    }
    if (!flush())
        return false;
    m.unsynced = true;
    // The committed size covers bytes that no page holds (zeros at the end).
    return end >= m.committed_size || disk::truncate(m.fd, m.committed_size);
}

bool anything_committed(const FileGroup &g) {
    for (const auto &m : g.members)
        if (m->committed.size() > 0 || m->committed_size != m->disk_size)
            return true;
    return false;
}

// Puts the chain's commits into the files and ends the chain (rules R1, R2, R6). done: whether
// the files now hold every commit (false when a reader kept it from running). False with errno
// when a step failed: before the marker's sync nothing changed; after it the files may hold
// part of the commits, which the log still holds whole; when the chain could not be ended the
// group is unusable.
bool checkpoint(FileGroup &g, bool &done) {
    done = false;
    if (!g.writable || g.state != FileGroupState::usable)
        return true;
    if (!anything_committed(g)) {
        done = true;
        return true;
    }
    if (!take_exclusive_now(g))
        return errno == EAGAIN || errno == EACCES; // readers are reading: later
    bool ok = true;
    for (auto &m : g.members)
        if (ok && m->fd >= 0)
            ok = reserve(m->fd, m->disk_size, m->committed_size);
    if (ok) {
        const std::vector<uint8_t> marker = encode_marker(g.salt, g.chain, g.committed_end);
        ok = disk::write(g.log_fd, kMarkerAt, marker.data(), marker.size()) && disk::sync(g.log_fd);
    }
    try {
        for (auto &m : g.members)
            ok = ok && write_committed(g, *m);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        ok = false;
    }
    ok = ok && sync_members(g);
    if (!ok) {
        const int saved = errno;
        drop_exclusive(g);
        errno = saved;
        return false;
    }
    const std::vector<uint8_t> zeros(static_cast<size_t>(kRecordsAt));
    if (!disk::write(g.log_fd, 0, zeros.data(), zeros.size()) || !disk::sync(g.log_fd)) {
        const int saved = errno;
        make_unusable(g); // the header may be gone: this chain can take no more commits
        drop_exclusive(g);
        errno = saved;
        return false;
    }
    for (auto &m : g.members) {
        m->disk_size = m->committed_size;
        m->committed.clear();
    }
    disk::drop_cached(g.log_fd); // no record of the old chain is read again
    new_chain(g);
    drop_exclusive(g);
    give_back_free_memory();
    done = true;
    return true;
}

// Removes the log once the files hold everything it committed.
void remove_log(FileGroup &g) {
    close_log(g);
    struct stat st;
    if (::lstat(g.journal_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        disk::unlink(g.journal_path.c_str());
        sync_directory(g.journal_path);
    }
}

// Sets aside a log that belongs to other files (rule R4): renamed beside them, or, where the
// folder does not allow it, its header wiped so that nothing of it can ever be played.
bool set_aside(FileGroup &g, int fd) {
    const std::string aside = g.journal_path + ".foreign";
    if (::rename(g.journal_path.c_str(), aside.c_str()) == 0) {
        ::close(fd);
        sync_directory(g.journal_path);
        notice(g.journal_path + " does not belong to these files; set aside as " + aside);
        return true;
    }
    const std::vector<uint8_t> zeros(static_cast<size_t>(kRecordsAt));
    if (!disk::write(fd, 0, zeros.data(), zeros.size()) || !disk::sync(fd)) {
        const int saved = errno;
        ::close(fd);
        notice(g.journal_path + " does not belong to these files and cannot be set aside");
        errno = saved;
        return false;
    }
    ::close(fd);
    notice(g.journal_path + " does not belong to these files; its contents were wiped");
    return true;
}

// Takes the log that the files' last writer left, if any (rules R4, R5): a writer goes on from
// its last complete commit, a reader reads through it. False with errno.
bool take_left_log(FileGroup &g) {
    const std::string &path = g.journal_path;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) {
        notice(path + " is not a regular file; move it out of the way");
        errno = EINVAL;
        return false;
    }
    const int flags = (g.writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int saved = errno;
        notice("cannot open the log " + path + ": " + std::strerror(saved));
        errno = saved;
        return false;
    }
    LogScan s;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !scan_log(fd, g.members.size(), s)) {
        const int saved = errno == 0 ? EIO : errno;
        ::close(fd);
        notice("cannot read the log " + path + ": " + std::strerror(saved));
        errno = saved;
        return false;
    }
    // Nothing of it counts: a writer may write over it (new records carry a new salt).
    const auto nothing_counts = [&] {
        if (g.writable) {
            take_log(g, fd, static_cast<int64_t>(st.st_size), true);
            new_chain(g);
        } else {
            ::close(fd);
        }
        return true;
    };
    if (!s.has_chain)
        return nothing_counts();
    if (!bound_to_files(g, s)) {
        if (g.writable)
            return set_aside(g, fd);
        ::close(fd);
        notice(path + " does not belong to these files; ignored");
        return true;
    }
    // Before anything else of the chain: a checkpoint that began may have left the files
    // part-way, and then only the commits it was taking them to make them whole (rule R5).
    if (s.marker_target >= 0 && s.end < s.marker_target) {
        ::close(fd);
        notice(path + " is damaged where the files need it; restore a backup or rebuild");
        errno = EBADMSG;
        return false;
    }
    if (s.commits == 0)
        return nothing_counts();
    take_log(g, fd, static_cast<int64_t>(st.st_size), g.writable);
    g.salt = s.head.salt;
    g.chain = s.head.chain;
    g.chain_started = true;
    g.log_end = g.committed_end = s.end;
    for (size_t i = 0; i < g.members.size(); ++i) {
        Member &m = *g.members[i];
        if (m.fd < 0)
            continue;
        m.committed = std::move(s.pages[i]);
        m.committed_size = m.size_ = s.sizes[i];
    }
    return true;
}

Member *find_member(dev_t device, ino_t inode) {
    for (FileGroup *g : groups())
        for (auto &m : g->members)
            if (m->fd >= 0 && m->device == device && m->inode == inode)
                return m.get();
    return nullptr;
}

FileOverlay *overlay_of(dev_t device, ino_t inode) {
    return find_member(device, inode);
}

void close_member(Member &m, bool fence) {
    if (m.fd < 0)
        return;
    if (fence)
        disk::fence(m.fd);
    disk::set_overlay(m.fd, nullptr);
    disk::unregister_fd(m.fd);
    ::close(m.fd);
    m.fd = -1;
}

void free_group(FileGroup *g) {
    auto &list = groups();
    list.erase(std::remove(list.begin(), list.end(), g), list.end());
    const bool fence = g->state != FileGroupState::usable;
    for (auto &m : g->members)
        close_member(*m, fence);
    close_log(*g);
    delete g;
}

// A record of the commit: page `page` of member `member` now at `at` in the log.
struct Logged {
    uint32_t member;
    int64_t page;
    int64_t at;
    uint32_t length;
};

// Appends the records of every page changed since the last commit (after those spilled
// already) and the commit record with the files' final sizes to the log, a piece of at most
// about kMaxRun bytes at a time. The log's room for all of it is taken first: a full disk or the
// file size limit fails the commit before anything is written. touched: whether the log may have
// taken part of it; sealed: whether the commit record was written whole; reach: how far it may
// have written.
bool write_commit(FileGroup &g, std::vector<Logged> &logged, bool &touched, bool &sealed,
                  int64_t &reach) {
    touched = sealed = false;
    reach = g.log_end;
    uint64_t digest = kFnvStart;
    for (const auto &entry : g.sums) // the records spilled before, in log order
        digest = fold(digest, entry.second);
    std::vector<uint8_t> buf;
    try {
        const size_t m = g.members.size();
        int64_t bytes = (g.chain_started ? 0 : kRecordsAt) +
                        static_cast<int64_t>(kRecordHead + 8 * m + 8 + kChecksumSize);
        for (const auto &member : g.members)
            for (const Page &page : member->held)
                if (page.number >= 0 && page.lo < page.hi)
                    bytes += static_cast<int64_t>(kRecordHead + kChecksumSize) + kPage;
        reach = g.log_end + bytes;
        if (!grow_log(g, reach))
            return false;
        buf.reserve(static_cast<size_t>(std::min<int64_t>(bytes, kMaxRun + kPage + 64)));
        const auto flush = [&] { return write_out(g, buf, touched); };
        if (!begin_records(g, buf))
            return false;
        for (size_t i = 0; i < m; ++i) {
            const Member &member = *g.members[i];
            for (const Page &page : member.held) {
                if (page.number < 0 || page.lo >= page.hi)
                    continue;
                const int64_t offset = page.number * kPage;
                const auto len = static_cast<uint32_t>(std::min(kPage, member.size_ - offset));
                const int64_t at = g.log_end + static_cast<int64_t>(buf.size() + kRecordHead);
                digest = fold(digest, add_record(g.salt, g.chain, buf, static_cast<uint32_t>(i),
                                                 offset, page.bytes, len));
                logged.push_back({static_cast<uint32_t>(i), page.number, at, len});
                if (static_cast<int64_t>(buf.size()) >= kMaxRun && !flush())
                    return false;
            }
        }
        std::vector<uint8_t> body(8 * m + 8);
        for (size_t i = 0; i < m; ++i)
            le::put_u64(body.data() + 8 * i, static_cast<uint64_t>(g.members[i]->size_));
        le::put_u64(body.data() + 8 * m, digest);
        add_record(g.salt, g.chain, buf, kCommitMember, 0, body.data(), body.size());
        if (!flush())
            return false;
        sealed = true;
        return true;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
}

// Whether the pending pages change anything at all.
bool changes_pending(const FileGroup &g) {
    if (g.spilled)
        return true;
    for (const auto &m : g.members) {
        if (m->size_ != m->committed_size)
            return true;
        for (const Page &page : m->held)
            if (page.number >= 0 && page.lo < page.hi)
                return true;
    }
    return false;
}

// After a commit's log write or sync failed: its records ([from, to)) are wiped again and
// synced, so that it is known not to stand; else its outcome is unknown and the group unusable.
// After a failed sync nothing written since the last one can be trusted to be on the disk, so
// the group is unusable then in any case. Keeps errno.
void commit_failed(FileGroup &g, int64_t from, int64_t to, bool sync_failed, bool sealed) {
    const int saved = errno;
    bool wiped = to <= from;
    if (!wiped) {
        const std::vector<uint8_t> zeros(static_cast<size_t>(to - from));
        wiped = disk::write(g.log_fd, from, zeros.data(), zeros.size()) && disk::sync(g.log_fd);
    }
    g.log_end = from;
    if (from < kRecordsAt)
        g.chain_started = false; // the header went with the rest: the next records write it again
    g.last_commit = wiped || !sealed ? CommitOutcome::not_committed : CommitOutcome::unknown;
    if (sync_failed || !wiped)
        make_unusable(g);
    errno = saved;
}

// Takes the commit's records into the committed indexes: the pages it logged, and those spilled
// before it and not written since.
void take_committed(FileGroup &g, const std::vector<Logged> &logged) {
    // Each committed index grows once, to its final size: a long transaction brings tens of
    // thousands of pages, and growing by doubling would hold the old table beside the new one
    // while the pending index is still there too.
    std::vector<size_t> coming(g.members.size());
    for (size_t i = 0; i < g.members.size(); ++i) {
        const Member &m = *g.members[i];
        m.pending.each([&](const Pending &e) {
            if (e.held < 0 && e.at >= 0 && m.committed.find(e.page) == nullptr)
                ++coming[i];
        });
    }
    for (const Logged &l : logged)
        if (g.members[l.member]->committed.find(l.page) == nullptr)
            ++coming[l.member];
    for (size_t i = 0; i < g.members.size(); ++i)
        g.members[i]->committed.reserve(g.members[i]->committed.size() + coming[i]);
    for (auto &m : g.members)
        m->pending.each([&](const Pending &e) {
            if (e.held < 0 && e.at >= 0) {
                Pending *c = m->committed.find(e.page);
                if (c == nullptr)
                    c = &m->committed.add(e.page);
                c->at = e.at;
                c->length = e.length;
            }
        });
    for (const Logged &l : logged) {
        Member &m = *g.members[l.member];
        Pending *c = m.committed.find(l.page);
        if (c == nullptr)
            c = &m.committed.add(l.page);
        c->at = l.at;
        c->length = l.length;
    }
    for (auto &m : g.members)
        m->committed_size = m->size_;
    g.committed_end = g.log_end;
}

FileGroup *fail_open(FileGroup *g) {
    const int e = errno;
    free_group(g);
    errno = e;
    return nullptr;
}

// A group over paths, its files not yet open. Null with ENOMEM.
FileGroup *new_group(const std::vector<std::string> &paths, const std::string &journal_path) {
    auto *g = new (std::nothrow) FileGroup;
    if (g == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    try {
        g->journal_path = journal_path;
        groups().push_back(g);
        for (const auto &path : paths) {
            auto m = std::make_unique<Member>();
            m->group = g;
            m->index = static_cast<uint32_t>(g->members.size());
            m->path = path;
            g->members.push_back(std::move(m));
        }
    } catch (const std::bad_alloc &) {
        free_group(g);
        errno = ENOMEM;
        return nullptr;
    }
    return g;
}

// Opens the group's files, for writing where that is allowed; a missing file other than the
// first is left out (its layer reports it). first_writable: whether the first opened for
// writing. False with errno when the first cannot be opened.
bool open_members(FileGroup &g, bool &first_writable) {
    for (size_t i = 0; i < g.members.size(); ++i) {
        Member &m = *g.members[i];
        int fd;
        do {
            fd = ::open(m.path.c_str(), O_RDWR | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        const bool rw = fd >= 0;
        if (i == 0)
            first_writable = rw;
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            fd = ::open(m.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
            errno = EINVAL;
        }
        if (fd < 0) {
            if (i == 0)
                return false;
            continue;
        }
        m.device = st.st_dev;
        m.inode = st.st_ino;
        m.disk_size = m.committed_size = m.size_ = static_cast<int64_t>(st.st_size);
        m.fd = fd;
        disk::register_fd(fd, !rw);
    }
    return true;
}

// The writer lock (EAGAIN at once when another process holds it), or for a reader the reader
// lock shared, waited for while a checkpoint runs (rule R6). False with errno.
bool take_locks(FileGroup &g, bool writer) {
    const int fd = lock_fd(g);
    if (writer) {
        if (!try_lock(fd, F_WRLCK, kWriterByte)) {
            errno = EAGAIN;
            return false;
        }
        g.writable = true;
        return true;
    }
    if (!wait_lock(fd, F_RDLCK, kReaderByte))
        return false;
    g.reader = true;
    return true;
}

} // namespace

namespace file_detail {

int64_t spill_bound() {
    return spill_limit;
}

void make_unusable(FileGroup &g) {
    g.state = FileGroupState::must_reopen;
}

bool write_out(FileGroup &g, std::vector<uint8_t> &buf, bool &touched) {
    bool t = false;
    const bool ok = buf.empty() || write_log(g, buf, t);
    touched = touched || t;
    buf.clear();
    return ok;
}

bool begin_records(FileGroup &g, std::vector<uint8_t> &buf) {
    if (g.chain_started || !buf.empty())
        return true;
    ChainHead head;
    head.salt = g.salt;
    head.chain = g.chain;
    for (const auto &m : g.members) {
        uint64_t print = 0;
        if (m->fd >= 0 && !fingerprint(*m, g.salt, print))
            return false;
        head.sizes.push_back(m->fd >= 0 ? m->disk_size : -1);
        head.fingerprints.push_back(print);
    }
    buf = encode_header(head);
    buf.resize(static_cast<size_t>(kRecordsAt)); // and an empty marker
    return true;
}

bool open_log(FileGroup &g) {
    if (g.log_fd >= 0)
        return true;
    int fd;
    do {
        fd = ::open(g.journal_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    take_log(g, fd, static_cast<int64_t>(st.st_size), true);
    // Under the crash simulation the disk stops taking changes while the process goes on: the
    // log is then read back through the file service, whose image holds what was written.
    if (disk::crash_armed())
        disk::read(fd, 0, nullptr, 0);
    // The log's name must be on the disk before a commit counts on it.
    if (!sync_directory(g.journal_path)) {
        const int saved = errno;
        close_log(g);
        errno = saved;
        return false;
    }
    new_chain(g);
    return true;
}

bool checkpoint_if_full(FileGroup &g) {
    if (g.spilled || g.log_end <= log_region)
        return true;
    bool done = false;
    checkpoint(g, done); // a checkpoint that fails is tried again later
    if (g.state != FileGroupState::usable) {
        errno = ESTALE;
        return false;
    }
    return true;
}

} // namespace file_detail

FileGroup *file_group_open(const std::vector<std::string> &paths, const std::string &journal_path,
                           bool for_changes) {
    notice_text().clear();
    if (paths.empty() || paths.size() > kMaxMembers) {
        errno = EINVAL;
        return nullptr;
    }
    disk::set_overlay_finder(overlay_of);
    FileGroup *g = new_group(paths, journal_path);
    if (g == nullptr)
        return nullptr;
    bool first_writable = false;
    if (!open_members(*g, first_writable) || !take_locks(*g, for_changes && first_writable) ||
        !take_left_log(*g))
        return fail_open(g);
    // A writer puts what it took from a left log into the files at once when no reader is
    // there, so that the log goes as after a clean close.
    if (g->writable && g->log_fd >= 0) {
        bool done = false;
        if (!checkpoint(*g, done) && g->state != FileGroupState::usable)
            return fail_open(g);
        if (done)
            remove_log(*g);
    }
    return g;
}

bool file_group_writable(const FileGroup *group) {
    return group != nullptr && group->writable;
}

bool file_group_commit(FileGroup *group) {
    if (group == nullptr) {
        errno = EINVAL;
        return false;
    }
    FileGroup &g = *group;
    if (g.state != FileGroupState::usable) {
        g.last_commit = CommitOutcome::not_committed;
        errno = ESTALE;
        return false;
    }
    g.last_commit = CommitOutcome::not_committed;
    if (g.pending == 0 && !g.spilled) {
        g.last_commit = CommitOutcome::committed;
        return true;
    }
    if (!g.writable) {
        errno = EROFS;
        return false;
    }
    if (!changes_pending(g)) { // pages were written with what they held
        drop_pending(g);
        g.last_commit = CommitOutcome::committed;
        return true;
    }
    // Everything that can fail for want of room fails here, before the log is written: the
    // files' growth is reserved, and the pending changes stay for a later commit.
    for (auto &m : g.members)
        if (m->fd >= 0 && !reserve(m->fd, m->disk_size, m->size_))
            return false;
    if (!open_log(g) || !checkpoint_if_full(g))
        return false;
    std::vector<Logged> logged;
    const int64_t from = g.log_end;
    int64_t reach = from;
    bool touched = false, sealed = false;
    if (!write_commit(g, logged, touched, sealed, reach)) {
        if (touched)
            commit_failed(g, from, reach, false, sealed);
        return false;
    }
    if (!disk::sync(g.log_fd)) {
        commit_failed(g, from, g.log_end, true, true);
        return false;
    }
    // The commit stands from here on.
    try {
        take_committed(g, logged);
    } catch (const std::bad_alloc &) {
        make_unusable(g); // the next open finds the commit in the log
        g.last_commit = CommitOutcome::committed;
        errno = ENOMEM;
        return false;
    }
    drop_pending(g);
    g.last_commit = CommitOutcome::committed;
    if (g.log_end > log_region) {
        bool done = false;
        checkpoint(g, done); // a checkpoint that fails is tried again later
    }
    return true;
}

bool file_group_close(FileGroup *group) {
    if (group == nullptr)
        return true;
    FileGroup &g = *group;
    drop_pending(g);
    bool ok = true;
    if (g.writable && g.state == FileGroupState::usable) {
        // Every commit into the files, then the log goes; with readers present it stays,
        // complete, for them and for the next writer.
        bool done = false;
        ok = checkpoint(g, done);
        if (ok && done)
            remove_log(g);
    }
    const int saved = errno;
    drop_exclusive(g);
    free_group(group); // closing the group's descriptors releases its locks
    errno = saved;
    return ok;
}

FileGroupState file_group_state(const FileGroup *group) {
    return group == nullptr ? FileGroupState::must_reopen : group->state;
}

CommitOutcome file_group_last_commit(const FileGroup *group) {
    return group == nullptr ? CommitOutcome::not_committed : group->last_commit;
}

const std::string &file_group_notice() {
    return notice_text();
}

bool file_group_holds(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && find_member(st.st_dev, st.st_ino) != nullptr;
}

int64_t file_group_limit() {
    return spill_limit;
}

void file_group_set_limit(int64_t bytes) {
    spill_limit = bytes;
}

int64_t file_group_pending(const FileGroup *group) {
    return group == nullptr ? 0 : group->pending;
}

int64_t file_group_log_region() {
    return log_region;
}

void file_group_set_log_region(int64_t bytes) {
    log_region = bytes;
}

void file_group_set_wait(int milliseconds) {
    set_lock_wait(milliseconds);
}

} // namespace platform
