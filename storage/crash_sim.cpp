// Crash simulation for tests, beneath the file service's system-level changes: the change
// that tears or is lost, the power cut that keeps or loses what was written since each file's
// last sync, and the views of the open files as the process believes them once it has struck.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "storage/file.h"
#include "storage/file_internal.h"

namespace platform {

using namespace file_detail;

namespace {

constexpr int64_t kDiskPage = 4096; // what a power cut keeps or loses as a whole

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
    for (int64_t p = offset / kDiskPage; p * kDiskPage < offset + static_cast<int64_t>(n); ++p) {
        auto [it, fresh] = power.pages.try_emplace({fd, p});
        const int64_t at = p * kDiskPage;
        if (!fresh || at >= size)
            continue;
        it->second.resize(static_cast<size_t>(std::min(kDiskPage, size - at)));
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
    const std::vector<uint8_t> zeros(static_cast<size_t>(kDiskPage));
    for (const auto &[key, old] : power.pages) {
        if (power.rng() % 2 == 0)
            continue;
        const auto [fd, p] = key;
        const int64_t at = p * kDiskPage;
        const int64_t end = std::min(at + kDiskPage, descriptor_size(fd));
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

void take_crash_views_now();

// Counts one change; true when it is the armed one (which then tears).
bool crash_point() {
    const long n = ++crash.changes;
    if (crash.crash_at != 0 && n == crash.crash_at) {
        crash.crash_at = 0;
        crash.crashed = true;
        take_crash_views_now(); // before a power cut puts old bytes back
        if (power.armed)
            cut_power();
        return true;
    }
    return false;
}

} // namespace

namespace file_detail {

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

void crash_before_write(int fd, int64_t offset, size_t n) {
    if (power.armed && !crash.crashed)
        note_unsynced(fd, offset, n);
}

void crash_synced(int fd) {
    ++crash.syncs;
    if (power.armed)
        synced(fd);
}

// Reads of a file's crash view: as from the disk, what lies before the end is delivered and a
// read past the end fails.
bool crash_view_read(const Image &im, int64_t offset, unsigned char *p, size_t n) {
    if (n == 0)
        return true;
    const auto size = static_cast<int64_t>(im.believed.size());
    const size_t avail =
        offset < size
            ? static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - offset))
            : 0;
    if (avail > 0)
        std::memcpy(p, im.believed.data() + offset, avail);
    if (avail < n) {
        errno = EIO;
        return false;
    }
    return true;
}

// A write after the crash: the view takes it (a gap reads as zeros); without memory for it the
// view is kept as it was.
void crash_view_written(Image &im, int64_t offset, const void *buf, size_t n) {
    const auto end = static_cast<size_t>(offset) + n;
    if (end > im.believed.size()) {
        try {
            im.believed.resize(end);
        } catch (const std::bad_alloc &) {
            return;
        }
    }
    std::memcpy(im.believed.data() + offset, buf, n);
    im.size = static_cast<int64_t>(im.believed.size());
}

// Every open file is read whole, as the disk holds it at the crash (equal to what the process
// believes, all writes so far having reached it). A file that cannot be read keeps no view.
void take_crash_views() {
    Cache &c = cache();
    for (size_t fd = 0; fd < c.by_fd.size(); ++fd) {
        Image *im = c.by_fd[fd];
        if (im == nullptr || im->crash_view)
            continue;
        forget_image(*im, false);
        const int64_t size = descriptor_size(static_cast<int>(fd));
        try {
            im->believed.assign(static_cast<size_t>(size), 0);
        } catch (const std::bad_alloc &) {
            continue;
        }
        if (size > 0 &&
            !system_read(static_cast<int>(fd), 0, im->believed.data(), im->believed.size())) {
            std::vector<uint8_t>().swap(im->believed);
            continue;
        }
        im->crash_view = true;
        im->size = size;
        im->size_known = true;
    }
}

bool crash_armed() {
    return crash.crash_at != 0 || crash.crashed;
}

} // namespace file_detail

namespace {
void take_crash_views_now() {
    take_crash_views();
}
} // namespace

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

long file_change_count() {
    return crash.changes;
}

long file_system_syncs() {
    return crash.syncs;
}

} // namespace platform
