#ifndef QV_TESTS_COMMON_SCRIPTED_KEYS_H
#define QV_TESTS_COMMON_SCRIPTED_KEYS_H

// A scripted keyboard whose keys run out fails the running test instead of ending the test
// binary: the first wait after the script ran out records the failure, and the keyboard then
// hands out the ending keys in turn, which end the loop under test. A loop that has not ended
// after `limit` of them ends the program, as a keyboard without the hook does.

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "term/keyboard.h"
#include "term/keycodes.h"

namespace qvtest {

inline void fail_when_keys_run_out(platform::ScriptedKeyboard &kb,
                                   std::vector<uint16_t> ending = {K_ESC}, int limit = 100) {
    kb.set_exhausted_handler(
        [&kb, ending = std::move(ending), limit, given = 0]() mutable -> uint16_t {
            if (given == 0)
                ADD_FAILURE() << "the scripted keyboard ran out of keys (" << kb.reads << " read)";
            if (given == limit || ending.empty())
                return 0;
            return ending[static_cast<size_t>(given++) % ending.size()];
        });
}

} // namespace qvtest

#endif
