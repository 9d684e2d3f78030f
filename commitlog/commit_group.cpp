// Commit groups: pending changes of a set of files kept in memory, committed to all of them at
// once through a redo log with one sync per commit, the replay of a log left by a crash, and the
// advisory locks that let one writer and any number of readers share the files.
//
// Log layout (NAME.JNL; little-endian integers). The log holds one chain of commits, from a
// header written when the files were last known synced:
//
//   Header (at offset 0)
//     0        8  magic "QVREDOL1"
//     8        4  u32 member count m
//     12       4  u32 salt, random per chain
//     16       8  u64 chain number, one more than the chain before it
//     24      8m  i64 each file's size at the chain's start
//     24+8m    8  u64 checksum of the bytes before it
//   Record (one after the other, from the end of the header)
//     0        4  u32 member index, or 0xffffffff for a commit record
//     4        8  i64 byte offset in the file (0 in a commit record)
//     12       4  u32 length n of the body (1..4096; 8m + 8 in a commit record); this build
//                 writes at most one page (file_group_page_size) a record
//     16       n  the new bytes of the range; in a commit record each file's i64 final size,
//                 then the u64 digest of the checksums of the records since the commit record
//                 before it, folded in log order
//     16+n     8  u64 checksum of the salt, the chain number and the record's bytes before it
//
// Checksums are FNV-1a over 64-bit little-endian words, then the bytes left over.
// A commit appends the records of every range it changed and its commit record, and syncs the
// log once; only then are the ranges written into the files in place, without a sync. Records
// before a commit's own are changes it spilled from memory earlier, each a whole page up to
// its file's end then; a page spilled again with the same length is written over its earlier
// record (nothing past the last commit record was synced), which the digest covers: a disk
// that kept an older version of such a record fails it. The scan of a log stops at the first record
// that does not check: a torn tail was never synced, and bytes left from an older chain carry
// another salt and chain number. Recovery replays every record up to the last commit record that
// checks, in order (the files hold the chain's start plus only committed bytes, so replaying twice
// is harmless), sets the sizes that record names and syncs the files. A checkpoint (when the log
// has passed its region) syncs the files, wipes the header and syncs it, so that no torn part of
// the next chain can join the old one; a clean close syncs the files and removes the log.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "commitlog/commit_group.h"
#include "commitlog/page_index.h"
#include "storage/disk.h"
#include "storage/file.h"
#include "storage/le.h"

namespace platform {

namespace file_detail {

constexpr int64_t kPage = file_group_page_size;

// A page of a file held in memory with its pending bytes and the range of them changed since
// the last commit.
struct Page {
    uint8_t bytes[kPage]; // the page as the commit will leave it
    int64_t number = -1;  // the page's number in its file; -1: a free place
    int32_t lo = 0;       // changed bytes: [lo, hi) within the page; empty when lo >= hi
    int32_t hi = 0;
    uint64_t used = 0;    // when it was last read or written (the group's clock)
    Spilled logged;       // as its index entry has it (see Pending)
    bool changed = false; // written since it was loaded
};

struct Member;
bool member_read(Member &m, int64_t offset, void *buf, size_t n);
bool member_write(Member &m, int64_t offset, const void *buf, size_t n);

// A file of a group: the overlay over every descriptor of it in this process.
struct Member final : FileOverlay {
    bool read(int64_t offset, void *buf, size_t n) override {
        return member_read(*this, offset, buf, n);
    }
    bool write(int64_t offset, const void *buf, size_t n) override {
        return member_write(*this, offset, buf, n);
    }
    int64_t size() const override { return size_; }

    FileGroup *group = nullptr;
    uint32_t index = 0; // in the group
    std::string path;
    int fd = -1; // the group's own descriptor; -1 for a file that does not exist
    dev_t device = 0;
    ino_t inode = 0;
    int64_t disk_size = 0; // what the file holds in place
    int64_t size_ = 0;     // with the pending changes
    bool unsynced = false; // written in place since its last sync
    // The pending pages, in memory or in the log; the commit puts them in order itself.
    PageIndex pending;
    std::deque<Page> held;          // the pages in memory (a deque: they never move)
    std::vector<int32_t> free_held; // places in held that no page takes
};

inline Page &held_page(Member &m, const Pending &e) {
    return m.held[static_cast<size_t>(e.held)];
}

} // namespace file_detail

using file_detail::held_page;
using file_detail::kPage;
using file_detail::Member;
using file_detail::Page;
using file_detail::Pending;
using file_detail::Spilled;

struct FileGroup {
    std::vector<std::unique_ptr<Member>> members;
    std::string journal_path;
    int log_fd = -1;
    int64_t log_size = 0;       // the log file's size (laid out in zeros up to the region)
    int64_t log_end = 0;        // where the next record goes
    bool chain_started = false; // the log holds this chain's header
    uint32_t salt = 0;
    uint64_t chain = 0;
    bool writable = false;  // holds the writer lock
    bool reader = false;    // holds the reader lock
    bool exclusive = false; // holds the reader lock exclusively (files being overwritten)
    bool poisoned = false;  // what the files or the log hold is not known: every access fails
    int64_t pending = 0;    // bytes of pages held in memory
    uint64_t clock = 0;     // counts the uses of pages held in memory
    // The records of the running transaction in the log, in log order: where each begins, and
    // its checksum (a deque: a long transaction's list grows without copies of itself).
    std::deque<std::pair<int64_t, uint64_t>> sums;
    bool spilled = false; // this transaction has records in the log
};

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'R', 'E', 'D', 'O', 'L', '1'};
constexpr size_t kRecordHead = 16; // member, offset, length
constexpr int64_t kMaxBody = 4096; // longest body a range record may have
constexpr size_t kChecksumSize = 8;
constexpr uint32_t kCommitMember = 0xffffffffu;
// The lock bytes, far beyond any data: taking them changes no byte of the file.
constexpr off_t kWriterByte = off_t{0x7fff0000};
constexpr off_t kReaderByte = kWriterByte + 1;
constexpr int64_t kMaxRun = int64_t{256} << 10; // largest in-place write of adjoining ranges
constexpr size_t kLayoutChunk = size_t{64} << 10;
// No offset or size in a log that checks goes beyond this: anything else is not one of ours.
constexpr uint64_t kMaxOffset = uint64_t{1} << 60;

