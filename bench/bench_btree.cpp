// B-tree throughput and leaf fill: random and ascending inserts of N keys of 3 to 14 random
// bytes, finds, a full scan and deletes, on the program's pool of 5 buffers of 512 bytes;
// the same operations on SQLite in the same run when it is available.
//
//   bench_btree [N]     (default 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "btree/cbt.h"
#include "btree/node.h"
#include "fault/fault.h"
#include "storage/file.h"

#ifdef QV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// One line of the final table. The SQLite part of main fills sqlite_seconds by position in the
// vector (0 random insert, 1 find, 2 scan, 3 and 4 the deletes, 5 ascending insert), so a row
// added or moved here must be matched there.
struct Row {
    std::string op;
    long n;
    double seconds;
    double sqlite_seconds; // < 0 when not measured
};

// Seconds as a fraction; the steady clock is not moved by changes of the system time.
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Average leaf fill: bytes used by entries and keys over the usable B - 16 of every leaf.
double leaf_fill(cbt_cursor *c, long *leaves) {
    cbt_tree *t = c->tree;
    long used = 0, count = 0;
    // Follows the leaf chain from first_leaf until a next of 0. The bound on count ends the walk
    // even if the links form a loop.
    for (int32_t b = t->first_leaf; b != 0 && count <= t->last_block;) {
        uint8_t *d = block_get(t->bfile, b);
        // A block that cannot be read ends the walk, and the average then covers just the leaves
        // counted so far.
        if (d == nullptr)
            break;
        Node n(d, t->block_size);
        used += node_used_range(n, 0, n.count() - 1);
        ++count;
        // The link is read while the buffer is still held; after the release the pool may use it
        // for another block.
        int32_t next = n.next();
        block_release(t->bfile, d);
        b = next;
    }
    *leaves = count;
    // With blocks of 512 the usable size is 496, so two leaves using 310 and 434 bytes give 744 /
    // 992 = 0.75. A tree without leaves gives 0 instead of a division by zero.
    return count > 0
               ? static_cast<double>(used) / (static_cast<double>(count) * (t->block_size - 16))
               : 0.0;
}

// The same n and seed give the same keys on each run. Keys may repeat and may contain zero bytes,
// so their length must be passed along with the data.
std::vector<std::string> random_keys(long n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> keys(static_cast<size_t>(n));
    for (std::string &k : keys) {
        // The remainder is 0 to 11, which makes the length 3 to 14.
        k.resize(3 + rng() % 12);
        for (char &ch : k)
            ch = static_cast<char>(rng() & 0xff);
    }
    return keys;
}

// Owns a new temporary directory and removes it with its contents when it goes out of scope.
class Tmp {
  public:
    Tmp() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable copy ending in a zero byte.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr)
            std::abort();
        dir_ = buf.data();
    }
    ~Tmp() {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string file(const char *name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

// Creates the file and opens it, or ends the program. The caller closes the cursor. The block size
// equals the buffer size that main gives to cbt_init.
cbt_cursor *fresh_tree(const std::string &path) {
    if (cbt_create(path.c_str(), 512) != 1) {
        std::fprintf(stderr, "cannot create %s (error %d)\n", path.c_str(), cbt_errno);
        std::exit(1);
    }
    cbt_cursor *c = cbt_open(path.c_str(), nullptr);
    if (c == nullptr) {
        std::fprintf(stderr, "cannot open (error %d)\n", cbt_errno);
        std::exit(1);
    }
    return c;
}

// A plain function, not an assert, so the call written in its argument runs in every build.
void must(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "%s failed (error %d)\n", what, cbt_errno);
        std::exit(1);
    }
}

#ifdef QV_HAVE_SQLITE
// The SQLite side: one connection and its prepared statements. The primary key is the pair (k, v)
// and the table has no rowid, so the rows live in one B-tree ordered by key and number, and equal
// keys with different numbers can both be stored.
struct Lite {
    sqlite3 *db = nullptr;
    sqlite3_stmt *ins = nullptr, *find = nullptr, *del = nullptr, *scan = nullptr;
    explicit Lite(const std::string &path) {
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE t(k BLOB, v INTEGER, PRIMARY KEY(k, v)) WITHOUT ROWID;",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
        // Takes the first row at or after the key; among equal keys that is the lowest number.
        sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k >= ? ORDER BY k, v LIMIT 1", -1, &find,
                           nullptr);
        sqlite3_prepare_v2(db, "DELETE FROM t WHERE k = ? AND v = ?", -1, &del, nullptr);
        sqlite3_prepare_v2(db, "SELECT k, v FROM t ORDER BY k, v", -1, &scan, nullptr);
    }
    ~Lite() {
        // Statements go first, because sqlite3_close refuses a connection that still has
        // unfinalized ones.
        for (sqlite3_stmt *s : {ins, find, del, scan})
            sqlite3_finalize(s);
        sqlite3_close(db);
    }
    void begin() { sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr); }
    void commit() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
    void run(sqlite3_stmt *s, const std::string &k, long v, bool with_value) {
        // SQLITE_STATIC makes SQLite use the string's bytes without copying them, so k must stay
        // unchanged while the statement runs.
        sqlite3_bind_blob(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        if (with_value)
            sqlite3_bind_int64(s, 2, v);
        // Steps until no row comes back: an insert or delete does its work in the first step, a
        // find reads its single row. The reset after it lets the statement be bound again.
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_reset(s);
    }
};
#endif

} // namespace

