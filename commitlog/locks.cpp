// The commit groups' dealings with the system beyond reads and writes: the advisory locks that
// let one writer and any number of readers share the files, the file size limit and disk room,
// and syncs of the files and of their folder.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "commitlog/group_internal.h"

namespace platform::file_detail {

namespace {
int wait_ms = 10000;
} // namespace

void set_lock_wait(int milliseconds) {
    wait_ms = milliseconds;
}

// Syncs the directory that holds path: a name just made or removed is then on the disk.
bool sync_directory(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return true; // a folder that cannot be opened for reading cannot be synced either
    const bool ok = disk::sync(dfd);
    const int saved = errno;
    ::close(dfd);
    errno = saved;
    return ok;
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

void give_back_free_memory() {
    const int saved = errno; // callers may be reporting an error
    malloc_trim(0);
    errno = saved;
}

} // namespace platform::file_detail