std::vector<FileGroup *> &groups() {
    static auto *g = new std::vector<FileGroup *>;
    return *g;
}

int64_t spill_limit = int64_t{4} << 20;
// The log is laid out in zeros this long, so that a commit's sync carries no change of size;
// a chain that has passed it is ended by a checkpoint before the next transaction logs.
int64_t log_region = int64_t{1} << 20;
int wait_ms = 10000;

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    uint8_t b[4];
    le::put_u32(b, v);
    out.insert(out.end(), b, b + 4);
}
void put_u64(std::vector<uint8_t> &out, uint64_t v) {
    uint8_t b[8];
    le::put_u64(b, v);
    out.insert(out.end(), b, b + 8);
}

// FNV-1a taken over little-endian 64-bit words (then the bytes left over): a check against torn
// and stale bytes, not against an adversary, at a few times the speed of the bytewise form.
uint64_t fnv1a(uint64_t h, const uint8_t *p, size_t n) {
    constexpr uint64_t kPrime = 1099511628211ull;
    for (; n >= 8; p += 8, n -= 8)
        h = (h ^ le::get_u64(p)) * kPrime;
    for (; n > 0; ++p, --n)
        h = (h ^ *p) * kPrime;
    return h;
}
constexpr uint64_t kFnvStart = 1469598103934665603ull;

uint64_t record_checksum(uint32_t salt, uint64_t chain, const uint8_t *record, size_t n) {
    uint8_t s[12];
    le::put_u32(s, salt);
    le::put_u64(s + 4, chain);
    return fnv1a(fnv1a(kFnvStart, s, sizeof s), record, n);
}

size_t header_size(size_t members) {
    return 24 + 8 * members + kChecksumSize;
}

// ---- The log ----

// Reads exactly n bytes of the log at offset; false with EIO at its end or on an error.
bool log_read(int fd, int64_t offset, uint8_t *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (r == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

// Syncs the directory that holds path: a name just made or removed is then on the disk.
void sync_directory(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        disk::sync(dfd);
        ::close(dfd);
    }
}

// Whether a file may reach size bytes under the file size limit; false with EFBIG.
bool within_limit(int64_t size) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<uint64_t>(size) > static_cast<uint64_t>(limit.rlim_cur)) {
        errno = EFBIG;
        return false;
    }
    return true;
}

// Makes sure that bytes from..to of fd can be written: within the file size limit (EFBIG) and
// with the disk space reserved without changing the size (ENOSPC; a file system that cannot
// reserve is trusted). False with errno; nothing is changed.
bool reserve(int fd, int64_t from, int64_t to) {
    if (to <= from)
        return true;
    if (!within_limit(to))
        return false;
    int r;
    while ((r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                            static_cast<off_t>(to - from))) != 0 &&
           errno == EINTR) {
    }
    return r == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

// Starts a new chain: the next record written is its header, at the start of the log.
void new_chain(FileGroup &g) {
    std::random_device random;
    g.salt = static_cast<uint32_t>(random()) ^ static_cast<uint32_t>(::getpid());
    g.chain = g.chain == 0 ? (static_cast<uint64_t>(random()) << 32 | random()) | 1 : g.chain + 1;
    g.chain_started = false;
    g.log_end = 0;
    g.sums.clear();
}

// Whether the log's writes are taken into the page cache (see open_log and spill).
void log_cache_writes(FileGroup &g, bool on) {
    disk::set_cache_writes(g.log_fd, on);
}

void close_log(FileGroup &g) {
    if (g.log_fd < 0)
        return;
    disk::unregister_fd(g.log_fd);
    ::close(g.log_fd);
    g.log_fd = -1;
}

