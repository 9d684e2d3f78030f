// Erasing from an open-addressed table with linear probing, shared by the tables of the block
// pool and of the commit groups.
#ifndef QV_STORAGE_PROBE_RUN_H
#define QV_STORAGE_PROBE_RUN_H

#include <cstddef>
#include <vector>

namespace platform {

// Empties slots[hole] (table size a power of two) and closes the gap it leaves in its probe
// run: later members of the run move back into the hole, unless their home lies cyclically in
// (hole, i], so that a probe never meets an empty place before its key. used(slot) tells an
// occupied place, home(slot) the index its key hashes to.
template <class Slot, class Used, class Home>
void erase_from_probe_run(std::vector<Slot> &slots, size_t hole, Used used, Home home) {
    const size_t mask = slots.size() - 1;
    slots[hole] = Slot{};
    for (size_t i = (hole + 1) & mask; used(slots[i]); i = (i + 1) & mask) {
        const size_t want = home(slots[i]);
        const bool stays = hole < i ? (want > hole && want <= i) : (want > hole || want <= i);
        if (!stays) {
            slots[hole] = slots[i];
            slots[i] = Slot{};
            hole = i;
        }
    }
}

} // namespace platform

#endif
