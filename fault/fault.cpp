// The fault-injection counters shared by every layer's fault points.
#include "fault/fault.h"

#include <atomic>
#include <cerrno>
#include <new>

namespace platform {

namespace {

constexpr int kKinds = static_cast<int>(FaultKind::disk) + 1;
constexpr int kDisk = static_cast<int>(FaultKind::disk);

struct FaultState {
    long count[kKinds] = {};
    long fail_at[kKinds] = {}; // absolute event number that fails; 0 = disarmed
    // Disk changes may come from two threads at once (the files' syncs at a checkpoint).
    std::atomic<long> disk_count{0};
    std::atomic<long> disk_fail_at{0};
    int disk_error = EIO;
};

FaultState faults;

} // namespace

void fault_arm(FaultKind kind, long nth) {
    const int i = static_cast<int>(kind);
    if (i == kDisk) {
        faults.disk_fail_at = nth > 0 ? faults.disk_count + nth : 0;
        return;
    }
    faults.fail_at[i] = nth > 0 ? faults.count[i] + nth : 0;
}

void fault_reset() {
    for (long &f : faults.fail_at)
        f = 0;
    faults.disk_fail_at = 0;
}

long fault_count(FaultKind kind) {
    const int i = static_cast<int>(kind);
    return i == kDisk ? faults.disk_count.load() : faults.count[i];
}

void fault_set_disk_error(int error) {
    faults.disk_error = error;
}

int fault_disk_error() {
    return faults.disk_error;
}

bool fault_hit(FaultKind kind) {
    const int i = static_cast<int>(kind);
    if (i == kDisk) {
        const long n = ++faults.disk_count;
        long at = n;
        return faults.disk_fail_at.compare_exchange_strong(at, 0);
    }
    const long n = ++faults.count[i];
    if (faults.fail_at[i] != 0 && n == faults.fail_at[i]) {
        faults.fail_at[i] = 0;
        return true;
    }
    return false;
}

void fault_alloc_point() {
    if (fault_hit(FaultKind::alloc))
        throw std::bad_alloc();
}

} // namespace platform