int main(int argc, char **argv) {
    // Text that is not a number parses as 0 and is raised to 1.
    const long n = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 100000;
    // Declared before the databases, so the directory is removed after they are closed.
    Tmp tmp;
    if (cbt_init(5, 512) != 1) {
        std::fprintf(stderr, "cbt_init failed\n");
        return 1;
    }
    std::vector<Row> rows;
    const std::vector<std::string> keys = random_keys(n, 42);
    std::vector<long> order(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    // One fixed shuffle serves the finds and the deletes, for both engines.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    long leaves = 0;

    // Random inserts.
    cbt_cursor *c = fresh_tree(tmp.file("random.idx"));
    auto t0 = Clock::now();
    for (long i = 0; i < n; ++i) {
        const std::string &k = keys[static_cast<size_t>(i)];
        // The loop index is stored as the key's number, which tells equal keys apart when they are
        // deleted.
        must(cbt_insert(c, k.data(), static_cast<int16_t>(k.size()), static_cast<int32_t>(i), 1) ==
                 1,
             "insert");
    }
    // The time is taken before leaf_fill runs, so the walk over the leaves is not part of it.
    rows.push_back({"insert random", n, since(t0), -1});
    const double fill_random = leaf_fill(c, &leaves);
    // leaves is overwritten by each leaf_fill call, so the figure is copied here.
    const long leaves_random = leaves;
    const int height = c->tree->height;

    // Finds of every key, in random order.
    t0 = Clock::now();
    for (long i : order) {
        const std::string &k = keys[static_cast<size_t>(i)];
        int32_t v = 0;
        must(cbt_find(c, k.data(), static_cast<int16_t>(k.size()), &v) == CBT_FOUND, "find");
    }
    rows.push_back({"find", n, since(t0), -1});

    // Full scan.
    t0 = Clock::now();
    long seen = 0;
    int32_t v = 0;
    // A search with a key of length 0 starts the scan, and either search result counts as standing
    // on an entry. Another result ends the loop, and the check against n catches a scan that
    // stopped early.
    for (int r = cbt_find(c, "", 0, &v); r == CBT_FOUND || r == CBT_NOT_FOUND || r == 1;
         r = cbt_next(c, &v))
        ++seen;
    must(seen == n, "scan");
    rows.push_back({"scan", n, since(t0), -1});

    // Delete half, then the rest.
    t0 = Clock::now();
    // For n = 5 this deletes 2 entries and the second loop the other 3, going on at the same place
    // in order, so each entry is deleted exactly once.
    for (long j = 0; j < n / 2; ++j) {
        long i = order[static_cast<size_t>(j)];
        const std::string &k = keys[static_cast<size_t>(i)];
        must(cbt_delete(c, k.data(), static_cast<int16_t>(k.size()), static_cast<int32_t>(i)) == 1,
             "delete");
    }
    rows.push_back({"delete half", n / 2, since(t0), -1});
    const double fill_half = leaf_fill(c, &leaves);
    const long leaves_half = leaves;
    t0 = Clock::now();
    for (long j = n / 2; j < n; ++j) {
        long i = order[static_cast<size_t>(j)];
        const std::string &k = keys[static_cast<size_t>(i)];
        must(cbt_delete(c, k.data(), static_cast<int16_t>(k.size()), static_cast<int32_t>(i)) == 1,
             "delete");
    }
    rows.push_back({"delete rest", n - n / 2, since(t0), -1});
    // With the last entry gone the tree must have no root block.
    must(c->tree->root == 0, "empty tree");
    must(cbt_close(c) == 1, "close");

    // Ascending inserts.
    std::vector<std::string> sorted = keys;
    // Sorts with the library's own comparison, so that ascending here means what it means to the
    // tree. The sort is done before the clock starts.
    std::sort(sorted.begin(), sorted.end(), [](const std::string &a, const std::string &b) {
        return cbt_compare_default(
                   reinterpret_cast<const uint8_t *>(a.data()), static_cast<int16_t>(a.size()),
                   reinterpret_cast<const uint8_t *>(b.data()), static_cast<int16_t>(b.size())) < 0;
    });
    c = fresh_tree(tmp.file("ascending.idx"));
    t0 = Clock::now();
    for (long i = 0; i < n; ++i) {
        const std::string &k = sorted[static_cast<size_t>(i)];
        must(cbt_insert(c, k.data(), static_cast<int16_t>(k.size()), static_cast<int32_t>(i), 1) ==
                 1,
             "insert");
    }
    rows.push_back({"insert ascending", n, since(t0), -1});
    const double fill_ascending = leaf_fill(c, &leaves);
    const long leaves_ascending = leaves;
    must(cbt_close(c) == 1, "close");
    // Comes after both trees are closed; the pool is not used again.
    cbt_shutdown();

#ifdef QV_HAVE_SQLITE
    {
        Lite db(tmp.file("random.db"));
        // One transaction spans the timed steps, and begin and commit fall outside the measured
        // times.
        db.begin();
        t0 = Clock::now();
        for (long i = 0; i < n; ++i)
            db.run(db.ins, keys[static_cast<size_t>(i)], i, true);
        rows[0].sqlite_seconds = since(t0);
        t0 = Clock::now();
        for (long i : order)
            db.run(db.find, keys[static_cast<size_t>(i)], 0, false);
        rows[1].sqlite_seconds = since(t0);
        t0 = Clock::now();
        while (sqlite3_step(db.scan) == SQLITE_ROW) {
        }
        sqlite3_reset(db.scan);
        rows[2].sqlite_seconds = since(t0);
        t0 = Clock::now();
        for (long j = 0; j < n / 2; ++j) {
            long i = order[static_cast<size_t>(j)];
            db.run(db.del, keys[static_cast<size_t>(i)], i, true);
        }
        rows[3].sqlite_seconds = since(t0);
        t0 = Clock::now();
        for (long j = n / 2; j < n; ++j) {
            long i = order[static_cast<size_t>(j)];
            db.run(db.del, keys[static_cast<size_t>(i)], i, true);
        }
        rows[4].sqlite_seconds = since(t0);
        db.commit();
    }
    {
        // A second, empty database, so these inserts do not meet what the deletes left behind.
        Lite db(tmp.file("ascending.db"));
        db.begin();
        t0 = Clock::now();
        for (long i = 0; i < n; ++i)
            db.run(db.ins, sorted[static_cast<size_t>(i)], i, true);
        rows[5].sqlite_seconds = since(t0);
        db.commit();
    }
#endif

    std::printf("cbt B-tree, block 512, pool 5 x 512, N = %ld keys of 3-14 random bytes\n", n);
    std::printf("%-18s %10s %12s %14s %10s\n", "operation", "count", "ops/s", "sqlite ops/s",
                "ratio");
    for (const Row &r : rows) {
        const double ops = r.n / r.seconds;
        // Rows without a SQLite time hold -1 and print dashes. Otherwise a ratio above 1 means the
        // cbt tree was faster: 200000 against 100000 ops/s prints 2.00.
        if (r.sqlite_seconds > 0) {
            const double lops = r.n / r.sqlite_seconds;
            std::printf("%-18s %10ld %12.0f %14.0f %10.2f\n", r.op.c_str(), r.n, ops, lops,
                        ops / lops);
        } else {
            std::printf("%-18s %10ld %12.0f %14s %10s\n", r.op.c_str(), r.n, ops, "-", "-");
        }
    }
    std::printf("height after random inserts: %d\n", height);
    std::printf("leaf fill after random inserts:   %5.1f %% (%ld leaves)\n", 100 * fill_random,
                leaves_random);
    std::printf("leaf fill after deleting half:    %5.1f %% (%ld leaves)\n", 100 * fill_half,
                leaves_half);
    std::printf("leaf fill after ascending inserts: %5.1f %% (%ld leaves)\n", 100 * fill_ascending,
                leaves_ascending);
    // These counts are read once at the end, so they are totals for the run and not for one row.
    std::printf("file reads %ld, writes %ld\n", platform::fault_count(platform::FaultKind::read),
                platform::fault_count(platform::FaultKind::write));
#ifdef QV_HAVE_SQLITE
    std::printf("sqlite: one transaction, journal and sync off, its default page cache\n");
#endif
    return 0;
}
