// POSIX file service: open without creating, exact positioned transfers, commit, close, and
// the write-through read cache of open files.
#include "platform/file.h"
#include "platform/fault.h"
#include "platform/file_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

using namespace file_detail;

namespace {

// ---- Crash simulation ----

// Atomic counters: a commit may sync two files from two threads (never while a crash is armed,
// so that the order of changes stays fixed).
struct CrashState {
    std::atomic<long> changes{0}; // system-level changes so far (writes, syncs, truncations...)
    long crash_at = 0;            // the change that is torn; 0 = none armed
    bool crashed = false;
    std::atomic<long> syncs{0}; // syncs carried out
};

CrashState crash;

// The power cut: until it comes, what each file held at its last sync is kept for every page
// written since; when it comes, each such page keeps its new bytes or gets its old ones back
// (both possible with a write cache), and a file that grew keeps or loses its new size.
struct PowerCut {
    bool armed = false;
    std::mt19937 rng;
    std::map<std::pair<int, int64_t>, std::vector<uint8_t>> pages; // (fd, page) -> bytes then
    std::map<int, int64_t> synced_size;                            // fd -> size then
};

PowerCut power;

int64_t descriptor_size(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Keeps what the pages about to be written hold, the first time since the file's last sync.
void note_unsynced(int fd, int64_t offset, size_t n) {
    const int64_t size = descriptor_size(fd);
    power.synced_size.emplace(fd, size);
    for (int64_t p = offset / file_page_size; p * file_page_size < offset + static_cast<int64_t>(n);
         ++p) {
        auto [it, fresh] = power.pages.try_emplace({fd, p});
        const int64_t at = p * file_page_size;
        if (!fresh || at >= size)
            continue;
        it->second.resize(static_cast<size_t>(std::min(file_page_size, size - at)));
        if (::pread(fd, it->second.data(), it->second.size(), at) < 0)
            it->second.clear();
    }
}

void synced(int fd) {
    power.synced_size.erase(fd);
    for (auto it = power.pages.begin(); it != power.pages.end();)
        it = it->first.first == fd ? power.pages.erase(it) : std::next(it);
}

// The power goes: every page written since its file's last sync is kept or lost at random.
void cut_power() {
    const std::vector<uint8_t> zeros(static_cast<size_t>(file_page_size));
    for (const auto &[key, old] : power.pages) {
        if (power.rng() % 2 == 0)
            continue;
        const auto [fd, p] = key;
        const int64_t at = p * file_page_size;
        const int64_t end = std::min(at + file_page_size, descriptor_size(fd));
        if (!old.empty() && ::pwrite(fd, old.data(), old.size(), at) < 0)
            continue;
        const int64_t from = at + static_cast<int64_t>(old.size());
        if (end > from && ::pwrite(fd, zeros.data(), static_cast<size_t>(end - from), from) < 0)
            continue;
    }
    for (const auto &[fd, size] : power.synced_size)
        if (descriptor_size(fd) > size && power.rng() % 2 == 0 && ::ftruncate(fd, size) != 0)
            continue;
    power = PowerCut{};
}

// Counts one change; true when it is the armed one (which then tears).
bool crash_point() {
    const long n = ++crash.changes;
    if (crash.crash_at != 0 && n == crash.crash_at) {
        crash.crash_at = 0;
        crash.crashed = true;
        if (power.armed)
            cut_power();
        return true;
    }
    return false;
}

// How many of n bytes a write may put on the disk: all of them, half at the crash, none after.
size_t crash_allows_write(size_t n) {
    if (crash.crashed)
        return 0;
    const bool armed = power.armed;
    if (crash_point())
        return armed ? 0 : n / 2; // a power cut takes the whole write
    return n;
}

// Whether a sync, truncation or removal is carried out.
bool crash_allows_change() {
    if (crash.crashed)
        return false;
    return !crash_point();
}

} // namespace

namespace file_detail {

bool system_unlink(const char *path) {
    if (!crash_allows_change())
        return true;
    return ::unlink(path) == 0;
}

Cache &cache() {
    static Cache *c = new Cache;
    return *c;
}

Image *image_of(int fd) {
    Cache &c = cache();
    if (fd < 0 || static_cast<size_t>(fd) >= c.by_fd.size())
        return nullptr;
    return c.by_fd[static_cast<size_t>(fd)];
}

namespace {

void drop_bytes(Image &im) {
    if (!im.loaded)
        return;
    cache().loaded_bytes -= static_cast<int64_t>(im.bytes.size());
    std::vector<uint8_t>().swap(im.bytes);
    im.loaded = false;
}

// Whether an image of `size` bytes may be held, counting `held` bytes it holds already.
bool fits(int64_t size, int64_t held) {
    const Cache &c = cache();
    return size <= c.limits.per_file && c.loaded_bytes - held + size <= c.limits.total;
}

} // namespace

// A descriptor that is not a regular file, or whose file cannot be examined, stays uncached.
void register_fd(int fd, bool truncated, bool read_only) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // A descriptor number still registered was closed behind this service's back: forget it.
    if (image_of(fd) != nullptr)
        unregister_fd(fd);
    Cache &c = cache();
    Image *im = nullptr;
    for (const auto &p : c.images)
        if (p->device == st.st_dev && p->inode == st.st_ino)
            im = p.get();
    try {
        if (im == nullptr) {
            c.images.push_back(std::make_unique<Image>());
            im = c.images.back().get();
            im->device = st.st_dev;
            im->inode = st.st_ino;
        }
        if (static_cast<size_t>(fd) >= c.by_fd.size()) {
            c.by_fd.resize(static_cast<size_t>(fd) + 1, nullptr);
            c.read_only_fd.resize(c.by_fd.size(), 0);
        }
    } catch (const std::bad_alloc &) {
        if (im != nullptr && im->descriptors == 0)
            c.images.pop_back();
        return;
    }
    if (im->descriptors == 0 || truncated) {
        drop_bytes(*im);
        im->size = static_cast<int64_t>(st.st_size);
        im->size_known = true;
    }
    ++im->descriptors;
    c.by_fd[static_cast<size_t>(fd)] = im;
    c.read_only_fd[static_cast<size_t>(fd)] = read_only ? 1 : 0;
    if (im->member == nullptr)
        attach_member(*im);
}

void unregister_fd(int fd) {
    Image *im = image_of(fd);
    if (im == nullptr)
        return;
    Cache &c = cache();
    c.by_fd[static_cast<size_t>(fd)] = nullptr;
    if (--im->descriptors > 0)
        return;
    drop_bytes(*im);
    auto it = std::find_if(c.images.begin(), c.images.end(),
                           [im](const std::unique_ptr<Image> &p) { return p.get() == im; });
    if (it != c.images.end())
        c.images.erase(it);
}

bool fd_read_only(int fd) {
    const Cache &c = cache();
    return fd >= 0 && static_cast<size_t>(fd) < c.read_only_fd.size() &&
           c.read_only_fd[static_cast<size_t>(fd)] != 0;
}

void forget_image(Image &im, bool size_too) {
    drop_bytes(im);
    if (size_too)
        im.size_known = false;
}

namespace {

// Reads exactly n bytes at offset from the system; false on an error or the end of the file.
bool system_read(int fd, int64_t offset, unsigned char *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        ++cache().system_reads;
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

// Makes sure the image holds the whole file; false when it cannot (too large, no memory, the
// load failed), and the caller reads from the disk. errno is left as it was.
bool ensure_loaded(Image &im, int fd) {
    if (im.loaded)
        return true;
    const int saved = errno;
    if (!im.size_known) {
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            errno = saved;
            return false;
        }
        im.size = static_cast<int64_t>(st.st_size);
        im.size_known = true;
    }
    if (!fits(im.size, 0))
        return false;
    try {
        im.bytes.resize(static_cast<size_t>(im.size));
    } catch (const std::bad_alloc &) {
        std::vector<uint8_t>().swap(im.bytes);
        return false;
    }
    if (!system_read(fd, 0, im.bytes.data(), im.bytes.size())) {
        // The file is not what was known of it: forget its size too.
        std::vector<uint8_t>().swap(im.bytes);
        im.size_known = false;
        errno = saved;
        return false;
    }
    im.loaded = true;
    cache().loaded_bytes += im.size;
    return true;
}

} // namespace

void image_written(Image &im, int64_t offset, const void *buf, size_t n) {
    const int64_t end = offset + static_cast<int64_t>(n);
    if (im.size_known)
        im.size = std::max(im.size, end);
    if (!im.loaded)
        return;
    if (end > static_cast<int64_t>(im.bytes.size())) {
        const int64_t held = static_cast<int64_t>(im.bytes.size());
        if (!fits(end, held)) {
            drop_bytes(im);
            return;
        }
        try {
            im.bytes.resize(static_cast<size_t>(end)); // a gap reads as zeros, as in the file
        } catch (const std::bad_alloc &) {
            drop_bytes(im);
            return;
        }
        cache().loaded_bytes += end - held;
    }
    std::memcpy(im.bytes.data() + offset, buf, n);
}

bool disk_read(int fd, int64_t offset, void *buf, size_t n) {
    auto *p = static_cast<unsigned char *>(buf);
    Image *im = image_of(fd);
    if (im != nullptr && ensure_loaded(*im, fd)) {
        if (n == 0)
            return true;
        if (offset >= im->size) {
            errno = EIO;
            return false;
        }
        // As from the disk: what lies before the end of the file is delivered, and a read that
        // runs past the end fails.
        const size_t avail = static_cast<size_t>(im->size - offset);
        std::memcpy(p, im->bytes.data() + offset, std::min(n, avail));
        if (avail < n) {
            errno = EIO;
            return false;
        }
        return true;
    }
    return system_read(fd, offset, p, n);
}

bool system_write(int fd, int64_t offset, const void *buf, size_t n) {
    const auto *p = static_cast<const unsigned char *>(buf);
    if (power.armed && !crash.crashed)
        note_unsynced(fd, offset, n);
    const size_t allowed = crash_allows_write(n);
    size_t done = 0;
    while (done < allowed) {
        ssize_t r = ::pwrite(fd, p + done, allowed - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (r == 0) {
            errno = EIO;
            break;
        }
        done += static_cast<size_t>(r);
    }
    Image *im = image_of(fd);
    if (done < allowed) {
        // The file may hold part of the data now: what is known of it is dropped.
        if (im != nullptr)
            forget_image(*im, true);
        return false;
    }
    // After a simulated crash the process goes on as if the write had reached the file.
    if (im != nullptr && n > 0)
        image_written(*im, offset, buf, n);
    return true;
}

bool system_sync(int fd) {
    if (!crash_allows_change())
        return true;
    ++crash.syncs;
    if (power.armed)
        synced(fd);
    // The data and whatever metadata is needed to read it back (a new size); not the times.
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool system_truncate(int fd, int64_t size) {
    if (crash_allows_change()) {
        int r;
        while ((r = ::ftruncate(fd, static_cast<off_t>(size))) != 0 && errno == EINTR) {
        }
        if (r != 0)
            return false;
    }
    Image *im = image_of(fd);
    if (im != nullptr) {
        forget_image(*im, false);
        im->size = size;
        im->size_known = true;
    }
    return true;
}

} // namespace file_detail

FileCacheLimits file_cache_limits() {
    return cache().limits;
}

void file_cache_set_limits(FileCacheLimits limits) {
    cache().limits = limits;
}

long file_system_reads() {
    return cache().system_reads;
}

void file_crash_arm(long nth) {
    crash.crash_at = nth > 0 ? crash.changes + nth : 0;
    crash.crashed = false;
    power = PowerCut{};
}

void file_power_cut_arm(long nth, unsigned seed) {
    file_crash_arm(nth);
    power.armed = nth > 0;
    power.rng.seed(seed);
}

void file_crash_reset() {
    crash.crash_at = 0;
    crash.crashed = false;
    power = PowerCut{};
}

bool file_crashed() {
    return crash.crashed;
}

namespace file_detail {
bool crash_armed() {
    return crash.crash_at != 0 || crash.crashed;
}
} // namespace file_detail

long file_change_count() {
    return crash.changes;
}

long file_system_syncs() {
    return crash.syncs;
}

bool file_read_exact(int fd, int64_t offset, void *buf, size_t n) {
    if (fault_hit(FaultKind::read)) {
        errno = EIO;
        return false;
    }
    if (fd < 0 || offset < 0) {
        errno = EINVAL;
        return false;
    }
    Image *im = image_of(fd);
    if (im != nullptr && im->member != nullptr)
        return member_read(*im->member, offset, buf, n);
    return disk_read(fd, offset, buf, n);
}

bool file_write_exact(int fd, int64_t offset, const void *buf, size_t n) {
    if (fault_hit(FaultKind::write)) {
        errno = EIO;
        return false;
    }
    if (fd < 0 || offset < 0) {
        errno = EINVAL;
        return false;
    }
    Image *im = image_of(fd);
    if (im != nullptr && im->member != nullptr) {
        if (fd_read_only(fd)) { // as the system would refuse it
            errno = EBADF;
            return false;
        }
        return member_write(*im->member, offset, buf, n);
    }
    return system_write(fd, offset, buf, n);
}

bool file_sync(int fd) {
    if (fault_hit(FaultKind::commit)) {
        errno = EIO;
        return false;
    }
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    // A file held by a commit group reaches the disk when its group commits.
    Image *im = image_of(fd);
    if (im != nullptr && im->member != nullptr)
        return true;
    return system_sync(fd);
}

int64_t file_size(int fd) {
    Image *im = image_of(fd);
    if (im != nullptr && im->member != nullptr)
        return member_size(*im->member);
    if (im != nullptr && im->size_known)
        return im->size;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    if (im != nullptr) {
        im->size = static_cast<int64_t>(st.st_size);
        im->size_known = true;
    }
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
    if (fault_hit(FaultKind::open_rw))
        errno = EACCES;
    else
        fd = open_retry(path, O_RDWR);
    bool read_only = false;
    if (fd < 0) {
        fd = open_retry(path, O_RDONLY);
        read_only = true;
    }
    if (fd < 0)
        return File();
    register_fd(fd, false, read_only);
    return File(fd, read_only);
}

File File::create(const char *path, bool exclusive) {
    if (path == nullptr) {
        errno = EINVAL;
        return File();
    }
    int flags = O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    int fd = open_retry(path, flags, 0644);
    if (fd < 0)
        return File();
    register_fd(fd, !exclusive);
    return File(fd, false);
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
    unregister_fd(fd);
    // A close interrupted by a signal has still released the descriptor on Linux: no retry.
    return ::close(fd) == 0;
}

int File::release() {
    unregister_fd(fd_);
    int fd = fd_;
    fd_ = -1;
    read_only_ = false;
    return fd;
}

bool file_publish(const char *temp_path, const char *path) {
    if (temp_path == nullptr || path == nullptr) {
        errno = EINVAL;
        return false;
    }
    if (::link(temp_path, path) != 0)
        return false;
    ::unlink(temp_path);
    std::string dir(path);
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash + 1);
    const int fd = open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = system_sync(fd);
    ::close(fd);
    return ok;
}

} // namespace platform
