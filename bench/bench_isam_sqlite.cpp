// The same item workload through the ISAM layer, SQLite and Berkeley DB, side by side.
//
// For N items of 1 to 12 letters in random order: add each, scan every record in index order,
// find each, find N absent items, delete half, add that half again, scan again. The ISAM layer
// runs with its default pool of 5 blocks of 512 bytes and its default memory; SQLite with a
// table, an index COLLATE NOCASE, page size 512, no journal, no syncing, exclusive locking and
// one prepared statement per operation; Berkeley DB with one btree of 512-byte pages,
// duplicates, the index's case-insensitive order, the item as key and as record, and no
// environment (so no log, locks or transactions); --atomic-peers gives both of them the ISAM
// layer's transactions instead (below). Each peer runs twice: with its smallest cache (SQLite 5
// pages, Berkeley DB the least it accepts) and at the ISAM layer's memory, a cache of the
// resident memory that the first ISAM run added.
//
// Every engine's run is a child process of its own (its result comes back through a pipe), so
// that the resident memory it adds (its peak minus the resident set before it, after an
// unreported small run that brings its code into memory) is its own and no engine's heap
// shapes another's. Prints operations per second per phase, the ratios ISAM / peer a peer a
// row with each engine's resident memory beside them, and the bytes per item of the files after
// the adds and at the end. With --rounds R each size runs R times, the engines in a turned order
// each round, and each figure is the median over the rounds, each ratio the median of the
// rounds' own ratios with their range: neighbours on a shared machine slow whole stretches of
// time, and a ratio of two runs made back to back is fairer than one of two medians taken apart.
//
//   bench_isam_sqlite            N = 100000 and 1000000
//   bench_isam_sqlite --rounds 9 --n 100000   nine rounds, medians and ranges
//   bench_isam_sqlite --atomic-peers   the peers' changes in transactions, as the ISAM layer's
//   bench_isam_sqlite --peer-cache-kib K   the peers at equal memory take K KiB instead
//   bench_isam_sqlite --n 5000   one size
//   bench_isam_sqlite --buffers 4096   the ISAM layer with a bigger pool
//   bench_isam_sqlite --memory-kib K   the ISAM layer's memory (isam_set_memory)
//   bench_isam_sqlite --pending-kib K --cache-kib K --spare-kib K   the ISAM layer's memory in
//                     detail: its pending changes' bound, its page cache, its pool's spare blocks
//   bench_isam_sqlite --isam-only | --sqlite-only | --bdb-only   one engine (a peer at equal
//                     memory then needs --peer-cache-kib)

#include "blockpool/blockpool.h"
#include "btree/cbt.h"
#include "btree/node.h"
#include "commitlog/commit_group.h"
#include "fault/fault.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "resident.h"
#include "storage/file.h"

#ifdef QV_HAVE_SQLITE
#include <sqlite3.h>
#endif
#ifdef QV_HAVE_BDB
#include "bdb_items.h"
#include "item_db.h"
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const kPhases[] = {"add",         "scan",      "find",      "find absent",
                               "delete half", "add again", "scan again"};
constexpr int kPhaseCount = 7;

struct Result {
    double seconds[kPhaseCount] = {};
    long ops[kPhaseCount] = {};
    long reads[kPhaseCount] = {}, writes[kPhaseCount] = {};         // file transfers (ISAM only)
    long system_reads[kPhaseCount] = {}, changes[kPhaseCount] = {}; // system calls (ISAM only)
    double bytes_after_add = 0, bytes_at_end = 0;
    double resident_kib = -1; // peak resident memory the run added; negative: unknown
    long cache_bytes = 0;     // the cache the engine took (Berkeley DB)
    bool ok = true;
};

struct Workload {
    std::vector<std::string> items;  // letters only, in random order
    std::vector<std::string> absent; // each holds a digit, so none is present
};

Workload make_workload(size_t n) {
    std::mt19937 rng(20261222);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    Workload w;
    auto word = [&](bool with_digit) {
        size_t len = 1 + rng() % 12;
        std::string s;
        for (size_t i = 0; i < len; ++i)
            s += letters[rng() % 52];
        if (with_digit)
            s[rng() % len] = static_cast<char>('0' + rng() % 10);
        return s;
    };
    for (size_t i = 0; i < n; ++i)
        w.items.push_back(word(false));
    for (size_t i = 0; i < n; ++i)
        w.absent.push_back(word(true));
    return w;
}

