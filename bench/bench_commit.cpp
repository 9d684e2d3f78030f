// Commits per second: one add (or a batch of adds) and one isam_flush each, on a database of the
// program's kind (one string field, the index "item"), and beside it SQLite in WAL mode with
// synchronous = FULL, the same INSERTs per transaction into a table with an index COLLATE
// NOCASE: both sync every commit to the disk. Prints commits per second, syncs per commit (ISAM)
// and the resident memory that the run added.
//
//   bench_commit                  2000 commits in the current directory
//   bench_commit --n 500 --dir D  500 commits in the directory D
//   bench_commit --batch 50000    50,000 adds per commit (large transactions spill to the log)

#include "btree/cbt.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "platform/file.h"

#ifdef QV_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Resident memory of the process in KiB.
long resident_kib() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Result {
    double seconds = 0;
    long syncs = 0;
    long memory_kib = 0;
    bool ok = true;
};

std::string item_of(long i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "i%07ld", i % 10000000);
    return buf;
}

bool make_database(const std::string &base) {
    const std::vector<uint8_t> header = isam_encode_header({"item"});
    {
        platform::File f = platform::File::create((base + ".DB").c_str(), true);
        if (!f.is_open() || !f.write_at(0, header.data(), header.size()) || !f.close())
            return false;
    }
    const std::string idx = base + ".IDX";
    if (cbt_create(idx.c_str(), 512) != 1)
        return false;
    cbt_cursor *c = cbt_open(idx.c_str(), isam_compare);
    if (c == nullptr)
        return false;
    const std::vector<uint8_t> key = isam_encode_direntry({"item", {"item"}});
    const bool ok = cbt_insert(c, key.data(), static_cast<int16_t>(key.size()), 1, 0) == 1;
    return cbt_close(c) == 1 && ok;
}

Result run_isam(const fs::path &dir, long n, long batch) {
    Result r;
    const std::string base = (dir / "bench_commit").string();
    if (isaminit(5, 512) != 1 || !make_database(base)) {
        r.ok = false;
        return r;
    }
    const long memory = resident_kib();
    IsamDatabase *db = isam_open(base.c_str());
    if (db == nullptr) {
        r.ok = false;
        return r;
    }
    const long syncs = platform::file_system_syncs();
    const auto start = std::chrono::steady_clock::now();
    const long total = n * batch;
    for (long i = 0; i < total && r.ok; ++i) {
        const std::string item = item_of((i * 7919) % total);
        const void *values[] = {item.c_str(), nullptr};
        r.ok = isam_add(db, nullptr, values) == 1 && ((i + 1) % batch != 0 || isam_flush(db) == 1);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.syncs = platform::file_system_syncs() - syncs;
    r.memory_kib = resident_kib() - memory;
    r.ok = isam_close(db) == 1 && r.ok;
    isam_shutdown();
    fs::remove(base + ".DB");
    fs::remove(base + ".IDX");
    return r;
}

#ifdef QV_HAVE_SQLITE
Result run_sqlite(const fs::path &dir, long n, long batch) {
    Result r;
    const std::string path = (dir / "bench_commit.sqlite").string();
    const long memory = resident_kib();
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        r.ok = false;
        sqlite3_close(db);
        return r;
    }
    const char *setup = "PRAGMA journal_mode = WAL;"
                        "PRAGMA synchronous = FULL;"
                        "CREATE TABLE items (item TEXT);"
                        "CREATE INDEX item ON items (item COLLATE NOCASE);";
    sqlite3_stmt *insert = nullptr;
    r.ok =
        sqlite3_exec(db, setup, nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?)", -1, &insert, nullptr) == SQLITE_OK;
    const auto start = std::chrono::steady_clock::now();
    const long total = n * batch;
    for (long i = 0; i < total && r.ok; ++i) {
        if (batch > 1 && i % batch == 0)
            r.ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        const std::string item = item_of((i * 7919) % total);
        sqlite3_bind_text(insert, 1, item.c_str(), -1, SQLITE_TRANSIENT);
        r.ok = r.ok && sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        if (r.ok && batch > 1 && (i + 1) % batch == 0)
            r.ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.memory_kib = resident_kib() - memory;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    for (const char *suffix : {"", "-wal", "-shm"})
        fs::remove(path + suffix);
    return r;
}
#endif

void report(const char *name, const Result &r, long n, bool syncs) {
    if (!r.ok) {
        std::printf("%-8s failed\n", name);
        return;
    }
    std::printf("%-8s %9.1f commits/s", name, static_cast<double>(n) / r.seconds);
    if (syncs)
        std::printf("  %5.2f syncs/commit", static_cast<double>(r.syncs) / static_cast<double>(n));
    else
        std::printf("                    ");
    std::printf("  %6ld KiB resident added\n", r.memory_kib);
}

} // namespace

int main(int argc, char **argv) {
    long n = 2000, batch = 1;
    fs::path dir = fs::current_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--n") == 0)
            n = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--batch") == 0)
            batch = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            dir = argv[i + 1];
    }
    if (n <= 0 || batch <= 0) {
        std::fprintf(stderr,
                     "usage: bench_commit [--n COMMITS] [--batch ADDS] [--dir DIRECTORY]\n");
        return 2;
    }
    std::printf("%ld commits of %ld add(s) each, in %s\n", n, batch, dir.c_str());
    const Result isam = run_isam(dir, n, batch);
    report("isam", isam, n, true);
#ifdef QV_HAVE_SQLITE
    const Result sqlite = run_sqlite(dir, n, batch);
    report("sqlite", sqlite, n, false);
    if (isam.ok && sqlite.ok)
        std::printf("ratio isam / sqlite: %.2f\n", sqlite.seconds / isam.seconds);
#else
    std::printf("sqlite   not found at build time\n");
#endif
    return isam.ok ? 0 : 1;
}
