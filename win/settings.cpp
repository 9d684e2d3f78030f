// The defaults table: d_change, d_read, defaults_save, defaults_restore.

#include <cstring>

#include "win/extension.h"
#include "win/settings.h"
#include "win/settings_table.h"

namespace win_settings {

// Holds the defaults as one array whose index is the identifier, so the order of the entries must
// not change. Single values are read and replaced through a range check, while save and restore
// copy the whole array in one piece. The colour schemes write into the same array directly,
// without passing through d_change.
int16_t defaults[DEFAULT_COUNT] = {
    0,    0,      1,    1,    0,    0,    0x70, 0x70, 16,     0x70, // 0-9
    0,    0x70,   0x07, 1,    0,    0x70, 0x0F, 16,   0x0F,   16,   // 10-19
    0x70, 1,      1,    0,    0x07, 0x70, 1,    1,    0,      0,    // 20-29
    0,    0x3B00, 0x0F, 16,   0x0F, 16,   0x7F, 1,    0,      0,    // 30-39
    0,    0,      0,    1,    0x20, 0x70, 24,   25,   27,     26,   // 40-49
    178,  176,    100,  1,    0,    0,    0,    0,    0x7FFF, 0x20, // 50-59
    0x07, -1,     0x7E, 0x07, 0x07, 0x0F, 0x0F, 0x0F, 0x78,   0x70, // 60-69
    0x7F, 0x7F,   0x70, 0x7F, 0x78, 0,    1,    0,    0,      0,    // 70-79
    0,    0,      0,    0,    0,                                    // 80-84
};

} // namespace win_settings

using win_settings::defaults;

int16_t d_change(int id, int16_t value) {
    win_funcid = FID_D_CHANGE;
    if (id < 0 || id >= DEFAULT_COUNT) {
        win_seterror(WERR_BAD_DEFAULT);
        return -1;
    }
    int16_t old = defaults[id];
    defaults[id] = value;
    return old;
}

int16_t d_read(int id) {
    win_funcid = FID_D_READ;
    if (id < 0 || id >= DEFAULT_COUNT) {
        win_seterror(WERR_BAD_DEFAULT);
        // Entry 61 starts as -1, so this result alone does not prove a failure.
        return -1;
    }
    return defaults[id];
}

int16_t *defaults_save(int16_t *buffer) {
    std::memcpy(buffer, defaults, sizeof defaults);
    return buffer;
}

int defaults_restore(const int16_t *values) {
    // Replaces all the entries unchecked, so values must hold DEFAULT_COUNT of them, as a buffer
    // filled by defaults_save does.
    std::memcpy(defaults, values, sizeof defaults);
    return 0;
}