class Timer {
  public:
    Timer()
        : start_(std::chrono::steady_clock::now()),
          reads_(platform::fault_count(platform::FaultKind::read)),
          writes_(platform::fault_count(platform::FaultKind::write)),
          system_reads_(platform::file_system_reads()), changes_(platform::file_change_count()) {}
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    // Records the phase's time and the file reads and writes made through the file service (the
    // ISAM layer's), and takes the resident set into the run's peak.
    void stop(Result &r, int phase, long ops) const {
        r.seconds[phase] = seconds();
        bench::resident_checkpoint();
        r.ops[phase] = ops;
        r.reads[phase] = platform::fault_count(platform::FaultKind::read) - reads_;
        r.writes[phase] = platform::fault_count(platform::FaultKind::write) - writes_;
        r.system_reads[phase] = platform::file_system_reads() - system_reads_;
        r.changes[phase] = platform::file_change_count() - changes_;
    }

  private:
    std::chrono::steady_clock::time_point start_;
    long reads_, writes_, system_reads_, changes_;
};

// The workload's phases in their order, through one engine's steps: add(from, to, phase) adds
// items [from, to), scan(phase) walks every record, find(keys, phase, present) looks each key
// up, delete_first(count) deletes the first count items, bytes_per_item(items) commits and
// measures the files.
template <class Add, class Scan, class Find, class Delete, class Bytes>
void run_phases(const Workload &w, Result &r, Add add, Scan scan, Find find, Delete delete_first,
                Bytes bytes_per_item) {
    const size_t n = w.items.size(), half = n / 2;
    add(0, n, 0);
    r.bytes_after_add = bytes_per_item(n);
    scan(1);
    find(w.items, 2, true);
    find(w.absent, 3, false);
    {
        Timer t;
        delete_first(half);
        t.stop(r, 4, static_cast<long>(half));
    }
    add(0, half, 5);
    scan(6);
    r.bytes_at_end = bytes_per_item(n);
}

int64_t file_bytes(const fs::path &p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? 0 : static_cast<int64_t>(n);
}

// ---- ISAM ----

// --atomic-peers: the peers make each run of changes (the adds; the deletes and the adds again)
// one atomic transaction, committed and synced where the ISAM layer commits, as the ISAM layer
// always does. Without it they run with no journal and no log, as fast as they can go.
bool atomic_peers = false;
// The running peer's cache in KiB (0: 5 pages of 512 bytes, or Berkeley DB's smallest), set in
// its child process; in the parent, --peer-cache-kib K: the cache of the peers at equal memory
// (0: the memory that the ISAM run added).
long peer_cache_kib = 0;

int isam_buffers = 5;     // the pool's buffers (--buffers)
long isam_spare_kib = -1; // the pool's spare blocks in KiB (--spare-kib); -1: the default

bool create_isam(const std::string &base) {
    if (cbt_blocksize() == 0) {
        if (isaminit(isam_buffers, 512) != 1)
            return false;
        if (isam_spare_kib >= 0 &&
            pool_set_spares(cbt_state.pool, static_cast<int>(isam_spare_kib * 1024 / 512)) != 1)
            return false;
    }
    return make_item_database(base);
}

Result run_isam(const Workload &w, const fs::path &dir) {
    Result r;
    std::string base = (dir / "bench").string();
    if (!create_isam(base)) {
        std::fprintf(stderr, "ISAM: cannot create the database\n");
        r.ok = false;
        return r;
    }
    IsamDatabase *db = isam_open(base.c_str());
    IsamIndex *ix = db ? isam_index(db, "item") : nullptr;
    if (!ix) {
        std::fprintf(stderr, "ISAM: cannot open the database: %s\n", isam_errtext(isam_errno));
        r.ok = false;
        return r;
    }
    char buffer[64];
    char *fields[2];
    auto fail = [&](const char *what, const std::string &item) {
        std::fprintf(stderr, "ISAM: %s '%s' failed: %s\n", what, item.c_str(),
                     isam_errtext(isam_errno));
        r.ok = false;
    };
    auto add = [&](size_t from, size_t to, int phase) {
        Timer t;
        for (size_t i = from; i < to && r.ok; ++i) {
            const void *values[] = {w.items[i].c_str(), nullptr};
            if (isam_add(db, nullptr, values) != 1)
                fail("add", w.items[i]);
        }
        t.stop(r, phase, static_cast<long>(to - from));
    };
    auto scan = [&](int phase) {
        Timer t;
        long count = 0;
        for (int s = isam_first(db, ix); s == 1; s = isam_next(db, ix)) {
            if (isam_read(db, ix, fields, buffer, sizeof buffer) != 1) {
                fail("read", "");
                break;
            }
            ++count;
        }
        t.stop(r, phase, count);
    };
    auto find = [&](const std::vector<std::string> &keys, int phase, bool present) {
        Timer t;
        const int expect = present ? ISAM_FOUND : ISAM_NOTFOUND;
        for (size_t i = 0; i < keys.size() && r.ok; ++i) {
            const void *values[] = {keys[i].c_str(), nullptr};
            int s = isam_find(db, ix, values);
            if (s != expect)
                fail("find", keys[i]);
            else if (s == ISAM_FOUND && isam_read(db, ix, fields, buffer, sizeof buffer) != 1)
                fail("read", keys[i]);
        }
        t.stop(r, phase, static_cast<long>(keys.size()));
    };
    auto bytes_per_item = [&](size_t items) {
        if (isam_flush(db) != 1)
            fail("flush", "");
        return static_cast<double>(file_bytes(base + ".DB") + file_bytes(base + ".IDX")) /
               static_cast<double>(items);
    };

    auto delete_first = [&](size_t count) {
        for (size_t i = 0; i < count && r.ok; ++i) {
            const void *values[] = {w.items[i].c_str(), nullptr};
            if (isam_find(db, ix, values) != ISAM_FOUND || isam_delete(db, ix) != 1)
                fail("delete", w.items[i]);
        }
    };
    run_phases(w, r, add, scan, find, delete_first, bytes_per_item);
    bench::resident_checkpoint();
    if (isam_close(db) != 1)
        fail("close", "");
    // Each run starts the library and its pool anew, so that its memory counts in every run.
    if (isam_shutdown() != 1)
        fail("shutdown", "");
    return r;
}

