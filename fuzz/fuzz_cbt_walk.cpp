// Reads an arbitrary index file: opens it, walks every entry forwards and backwards with
// bounded step counts, finds a few keys (fixed ones and keys met on the walk), flushes and
// closes. Every call must return a result; none may touch memory outside its buffers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "btree/cbt.h"
#include "storage/file.h"

namespace {

const std::string &scratch_path() {
    static const std::string path = [] {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "fuzz_cbt_walk-XXXXXX").string();
        int fd = mkstemp(tmpl.data());
        if (fd < 0)
            std::abort();
        close(fd);
        std::atexit([] { unlink(scratch_path().c_str()); });
        return tmpl;
    }();
    return path;
}

void check(bool ok) {
    if (!ok)
        std::abort();
}

// A result of a navigation call is one of its documented values, and -1 leaves an error.
void check_result(int r, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (r == a)
            return;
    if (r == -1) {
        check(cbt_errno != 0);
        return;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &path = scratch_path();
    {
        platform::File f = platform::File::create(path.c_str());
        if (!f.is_open() || (size > 0 && !f.write_at(0, data, size)))
            return 0;
    }
    if (cbt_init(5, 512) != 1)
        std::abort();
    cbt_cursor *c = cbt_open(path.c_str(), nullptr);
    if (c != nullptr) {
        cbt_cursor *d = cbt_open(path.c_str(), nullptr);
        check(d != nullptr);
        std::vector<std::string> seen;
        int32_t v = 0;
        const int kSteps = 200;
        for (int i = 0; i < kSteps; ++i) {
            int r = cbt_next(c, &v);
            check_result(r, {1, -3});
            if (r != 1)
                break;
            int16_t len = -1;
            check_result(cbt_keylen(c, &len), {1});
            char buf[64];
            int rk = cbt_key(c, buf, sizeof buf);
            check_result(rk, {1});
            if (rk == 1 && len >= 0 && seen.size() < 8)
                seen.emplace_back(buf, std::min<size_t>(static_cast<size_t>(len), sizeof buf));
            check_result(cbt_prev(d, &v), {1, -2});
        }
        for (int i = 0; i < kSteps; ++i) {
            int r = cbt_prev(c, &v);
            check_result(r, {1, -2});
            if (r != 1)
                break;
            check_result(cbt_value(c, &v), {1});
        }
        seen.insert(seen.end(), {"", "a", "M", "zzzz"});
        for (const std::string &k : seen) {
            check_result(cbt_find(c, k.data(), static_cast<int16_t>(k.size()), &v), {2, 3, -3});
            int32_t w = v;
            check_result(cbt_findvalue(d, k.data(), static_cast<int16_t>(k.size()), &w),
                         {2, 3, -3});
            check_result(cbt_next(d, &w), {1, -3});
            check_result(cbt_prev(c, &v), {1, -2});
        }
        check_result(cbt_last(c, &v), {1, -2});
        // Without I/O faults nothing can make these fail but a pin left behind.
        check(cbt_close(d) == 1);
        check(cbt_flush(c) == 1);
        check(cbt_close(c) == 1);
    }
    check(cbt_shutdown() == 1);
    return 0;
}
