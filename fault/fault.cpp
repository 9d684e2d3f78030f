// The fault-injection counters shared by every layer's fault points.
#include "fault/fault.h"

#include <new>

namespace platform {

namespace {

constexpr int kKinds = static_cast<int>(FaultKind::alloc) + 1;

struct FaultState {
    long count[kKinds] = {};
    long fail_at[kKinds] = {}; // absolute event number that fails; 0 = disarmed
};

FaultState faults;

} // namespace

void fault_arm(FaultKind kind, long nth) {
    const int i = static_cast<int>(kind);
    faults.fail_at[i] = nth > 0 ? faults.count[i] + nth : 0;
}

void fault_reset() {
    for (long &f : faults.fail_at)
        f = 0;
}

long fault_count(FaultKind kind) {
    return faults.count[static_cast<int>(kind)];
}

bool fault_hit(FaultKind kind) {
    const int i = static_cast<int>(kind);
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