// ---- SQLite ----

#ifdef QV_HAVE_SQLITE

class Statement {
  public:
    Statement(sqlite3 *db, const char *sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

  private:
    sqlite3_stmt *stmt_ = nullptr;
};

Result run_sqlite(const Workload &w, const fs::path &dir) {
    Result r;
    fs::path path = dir / "bench.sqlite";
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: cannot open %s\n", path.c_str());
        sqlite3_close(db);
        r.ok = false;
        return r;
    }
    // A negative cache size is in KiB, a positive one in pages.
    const std::string setup =
        "PRAGMA page_size = 512;"
        "PRAGMA cache_size = " +
        std::to_string(peer_cache_kib > 0 ? -peer_cache_kib : 5) + ";" +
        (atomic_peers ? "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;"
                      : "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;") +
        "PRAGMA locking_mode = EXCLUSIVE;"
        "CREATE TABLE items(item TEXT);"
        "CREATE INDEX items_item ON items(item COLLATE NOCASE);";
    char *msg = nullptr;
    if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: setup failed: %s\n", msg ? msg : "?");
        sqlite3_free(msg);
        sqlite3_close(db);
        r.ok = false;
        return r;
    }
    {
        Statement insert(db, "INSERT INTO items(item) VALUES (?1)");
        Statement scan_all(db, "SELECT item FROM items ORDER BY item COLLATE NOCASE");
        Statement find_one(db, "SELECT item FROM items WHERE item = ?1 COLLATE NOCASE LIMIT 1");
        Statement remove_one(db, "DELETE FROM items WHERE rowid = (SELECT rowid FROM items "
                                 "WHERE item = ?1 COLLATE NOCASE LIMIT 1)");
        Statement pages(db, "PRAGMA page_count");
        if (!insert || !scan_all || !find_one || !remove_one || !pages) {
            std::fprintf(stderr, "SQLite: prepare failed: %s\n", sqlite3_errmsg(db));
            r.ok = false;
        }
        auto step_done = [&](sqlite3_stmt *s, const char *what) {
            int rc = sqlite3_step(s);
            sqlite3_reset(s);
            if (rc != SQLITE_DONE) {
                std::fprintf(stderr, "SQLite: %s failed: %s\n", what, sqlite3_errmsg(db));
                r.ok = false;
            }
        };
        bool in_transaction = false;
        // With --atomic-peers, the statement that opens or closes the run's transaction.
        auto transaction = [&](bool open) {
            if (!atomic_peers || in_transaction == open || !r.ok)
                return;
            if (sqlite3_exec(db, open ? "BEGIN" : "COMMIT", nullptr, nullptr, nullptr) !=
                SQLITE_OK) {
                std::fprintf(stderr, "SQLite: %s failed: %s\n", open ? "begin" : "commit",
                             sqlite3_errmsg(db));
                r.ok = false;
            }
            in_transaction = open;
        };
        auto add = [&](size_t from, size_t to, int phase) {
            Timer t;
            transaction(true);
            for (size_t i = from; i < to && r.ok; ++i) {
                sqlite3_bind_text(insert.get(), 1, w.items[i].c_str(),
                                  static_cast<int>(w.items[i].size()), SQLITE_STATIC);
                step_done(insert.get(), "insert");
            }
            t.stop(r, phase, static_cast<long>(to - from));
        };
        auto scan = [&](int phase) {
            Timer t;
            long count = 0;
            size_t bytes = 0;
            while (sqlite3_step(scan_all.get()) == SQLITE_ROW) {
                bytes += std::strlen(
                    reinterpret_cast<const char *>(sqlite3_column_text(scan_all.get(), 0)));
                ++count;
            }
            sqlite3_reset(scan_all.get());
            t.stop(r, phase, count);
            (void)bytes;
        };
        auto find = [&](const std::vector<std::string> &keys, int phase, bool present) {
            Timer t;
            for (size_t i = 0; i < keys.size() && r.ok; ++i) {
                sqlite3_bind_text(find_one.get(), 1, keys[i].c_str(),
                                  static_cast<int>(keys[i].size()), SQLITE_STATIC);
                int rc = sqlite3_step(find_one.get());
                if (rc == SQLITE_ROW)
                    (void)sqlite3_column_text(find_one.get(), 0);
                sqlite3_reset(find_one.get());
                if (rc != (present ? SQLITE_ROW : SQLITE_DONE)) {
                    std::fprintf(stderr, "SQLite: find '%s' failed\n", keys[i].c_str());
                    r.ok = false;
                }
            }
            t.stop(r, phase, static_cast<long>(keys.size()));
        };
        auto bytes_per_item = [&](size_t items) {
            transaction(false);
            int64_t count = 0;
            if (sqlite3_step(pages.get()) == SQLITE_ROW)
                count = sqlite3_column_int64(pages.get(), 0);
            sqlite3_reset(pages.get());
            return static_cast<double>(count * 512) / static_cast<double>(items);
        };

        if (r.ok) {
            auto delete_first = [&](size_t count) {
                transaction(true);
                for (size_t i = 0; i < count && r.ok; ++i) {
                    sqlite3_bind_text(remove_one.get(), 1, w.items[i].c_str(),
                                      static_cast<int>(w.items[i].size()), SQLITE_STATIC);
                    step_done(remove_one.get(), "delete");
                    if (sqlite3_changes(db) != 1) {
                        std::fprintf(stderr, "SQLite: delete '%s' found nothing\n",
                                     w.items[i].c_str());
                        r.ok = false;
                    }
                }
            };
            run_phases(w, r, add, scan, find, delete_first, bytes_per_item);
        }
        bench::resident_checkpoint();
    }
    sqlite3_close(db);
    return r;
}

