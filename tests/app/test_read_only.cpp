// A database that can only be read: the commands that change it say so at once, before any
// window of their own, and Print still works.
#include <filesystem>

#include "app_fixture.h"

using apptest::AppTest;
using apptest::box_text;
using apptest::Lines;

namespace {

struct ReadOnlyTest : AppTest {
    // Reopens the database as a reader: for_changes is false, as when its files cannot be written.
    void reopen_for_reading() {
        close_db();
        main_db = isam_open_read("quorvale");
        ASSERT_NE(main_db, nullptr);
        ASSERT_FALSE(main_db->for_changes);
        item_index = isam_index(main_db, "item");
        ASSERT_NE(item_index, nullptr);
    }
};

TEST_F(ReadOnlyTest, ChangingCommandsSaySoAtOnceAndPrintWorks) {
    add_items({"apple", "banana"});
    reopen_for_reading();
    const auto before =
        std::make_pair(isamtest::read_file("quorvale.DB"), isamtest::read_file("quorvale.IDX"));
    const Lines refused{"Read-only database", "Its files cannot be opened for writing", "",
                        "Press any key..."};
    struct {
        const char *what;
        void (*command)();
    } cases[] = {{"add", cmd_add}, {"edit", cmd_edit}, {"delete", cmd_delete}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        shots.clear();
        // A key the command would take for its own had it opened a window.
        keys_shot({'x', K_ENTER});
        c.command();
        EXPECT_EQ(box_text(before_key(1)), refused);
        EXPECT_EQ(shots.size(), 1u) << "the command read a key of its own";
        EXPECT_EQ(keyboard.remaining(), 2u); // the shot marker and Enter are left
        keyboard.clear();
        EXPECT_EQ(w_closeall(), 0);
    }
    cmd_print();
    EXPECT_TRUE(std::filesystem::exists("output.txt"));
    EXPECT_EQ(items(), (std::vector<std::string>{"apple", "banana"}));
    expect_files(before);
}

} // namespace
