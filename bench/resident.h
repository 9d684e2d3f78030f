#ifndef QV_BENCH_RESIDENT_H
#define QV_BENCH_RESIDENT_H

// Resident memory that one engine's run adds: the peak resident set during the run minus the
// resident set before it. The kernel's peak (VmHWM) is reset to the current resident set
// through /proc/self/clear_refs, so that earlier runs and the workload's own data do not count.

#include <fstream>
#include <malloc.h>
#include <string>

namespace bench {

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
        baseline_kib_ = status_kib("VmRSS:");
    }

    // KiB the peak rose above the baseline since construction; -1 when the peak could not be
    // reset or read (then no figure is honest).
    long added_kib() const {
        const long peak = status_kib("VmHWM:");
        if (!reset_ || peak < 0 || baseline_kib_ < 0)
            return -1;
        return peak > baseline_kib_ ? peak - baseline_kib_ : 0;
    }

  private:
    // The value in kB of one line of /proc/self/status, or -1 when there is none.
    static long status_kib(const std::string &field) {
        std::ifstream in("/proc/self/status");
        std::string name;
        long value = 0;
        std::string unit;
        while (in >> name) {
            if (name == field && in >> value)
                return value;
            std::getline(in, unit);
        }
        return -1;
    }

    bool reset_ = false;
    long baseline_kib_ = -1;
};

} // namespace bench

#endif
