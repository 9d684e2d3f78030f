// Commits per second: one add (or a batch of adds) and one isam_flush each, on a database of the
// program's kind (one string field, the index "item"), and beside it SQLite in WAL mode with
// synchronous = FULL, the same INSERTs per transaction into a table with an index COLLATE
// NOCASE, and Berkeley DB with transactions (an environment with log, locks and cache at their
// defaults, a btree of the items in the index's case-insensitive order, one put per transaction,
// each commit synced; single adds only): all sync every commit to the disk. Prints commits per
// second, syncs per commit (ISAM) and the resident memory that each run added (its peak minus
// the resident set before it), after a short unreported round that brings every engine's code
// into memory.
//
//   bench_commit                  2000 commits in the current directory
//   bench_commit --n 500 --dir D  500 commits in the directory D
//   bench_commit --batch 50000    50,000 adds per commit (large transactions spill to the log)

#include "btree/cbt.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "storage/file.h"
#include "resident.h"

#ifdef QV_HAVE_SQLITE
#include <sqlite3.h>
#endif
#ifdef QV_HAVE_BDB
#include "bdb_items.h"
#include "item_db.h"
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

Result run_isam(const fs::path &dir, long n, long batch) {
    Result r;
    const bench::ResidentPeak peak;
    const std::string base = (dir / "bench_commit").string();
    if (isaminit(5, 512) != 1 || !make_item_database(base)) {
        r.ok = false;
        return r;
    }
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
    bench::resident_checkpoint();
    r.ok = isam_close(db) == 1 && r.ok;
    isam_shutdown();
    r.memory_kib = peak.added_kib();
    fs::remove(base + ".DB");
    fs::remove(base + ".IDX");
    return r;
}

#ifdef QV_HAVE_SQLITE
Result run_sqlite(const fs::path &dir, long n, long batch) {
    Result r;
    const std::string path = (dir / "bench_commit.sqlite").string();
    const bench::ResidentPeak peak;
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
    bench::resident_checkpoint();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    r.memory_kib = peak.added_kib();
    for (const char *suffix : {"", "-wal", "-shm"})
        fs::remove(path + suffix);
    return r;
}
#endif

#ifdef QV_HAVE_BDB
// Berkeley DB with transactions in a fresh environment directory of its own: one put per
// transaction, committed with the default (synced) commit.
Result run_bdb(const fs::path &dir, long n) {
    Result r;
    const bench::ResidentPeak peak;
    const fs::path home = dir / "bench_commit.bdb";
    std::error_code ec;
    fs::remove_all(home, ec);
    if (!fs::create_directory(home, ec)) {
        r.ok = false;
        return r;
    }
    DB_ENV *env = nullptr;
    DB *db = nullptr;
    const uint32_t env_flags = DB_CREATE | DB_INIT_TXN | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_LOCK;
    r.ok = bench::bdb_ok(db_env_create(&env, 0), "db_env_create") &&
           bench::bdb_ok(env->open(env, home.c_str(), env_flags, 0600), "environment open") &&
           bench::bdb_ok(db_create(&db, env, 0), "db_create") && bench::bdb_items_setup(db) &&
           bench::bdb_ok(db->open(db, nullptr, "items.db", nullptr, DB_BTREE,
                                  DB_CREATE | DB_AUTO_COMMIT, 0600),
                         "open");
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < n && r.ok; ++i) {
        const std::string item = item_of((i * 7919) % n);
        DBT key = bench::item_dbt(item), data = bench::item_dbt(item);
        DB_TXN *txn = nullptr;
        r.ok = bench::bdb_ok(env->txn_begin(env, nullptr, &txn, 0), "txn_begin");
        if (!r.ok)
            break;
        if (!bench::bdb_ok(db->put(db, txn, &key, &data, 0), "put")) {
            txn->abort(txn);
            r.ok = false;
            break;
        }
        r.ok = bench::bdb_ok(txn->commit(txn, 0), "commit"); // the handle is gone either way
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench::resident_checkpoint();
    // A handle whose open failed must still be closed.
    if (db != nullptr)
        r.ok = bench::bdb_ok(db->close(db, 0), "close") && r.ok;
    if (env != nullptr)
        r.ok = bench::bdb_ok(env->close(env, 0), "environment close") && r.ok;
    r.memory_kib = peak.added_kib();
    fs::remove_all(home, ec);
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
    if (r.memory_kib < 0)
        std::printf("     n/a resident added\n");
    else
        std::printf("  %6ld KiB resident added\n", r.memory_kib);
}

// A peer's line, then ISAM's commit rate over the peer's.
[[maybe_unused]] void report_peer(const char *name, const Result &peer, const Result &isam,
                                  long n) {
    report(name, peer, n, false);
    if (isam.ok && peer.ok)
        std::printf("ratio isam / %s: %.2f\n", name, peer.seconds / isam.seconds);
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
    // The unreported round: code pages and one-time state count for no engine's figure.
    run_isam(dir, 10, 1);
#ifdef QV_HAVE_SQLITE
    run_sqlite(dir, 10, 1);
#endif
#ifdef QV_HAVE_BDB
    run_bdb(dir, 10);
#endif
    std::printf("%ld commits of %ld add(s) each, in %s\n", n, batch, dir.c_str());
    const Result isam = run_isam(dir, n, batch);
    report("isam", isam, n, true);
#ifdef QV_HAVE_SQLITE
    report_peer("sqlite", run_sqlite(dir, n, batch), isam, n);
#else
    std::printf("sqlite   not found at build time\n");
#endif
#ifdef QV_HAVE_BDB
    if (batch == 1)
        report_peer("bdb", run_bdb(dir, n), isam, n);
#else
    std::printf("bdb      not found at build time\n");
#endif
    return isam.ok ? 0 : 1;
}