#endif

// ---- Berkeley DB ----

#ifdef QV_HAVE_BDB

constexpr uint32_t kBdbPageSize = 512;
// The ISAM pool's size; Berkeley DB raises a smaller request to its own minimum.
constexpr uint32_t kBdbSmallest = 5 * 512;
uint32_t bdb_cache_asked() {
    return peer_cache_kib > 0 ? static_cast<uint32_t>(peer_cache_kib * 1024) : kBdbSmallest;
}

// Where the scan leaves what it read, so that the reading is not optimised away.
volatile size_t scanned_bytes = 0;

struct DbClose {
    void operator()(DB *db) const { db->close(db, 0); }
};
struct EnvClose {
    void operator()(DB_ENV *env) const { env->close(env, 0); }
};
struct CursorClose {
    void operator()(DBC *c) const { c->close(c); }
};

Result run_bdb(const Workload &w, const fs::path &dir) {
    Result r;
    // With --atomic-peers: an environment with a log and transactions in a directory of its own
    // (locking left out: one thread), its cache as small as it allows.
    std::unique_ptr<DB_ENV, EnvClose> env;
    const fs::path home = dir / "bdb-env";
    const std::string path = ((atomic_peers ? home : dir) / "bench.bdb").string();
    if (atomic_peers) {
        DB_ENV *raw_env = nullptr;
        std::error_code ec;
        fs::create_directory(home, ec);
        r.ok = bench::bdb_ok(db_env_create(&raw_env, 0), "db_env_create");
        env.reset(raw_env);
        r.ok = r.ok &&
               bench::bdb_ok(env->set_cachesize(env.get(), 0, bdb_cache_asked(), 1),
                             "set_cachesize") &&
               // A mutex for each page of the cache, and room for the rest.
               bench::bdb_ok(env->mutex_set_max(env.get(), bdb_cache_asked() / kBdbPageSize + 4096),
                             "mutex_set_max") &&
               bench::bdb_ok(env->open(env.get(), home.c_str(),
                                       DB_CREATE | DB_INIT_TXN | DB_INIT_LOG | DB_INIT_MPOOL, 0600),
                             "environment open");
        if (!r.ok)
            return r;
    }
    DB *raw = nullptr;
    if (!bench::bdb_ok(db_create(&raw, env.get(), 0), "db_create")) {
        r.ok = false;
        return r;
    }
    // Without an environment the handle makes a private cache of its own: no log, no locks,
    // no transactions, nothing synced until the file is flushed. In one, the environment's
    // cache serves it, and it is opened so that a change outside a transaction commits itself.
    std::unique_ptr<DB, DbClose> db(raw);
    uint32_t gbytes = 0, bytes = 0;
    int caches = 0;
    r.ok = bench::bdb_ok(db->set_pagesize(db.get(), kBdbPageSize), "set_pagesize") &&
           (atomic_peers ||
            bench::bdb_ok(db->set_cachesize(db.get(), 0, bdb_cache_asked(), 1), "set_cachesize")) &&
           bench::bdb_items_setup(db.get()) &&
           bench::bdb_ok(db->open(db.get(), nullptr, atomic_peers ? "bench.bdb" : path.c_str(),
                                  nullptr, DB_BTREE,
                                  DB_CREATE | (atomic_peers ? DB_AUTO_COMMIT : 0), 0600),
                         "open") &&
           bench::bdb_ok(atomic_peers ? env->get_cachesize(env.get(), &gbytes, &bytes, &caches)
                                      : db->get_cachesize(db.get(), &gbytes, &bytes, &caches),
                         "get_cachesize");
    if (!r.ok)
        return r;
    // The open transaction of a run of changes (--atomic-peers), or null.
    DB_TXN *txn = nullptr;
    auto transaction = [&](bool open) {
        if (!atomic_peers || (txn != nullptr) == open || !r.ok)
            return;
        const int rc = open ? env->txn_begin(env.get(), nullptr, &txn, 0) : txn->commit(txn, 0);
        if (!open)
            txn = nullptr; // the handle is gone either way
        r.ok = bench::bdb_ok(rc, open ? "txn_begin" : "commit");
    };
    r.cache_bytes = static_cast<long>(gbytes) * (1L << 30) + static_cast<long>(bytes);

    const size_t n = w.items.size();
    auto fail = [&](int rc, const char *what, const std::string &item) {
        std::fprintf(stderr, "Berkeley DB: %s '%s' failed: %s\n", what, item.c_str(),
                     db_strerror(rc));
        r.ok = false;
    };
    auto open_cursor = [&]() {
        DBC *c = nullptr;
        if (int rc = db->cursor(db.get(), txn, &c, 0); rc != 0) {
            fail(rc, "cursor", "");
            c = nullptr;
        }
        return std::unique_ptr<DBC, CursorClose>(c);
    };
    auto add = [&](size_t from, size_t to, int phase) {
        Timer t;
        transaction(true);
        for (size_t i = from; i < to && r.ok; ++i) {
            DBT key = bench::item_dbt(w.items[i]), data = bench::item_dbt(w.items[i]);
            if (int rc = db->put(db.get(), txn, &key, &data, 0); rc != 0)
                fail(rc, "put", w.items[i]);
        }
        t.stop(r, phase, static_cast<long>(to - from));
    };
    auto scan = [&](int phase) {
        Timer t;
        long count = 0;
        size_t bytes_read = 0;
        auto c = open_cursor();
        if (c) {
            DBT key = bench::empty_dbt(), data = bench::empty_dbt();
            int rc = 0;
            while ((rc = c->get(c.get(), &key, &data, DB_NEXT)) == 0) {
                bytes_read += key.size + std::strlen(static_cast<const char *>(data.data));
                ++count;
            }
            if (rc != DB_NOTFOUND)
                fail(rc, "scan", "");
            else if (count != static_cast<long>(n)) { // every item is present at each scan
                std::fprintf(stderr, "Berkeley DB: scan found %ld of %zu items\n", count, n);
                r.ok = false;
            }
        }
        t.stop(r, phase, count);
        scanned_bytes = bytes_read;
    };
    auto find = [&](const std::vector<std::string> &keys, int phase, bool present) {
        Timer t;
        for (size_t i = 0; i < keys.size() && r.ok; ++i) {
            DBT key = bench::item_dbt(keys[i]), data = bench::empty_dbt();
            const int rc = db->get(db.get(), nullptr, &key, &data, 0);
            if (rc != (present ? 0 : DB_NOTFOUND))
                fail(rc, "find", keys[i]);
        }
        t.stop(r, phase, static_cast<long>(keys.size()));
    };
    auto bytes_per_item = [&](size_t items) {
        transaction(false);
        if (int rc = db->sync(db.get(), 0); rc != 0)
            fail(rc, "sync", "");
        return static_cast<double>(file_bytes(path)) / static_cast<double>(items);
    };

    auto delete_first = [&](size_t count) {
        transaction(true);
        auto c = open_cursor();
        for (size_t i = 0; c && i < count && r.ok; ++i) {
            // Positions on the first duplicate that compares equal, as the ISAM find does.
            DBT key = bench::item_dbt(w.items[i]), data = bench::empty_dbt();
            int rc = c->get(c.get(), &key, &data, DB_SET);
            if (rc == 0)
                rc = c->del(c.get(), 0);
            if (rc != 0)
                fail(rc, "delete", w.items[i]);
        }
    };
    run_phases(w, r, add, scan, find, delete_first, bytes_per_item);
    bench::resident_checkpoint();
    if (txn != nullptr)
        txn->abort(txn);
    DB *closing = db.release();
    if (int rc = closing->close(closing, 0); rc != 0)
        fail(rc, "close", "");
    if (env) {
        DB_ENV *closing_env = env.release();
        if (int rc = closing_env->close(closing_env, 0); rc != 0)
            fail(rc, "environment close", "");
    }
    return r;
}