// Opens (creates) the log and lays its region out in zeros; false with errno.
bool open_log(FileGroup &g) {
    if (g.log_fd >= 0)
        return true;
    int fd;
    do {
        fd = ::open(g.journal_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    g.log_fd = fd;
    // Under the crash simulation the disk stops taking changes while the process goes on: the
    // log is then read back through the file service, whose image holds what was written.
    if (disk::crash_armed()) {
        disk::register_fd(fd, false);
        disk::read(fd, 0, nullptr, 0); // loads the image while it is small
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    int64_t size = ok ? static_cast<int64_t>(st.st_size) : 0;
    if (ok && size < log_region) {
        ok = reserve(fd, 0, log_region);
        const std::vector<uint8_t> zeros(kLayoutChunk);
        for (int64_t at = 0; ok && at < log_region; at += static_cast<int64_t>(zeros.size())) {
            const auto n = static_cast<size_t>(std::min<int64_t>(kLayoutChunk, log_region - at));
            ok = disk::write(fd, at, zeros.data(), n);
        }
        size = log_region;
    }
    if (!ok) {
        const int e = errno;
        close_log(g);
        errno = e;
        return false;
    }
    // Spilled pages are read back through the page cache. Registered after the layout, so that
    // its zeros take no room there.
    if (!disk::crash_armed())
        disk::register_fd(fd, false);
    log_cache_writes(g, false);
    // The log's name must be on the disk before any file is written in place on its strength.
    sync_directory(g.journal_path);
    g.log_size = size;
    new_chain(g);
    return true;
}

// Appends the chain's header to buf when the chain has none yet.
void begin_records(const FileGroup &g, std::vector<uint8_t> &buf) {
    if (g.chain_started || !buf.empty())
        return;
    buf.resize(header_size(g.members.size()));
    uint8_t *h = buf.data();
    std::memcpy(h, kMagic, sizeof kMagic);
    le::put_u32(h + 8, static_cast<uint32_t>(g.members.size()));
    le::put_u32(h + 12, g.salt);
    le::put_u64(h + 16, g.chain);
    for (size_t i = 0; i < g.members.size(); ++i)
        le::put_u64(h + 24 + 8 * i, static_cast<uint64_t>(g.members[i]->disk_size));
    const size_t body = buf.size() - kChecksumSize;
    le::put_u64(h + body, fnv1a(kFnvStart, h, body));
}

// Appends one record; returns its checksum.
uint64_t add_record(const FileGroup &g, std::vector<uint8_t> &buf, uint32_t member, int64_t offset,
                    const uint8_t *body, size_t n) {
    const size_t start = buf.size();
    put_u32(buf, member);
    put_u64(buf, static_cast<uint64_t>(offset));
    put_u32(buf, static_cast<uint32_t>(n));
    buf.insert(buf.end(), body, body + n);
    const uint64_t sum = record_checksum(g.salt, g.chain, buf.data() + start, buf.size() - start);
    put_u64(buf, sum);
    return sum;
}

// The digest of a transaction's records: their checksums folded in log order.
uint64_t fold(uint64_t digest, uint64_t sum) {
    uint8_t b[8];
    le::put_u64(b, sum);
    return fnv1a(digest, b, sizeof b);
}

// Writes buf at the log's end. False with errno; touched tells whether the log may have taken
// part of it (false: the space could not be had, and nothing was written).
bool write_log(FileGroup &g, const std::vector<uint8_t> &buf, bool &touched) {
    touched = false;
    const int64_t end = g.log_end + static_cast<int64_t>(buf.size());
    // The limit applies to every write past it, also within the laid-out region.
    if (!within_limit(end) || !reserve(g.log_fd, g.log_size, end))
        return false;
    touched = true;
    if (!disk::write(g.log_fd, g.log_end, buf.data(), buf.size()))
        return false;
    g.log_end = end;
    g.log_size = std::max(g.log_size, end);
    g.chain_started = true;
    return true;
}

// Appends buf (when it holds anything) to the log and empties it. touched becomes true when
// the log may have taken part of it, and stays true.
bool write_out(FileGroup &g, std::vector<uint8_t> &buf, bool &touched) {
    bool t = false;
    const bool ok = buf.empty() || write_log(g, buf, t);
    touched = touched || t;
    buf.clear();
    return ok;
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

// ---- Syncs and checkpoints ----

// Syncs every file written in place since its last sync, side by side: the disk may take them
// in one flush.
bool sync_members(FileGroup &g) {
    std::vector<int> fds;
    for (auto &m : g.members)
        if (m->fd >= 0 && m->unsynced)
            fds.push_back(m->fd);
    bool ok = true;
    int error = 0;
    if (fds.size() < 2 || disk::crash_armed()) {
        for (int fd : fds)
            if (ok && !disk::sync(fd)) {
                ok = false;
                error = errno;
            }
    } else {
        std::vector<std::future<std::pair<bool, int>>> others;
        try {
            for (size_t i = 1; i < fds.size(); ++i)
                others.push_back(std::async(std::launch::async, [fd = fds[i]] {
                    const bool done = disk::sync(fd);
                    return std::make_pair(done, errno);
                }));
        } catch (const std::system_error &) {
            for (auto &f : others)
                f.get();
            others.clear(); // no thread to be had: one after the other
            for (size_t i = 1; i < fds.size(); ++i)
                if (ok && !disk::sync(fds[i])) {
                    ok = false;
                    error = errno;
                }
        }
        if (ok && !disk::sync(fds.front())) {
            ok = false;
            error = errno;
        }
        for (auto &f : others) {
            const auto [done, e] = f.get();
            if (!done && ok) {
                ok = false;
                error = e;
            }
        }
    }
    if (!ok) {
        errno = error;
        return false;
    }
    for (auto &m : g.members)
        m->unsynced = false;
    return true;
}

// Ends the chain: the files are synced (they hold every commit now), then the header is wiped
// and synced, so that nothing of this chain can be read as part of the next. False with errno:
// the files could not be synced (the chain stands as it was), or the wipe failed, which
// poisons the group: the header may be gone from the disk, so the chain can take no more
// commits, and a new one may not start over it (a torn start could let a part of the old one be
// replayed). The files hold every commit then, and replaying the whole chain changes nothing.
bool checkpoint(FileGroup &g) {
    if (!sync_members(g))
        return false;
    const std::vector<uint8_t> zeros(header_size(g.members.size()));
    if (!disk::write(g.log_fd, 0, zeros.data(), zeros.size()) || !disk::sync(g.log_fd)) {
        const int saved = errno;
        g.poisoned = true;
        errno = saved;
        return false;
    }
    new_chain(g);
    return true;
}

// A transaction's first records go into a fresh chain once the log has passed its region.
bool checkpoint_if_full(FileGroup &g) {
    return g.spilled || g.log_end <= log_region || checkpoint(g);
}

// After a log write or sync failed, the log's tail may hold part of it: a checkpoint makes sure
// that no part of it is ever replayed and that the next records start a chain of their own.
// A transaction with records in the log cannot start again: the group is poisoned then, as when
// the checkpoint fails. Keeps errno.
void log_failed(FileGroup &g) {
    const int saved = errno;
    if (g.spilled || !checkpoint(g))
        g.poisoned = true;
    errno = saved;
}

// ---- Pending pages ----

// Reads n bytes at offset of fd a cache page at a time: the page cache serves the pieces it
// holds without a system call (it sends a read of a whole page straight to the file).
bool read_in_pieces(int fd, int64_t offset, uint8_t *out, size_t n) {
    while (n > 0) {
        const auto k = static_cast<size_t>(std::min<int64_t>(
            static_cast<int64_t>(n), file_cache_page_size - offset % file_cache_page_size));
        if (!disk::read(fd, offset, out, k))
            return false;
        offset += static_cast<int64_t>(k);
        out += k;
        n -= k;
    }
    return true;
}

// Bytes [from, to) of the page as the disk holds them, zeros beyond its end.
bool disk_bytes(const Member &m, int64_t page, int64_t from, int64_t to, uint8_t *out) {
    const int64_t at = page * kPage;
    const int64_t on_disk = std::clamp<int64_t>(m.disk_size - at, from, to);
    std::memset(out + on_disk, 0, static_cast<size_t>(to - on_disk));
    return on_disk == from ||
           disk::read(m.fd, at + from, out + from, static_cast<size_t>(on_disk - from));
}

// The page's bytes as the disk holds them, zeros beyond its end.
bool disk_page(const Member &m, int64_t page, uint8_t *out) {
    return disk_bytes(m, page, 0, kPage, out);
}

// The bytes of a spilled page: its record's from the log, the disk's after them.
bool spilled_page(const Member &m, int64_t page, const Spilled &s, uint8_t *out) {
    return disk_bytes(m, page, static_cast<int64_t>(s.length), kPage, out) &&
           read_in_pieces(m.group->log_fd, s.at, out, s.length);
}

// A free place among m's held pages, made when there is none. Throws std::bad_alloc.
int32_t take_held(Member &m) {
    if (m.free_held.empty()) {
        m.free_held.reserve(m.held.size() + 1); // so that giving it back never allocates
        m.held.emplace_back();
        return static_cast<int32_t>(m.held.size() - 1);
    }
    const int32_t i = m.free_held.back();
    m.free_held.pop_back();
    return i;
}

void give_back_held(Member &m, int32_t i) {
    m.held[static_cast<size_t>(i)].number = -1;
    m.free_held.push_back(i); // room reserved by take_held
}

void drop_pending(FileGroup &g) {
    for (auto &m : g.members) {
        m->pending.clear();
        m->held.clear();
        m->free_held.clear();
        m->size_ = m->disk_size;
    }
    g.pending = 0;
    g.spilled = false;
    g.sums.clear();
}

// Notes the checksum of the record that begins at `record` in the log, in log order.
void note_sum(FileGroup &g, int64_t record, uint64_t sum) {
    if (g.sums.empty() || g.sums.back().first < record) {
        g.sums.emplace_back(record, sum);
        return;
    }
    const auto it =
        std::lower_bound(g.sums.begin(), g.sums.end(), std::make_pair(record, uint64_t{0}));
    if (it != g.sums.end() && it->first == record)
        it->second = sum;
    else
        g.sums.insert(it, {record, sum});
}

// Appends the pages held in memory longest unused to the log (each whole, up to its file's
// end), without a commit record and without a sync, until half the bound is left, and lets go
// of them: reads find them through the members' indexes. A page spilled before in this
// transaction with the same length is written over its earlier record, so that a page used
// again and again does not make the log grow. False with errno; the pages stay held unless the
// log may have taken part of them (then the group is poisoned: the transaction cannot be
// completed).
bool spill(FileGroup &g) {
    if (!open_log(g) || !checkpoint_if_full(g))
        return false;
    struct Placed {
        uint64_t used;
        Member *m;
        int64_t page;
        int32_t held;
        Spilled where;
        int64_t record; // where its record begins in the log; -1 for none
        uint64_t sum;
        int64_t earlier; // where its earlier record's body is in the log; -1 for none
        uint32_t earlier_length;
        bool changed;   // as the page has them: the loop below then reads a page only to
        bool unchanged; // copy its bytes (lo >= hi: as the disk holds it)
    };
    std::vector<Placed> placed;
    try {
        // The held pages, not the whole index: that holds every page spilled before as well.
        size_t held = 0;
        for (const auto &m : g.members)
            held += m->held.size() - m->free_held.size();
        placed.reserve(held);
        for (auto &m : g.members)
            for (size_t i = 0; i < m->held.size(); ++i)
                if (const Page &page = m->held[i]; page.number >= 0)
                    placed.push_back({page.used,
                                      m.get(),
                                      page.number,
                                      static_cast<int32_t>(i),
                                      {},
                                      -1,
                                      0,
                                      page.logged.at,
                                      page.logged.length,
                                      page.changed,
                                      page.lo >= page.hi});
        const auto keep = static_cast<size_t>(spill_limit / 2 / kPage);
        if (placed.size() > keep) {
            std::nth_element(placed.begin(), placed.end() - static_cast<std::ptrdiff_t>(keep),
                             placed.end(),
                             [](const Placed &a, const Placed &b) { return a.used < b.used; });
            placed.resize(placed.size() - keep);
        } else {
            placed.clear();
        }
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    // Records to write over go in log order, so that those that adjoin (pages spilled together
    // before often spill together again) go in one write.
    std::sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return static_cast<uint64_t>(a.earlier) < static_cast<uint64_t>(b.earlier); // -1 last
    });
    // Records appended (buf) and written over earlier ones (again, from again_at), written out
    // whenever they reach kMaxRun: the spill takes little memory beyond the pages themselves.
    std::vector<uint8_t> buf, again;
    int64_t again_at = 0;
    bool touched = false;
    const auto flush_buf = [&] { return write_out(g, buf, touched); };
    const auto flush_again = [&] {
        if (again.empty())
            return true;
        touched = true;
        const bool r = disk::write(g.log_fd, again_at, again.data(), again.size());
        again.clear();
        return r;
    };
    // Spilled pages are read again soon: they are taken into the cache as they go out.
    log_cache_writes(g, true);
    bool ok = true;
    try {
        begin_records(g, buf);
        for (Placed &e : placed) {
            const Spilled logged{e.earlier, e.earlier_length};
            if (logged.at >= 0 && !e.changed) {
                e.where = logged; // its record holds it as it is
                e.record = e.where.at - static_cast<int64_t>(kRecordHead);
                continue;
            }
            if (e.unchanged)
                continue; // as the disk holds it: nothing to keep
            const Page &page = e.m->held[static_cast<size_t>(e.held)];
            // The whole page (up to the file's end) goes to the log, not just its range: a read
            // of it then takes one transfer from the log instead of three. The bytes around the
            // range are the committed ones, so writing them again at the commit changes nothing.
            const int64_t offset = e.page * kPage;
            const auto len = static_cast<uint32_t>(std::min(kPage, e.m->size_ - offset));
            if (logged.at >= 0 && logged.length == len) {
                const int64_t record = logged.at - static_cast<int64_t>(kRecordHead);
                if (!again.empty() &&
                    (again_at + static_cast<int64_t>(again.size()) != record ||
                     static_cast<int64_t>(again.size()) >= kMaxRun) &&
                    !(ok = flush_again()))
                    break;
                if (again.empty())
                    again_at = record;
                e.sum = add_record(g, again, e.m->index, offset, page.bytes, len);
                e.where = logged;
            } else {
                if (static_cast<int64_t>(buf.size()) >= kMaxRun && !(ok = flush_buf()))
                    break;
                const auto start = static_cast<int64_t>(buf.size());
                e.sum = add_record(g, buf, e.m->index, offset, page.bytes, len);
                e.where = {g.log_end + start + static_cast<int64_t>(kRecordHead), len};
            }
            e.record = e.where.at - static_cast<int64_t>(kRecordHead);
        }
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        ok = false;
    }
    ok = ok && flush_buf() && flush_again();
    log_cache_writes(g, false);
    if (!ok) {
        if (touched) {
            g.spilled = true; // what the log holds of them is unknown
            log_failed(g);
        }
        return false;
    }
    g.spilled = true;
    try {
        for (const Placed &e : placed) {
            if (e.record >= 0) {
                Pending &entry = *e.m->pending.find(e.page);
                entry.at = e.where.at;
                entry.length = e.where.length;
                entry.held = -1;
                if (e.changed)
                    note_sum(g, e.record, e.sum);
            } else {
                e.m->pending.erase(e.page); // the disk holds it
            }
            give_back_held(*e.m, e.held);
            g.pending -= kPage;
        }
    } catch (const std::bad_alloc &) {
        g.poisoned = true;
        errno = ENOMEM;
        return false;
    }
    return true;
}

// Writes every range that the commit changed into m in place (the spilled pages read back from
// the log), adjoining ranges in one call, and gives the file its final size.
bool write_ranges(FileGroup &g, Member &m) {
    if (m.fd < 0 || m.pending.size() == 0)
        return true;
    std::vector<uint8_t> run, page(static_cast<size_t>(kPage));
    int64_t run_start = 0, end = m.disk_size;
    auto flush = [&]() {
        if (run.empty())
            return true;
        const bool ok = disk::write(m.fd, run_start, run.data(), run.size());
        run.clear();
        return ok;
    };
    auto add = [&](int64_t at, const uint8_t *p, size_t n) {
        if (!run.empty() &&
            (run_start + static_cast<int64_t>(run.size()) != at ||
             static_cast<int64_t>(run.size()) >= kMaxRun) &&
            !flush())
            return false;
        if (run.empty())
            run_start = at;
        run.insert(run.end(), p, p + n);
        end = std::max(end, at + static_cast<int64_t>(n));
        return true;
    };
    // The pages in file order (in memory or spilled, never both), so that ranges adjoin: their
    // numbers alone, to take little memory after a long transaction.
    std::vector<int64_t> pages;
    pages.reserve(m.pending.size());
    m.pending.each([&](const Pending &e) { pages.push_back(e.page); });
    std::sort(pages.begin(), pages.end());
    for (const int64_t p : pages) {
        const Pending &e = *m.pending.find(p);
        bool ok = true;
        if (e.held >= 0) {
            const Page &pg = held_page(m, e);
            if (pg.lo < pg.hi)
                ok = add(p * kPage + pg.lo, pg.bytes + pg.lo, static_cast<size_t>(pg.hi - pg.lo));
        } else {
            ok = disk::read(g.log_fd, e.at, page.data(), e.length) &&
                 add(p * kPage, page.data(), e.length);
        }
        if (!ok)
            return false;
    }
    if (!flush())
        return false;
    m.unsynced = true;
    // Bytes of zeros at the end that no range covers still belong to the file.
    return end >= m.size_ || disk::truncate(m.fd, m.size_);
}

// write_ranges, with a want of memory failing it (errno ENOMEM) as any other error does: the
// commit stands in the log then, and the next open replays it.
bool write_in_place(FileGroup &g, Member &m) {
    try {
        return write_ranges(g, m);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
}

// ---- Recovery ----

struct Chain {
    uint32_t salt = 0;
    uint64_t chain = 0;
    std::vector<int64_t> sizes; // at the chain's start
    int64_t records = 0;        // where its records begin
};

bool read_header(const FileGroup &g, int fd, Chain &c) {
    const size_t members = g.members.size();
    std::vector<uint8_t> h(header_size(members));
    if (!log_read(fd, 0, h.data(), h.size()) || std::memcmp(h.data(), kMagic, 8) != 0 ||
        le::get_u32(h.data() + 8) != members)
        return false;
    const size_t body = h.size() - kChecksumSize;
    if (fnv1a(kFnvStart, h.data(), body) != le::get_u64(h.data() + body))
        return false;
    c.salt = le::get_u32(h.data() + 12);
    c.chain = le::get_u64(h.data() + 16);
    c.sizes.clear();
    for (size_t i = 0; i < members; ++i) {
        const uint64_t size = le::get_u64(h.data() + 24 + 8 * i);
        if (size > kMaxOffset)
            return false;
        c.sizes.push_back(static_cast<int64_t>(size));
    }
    c.records = static_cast<int64_t>(h.size());
    return true;
}

// One record as read back; rec holds its head and body.
struct Record {
    uint32_t member = 0;
    int64_t offset = 0;
    uint32_t length = 0;
    uint64_t sum = 0; // its checksum
    int64_t next = 0; // where the record after it begins
};

// Reads and checks the record at pos; false at the chain's end (a record that does not check).
bool read_record(const FileGroup &g, int fd, const Chain &c, int64_t pos, std::vector<uint8_t> &rec,
                 Record &r) {
    const size_t members = g.members.size();
    if (!log_read(fd, pos, rec.data(), kRecordHead))
        return false;
    r.member = le::get_u32(rec.data());
    r.offset = static_cast<int64_t>(le::get_u64(rec.data() + 4));
    r.length = le::get_u32(rec.data() + 12);
    const bool commit = r.member == kCommitMember;
    if (commit ? (r.length != 8 * members + 8 || r.offset != 0)
               : (r.member >= members || r.offset < 0 || r.length == 0 || r.length > kMaxBody ||
                  static_cast<uint64_t>(r.offset) > kMaxOffset))
        return false;
    if (!log_read(fd, pos + static_cast<int64_t>(kRecordHead), rec.data() + kRecordHead,
                  r.length + kChecksumSize))
        return false;
    const size_t body = kRecordHead + r.length;
    r.sum = le::get_u64(rec.data() + body);
    if (record_checksum(c.salt, c.chain, rec.data(), body) != r.sum)
        return false;
    for (size_t i = 0; commit && i < members; ++i)
        if (le::get_u64(rec.data() + kRecordHead + 8 * i) > kMaxOffset)
            return false;
    r.next = pos + static_cast<int64_t>(body + kChecksumSize);
    return true;
}

// Replays the log's complete commits onto the files, gives them the sizes of the last one (or
// of the chain's start), and syncs them. True also when the log holds no chain.
bool replay(FileGroup &g, int fd) {
    Chain c;
    if (!read_header(g, fd, c))
        return true;
    std::vector<uint8_t> rec(kRecordHead + kMaxBody + kChecksumSize);
    std::vector<int64_t> sizes = c.sizes;
    int64_t last = c.records; // the end of the last commit record
    Record r;
    uint64_t digest = kFnvStart;
    for (int64_t pos = c.records; read_record(g, fd, c, pos, rec, r); pos = r.next) {
        if (r.member != kCommitMember) {
            digest = fold(digest, r.sum);
            continue;
        }
        // A record whose older version the disk kept does not match the commit's digest.
        const uint8_t *body = rec.data() + kRecordHead;
        if (le::get_u64(body + 8 * g.members.size()) != digest)
            break;
        digest = kFnvStart;
        last = r.next;
        for (size_t i = 0; i < g.members.size(); ++i)
            sizes[i] = static_cast<int64_t>(le::get_u64(body + 8 * i));
    }
    for (int64_t pos = c.records; pos < last; pos = r.next) {
        if (!read_record(g, fd, c, pos, rec, r))
            return false; // it read the first time: the log is failing
        if (r.member == kCommitMember)
            continue;
        const Member &m = *g.members[r.member];
        if (m.fd >= 0 && !disk::write(m.fd, r.offset, rec.data() + kRecordHead, r.length))
            return false;
    }
    for (size_t i = 0; i < g.members.size(); ++i) {
        Member &m = *g.members[i];
        if (m.fd < 0)
            continue;
        struct stat st;
        if (::fstat(m.fd, &st) != 0)
            return false;
        if (static_cast<int64_t>(st.st_size) != sizes[i] && !disk::truncate(m.fd, sizes[i]))
            return false;
        if (!disk::sync(m.fd))
            return false;
        m.disk_size = m.size_ = sizes[i];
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

void close_member(Member &m) {
    if (m.fd < 0)
        return;
    disk::set_overlay(m.fd, nullptr);
    disk::unregister_fd(m.fd);
    ::close(m.fd);
    m.fd = -1;
}

void free_group(FileGroup *g) {
    auto &list = groups();
    list.erase(std::remove(list.begin(), list.end(), g), list.end());
    for (auto &m : g->members)
        close_member(*m);
    if (g->log_fd >= 0)
        close_log(*g);
    delete g;
}

// Replays a log left by a crash (one with a valid header while no process holds the writer
// lock) and removes whatever log file is left.
bool recover(FileGroup &g) {
    struct stat st;
    if (::stat(g.journal_path.c_str(), &st) != 0)
        return true;
    const int fd = lock_fd(g);
    const bool had_writer = g.writable;
    if (!had_writer && !try_lock(fd, F_WRLCK, kWriterByte))
        return true; // a live writer owns the log
    bool ok = true;
    const int jfd = ::open(g.journal_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (jfd >= 0) {
        ok = take_exclusive(g);
        if (ok) {
            ok = replay(g, jfd);
            if (!ok && errno != ENOSPC && errno != EFBIG)
                errno = EIO;
        }
        ::close(jfd);
        // Replayed and synced (or no chain at all): the log has done its work. It goes while
        // the writer lock is held, so that no writer is using it; should its removal not reach
        // the disk, replaying it again changes nothing.
        if (ok)
            disk::unlink(g.journal_path.c_str());
        drop_exclusive(g);
    }
    if (!had_writer)
        unlock(fd, kWriterByte);
    return ok;
}

// Appends the records of every range changed since the last commit (after those spilled
// already) and the commit record with the files' final sizes to the log, a piece of at most
// about kMaxRun bytes at a time, so that a commit takes little memory beyond its pages. The
// log's room for all of it is taken first: a full disk or the file size limit fails the commit
// before anything is written. touched: whether the log may have taken part of it.
bool write_commit(FileGroup &g, bool &touched) {
    touched = false;
    uint64_t digest = kFnvStart;
    for (const auto &entry : g.sums) // the records spilled before, in log order
        digest = fold(digest, entry.second);
    std::vector<uint8_t> buf;
    try {
        int64_t bytes =
            static_cast<int64_t>((g.chain_started ? 0 : header_size(g.members.size())) +
                                 kRecordHead + 8 * g.members.size() + 8 + kChecksumSize);
        for (const auto &m : g.members)
            for (const Page &page : m->held)
                if (page.number >= 0 && page.lo < page.hi)
                    bytes += static_cast<int64_t>(kRecordHead + kChecksumSize) + page.hi - page.lo;
        if (!within_limit(g.log_end + bytes) || !reserve(g.log_fd, g.log_size, g.log_end + bytes))
            return false;
        buf.reserve(static_cast<size_t>(std::min<int64_t>(bytes, kMaxRun + kPage + 64)));
        const auto flush = [&] { return write_out(g, buf, touched); };
        begin_records(g, buf);
        for (size_t i = 0; i < g.members.size(); ++i)
            for (const Page &page : g.members[i]->held) {
                if (page.number < 0 || page.lo >= page.hi)
                    continue;
                digest =
                    fold(digest,
                         add_record(g, buf, static_cast<uint32_t>(i), page.number * kPage + page.lo,
                                    page.bytes + page.lo, static_cast<size_t>(page.hi - page.lo)));
                if (static_cast<int64_t>(buf.size()) >= kMaxRun && !flush())
                    return false;
            }
        std::vector<uint8_t> body;
        for (const auto &m : g.members)
            put_u64(body, static_cast<uint64_t>(m->size_));
        put_u64(body, digest);
        add_record(g, buf, kCommitMember, 0, body.data(), body.size());
        return flush();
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
        if (m->size_ != m->disk_size)
            return true;
        for (const Page &page : m->held)
            if (page.number >= 0 && page.lo < page.hi)
                return true;
    }
    return false;
}

// How many leading (trailing) bytes of a and b agree, of n.
size_t common_prefix(const uint8_t *a, const uint8_t *b, size_t n) {
    size_t i = 0;
    while (i + 8 <= n && std::memcmp(a + i, b + i, 8) == 0)
        i += 8;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}
size_t common_suffix(const uint8_t *a, const uint8_t *b, size_t n) {
    size_t i = 0;
    while (i + 8 <= n && std::memcmp(a + n - i - 8, b + n - i - 8, 8) == 0)
        i += 8;
    while (i < n && a[n - i - 1] == b[n - i - 1])
        ++i;
    return i;
}

// The bytes of page p of m as the transaction left them so far when it is not held in memory:
// from the log (e: its entry, null when it has none) or the disk. False with errno.
bool load_page(const Member &m, int64_t p, const Pending *e, uint8_t *out) {
    return e != nullptr ? spilled_page(m, p, e->logged(), out) : disk_page(m, p, out);
}

// Holds page p of m in memory with the bytes that load_page gave. Null with errno.
Page *hold_loaded(Member &m, int64_t p, const uint8_t *bytes) {
    FileGroup &g = *m.group;
    int32_t place = -1;
    Pending *e = nullptr;
    try {
        place = take_held(m);
        e = m.pending.find(p);
        if (e == nullptr)
            e = &m.pending.add(p);
    } catch (const std::bad_alloc &) {
        if (place >= 0)
            give_back_held(m, place);
        errno = ENOMEM;
        return nullptr;
    }
    e->held = place;
    Page &page = m.held[static_cast<size_t>(place)];
    std::memcpy(page.bytes, bytes, static_cast<size_t>(kPage));
    page.number = p;
    page.lo = static_cast<int32_t>(kPage);
    page.hi = 0;
    page.changed = false;
    page.logged = e->logged();
    if (e->at >= 0) {
        // Back from the log, as its record holds it: logged again if it changes before
        // the commit.
        page.lo = 0;
        page.hi = static_cast<int32_t>(e->length);
    }
    page.used = ++g.clock;
    g.pending += kPage;
    return &page;
}

} // namespace

namespace file_detail {

bool member_read(Member &m, int64_t offset, void *buf, size_t n) {
    FileGroup &g = *m.group;
    if (g.poisoned) {
        errno = EIO;
        return false;
    }
    if (n == 0)
        return true;
    // Nothing pending and the bytes within the file as the disk holds it: the disk's bytes are
    // the answer, as the general path below would find.
    if (m.pending.size() == 0 && static_cast<int64_t>(n) <= std::min(m.size_, m.disk_size) - offset)
        return disk::read(m.fd, offset, buf, n);
    if (offset >= m.size_) {
        errno = EIO;
        return false;
    }
    auto *out = static_cast<uint8_t *>(buf);
    const size_t avail =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), m.size_ - offset));
    const int64_t end = offset + static_cast<int64_t>(avail);
    // Bytes [a, b) as the disk holds them, zeros past its end.
    const auto from_disk = [&](int64_t a, int64_t b) {
        const int64_t on_disk = std::clamp(m.disk_size, a, b);
        std::memset(out + (on_disk - offset), 0, static_cast<size_t>(b - on_disk));
        return on_disk == a ||
               disk::read(m.fd, a, out + (a - offset), static_cast<size_t>(on_disk - a));
    };
    // Each page from where it is now: memory, the log (a spilled page stays there when it is
    // read, through the page cache, so a hot one costs no system call; only a write brings it
    // back into memory, so reads never make another page spill) or the disk, with the disk's
    // pages that adjoin read in one transfer.
    int64_t run = -1; // where the pages to read from the disk begin; -1 for none
    for (int64_t p = offset / kPage; p * kPage < end; ++p) {
        const int64_t at = p * kPage;
        const int64_t from = std::max(at, offset);
        const int64_t to = std::min(at + kPage, end);
        const Pending *e = m.pending.find(p);
        if (e == nullptr) {
            if (run < 0)
                run = from;
            continue;
        }
        if (run >= 0 && !from_disk(run, from))
            return false;
        run = -1;
        if (e->held >= 0) {
            Page &page = held_page(m, *e);
            page.used = ++g.clock;
            std::memcpy(out + (from - offset), page.bytes + (from - at),
                        static_cast<size_t>(to - from));
            continue;
        }
        const int64_t hi = std::clamp(at + static_cast<int64_t>(e->length), from, to);
        if ((to > hi && !from_disk(hi, to)) ||
            (from < hi && !disk::read(g.log_fd, e->at + (from - at), out + (from - offset),
                                      static_cast<size_t>(hi - from))))
            return false;
    }
    if (run >= 0 && !from_disk(run, end))
        return false;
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
    if (!g.writable) {
        // A write that changes nothing is no change: an unchanged database is closed untouched.
        // Never destroyed: the database library's exit handler may still write here after the
        // program's static objects are gone.
        static auto *now = new std::vector<uint8_t>;
        try {
            now->resize(n);
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            return false;
        }
        if (end <= m.size_ && member_read(m, offset, now->data(), n) &&
            std::memcmp(now->data(), in, n) == 0)
            return true;
        errno = EROFS;
        return false;
    }
    // A page the write leaves as it is stays where it is (on disk or in the log): a write that
    // changes nothing costs no memory, and an unchanged database is closed untouched.
    static auto *scratch = new std::vector<uint8_t>(static_cast<size_t>(kPage));
    try {
        for (int64_t p = offset / kPage; p * kPage < end; ++p) {
            const int64_t at = p * kPage;
            const int64_t from = std::max(at, offset);
            const int64_t to = std::min(at + kPage, end);
            const uint8_t *src = in + (from - offset);
            const auto len = static_cast<size_t>(to - from);
            // Bytes at or past the pending end grow the file: they change it whatever they hold.
            const auto same_to =
                static_cast<size_t>(std::clamp<int64_t>(m.size_ - from, 0, to - from));
            Page *held = nullptr;
            const Pending *e = m.pending.find(p);
            if (e != nullptr && e->held >= 0) {
                held = &held_page(m, *e);
            } else {
                if (!load_page(m, p, e, scratch->data()))
                    return false;
                if (same_to == len && std::memcmp(scratch->data() + (from - at), src, len) == 0)
                    continue;
                // Pages held before this one spill first: pending bytes pass the bound by one
                // page at most. A failed spill keeps what this write changed so far pending.
                // A spill leaves this page as it is (not held, so not spilled by it).
                if (g.pending > spill_limit) {
                    if (at > offset) // [offset, this page) is written
                        m.size_ = std::max(m.size_, at);
                    if (!spill(g))
                        return false;
                }
                held = hold_loaded(m, p, scratch->data());
                if (held == nullptr)
                    return false;
            }
            Page &page = *held;
            page.used = ++g.clock;
            // The changed range: bytes that differ, and every byte that grows the file.
            uint8_t *dst = page.bytes + (from - at);
            const size_t lo = common_prefix(src, dst, same_to);
            size_t hi = len;
            if (lo == len)
                hi = lo; // nothing changes in this page
            else if (same_to == len)
                hi = len - common_suffix(src + lo, dst + lo, len - lo);
            if (lo < hi) {
                page.changed = true;
                page.lo =
                    std::min(page.lo, static_cast<int32_t>(from - at + static_cast<int64_t>(lo)));
                page.hi =
                    std::max(page.hi, static_cast<int32_t>(from - at + static_cast<int64_t>(hi)));
            }
            std::memcpy(dst, src, len);
        }
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    m.size_ = std::max(m.size_, end);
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
    disk::set_overlay_finder(overlay_of);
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
        m.disk_size = m.size_ = static_cast<int64_t>(st.st_size);
        m.fd = fd;
        disk::register_fd(fd, !rw);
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
            m->disk_size = m->size_ = static_cast<int64_t>(st.st_size);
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
    if (!changes_pending(g)) { // pages were written with what they held
        drop_pending(g);
        return true;
    }
    // Everything that can fail for want of room fails here, before the log is written: the
    // files' growth is reserved, and the pending changes stay for a later commit.
    for (auto &m : g.members)
        if (m->fd >= 0 && !reserve(m->fd, m->disk_size, m->size_))
            return false;
    if (!open_log(g) || !take_exclusive(g))
        return false;
    bool touched = false;
    if (!checkpoint_if_full(g) || !write_commit(g, touched) || !disk::sync(g.log_fd)) {
        // A log that may hold part of the commit is ended (or the group poisoned); otherwise
        // nothing was written and the changes stay pending.
        if (touched)
            log_failed(g);
        const int saved = errno;
        drop_exclusive(g);
        errno = saved;
        return false;
    }
    // The commit stands from here on: a crash now is mended by replaying the log.
    for (auto &m : g.members)
        if (!write_in_place(g, *m)) {
            // What the files hold is not known: the next open replays the log.
            const int saved = errno;
            g.poisoned = true;
            drop_exclusive(g);
            errno = saved;
            return false;
        }
    for (auto &m : g.members)
        m->disk_size = m->size_;
    drop_pending(g);
    drop_exclusive(g);
    return true;
}

bool file_group_close(FileGroup *group) {
    if (group == nullptr)
        return true;
    FileGroup &g = *group;
    drop_pending(g);
    // Every commit is in place: once the files are synced the log is not needed, and it goes, so
    // that nothing but the files stays. A failed sync leaves it for the next open to replay.
    bool ok = true;
    if (g.writable && !g.poisoned) {
        ok = sync_members(g);
        if (ok) {
            close_log(g);
            struct stat st;
            if (::stat(g.journal_path.c_str(), &st) == 0)
                disk::unlink(g.journal_path.c_str());
        }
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
    wait_ms = milliseconds;
}

} // namespace platform
