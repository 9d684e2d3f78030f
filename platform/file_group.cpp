// Commit groups: pending changes of a set of files kept in memory, committed to all of them at
// once through a rollback journal, the playback of a journal left by a crash, and the advisory
// locks that let one writer and any number of readers share the files.
//
// Journal layout (little-endian). Header: the 8 bytes "QVJOURN1", u32 member count m, u32 salt,
// m i64 original sizes, u64 checksum of the bytes before it. Then records, each: u32 member,
// i64 offset, u32 length (at most one page), the original bytes, u64 checksum of the salt and
// everything before it in the record. Playback stops at the first record that does not check:
// a torn journal was never synced, so no file was overwritten past it. A journal whose header
// does not check (a commit wipes its magic when done) is no journal.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "platform/file.h"
#include "platform/file_internal.h"

namespace platform {

namespace file_detail {

struct Member {
    FileGroup *group = nullptr;
    std::string path;
    int fd = -1; // the group's own descriptor; -1 for a file that does not exist
    dev_t device = 0;
    ino_t inode = 0;
    int64_t disk_size = 0;  // what the file holds on the disk
    int64_t size = 0;       // with the pending changes
    int64_t start_size = 0; // at the last commit (valid while a journal is open)
    std::map<int64_t, std::vector<uint8_t>> dirty; // page number -> the page's new bytes
    std::unordered_set<int64_t> journaled;         // pages whose original is in the journal
};

} // namespace file_detail

using file_detail::Member;

namespace {
// One original range in the journal.
struct JournalEntry {
    uint32_t member;
    int64_t offset;
    uint32_t length;
};
} // namespace

struct FileGroup {
    std::vector<std::unique_ptr<Member>> members;
    std::string journal_path;
    int journal_fd = -1;
    bool writable = false;     // holds the writer lock
    bool reader = false;       // holds the reader lock
    bool exclusive = false;    // holds the reader lock exclusively (files being overwritten)
    bool journal_open = false; // the journal holds a header of the running commit
    int64_t journal_end = 0;
    uint32_t salt = 0;
    uint64_t seq = 0;                  // number of the running commit's header
    bool spilled = false;              // pending pages were written to the files before the commit
    bool poisoned = false;             // spilled changes were lost: every access fails until close
    int64_t pending = 0;               // bytes of dirty pages
    std::vector<JournalEntry> entries; // the running commit's originals, in journal order
};

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr size_t kRecordHead = 16; // member, offset, length
// The member number of the commit record: the sizes the files end with and the digest of what
// the commit leaves in them, written with the last originals before the files are touched.
constexpr uint32_t kCommitMember = 0xffffffffu;
// The lock bytes, far beyond any data: taking them changes no byte of the file.
constexpr off_t kWriterByte = off_t{0x7fff0000};
constexpr off_t kReaderByte = kWriterByte + 1;
constexpr int64_t kMaxRun = int64_t{256} << 10; // largest write of consecutive pages
// The journal is laid out in zeros this long once, so that commits write within its size (a sync
// then carries no change of size), and a chain of commits starts again beyond that.
constexpr int64_t kJournalRestart = int64_t{1} << 20;

std::vector<FileGroup *> &groups() {
    static auto *g = new std::vector<FileGroup *>;
    return *g;
}

int64_t spill_limit = int64_t{8} << 20;
int wait_ms = 10000;

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<uint8_t> &out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get_u32(const uint8_t *p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
uint64_t get_u64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint64_t fnv1a(uint64_t h, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}
constexpr uint64_t kFnvStart = 1469598103934665603ull;

uint64_t record_checksum(uint32_t salt, const uint8_t *record, size_t n) {
    uint8_t s[4] = {static_cast<uint8_t>(salt), static_cast<uint8_t>(salt >> 8),
                    static_cast<uint8_t>(salt >> 16), static_cast<uint8_t>(salt >> 24)};
    return fnv1a(fnv1a(kFnvStart, s, 4), record, n);
}

// ---- Locks (open file description locks: they belong to the group's own descriptor) ----

bool try_lock(int fd, short type, off_t byte) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = byte;
    l.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Takes the lock, waiting up to the group wait; false with EAGAIN when it could not be had.
bool wait_lock(int fd, short type, off_t byte) {
    const timespec pause{0, 1000000}; // 1 ms
    for (int waited = 0;; ++waited) {
        if (try_lock(fd, type, byte))
            return true;
        if (errno != EAGAIN && errno != EACCES)
            return false;
        if (waited >= wait_ms) {
            errno = EAGAIN;
            return false;
        }
        ::nanosleep(&pause, nullptr);
    }
}

void unlock(int fd, off_t byte) {
    const int saved = errno;
    try_lock(fd, F_UNLCK, byte);
    errno = saved;
}

int lock_fd(const FileGroup &g) {
    return g.members.front()->fd;
}

// While the files are overwritten no reader may look at them.
bool take_exclusive(FileGroup &g) {
    if (g.exclusive)
        return true;
    if (!wait_lock(lock_fd(g), F_WRLCK, kReaderByte))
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

// ---- Journal ----

bool open_journal(FileGroup &g) {
    if (g.journal_fd >= 0)
        return true;
    int fd;
    do {
        fd = ::open(g.journal_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    g.journal_fd = fd;
    g.journal_end = 0;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size < kJournalRestart) {
        const std::vector<uint8_t> zeros(size_t{64} << 10);
        for (int64_t at = 0; at < kJournalRestart; at += static_cast<int64_t>(zeros.size()))
            if (!file_detail::system_write(fd, at, zeros.data(), zeros.size())) {
                ::close(fd);
                g.journal_fd = -1;
                return false;
            }
    }
    // The journal's name must be on the disk before any file is overwritten on its strength.
    std::string dir = g.journal_path;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash + 1);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        file_detail::system_sync(dfd);
        ::close(dfd);
    }
    return true;
}

// Ends the running commit's part of the journal: the next commit's follows it.
void end_transaction(FileGroup &g) {
    g.journal_open = false;
    g.entries.clear();
    for (auto &m : g.members)
        m->journaled.clear();
}

// Wipes the journal's header and syncs it: from here on the files stand as they are.
bool invalidate_journal(FileGroup &g) {
    if (g.journal_fd < 0)
        return true;
    // The magic is wiped in place: the file keeps its size and blocks, so that the next commit
    // writes over them and its syncs change no metadata.
    const uint8_t zeros[sizeof kMagic] = {};
    if (!file_detail::system_write(g.journal_fd, 0, zeros, sizeof zeros) ||
        !file_detail::system_sync(g.journal_fd))
        return false;
    end_transaction(g);
    g.journal_end = 0;
    return true;
}

// Reads exactly n bytes of the journal at offset; false at its end or on an error.
bool journal_read(int fd, int64_t offset, uint8_t *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

size_t header_size(size_t members) {
    return 24 + 8 * members + 8;
}

// The header at offset at of the journal in fd: salt, sequence number and original sizes, and
// where its records begin. False when there is no valid one.
bool read_header(int fd, int64_t at, size_t members, uint32_t &salt, uint64_t &seq,
                 std::vector<int64_t> &sizes, int64_t &end) {
    std::vector<uint8_t> h(header_size(members));
    if (!journal_read(fd, at, h.data(), h.size()) || std::memcmp(h.data(), kMagic, 8) != 0 ||
        get_u32(h.data() + 8) != members)
        return false;
    const size_t body = h.size() - 8;
    if (fnv1a(kFnvStart, h.data(), body) != get_u64(h.data() + body))
        return false;
    salt = get_u32(h.data() + 12);
    seq = get_u64(h.data() + 16);
    sizes.clear();
    for (size_t i = 0; i < members; ++i)
        sizes.push_back(static_cast<int64_t>(get_u64(h.data() + 24 + 8 * i)));
    end = at + static_cast<int64_t>(h.size());
    return true;
}

// Reads bytes of a member as the commit leaves them (or as the disk holds them).
using RangeReader = bool (*)(Member &m, int64_t offset, uint8_t *out, size_t n);

bool disk_range(Member &m, int64_t offset, uint8_t *out, size_t n) {
    return n == 0 || file_detail::disk_read(m.fd, offset, out, n);
}

bool logical_range(Member &m, int64_t offset, uint8_t *out, size_t n) {
    return n == 0 || file_detail::member_read(m, offset, out, n);
}

// The digest of what a commit leaves in every range it changed: each journaled range, then what
// lies between each file's original and final size. False when a range cannot be read (on the
// disk: the file is shorter than the commit leaves it).
bool commit_digest(FileGroup &g, const std::vector<JournalEntry> &entries,
                   const std::vector<int64_t> &start, const std::vector<int64_t> &final,
                   RangeReader read, uint64_t &digest) {
    std::vector<uint8_t> buf(static_cast<size_t>(file_page_size));
    uint64_t h = kFnvStart;
    for (const JournalEntry &e : entries) {
        Member &m = *g.members[e.member];
        if (m.fd < 0 || !read(m, e.offset, buf.data(), e.length))
            return false;
        h = fnv1a(h, buf.data(), e.length);
    }
    for (size_t i = 0; i < g.members.size(); ++i) {
        Member &m = *g.members[i];
        for (int64_t at = start[i]; at < final[i]; at += file_page_size) {
            const auto n = static_cast<size_t>(std::min(file_page_size, final[i] - at));
            if (m.fd < 0 || !read(m, at, buf.data(), n))
                return false;
            h = fnv1a(h, buf.data(), n);
        }
    }
    digest = h;
    return true;
}

// Whether the disk holds everything that the commit record promises: then the commit reached
// the files before the crash (only the journal's end was not yet recorded), and it stands.
bool commit_reached_disk(FileGroup &g, const std::vector<JournalEntry> &entries,
                         const std::vector<int64_t> &start, const uint8_t *record) {
    std::vector<int64_t> final;
    for (size_t i = 0; i < g.members.size(); ++i) {
        final.push_back(static_cast<int64_t>(get_u64(record + 8 * i)));
        struct stat st;
        if (g.members[i]->fd >= 0 &&
            (::fstat(g.members[i]->fd, &st) != 0 || st.st_size != final.back()))
            return false;
    }
    uint64_t digest = 0;
    return commit_digest(g, entries, start, final, disk_range, digest) &&
           digest == get_u64(record + 8 * g.members.size());
}

// One commit's part of the journal, as read back.
struct Transaction {
    uint32_t salt = 0;
    uint64_t seq = 0;
    std::vector<int64_t> sizes; // original sizes
    int64_t records = 0;        // where its records begin
    std::vector<JournalEntry> entries;
    std::vector<uint8_t> commit; // the commit record's body; empty when none was reached
    int64_t end = 0;             // just after its last valid record
};

// Reads the records of the commit whose header is at offset at; false without a valid header.
// With write set, the originals are written back into the files on the way.
bool read_transaction(FileGroup &g, int fd, int64_t at, Transaction &t, bool write) {
    if (!read_header(fd, at, g.members.size(), t.salt, t.seq, t.sizes, t.records))
        return false;
    t.entries.clear();
    t.commit.clear();
    int64_t pos = t.records;
    std::vector<uint8_t> rec(kRecordHead + file_page_size + 8);
    for (;;) {
        if (!journal_read(fd, pos, rec.data(), kRecordHead))
            break;
        const uint32_t member = get_u32(rec.data());
        const auto offset = static_cast<int64_t>(get_u64(rec.data() + 4));
        const uint32_t length = get_u32(rec.data() + 12);
        const bool commit = member == kCommitMember;
        if ((!commit && member >= g.members.size()) || offset < 0 || length == 0 ||
            length > file_page_size ||
            !journal_read(fd, pos + kRecordHead, rec.data() + kRecordHead, length + 8))
            break;
        const size_t body = kRecordHead + length;
        if (record_checksum(t.salt, rec.data(), body) != get_u64(rec.data() + body))
            break;
        pos += static_cast<int64_t>(body + 8);
        if (commit) {
            if (length == 8 * g.members.size() + 8)
                t.commit.assign(rec.begin() + kRecordHead,
                                rec.begin() + static_cast<ptrdiff_t>(body));
            break;
        }
        t.entries.push_back({member, offset, length});
        const Member &m = *g.members[member];
        if (write && m.fd >= 0 &&
            !file_detail::system_write(m.fd, offset, rec.data() + kRecordHead, length))
            return false;
    }
    t.end = pos;
    return true;
}

// Puts back the originals of the journal's last commit and its sizes, and syncs the files,
// unless (when not forced) its commit record shows that it reached the files. The journal is a
// chain of commits, each header numbered one above the one before; every commit but the last
// one completed before the next began, so only the last one can have been cut short. True also
// when the journal holds no valid header (there is nothing to put back).
bool play_back(FileGroup &g, int fd, bool force) {
    Transaction t, next;
    if (!read_transaction(g, fd, 0, t, false))
        return true;
    while (!t.commit.empty() && read_transaction(g, fd, t.end, next, false) &&
           next.seq == t.seq + 1)
        t = next;
    const bool committed =
        !force && !t.commit.empty() && commit_reached_disk(g, t.entries, t.sizes, t.commit.data());
    if (!committed) {
        Transaction again;
        if (!read_transaction(g, fd,
                              t.records - static_cast<int64_t>(header_size(g.members.size())),
                              again, true))
            return false;
    }
    for (size_t i = 0; i < g.members.size(); ++i) {
        Member &m = *g.members[i];
        if (m.fd < 0)
            continue;
        struct stat st;
        if (::fstat(m.fd, &st) != 0)
            return false;
        if (!committed && st.st_size > t.sizes[i] &&
            !file_detail::system_truncate(m.fd, t.sizes[i]))
            return false;
        if (!file_detail::system_sync(m.fd))
            return false;
        // The size with pending changes is the caller's business (they may be kept).
        m.disk_size = committed ? static_cast<int64_t>(st.st_size)
                                : std::min<int64_t>(st.st_size, t.sizes[i]);
    }
    return true;
}

void drop_pending(FileGroup &g) {
    for (auto &m : g.members) {
        m->dirty.clear();
        m->size = m->disk_size;
    }
    g.pending = 0;
}

// Puts the files back as they were at the last commit after a part of a commit was written.
// keep: the pending pages stay (nothing had spilled, so they still hold every change).
bool roll_back(FileGroup &g, bool keep) {
    const int saved = errno;
    bool ok = true;
    if (g.journal_open) {
        ok = play_back(g, g.journal_fd, true) && invalidate_journal(g);
    }
    if (!keep || g.spilled) {
        if (g.spilled)
            g.poisoned = true;
        drop_pending(g);
    }
    g.spilled = false;
    drop_exclusive(g);
    errno = saved;
    return ok;
}

// The page's bytes as the disk holds them, zeros beyond its end.
bool disk_page(const Member &m, int64_t page, uint8_t *out) {
    std::memset(out, 0, static_cast<size_t>(file_page_size));
    const int64_t at = page * file_page_size;
    if (at >= m.disk_size)
        return true;
    const auto n = static_cast<size_t>(std::min(file_page_size, m.disk_size - at));
    return file_detail::disk_read(m.fd, at, out, n);
}

// Journals the originals of the dirty pages not yet journaled and syncs the journal; for the
// commit itself, followed by the commit record.
bool journal_pages(FileGroup &g, bool commit) {
    std::vector<uint8_t> buf;
    if (!g.journal_open) {
        if (!open_journal(g))
            return false;
        // A long chain starts again at the beginning, once its first header is wiped for good.
        if (g.journal_end > kJournalRestart && !invalidate_journal(g))
            return false;
        std::random_device random;
        g.salt = static_cast<uint32_t>(random()) ^ static_cast<uint32_t>(::getpid());
        if (g.journal_end == 0)
            g.seq = static_cast<uint64_t>(random()) << 32 | random();
        else
            ++g.seq;
        buf.insert(buf.end(), kMagic, kMagic + 8);
        put_u32(buf, static_cast<uint32_t>(g.members.size()));
        put_u32(buf, g.salt);
        put_u64(buf, g.seq);
        for (auto &m : g.members) {
            m->start_size = m->disk_size;
            put_u64(buf, static_cast<uint64_t>(m->disk_size));
        }
        put_u64(buf, fnv1a(kFnvStart, buf.data(), buf.size()));
    }
    std::vector<uint8_t> page(static_cast<size_t>(file_page_size));
    std::vector<JournalEntry> batch;
    for (size_t i = 0; i < g.members.size(); ++i) {
        Member &m = *g.members[i];
        for (const auto &[p, bytes] : m.dirty) {
            const int64_t at = p * file_page_size;
            if (at >= m.start_size || m.journaled.count(p) != 0)
                continue;
            const auto len = static_cast<size_t>(std::min(file_page_size, m.start_size - at));
            if (!disk_page(m, p, page.data()))
                return false;
            const size_t start = buf.size();
            put_u32(buf, static_cast<uint32_t>(i));
            put_u64(buf, static_cast<uint64_t>(at));
            put_u32(buf, static_cast<uint32_t>(len));
            buf.insert(buf.end(), page.begin(), page.begin() + static_cast<ptrdiff_t>(len));
            put_u64(buf, record_checksum(g.salt, buf.data() + start, buf.size() - start));
            batch.push_back({static_cast<uint32_t>(i), at, static_cast<uint32_t>(len)});
        }
    }
    if (commit) {
        std::vector<JournalEntry> all = g.entries;
        all.insert(all.end(), batch.begin(), batch.end());
        std::vector<int64_t> start, final;
        for (auto &m : g.members) {
            start.push_back(m->start_size);
            final.push_back(m->size);
        }
        uint64_t digest = 0;
        if (!commit_digest(g, all, start, final, logical_range, digest))
            return false;
        const size_t at = buf.size();
        put_u32(buf, kCommitMember);
        put_u64(buf, 0);
        put_u32(buf, static_cast<uint32_t>(8 * g.members.size() + 8));
        for (int64_t f : final)
            put_u64(buf, static_cast<uint64_t>(f));
        put_u64(buf, digest);
        put_u64(buf, record_checksum(g.salt, buf.data() + at, buf.size() - at));
    }
    if (buf.empty())
        return true;
    if (!open_journal(g))
        return false;
    if (!file_detail::system_write(g.journal_fd, g.journal_end, buf.data(), buf.size()) ||
        !file_detail::system_sync(g.journal_fd)) {
        // Nothing was overwritten on its strength; a part that reached the disk is a chain's
        // last commit, and putting back what the files still hold changes nothing.
        return false;
    }
    g.journal_open = true;
    g.journal_end += static_cast<int64_t>(buf.size());
    g.entries.insert(g.entries.end(), batch.begin(), batch.end());
    for (auto &m : g.members)
        for (const auto &entry : m->dirty)
            m->journaled.insert(entry.first);
    return true;
}

// Writes the dirty pages of m to the file, consecutive pages in one call.
bool write_pages(Member &m) {
    std::vector<uint8_t> run;
    int64_t run_start = -1;
    auto flush_run = [&]() {
        if (run.empty())
            return true;
        const bool ok = file_detail::system_write(m.fd, run_start, run.data(), run.size());
        run.clear();
        return ok;
    };
    for (const auto &[p, bytes] : m.dirty) {
        const int64_t at = p * file_page_size;
        const auto len = static_cast<size_t>(std::min(file_page_size, m.size - at));
        if (run.empty() || run_start + static_cast<int64_t>(run.size()) != at ||
            static_cast<int64_t>(run.size()) >= kMaxRun) {
            if (!flush_run())
                return false;
            run_start = at;
        }
        run.insert(run.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(len));
    }
    return flush_run();
}

// Journals and writes every dirty page; the files then hold the pending changes, not synced.
bool write_out(FileGroup &g, bool commit) {
    if (!take_exclusive(g))
        return false;
    if (!journal_pages(g, commit))
        return false;
    for (auto &m : g.members) {
        if (m->dirty.empty())
            continue;
        if (!write_pages(*m))
            return false;
        m->disk_size = std::max(m->disk_size, m->size);
    }
    return true;
}

// Syncs every file that the commit wrote, side by side: the disk may take them in one flush.
bool sync_members(FileGroup &g) {
    std::vector<int> fds;
    for (auto &m : g.members)
        if (m->fd >= 0 && (!m->dirty.empty() || g.spilled))
            fds.push_back(m->fd);
    if (fds.size() < 2 || file_detail::crash_armed()) {
        for (int fd : fds)
            if (!file_detail::system_sync(fd))
                return false;
        return true;
    }
    std::vector<std::future<std::pair<bool, int>>> others;
    try {
        for (size_t i = 1; i < fds.size(); ++i)
            others.push_back(std::async(std::launch::async, [fd = fds[i]] {
                const bool ok = file_detail::system_sync(fd);
                return std::make_pair(ok, errno);
            }));
    } catch (const std::system_error &) {
        others.clear(); // no thread to be had: one after the other
        for (int fd : fds)
            if (!file_detail::system_sync(fd))
                return false;
        return true;
    }
    bool ok = file_detail::system_sync(fds.front());
    int error = errno;
    for (auto &f : others) {
        const auto [done, e] = f.get();
        if (!done && ok) {
            ok = false;
            error = e;
        }
    }
    errno = error;
    return ok;
}

bool spill(FileGroup &g) {
    if (!write_out(g, false)) {
        if (!g.journal_open)
            return false; // nothing was overwritten; the pages stay pending
        roll_back(g, false);
        errno = EIO;
        return false;
    }
    drop_pending(g);
    g.spilled = true;
    return true;
}

Member *find_member(dev_t device, ino_t inode) {
    for (FileGroup *g : groups())
        for (auto &m : g->members)
            if (m->fd >= 0 && m->device == device && m->inode == inode)
                return m.get();
    return nullptr;
}

void close_member(Member &m) {
    if (m.fd < 0)
        return;
    file_detail::Image *im = file_detail::image_of(m.fd);
    if (im != nullptr && im->member == &m)
        im->member = nullptr;
    file_detail::unregister_fd(m.fd);
    ::close(m.fd);
    m.fd = -1;
}

void free_group(FileGroup *g) {
    auto &list = groups();
    list.erase(std::remove(list.begin(), list.end(), g), list.end());
    for (auto &m : g->members)
        close_member(*m);
    if (g->journal_fd >= 0)
        ::close(g->journal_fd);
    delete g;
}

// Plays back a hot journal (one with a valid header while no process holds the writer lock) and
// removes whatever journal file is left.
bool recover(FileGroup &g) {
    struct stat st;
    if (::stat(g.journal_path.c_str(), &st) != 0)
        return true;
    const int fd = lock_fd(g);
    const bool had_writer = g.writable;
    if (!had_writer && !try_lock(fd, F_WRLCK, kWriterByte))
        return true; // a live writer owns the journal
    bool ok = true;
    const int jfd = ::open(g.journal_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (jfd >= 0) {
        ok = take_exclusive(g);
        if (ok) {
            ok = play_back(g, jfd, false);
            if (!ok && errno != ENOSPC && errno != EFBIG)
                errno = EIO;
        }
        ::close(jfd);
        if (ok) {
            // Played back (or not valid at all): the journal has done its work. It goes while
            // the writer lock is held, so that no writer is using it.
            ok = open_journal(g) && invalidate_journal(g);
            ::close(g.journal_fd);
            g.journal_fd = -1;
            if (ok)
                file_detail::system_unlink(g.journal_path.c_str());
        }
        drop_exclusive(g);
    }
    if (!had_writer)
        unlock(fd, kWriterByte);
    return ok;
}

} // namespace

namespace file_detail {

void attach_member(Image &im) {
    im.member = find_member(im.device, im.inode);
}

int64_t member_size(const Member &m) {
    return m.size;
}

bool member_read(Member &m, int64_t offset, void *buf, size_t n) {
    if (m.group->poisoned) {
        errno = EIO;
        return false;
    }
    if (n == 0)
        return true;
    if (offset >= m.size) {
        errno = EIO;
        return false;
    }
    auto *out = static_cast<uint8_t *>(buf);
    const size_t avail =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), m.size - offset));
    const int64_t end = offset + static_cast<int64_t>(avail);
    // What the disk holds first, then the pending pages over it.
    if (offset < m.disk_size) {
        const auto from_disk = static_cast<size_t>(std::min(end, m.disk_size) - offset);
        if (!disk_read(m.fd, offset, out, from_disk))
            return false;
        if (avail > from_disk)
            std::memset(out + from_disk, 0, avail - from_disk);
    } else {
        std::memset(out, 0, avail);
    }
    for (auto it = m.dirty.empty() ? m.dirty.end() : m.dirty.lower_bound(offset / file_page_size);
         it != m.dirty.end() && it->first * file_page_size < end; ++it) {
        const int64_t at = it->first * file_page_size;
        const int64_t from = std::max(at, offset);
        const int64_t to = std::min(at + file_page_size, end);
        std::memcpy(out + (from - offset), it->second.data() + (from - at),
                    static_cast<size_t>(to - from));
    }
    if (avail < n) {
        errno = EIO;
        return false;
    }
    return true;
}

bool member_write(Member &m, int64_t offset, const void *buf, size_t n) {
    FileGroup &g = *m.group;
    if (g.poisoned) {
        errno = EIO;
        return false;
    }
    if (n == 0)
        return true;
    const auto *in = static_cast<const uint8_t *>(buf);
    const int64_t end = offset + static_cast<int64_t>(n);
    // A write that changes nothing is no change: an unchanged database is closed untouched.
    if (end <= m.size) {
        // Never destroyed: the database library's exit handler may still write here after the
        // program's static objects are gone.
        static auto *now = new std::vector<uint8_t>;
        try {
            now->resize(n);
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            return false;
        }
        if (member_read(m, offset, now->data(), n) && std::memcmp(now->data(), in, n) == 0)
            return true;
    }
    if (!g.writable) {
        errno = EROFS;
        return false;
    }
    try {
        for (int64_t p = offset / file_page_size; p * file_page_size < end; ++p) {
            auto it = m.dirty.find(p);
            if (it == m.dirty.end()) {
                std::vector<uint8_t> page(static_cast<size_t>(file_page_size));
                if (!disk_page(m, p, page.data()))
                    return false;
                it = m.dirty.emplace(p, std::move(page)).first;
                g.pending += file_page_size;
            }
            const int64_t at = p * file_page_size;
            const int64_t from = std::max(at, offset);
            const int64_t to = std::min(at + file_page_size, end);
            std::memcpy(it->second.data() + (from - at), in + (from - offset),
                        static_cast<size_t>(to - from));
        }
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    m.size = std::max(m.size, end);
    if (g.pending > spill_limit)
        return spill(g);
    return true;
}

} // namespace file_detail

FileGroup *file_group_open(const std::vector<std::string> &paths, const std::string &journal_path,
                           bool for_changes) {
    if (paths.empty()) {
        errno = EINVAL;
        return nullptr;
    }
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
            m->path = path;
            g->members.push_back(std::move(m));
        }
    } catch (const std::bad_alloc &) {
        free_group(g);
        errno = ENOMEM;
        return nullptr;
    }
    bool first_writable = false;
    for (size_t i = 0; i < g->members.size(); ++i) {
        Member &m = *g->members[i];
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
            if (i == 0) {
                const int e = errno;
                free_group(g);
                errno = e;
                return nullptr;
            }
            continue; // a missing file: its layer reports it when it opens the file
        }
        m.device = st.st_dev;
        m.inode = st.st_ino;
        m.disk_size = m.size = static_cast<int64_t>(st.st_size);
        m.fd = fd;
        file_detail::register_fd(fd, false, !rw);
    }
    const int fd = lock_fd(*g);
    if (for_changes && first_writable) {
        if (!try_lock(fd, F_WRLCK, kWriterByte)) {
            free_group(g);
            errno = EAGAIN;
            return nullptr;
        }
        g->writable = true;
    }
    if (!recover(*g)) {
        const int e = errno;
        free_group(g);
        errno = e;
        return nullptr;
    }
    if (!g->writable) {
        if (!wait_lock(fd, F_RDLCK, kReaderByte)) {
            const int e = errno;
            free_group(g);
            errno = e;
            return nullptr;
        }
        g->reader = true;
    }
    // Sizes as they stand now: a playback may have changed them.
    for (auto &m : g->members) {
        struct stat st;
        if (m->fd >= 0 && ::fstat(m->fd, &st) == 0)
            m->disk_size = m->size = static_cast<int64_t>(st.st_size);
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
    if (g.poisoned) {
        errno = EIO;
        return false;
    }
    if (g.pending == 0 && !g.spilled)
        return true;
    if (!g.writable) {
        errno = EROFS;
        return false;
    }
    bool ok = write_out(g, true);
    if (!ok && !g.journal_open) {
        // Nothing was overwritten: the changes stay pending for a later commit.
        const int saved = errno;
        drop_exclusive(g);
        errno = saved;
        return false;
    }
    if (ok)
        ok = sync_members(g);
    if (!ok) {
        roll_back(g, true);
        return false;
    }
    // Committed: the journal's commit record matches the files now, so it is never played
    // back; the next commit writes over it.
    drop_pending(g);
    g.spilled = false;
    end_transaction(g);
    drop_exclusive(g);
    return true;
}

bool file_group_close(FileGroup *group) {
    if (group == nullptr)
        return true;
    FileGroup &g = *group;
    bool ok = true;
    if (g.journal_open)
        ok = roll_back(g, false);
    drop_pending(g);
    // The journal holds no valid header now: it goes, so that nothing but the two files stays.
    if (ok && g.writable && !g.journal_open && !g.poisoned) {
        if (g.journal_fd >= 0) {
            ::close(g.journal_fd);
            g.journal_fd = -1;
        }
        struct stat st;
        if (::stat(g.journal_path.c_str(), &st) == 0)
            file_detail::system_unlink(g.journal_path.c_str());
    }
    drop_exclusive(g);
    free_group(group); // closing the group's descriptors releases its locks
    return ok;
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

void file_group_set_wait(int milliseconds) {
    wait_ms = milliseconds;
}

} // namespace platform