#endif

double rate(const Result &r, int phase) {
    return r.seconds[phase] > 0 ? static_cast<double>(r.ops[phase]) / r.seconds[phase] : 0;
}

// One engine's results over the rounds, empty when it did not run.
using Runs = std::vector<Result>;

bool ran(const Runs &runs) {
    return !runs.empty() && std::all_of(runs.begin(), runs.end(),
                                        [](const Result &r) { return r.ok && r.ops[0] > 0; });
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// An engine's median rate of a phase over the rounds.
double median_rate(const Runs &runs, int phase) {
    std::vector<double> rates;
    for (const Result &r : runs)
        rates.push_back(rate(r, phase));
    return median(rates);
}

// The largest resident figure over the rounds in MiB, or -1 when one is unknown.
double resident_mib(const Runs &runs) {
    double most = 0;
    for (const Result &r : runs) {
        if (r.resident_kib < 0)
            return -1;
        most = std::max(most, r.resident_kib / 1024);
    }
    return most;
}

// ISAM's rate over a peer's: the median of the rounds' ratios, with their range after it when
// there were several rounds; "-" when either did not run.
std::string ratio(const Runs &isam, const Runs &peer, int phase) {
    char cell[48] = "-";
    if (!ran(isam) || !ran(peer) || isam.size() != peer.size())
        return cell;
    std::vector<double> ratios;
    for (size_t i = 0; i < isam.size(); ++i) {
        const double p = rate(peer[i], phase);
        if (p <= 0)
            return cell;
        ratios.push_back(rate(isam[i], phase) / p);
    }
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    if (ratios.size() == 1)
        std::snprintf(cell, sizeof cell, "%.2f", ratios[0]);
    else
        std::snprintf(cell, sizeof cell, "%.2f (%.2f-%.2f)", median(ratios), *lo, *hi);
    return cell;
}

// The engines of a round: the ISAM layer, and each peer with its smallest cache and with a
// cache of the memory that the ISAM layer's run added (at equal memory).
enum class Kind { isam, sqlite, bdb };
struct Engine {
    const char *name; // as in --isam-only, --sqlite-only, --bdb-only
    const char *label;
    Kind kind;
    bool equal_memory;
};
const Engine kEngines[] = {
    {"isam", "ISAM", Kind::isam, false},
    {"sqlite", "SQLite, 5-page cache, exclusive", Kind::sqlite, false},
    {"bdb", "Berkeley DB, smallest cache", Kind::bdb, false},
    {"sqlite", "SQLite at ISAM's memory", Kind::sqlite, true},
    {"bdb", "Berkeley DB at ISAM's memory", Kind::bdb, true},
};
constexpr int kEngineCount = 5;

bool built_in(Kind kind) {
    switch (kind) {
    case Kind::isam:
        return true;
    case Kind::sqlite:
#ifdef QV_HAVE_SQLITE
        return true;
#else
        return false;
#endif
    case Kind::bdb:
#ifdef QV_HAVE_BDB
        return true;
#else
        return false;
#endif
    }
    return false;
}

// One line of a figure of each engine that ran (of its first round).
void engines_line(const char *label, const Runs (&runs)[kEngineCount], double Result::*figure) {
    std::printf("%s\n", label);
    for (int e = 0; e < kEngineCount; ++e)
        if (ran(runs[e]))
            std::printf("  %-34s %.1f\n", kEngines[e].label, runs[e].front().*figure);
}

void report(size_t n, const Runs (&runs)[kEngineCount], long equal_kib) {
    const Runs &isam_runs = runs[0];
    std::printf("\nN = %zu", n);
    if (isam_runs.size() > 1)
        std::printf(", %zu rounds: medians, ratios with their range", isam_runs.size());
    std::printf("\n%-13s %9s", "phase", "ops");
    for (int e = 0; e < kEngineCount; ++e)
        if (ran(runs[e]))
            std::printf(" %11s", e == 0 ? "ISAM" : ("peer " + std::to_string(e)).c_str());
    std::printf(" %17s %15s\n", "ISAM reads/writes", "system r/w");
    const Result none;
    // The transfer counts are those of the first round: the same work gives the same counts.
    const Result &isam = ran(isam_runs) ? isam_runs.front() : none;
    for (int p = 0; p < kPhaseCount; ++p) {
        const double per = isam.ops[p] > 0 ? static_cast<double>(isam.ops[p]) : 1.0;
        char io[40], sys[40];
        std::snprintf(io, sizeof io, "%.2f / %.2f", static_cast<double>(isam.reads[p]) / per,
                      static_cast<double>(isam.writes[p]) / per);
        std::snprintf(sys, sizeof sys, "%.2f / %.2f",
                      static_cast<double>(isam.system_reads[p]) / per,
                      static_cast<double>(isam.changes[p]) / per);
        std::printf("%-13s %9ld", kPhases[p], isam.ops[p]);
        for (int e = 0; e < kEngineCount; ++e)
            if (ran(runs[e]))
                std::printf(" %11.0f", median_rate(runs[e], p));
        std::printf(" %17s %15s\n", io, sys);
    }
    std::printf("(operations per second; peer k as in the table below. ISAM reads/writes: file "
                "transfers per operation, data and index file, through the file service; system "
                "r/w: the read calls and the changes (writes, syncs) that reached the system, the "
                "log's included)\n");
    // The ratios in one table, a peer a row, the resident memory each engine's run added
    // beside them (the largest over the rounds).
    const double isam_mib = resident_mib(isam_runs);
    std::printf("\nISAM / peer, above 1: ISAM is faster (resident memory added, MiB: ISAM %.1f",
                isam_mib);
    if (equal_kib > 0)
        std::printf("; the peers at ISAM's memory take a cache of %.1f MiB",
                    static_cast<double>(equal_kib) / 1024);
    std::printf(")\n| peer | peer MiB |");
    for (const char *phase : kPhases)
        std::printf(" %s |", phase);
    std::printf("\n|---|--:|");
    for (int p = 0; p < kPhaseCount; ++p)
        std::printf("--:|");
    std::printf("\n");
    for (int e = 1; e < kEngineCount; ++e) {
        if (!ran(runs[e]))
            continue;
        std::printf("| %d: %s | %.1f |", e, kEngines[e].label, resident_mib(runs[e]));
        for (int p = 0; p < kPhaseCount; ++p)
            std::printf(" %s |", ratio(isam_runs, runs[e], p).c_str());
        std::printf("\n");
    }
    engines_line("bytes per item after the adds:", runs, &Result::bytes_after_add);
    engines_line("bytes per item at the end:", runs, &Result::bytes_at_end);
#ifdef QV_HAVE_BDB
    for (int e = 0; e < kEngineCount; ++e)
        if (kEngines[e].kind == Kind::bdb && ran(runs[e]))
            std::printf("%s: cache of %ld bytes\n", kEngines[e].label, runs[e].front().cache_bytes);
#endif
}

// Runs one engine on the workload in a child process of its own, so that its resident figure
// is its own and its heap does not shape the next engine's: the child first runs a small
// unreported workload that brings the engine's code and one-time state into memory, then
// measures the real run and sends its result back through a pipe. cache_kib is the peer's
// cache (0: its smallest). A child that fails or dies gives a result that is not ok.
Result run_in_child(Kind kind, long cache_kib, const Workload &w, const Workload &warm_up,
                    const fs::path &dir) {
    Result r;
    r.ok = false;
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        return r;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        ::close(fds[0]);
        ::close(fds[1]);
        return r;
    }
    if (child == 0) {
        ::close(fds[0]);
        peer_cache_kib = cache_kib;
        auto run = [&](const Workload &work) {
            Result out;
            std::error_code ec;
            for (const auto &e : fs::directory_iterator(dir, ec))
                fs::remove_all(e.path(), ec);
            switch (kind) {
            case Kind::isam:
                out = run_isam(work, dir);
                break;
#ifdef QV_HAVE_SQLITE
            case Kind::sqlite:
                out = run_sqlite(work, dir);
                break;
#endif
#ifdef QV_HAVE_BDB
            case Kind::bdb:
                out = run_bdb(work, dir);
                break;
#endif
            default:
                out.ok = false;
                break;
            }
            return out;
        };
        run(warm_up);
        Result out;
        {
            bench::ResidentPeak peak;
            out = run(w);
            out.resident_kib = static_cast<double>(peak.added_kib());
        }
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(dir, ec))
            fs::remove_all(e.path(), ec);
        const auto *bytes = reinterpret_cast<const unsigned char *>(&out);
        size_t done = 0;
        while (done < sizeof out) {
            const ssize_t k = ::write(fds[1], bytes + done, sizeof out - done);
            if (k <= 0)
                ::_exit(1);
            done += static_cast<size_t>(k);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    }
    ::close(fds[1]);
    Result got;
    auto *bytes = reinterpret_cast<unsigned char *>(&got);
    size_t done = 0;
    while (done < sizeof got) {
        const ssize_t k = ::read(fds[0], bytes + done, sizeof got - done);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        done += static_cast<size_t>(k);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (done != sizeof got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: the run's process failed\n",
                     kind == Kind::isam ? "ISAM"
                                        : (kind == Kind::sqlite ? "SQLite" : "Berkeley DB"));
        return r;
    }
    return got;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<size_t> sizes = {100000, 1000000};
    std::string only; // one engine's name, or empty for all
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--n" && i + 1 < argc) {
            long v = std::strtol(argv[++i], nullptr, 10);
            if (v < 2) {
                std::fprintf(stderr, "--n needs a number of at least 2\n");
                return 1;
            }
            sizes = {static_cast<size_t>(v)};
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
            if (rounds < 1) {
                std::fprintf(stderr, "--rounds needs a number of at least 1\n");
                return 1;
            }
        } else if (a == "--peer-cache-kib" && i + 1 < argc) {
            peer_cache_kib = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--atomic-peers") {
            atomic_peers = true;
        } else if (a == "--buffers" && i + 1 < argc) {
            isam_buffers = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        } else if (a == "--memory-kib" && i + 1 < argc) {
            if (isam_set_memory(std::strtol(argv[++i], nullptr, 10) << 10) != ISAM_OK) {
                std::fprintf(stderr, "--memory-kib: %s\n", isam_errtext(isam_errno));
                return 1;
            }
        } else if (a == "--pending-kib" && i + 1 < argc) {
            platform::file_group_set_limit(std::strtol(argv[++i], nullptr, 10) << 10);
        } else if (a == "--cache-kib" && i + 1 < argc) {
            const long bytes = std::strtol(argv[++i], nullptr, 10) << 10;
            platform::file_cache_set_limits({bytes, bytes});
        } else if (a == "--spare-kib" && i + 1 < argc) {
            isam_spare_kib = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--isam-only" || a == "--sqlite-only" || a == "--bdb-only") {
            only = a.substr(2, a.size() - 7);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--n N] [--rounds R] [--atomic-peers] [--peer-cache-kib K] "
                         "[--buffers B] [--memory-kib K] [--pending-kib K] "
                         "[--cache-kib K] [--spare-kib K] "
                         "[--isam-only | --sqlite-only | --bdb-only]\n",
                         argv[0]);
            return a == "--help" ? 0 : 1;
        }
    }
    auto wanted = [&](const Engine &e) {
        return built_in(e.kind) && (only.empty() || only == e.name);
    };
    std::string tmpl = (fs::temp_directory_path() / "bench-isam-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path dir = tmpl;
    bool ok = true;
#ifndef QV_HAVE_SQLITE
    std::printf("(built without SQLite: no SQLite figures)\n");
#endif
#ifndef QV_HAVE_BDB
    std::printf("(built without Berkeley DB: no Berkeley DB figures)\n");
#endif
    const Workload warm_up = make_workload(200);
    for (size_t n : sizes) {
        Runs runs[kEngineCount];
        // The workload is made before any run, in this process: the children share it, and it
        // counts in no engine's memory.
        const Workload w = make_workload(n);
        // The peers at equal memory take --peer-cache-kib, or else the resident memory that
        // the first ISAM run added (ISAM runs first in the first round).
        long equal_kib = peer_cache_kib;
        for (int k = 0; k < rounds; ++k) {
            for (int j = 0; j < kEngineCount; ++j) {
                const int e = (j + k) % kEngineCount;
                const Engine &engine = kEngines[e];
                if (!wanted(engine) || (engine.equal_memory && equal_kib <= 0))
                    continue;
                const long cache = engine.equal_memory ? equal_kib : 0;
                runs[e].push_back(run_in_child(engine.kind, cache, w, warm_up, dir));
                const Result &r = runs[e].back();
                ok = ok && r.ok;
                if (e == 0 && equal_kib <= 0 && r.ok && r.resident_kib > 0)
                    equal_kib = static_cast<long>(r.resident_kib);
            }
        }
        // A peer at equal memory that came before the first ISAM run in some round is left out
        // of that round's pairs: keep the rounds paired by dropping what cannot be paired.
        for (int e = 1; e < kEngineCount; ++e)
            if (runs[e].size() != runs[0].size() && !runs[0].empty())
                runs[e].clear();
        report(n, runs, equal_kib);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
