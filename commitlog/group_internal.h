// Internals of the commit groups shared by their sources: a group, its files and their pages,
// and the steps that the pending pages (pending.cpp) and the calls (commit_group.cpp) share.
#ifndef QV_COMMITLOG_GROUP_INTERNAL_H
#define QV_COMMITLOG_GROUP_INTERNAL_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "commitlog/commit_group.h"
#include "commitlog/log.h"
#include "commitlog/page_index.h"
#include "storage/disk.h"

namespace platform::file_detail {

constexpr int64_t kPage = file_group_page_size;
static_assert(kPage == kLogPage, "the log's records are the group's pages");
// The largest single write of adjoining records or pages, to the log or into a file: the log
// and the files take a commit a piece at a time, with little memory beyond its pages.
constexpr int64_t kMaxRun = int64_t{256} << 10;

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

// A file of a group: the overlay over every descriptor of it in this process. Where a page's
// bytes are: pending (in memory or spilled by this transaction), else committed (the log's
// latest committed record of it), else the disk.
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
    int64_t disk_size = 0;          // what the file holds in place (the chain's start)
    int64_t committed_size = 0;     // as of the last commit
    int64_t size_ = 0;              // with the pending changes
    bool unsynced = false;          // written in place since its last sync
    PageIndex committed;            // pages the chain's commits changed: their latest records
    PageIndex pending;              // pages the running transaction changed
    std::deque<Page> held;          // the pending pages in memory (a deque: they never move)
    std::vector<int32_t> free_held; // places in held that no page takes
};

inline Page &held_page(Member &m, const Pending &e) {
    return m.held[static_cast<size_t>(e.held)];
}

} // namespace platform::file_detail

namespace platform {

struct FileGroup {
    std::vector<std::unique_ptr<file_detail::Member>> members;
    std::string journal_path;
    int log_fd = -1;
    int64_t log_size = 0;       // the log file's size (zeros laid out past the records)
    int64_t log_end = 0;        // where the next record goes
    int64_t committed_end = 0;  // the end of the last commit record
    bool chain_started = false; // the log holds this chain's header
    uint32_t salt = 0;
    uint64_t chain = 0;
    bool writable = false;  // holds the writer lock
    bool reader = false;    // holds the reader lock shared
    bool exclusive = false; // holds the reader lock exclusively (a checkpoint)
    FileGroupState state = FileGroupState::usable;
    CommitOutcome last_commit = CommitOutcome::committed;
    int64_t pending = 0; // bytes of pages held in memory
    uint64_t clock = 0;  // counts the uses of pages held in memory
    // The records of the running transaction in the log, in log order: where each begins, and
    // its checksum (a deque: a long transaction's list grows without copies of itself).
    std::deque<std::pair<int64_t, uint64_t>> sums;
    bool spilled = false; // this transaction has records in the log
};

namespace file_detail {

// Settings shared by the sources.
int64_t spill_bound();

// The steps that pending.cpp takes from commit_group.cpp.
bool open_log(FileGroup &g);
bool checkpoint_if_full(FileGroup &g);
// Appends buf (when it holds anything) to the log and empties it. touched becomes true when the
// log may have taken part of it, and stays true.
bool write_out(FileGroup &g, std::vector<uint8_t> &buf, bool &touched);
// Appends the chain's header to buf when the chain has none yet (false with errno when the
// files cannot be read for their fingerprints).
bool begin_records(FileGroup &g, std::vector<uint8_t> &buf);
void make_unusable(FileGroup &g);
// The bytes of page p of m as the last commit left it (the log's record, else the disk).
bool committed_page(const Member &m, int64_t p, uint8_t *out);
// The bytes [from, to) of page p of m as the disk holds them, zeros past its end.
bool disk_bytes(const Member &m, int64_t page, int64_t from, int64_t to, uint8_t *out);
// Reads n bytes at offset of fd a cache page at a time (see pending.cpp).
bool read_in_pieces(int fd, int64_t offset, uint8_t *out, size_t n);
void drop_pending(FileGroup &g);

// System dealings (locks.cpp).
void set_lock_wait(int milliseconds);
// Syncs the directory that holds path: a name just made or removed is then on the disk. False
// with errno when the sync failed.
bool sync_directory(const std::string &path);
// Whether a file may reach size bytes under the file size limit; false with EFBIG.
bool within_limit(int64_t size);
// Makes sure that bytes from..to of fd can be written: within the file size limit (EFBIG) and
// with the disk space reserved without changing the size (ENOSPC; a file system that cannot
// reserve is trusted). False with errno; nothing is changed.
bool reserve(int fd, int64_t from, int64_t to);
// The lock bytes, far beyond any data: taking them changes no byte of the file.
constexpr off_t kWriterByte = off_t{0x7fff0000};
constexpr off_t kReaderByte = kWriterByte + 1;
bool try_lock(int fd, short type, off_t byte);
// Takes the lock, waiting up to the group wait; false with EAGAIN when it could not be had.
bool wait_lock(int fd, short type, off_t byte);
void unlock(int fd, off_t byte);
// Syncs every file written in place since its last sync, side by side.
bool sync_members(FileGroup &g);
// Gives the heap's free memory back to the system: after a checkpoint or a long transaction
// the freed indexes and pages would otherwise stay resident, beyond the memory setting.
void give_back_free_memory();

} // namespace file_detail
} // namespace platform

#endif
