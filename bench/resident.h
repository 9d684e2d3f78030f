#ifndef QV_BENCH_RESIDENT_H
#define QV_BENCH_RESIDENT_H

// Resident memory that one engine's run adds: the peak resident set during the run minus the
// resident set before it. The kernel's peak (VmHWM) is reset to the current resident set
// through /proc/self/clear_refs, so that earlier runs and the workload's own data do not count.
//
// The kernel records its peak from an approximate count, which on a machine with many
// processors can miss a few MiB when memory is given back (at a close, say); the status file's
// current figure is exact. Runs therefore also call resident_checkpoint() where they hold the
// most (the end of each phase, before each close), and the larger of the two peaks is taken.

#include <fstream>
#include <malloc.h>
#include <string>

namespace bench {

namespace resident_detail {

// The value in kB of one line of /proc/self/status, or -1 when there is none.
inline long status_kib(const std::string &field) {
    std::ifstream in("/proc/self/status");
    std::string name, rest;
    long value = 0;
    while (in >> name) {
        if (name == field && in >> value)
            return value;
        std::getline(in, rest);
    }
    return -1;
}

// The largest figure seen by resident_checkpoint() since the last ResidentPeak began.
inline long checkpoint_kib = -1;

} // namespace resident_detail

// Takes the resident set now (the status file's VmHWM is at least that) into the run's peak.
inline void resident_checkpoint() {
    const long now = resident_detail::status_kib("VmHWM:");
    if (now > resident_detail::checkpoint_kib)
        resident_detail::checkpoint_kib = now;
}

// One run's measurement, from construction to added_kib(). One at a time.
class ResidentPeak {
  public:
    // Gives malloc's free memory back to the kernel first: memory that an earlier run freed
    // would otherwise be reused without showing in the resident set. Then resets the peak and
    // records the resident set as the baseline.
    ResidentPeak() {
        malloc_trim(0);
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.close();
        reset_ = static_cast<bool>(reset);
        baseline_kib_ = resident_detail::status_kib("VmRSS:");
        resident_detail::checkpoint_kib = -1;
    }

    // KiB the peak rose above the baseline since construction; -1 when the peak could not be
    // reset or read (then no figure is honest).
    long added_kib() const {
        long peak = resident_detail::status_kib("VmHWM:");
        if (resident_detail::checkpoint_kib > peak)
            peak = resident_detail::checkpoint_kib;
        if (!reset_ || peak < 0 || baseline_kib_ < 0)
            return -1;
        return peak > baseline_kib_ ? peak - baseline_kib_ : 0;
    }

  private:
    bool reset_ = false;
    long baseline_kib_ = -1;
};

} // namespace bench

#endif
