// The read paths of the ISAM layer alone: scans in key order and finds, on a database of N
// items built once, each phase run several times and its best round reported, with the system
// reads per operation, the bytes held by the file service's page cache and the peak resident
// memory. Timings of the shared machine are noisy; the best of several rounds is the figure.
//
//   bench_reads                       N = 100000, the default pool (5 buffers) and cache
//   bench_reads --n 1000000 --rounds 3
//   bench_reads --buffers 4096        a bigger pool
//   bench_reads --cache-mib 16        a bigger page cache (both limits)
//   bench_reads --only scan           one phase (for a profile)

#include "btree/cbt.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "item_db.h"
#include "storage/file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Options {
    long n = 100000;
    int buffers = 5;
    long cache_mib = -1; // -1: the file service's default
    int rounds = 5;
    std::string only; // one phase's name ("scan", "find", "find absent"); empty: all
};

std::string item(std::mt19937 &rng, bool absent) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const size_t len = 1 + rng() % 12;
    std::string s;
    for (size_t i = 0; i < len; ++i)
        s += letters[rng() % 52];
    if (absent) // a digit: no stored item has one
        s[rng() % len] = static_cast<char>('0' + rng() % 10);
    return s;
}

// A database with the one index "item" over its one field.
bool create(const std::string &base, int buffers) {
    return isaminit(buffers, 512) == 1 && make_item_database(base);
}

using Clock = std::chrono::steady_clock;

// Runs one phase `rounds` times; prints the best rate and the system reads per operation.
template <class F> bool phase(const char *name, const Options &o, F run) {
    double best = 0;
    long ops = 0, reads = 0;
    for (int r = 0; r < o.rounds; ++r) {
        const long reads0 = platform::file_system_reads();
        const auto t0 = Clock::now();
        ops = run();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        reads = platform::file_system_reads() - reads0;
        if (ops < 0)
            return false;
        if (s > 0 && static_cast<double>(ops) / s > best)
            best = static_cast<double>(ops) / s;
    }
    std::printf("%-12s %10ld %14.0f %16.3f\n", name, ops, best,
                ops > 0 ? static_cast<double>(reads) / static_cast<double>(ops) : 0.0);
    return true;
}

int run(const Options &o, const fs::path &dir) {
    if (o.cache_mib >= 0)
        platform::file_cache_set_limits({o.cache_mib << 20, o.cache_mib << 20});
    const std::string base = (dir / "reads").string();
    if (!create(base, o.buffers)) {
        std::fprintf(stderr, "cannot create the database\n");
        return 1;
    }
    IsamDatabase *db = isam_open(base.c_str());
    IsamIndex *ix = db != nullptr ? isam_index(db, "item") : nullptr;
    if (ix == nullptr) {
        std::fprintf(stderr, "cannot open the database: %s\n", isam_errtext(isam_errno));
        return 1;
    }
    std::mt19937 rng(20261225);
    std::vector<std::string> items, absent;
    for (long i = 0; i < o.n; ++i)
        items.push_back(item(rng, false));
    for (long i = 0; i < o.n; ++i)
        absent.push_back(item(rng, true));
    for (const std::string &s : items) {
        const void *values[] = {s.c_str(), nullptr};
        if (isam_add(db, nullptr, values) != 1) {
            std::fprintf(stderr, "add failed: %s\n", isam_errtext(isam_errno));
            return 1;
        }
    }
    if (isam_flush(db) != 1)
        return 1;
    std::printf("N = %ld, %d buffers, page cache %lld bytes a file, %lld in all\n", o.n, o.buffers,
                static_cast<long long>(platform::file_cache_limits().per_file),
                static_cast<long long>(platform::file_cache_limits().total));
    std::printf("%-12s %10s %14s %16s\n", "phase", "ops", "best ops/s", "system reads/op");
    char buffer[64];
    char *fields[2];
    const auto scan = [&]() -> long {
        long count = 0;
        for (int s = isam_first(db, ix); s == 1; s = isam_next(db, ix), ++count)
            if (isam_read(db, ix, fields, buffer, sizeof buffer) != 1)
                return -1;
        return count;
    };
    const auto find = [&](const std::vector<std::string> &keys, int expect) {
        return [&keys, expect, &db, &ix, &buffer, &fields]() -> long {
            for (const std::string &k : keys) {
                const void *values[] = {k.c_str(), nullptr};
                const int r = isam_find(db, ix, values);
                if (r != expect ||
                    (r == ISAM_FOUND && isam_read(db, ix, fields, buffer, sizeof buffer) != 1))
                    return -1;
            }
            return static_cast<long>(keys.size());
        };
    };
    const auto wanted = [&o](const char *name) { return o.only.empty() || o.only == name; };
    const bool ok =
        (!wanted("scan") || phase("scan", o, scan)) &&
        (!wanted("find") || phase("find", o, find(items, ISAM_FOUND))) &&
        (!wanted("find absent") || phase("find absent", o, find(absent, ISAM_NOTFOUND)));
    std::printf("page cache holds %lld bytes\n",
                static_cast<long long>(platform::file_cache_bytes()));
    if (isam_close(db) != 1 || !ok) {
        std::fprintf(stderr, "a phase failed: %s\n", isam_errtext(isam_errno));
        return 1;
    }
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak resident %ld KiB\n", ru.ru_maxrss);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--n" && more)
            o.n = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--buffers" && more)
            o.buffers = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        else if (a == "--cache-mib" && more)
            o.cache_mib = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--rounds" && more)
            o.rounds = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        else if (a == "--only" && more)
            o.only = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--n N] [--buffers B] [--cache-mib M] [--rounds R] [--only "
                         "scan|find|'find absent']\n",
                         argv[0]);
            return a == "--help" ? 0 : 1;
        }
    }
    if (o.n < 1 || o.rounds < 1) {
        std::fprintf(stderr, "--n and --rounds need a number of at least 1\n");
        return 1;
    }
    std::string tmpl = (fs::temp_directory_path() / "bench-reads-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const int rc = run(o, tmpl);
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return rc;
}
