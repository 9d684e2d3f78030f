#ifndef QV_FAULT_FAULT_H
#define QV_FAULT_FAULT_H

// The fault room, beneath both the terminal and the storage rooms (with fault/invariant.h).
// Fault injection for tests, one hook for every layer: each fault point (a file open, read,
// write or commit, an allocation) counts one event of its kind and asks whether that event is
// the one armed to fail. The counters are process-global and cost one increment per event.

namespace platform {

enum class FaultKind {
    open_rw, // the read-write attempt of File::open (a failure then falls back to read-only)
    read,    // file_read_exact / File::read_at
    write,   // file_write_exact / File::write_at
    commit,  // file_sync / File::commit
    alloc,   // an allocation of the block pool or of the window library
    disk,    // a change of a file beneath the file service (write, sync, truncate, removal), as
             // the commit log makes them: fails with the error of fault_set_disk_error
};

// The n-th event of kind from now fails (n = 1: the very next one), once; n <= 0 disarms kind.
void fault_arm(FaultKind kind, long nth);
// Disarms every kind; the counters go on.
void fault_reset();
// Number of events of kind so far in this process (failed ones included).
long fault_count(FaultKind kind);
// Counts one event of kind; true when this is the event armed to fail (which disarms kind).
bool fault_hit(FaultKind kind);
// The errno that a disk fault leaves (EIO until set).
void fault_set_disk_error(int error);
int fault_disk_error();
// An allocation point of code that allocates through the standard library: counts one alloc
// event and throws std::bad_alloc when it is the one armed to fail, as the allocation would.
void fault_alloc_point();

} // namespace platform

#endif
