// POSIX file service: open without creating, exact positioned transfers, commit, close.
#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kOps = 4;

struct FaultState {
    long count[kOps] = {};
    long fail_at[kOps] = {}; // absolute call number that fails; 0 = disarmed
};

FaultState faults;

// Counts a call of op; true when this call is the one armed to fail.
bool injected_fault(FileOp op) {
    int i = static_cast<int>(op);
    long n = ++faults.count[i];
    if (faults.fail_at[i] != 0 && n == faults.fail_at[i]) {
        faults.fail_at[i] = 0;
        return true;
    }
    return false;
}

} // namespace

void file_fault_arm(FileOp op, long nth) {
    int i = static_cast<int>(op);
    faults.fail_at[i] = nth > 0 ? faults.count[i] + nth : 0;
}

void file_fault_reset() {
    for (long &f : faults.fail_at)
        f = 0;
}

long file_op_count(FileOp op) {
    return faults.count[static_cast<int>(op)];
}

bool file_read_exact(int fd, int64_t offset, void *buf, size_t n) {
    if (injected_fault(FileOp::read)) {
        errno = EIO;
        return false;
    }
    if (fd < 0 || offset < 0) {
        errno = EINVAL;
        return false;
    }
    auto *p = static_cast<unsigned char *>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0) { // end of file: short read
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

bool file_write_exact(int fd, int64_t offset, const void *buf, size_t n) {
    if (injected_fault(FileOp::write)) {
        errno = EIO;
        return false;
    }
    if (fd < 0 || offset < 0) {
        errno = EINVAL;
        return false;
    }
    const auto *p = static_cast<const unsigned char *>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

bool file_sync(int fd) {
    if (injected_fault(FileOp::commit)) {
        errno = EIO;
        return false;
    }
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

int64_t file_size(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

File::~File() {
    close();
}

File::File(File &&other) noexcept : fd_(other.fd_), read_only_(other.read_only_) {
    other.fd_ = -1;
    other.read_only_ = false;
}

File &File::operator=(File &&other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        read_only_ = other.read_only_;
        other.fd_ = -1;
        other.read_only_ = false;
    }
    return *this;
}

namespace {
int open_retry(const char *path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

File File::open(const char *path) {
    if (path == nullptr) {
        errno = EINVAL;
        return File();
    }
    int fd = -1;
    if (injected_fault(FileOp::open_rw))
        errno = EACCES;
    else
        fd = open_retry(path, O_RDWR);
    if (fd >= 0)
        return File(fd, false);
    fd = open_retry(path, O_RDONLY);
    if (fd >= 0)
        return File(fd, true);
    return File();
}

File File::create(const char *path, bool exclusive) {
    if (path == nullptr) {
        errno = EINVAL;
        return File();
    }
    int flags = O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    int fd = open_retry(path, flags, 0644);
    return fd >= 0 ? File(fd, false) : File();
}

bool File::read_at(int64_t offset, void *buf, size_t n) const {
    return file_read_exact(fd_, offset, buf, n);
}

bool File::write_at(int64_t offset, const void *buf, size_t n) const {
    return file_write_exact(fd_, offset, buf, n);
}

int64_t File::size() const {
    return file_size(fd_);
}

bool File::commit() const {
    return file_sync(fd_);
}

bool File::close() {
    if (fd_ < 0)
        return true;
    int fd = fd_;
    fd_ = -1;
    read_only_ = false;
    // A close interrupted by a signal has still released the descriptor on Linux: no retry.
    return ::close(fd) == 0;
}

int File::release() {
    int fd = fd_;
    fd_ = -1;
    read_only_ = false;
    return fd;
}

} // namespace platform
