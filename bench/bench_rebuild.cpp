// sorbel rebuild against sorbel import: N items of 10 characters in random order are imported
// into a new database, then its index file is rebuilt from the data file, once as it stands
// and once with a damaged index header; the time per item of each.
//
//   bench_rebuild [N]     (default 1000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tools/sorbel/sorbel.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void report(const char *what, long n, double seconds) {
    std::printf("%-28s %9ld items %8.3f s %8.2f us/item\n", what, n, seconds, 1e6 * seconds / n);
}

} // namespace

int main(int argc, char **argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    namespace fs = std::filesystem;
    std::mt19937 rng(42);
    const fs::path dir = fs::temp_directory_path() / ("bench_rebuild_" + std::to_string(rng()));
    fs::create_directories(dir);
    const std::string base = (dir / "bench").string();

    std::string text;
    text.reserve(static_cast<size_t>(n) * 11);
    char item[16];
    for (long i = 0; i < n; ++i) {
        std::snprintf(item, sizeof item, "it%08u", static_cast<unsigned>(rng() % 100000000));
        text += item;
        text += '\n';
    }
    std::ostringstream out, err;
    int status = sorbel::create(base, out, err);
    std::istringstream in(text);
    auto t0 = Clock::now();
    status |= sorbel::import(base, in, "items", out, err);
    report("import", n, since(t0));

    t0 = Clock::now();
    status |= sorbel::rebuild(base, {}, out, err);
    report("rebuild, sound database", n, since(t0));

    {
        // A wrong header checksum: the directory is found by scanning every block.
        std::fstream idx(base + ".IDX", std::ios::in | std::ios::out | std::ios::binary);
        idx.seekp(24);
        idx.put('\x55');
    }
    t0 = Clock::now();
    status |= sorbel::rebuild(base, {}, out, err);
    report("rebuild, damaged header", n, since(t0));

    if (status != 0)
        std::fprintf(stderr, "%s", err.str().c_str());
    fs::remove_all(dir);
    return status;
}
