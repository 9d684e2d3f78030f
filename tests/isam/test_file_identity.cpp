// The bytes that a fixed workload leaves in both files, and the number of file reads, writes and
// commits it makes, are pinned: read caching and CPU work in the layers beneath must never change
// what reaches the disk or the points at which the file layer is called (fault sweeps count
// those calls). A deliberate change of the file formats or of the write sequence has to update
// the figures below, and says why.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blockpool/blockpool.h"
#include "btree/cbt.h"
#include "btree/node.h"
#include "db_fixture.h"
#include "fault/fault.h"
#include "inspect.h"
#include "storage/file.h"

using namespace isamtest;

namespace {

using platform::FaultKind;

// What the workload below leaves in the data and the index file.
constexpr uint64_t kDataHash = 0x3d084ea8db0038a7u;
constexpr uint64_t kIndexHash = 0x95a71605499651ebu;

uint64_t fnv1a(const Bytes &bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

struct Counts {
    long reads = 0, writes = 0, commits = 0;
};

Counts counts_now() {
    return {platform::fault_count(FaultKind::read), platform::fault_count(FaultKind::write),
            platform::fault_count(FaultKind::commit)};
}

// Adds, finds, updates (shorter, equal and longer), deletes through two indexes and in file
// order, a flush in the middle, a close, a reopen with further changes and a full walk.
// Every item is built from a seeded generator (its raw output is fixed by the standard).
void run_workload(std::vector<std::string> &walk) {
    std::mt19937 rng(7121);
    auto word = [&](size_t max_len) {
        std::string s;
        const size_t len = 1 + rng() % max_len;
        for (size_t i = 0; i < len; ++i)
            s += static_cast<char>('a' + rng() % 26);
        return s;
    };
    std::vector<std::string> codes;
    IsamDatabase *db = isam_open("db");
    ASSERT_NE(db, nullptr);
    IsamIndex *name = isam_index(db, "name");
    IsamIndex *code = isam_index(db, "code,U");
    IsamIndex *phys = isam_index(db, "file order");
    ASSERT_TRUE(name && code && phys);
    for (int i = 0; i < 1500; ++i) {
        const std::string n = word(30);
        char c[16];
        std::snprintf(c, sizeof c, "k%05u", static_cast<unsigned>(rng() % 100000));
        const void *v[] = {n.c_str(), c, nullptr};
        const int r = isam_add(db, i % 3 == 0 ? name : nullptr, v);
        if (r == 1)
            codes.emplace_back(c);
        else
            ASSERT_EQ(cbt_errno, CBT_EDUPKEY) << c; // a repeated unique code
    }
    for (size_t i = 0; i < codes.size(); i += 3) {
        const void *k[] = {codes[i].c_str(), nullptr};
        ASSERT_EQ(isam_find(db, code, k), ISAM_FOUND);
        const std::string n = word(i % 2 ? 4 : 40);
        const void *v[] = {n.c_str(), codes[i].c_str(), nullptr};
        ASSERT_EQ(isam_update(db, code, v), 1);
    }
    ASSERT_EQ(isam_flush(db), 1);
    for (size_t i = 1; i < codes.size(); i += 2) {
        const void *k[] = {codes[i].c_str(), nullptr};
        ASSERT_EQ(isam_find(db, code, k), ISAM_FOUND);
        ASSERT_EQ(isam_delete(db, code), 1);
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(isam_first(db, phys), 1);
        ASSERT_EQ(isam_delete(db, phys), 1);
    }
    ASSERT_EQ(isam_close(db), 1);

    db = isam_open("db");
    ASSERT_NE(db, nullptr);
    name = isam_index(db, "name");
    for (int i = 0; i < 600; ++i) {
        const std::string n = word(20);
        char c[16];
        std::snprintf(c, sizeof c, "m%05d", i);
        const void *v[] = {n.c_str(), c, nullptr};
        ASSERT_EQ(isam_add(db, name, v), 1);
    }
    for (int r = isam_first(db, name); r == 1; r = isam_next(db, name)) {
        char buf[128];
        char *f[3];
        ASSERT_EQ(isam_read(db, name, f, buf, sizeof buf), 1);
        walk.emplace_back(std::string(f[0]) + "/" + f[1]);
    }
    ASSERT_EQ(isam_close(db), 1);
}

TEST(FileIdentity, WorkloadLeavesTheSameBytesAndFileCalls) {
    qvtest::ScratchDir scratch{{.prefix = "qv-isam", .in_memory = true}};
    LibraryReset reset;
    make_database("db", {"name", "code"},
                  {{"name", {"name"}, 1}, {"code,U", {"code"}, 2}, {"file order", {}, 0}});
    const Counts before = counts_now();
    std::vector<std::string> walk;
    run_workload(walk);
    if (HasFatalFailure())
        return;
    const Counts after = counts_now();
    const Counts made{after.reads - before.reads, after.writes - before.writes,
                      after.commits - before.commits};
    const uint64_t db_hash = fnv1a(read_file("db.DB"));
    const uint64_t idx_hash = fnv1a(read_file("db.IDX"));
    IsamDatabase *db = isam_open("db");
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(consistent(db));
    EXPECT_EQ(isam_close(db), 1);
    std::printf("data %016llx index %016llx reads %ld writes %ld commits %ld records %zu\n",
                static_cast<unsigned long long>(db_hash), static_cast<unsigned long long>(idx_hash),
                made.reads, made.writes, made.commits, walk.size());
    EXPECT_EQ(walk.size(), 1325u);
    EXPECT_EQ(db_hash, kDataHash);
    EXPECT_EQ(idx_hash, kIndexHash);
    // A record is read together with its length word, in one call unless it runs past the end
    // of the file service's cache page (the second call then reads the record). An index block
    // that leaves the pool's buffers is written to the file service when changed and read from
    // it when it comes back, which holds it in memory (its pending pages and page cache) as
    // cheaply as the pool's spares would: the tree layer keeps none (with 4 MiB of spares the
    // counts were 3659 reads and 5086 writes, the files the same). A descent that starts at a
    // leaf it reached before pins no internal node, so the pool's buffers keep other blocks than
    // a descent from the root would leave there (with descents from the root alone the counts
    // were 39760 reads and 21755 writes, the files the same; trying every remembered leaf also
    // after a long run of descents that none served, 40440 reads).
    EXPECT_EQ(made.reads, 40395);
    EXPECT_EQ(made.writes, 21722);
    EXPECT_EQ(made.commits, 39);
}

// Spares change when index blocks reach the file, never what the files hold at a commit: with
// none, with so few that dirty ones are written back all the time, and with the tree layer's
// default, the workload leaves the same bytes.
TEST(FileIdentity, SparesNeverChangeTheBytes) {
    for (int limit : {0, 1, 7, 8192, -1}) { // -1: the default
        SCOPED_TRACE(limit);
        qvtest::ScratchDir scratch{{.prefix = "qv-isam", .in_memory = true}};
        LibraryReset reset;
        make_database("db", {"name", "code"},
                      {{"name", {"name"}, 1}, {"code,U", {"code"}, 2}, {"file order", {}, 0}});
        ASSERT_EQ(isaminit(5, 512), 1);
        if (limit >= 0) {
            ASSERT_EQ(pool_set_spares(cbt_state.pool, limit), 1);
        }
        std::vector<std::string> walk;
        run_workload(walk);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(walk.size(), 1325u);
        EXPECT_EQ(fnv1a(read_file("db.DB")), kDataHash);
        EXPECT_EQ(fnv1a(read_file("db.IDX")), kIndexHash);
    }
}

} // namespace
