// What isam_flush promises: a process that flushed and is then killed leaves files that pass
// the checker and hold every change made before the flush.
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "db_fixture.h"
#include "inspect.h"

using namespace isamtest;

namespace {

struct DurabilityTest : ::testing::Test {
    qvtest::ScratchDir scratch{{.prefix = "qv-isam"}};
    LibraryReset reset;
};

// The changes the child makes: items 0 to 199 added, every third renamed longer, every fifth
// deleted. Returns the items expected afterwards, in key order.
std::vector<std::string> expected_items() {
    std::vector<std::string> out;
    for (int i = 0; i < 200; ++i) {
        if (i % 5 == 0)
            continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, i % 3 == 0 ? "item %03d, renamed and longer" : "item %03d",
                      i);
        out.emplace_back(buf);
    }
    return out;
}

// Runs in the child; exits with 0 after the flush has returned, before it is killed.
bool child_changes(int ready_fd) {
    IsamDatabase *db = isam_open("db");
    if (db == nullptr || isam_errno != ISAM_ENONE)
        return false;
    IsamIndex *ix = isam_index(db, "item");
    char buf[64];
    for (int i = 0; i < 200; ++i) {
        std::snprintf(buf, sizeof buf, "item %03d", i);
        const void *v[] = {buf, nullptr};
        if (isam_add(db, nullptr, v) != 1)
            return false;
        // A first flush part-way, so that the second one writes over an earlier state.
        if (i == 100 && isam_flush(db) != 1)
            return false;
    }
    for (int i = 0; i < 200; ++i) {
        std::snprintf(buf, sizeof buf, "item %03d", i);
        const void *k[] = {buf, nullptr};
        if (isam_find(db, ix, k) != ISAM_FOUND)
            return false;
        if (i % 5 == 0) {
            if (isam_delete(db, ix) != 1)
                return false;
        } else if (i % 3 == 0) {
            std::snprintf(buf, sizeof buf, "item %03d, renamed and longer", i);
            const void *v[] = {buf, nullptr};
            if (isam_update(db, ix, v) != 1)
                return false;
        }
    }
    if (isam_flush(db) != 1)
        return false;
    const char ok = 'k';
    return write(ready_fd, &ok, 1) == 1;
}

} // namespace

TEST_F(DurabilityTest, FlushedChangesSurviveAKill) {
    make_item_database("db");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        if (!child_changes(fds[1]))
            _exit(2);
        for (;;)
            pause(); // killed here, the database still open, with no exit handler run
    }
    close(fds[1]);
    char c = 0;
    const ssize_t got = read(fds[0], &c, 1);
    close(fds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(got, 1) << "the child failed before its flush";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(isam_check_name("db"), std::vector<std::string>{});
    IsamDatabase *db = isam_open("db");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isam_errno, ISAM_ENONE);
    IsamIndex *ix = isam_index(db, "item");
    std::vector<std::string> items;
    for (int r = isam_first(db, ix); r == 1; r = isam_next(db, ix)) {
        char buf[64];
        char *f[2];
        ASSERT_EQ(isam_read(db, ix, f, buf, sizeof buf), 1);
        items.emplace_back(f[0]);
    }
    EXPECT_EQ(items, expected_items());
    EXPECT_TRUE(consistent(db));
    EXPECT_EQ(isam_close(db), 1);
}
