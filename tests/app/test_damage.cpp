// Commands on a database damaged on disk: each shows the boxes of its failures and goes on;
// nothing crashes, whatever the damage.

#include "app_fixture.h"

using apptest::AppTest;

namespace {

struct DamageTest : AppTest {};

// Every block of the index file but the header in turn overwritten with a pattern; each
// command runs (Esc answers whatever it asks) and the program would go on.
TEST_F(DamageTest, CommandsSurviveADamagedIndexBlock) {
    add_items(numbered(400));
    close_db();
    const auto good = isamtest::read_file("quorvale.IDX");
    const size_t blocks = good.size() / 512;
    ASSERT_GT(blocks, 4u);
    keyboard.set_exhausted_key(K_ESC);
    for (size_t b = 1; b < blocks; ++b) {
        for (uint8_t pattern : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x5A)}) {
            SCOPED_TRACE(testing::Message() << "block " << b << " pattern " << int(pattern));
            auto bad = good;
            std::fill(bad.begin() + long(b * 512), bad.begin() + long((b + 1) * 512), pattern);
            isamtest::write_file("quorvale.IDX", bad);
            // Start-up ends the program when the index file does not load.
            main_db = isam_open("quorvale");
            if (main_db != nullptr && isam_errno != ISAM_ENONE)
                close_db();
            if (main_db == nullptr)
                continue;
            item_index = isam_index(main_db, "item");
            cmd_print();
            keys({K_END, K_ENTER, 'Y'});
            cmd_delete();
            keys({K_HOME, K_ENTER, K_F9, K_F9, K_F8, K_F10});
            cmd_edit();
            type("fig");
            keys({K_F10});
            cmd_add();
            EXPECT_EQ(w_closeall(), 0);
            close_db();
            isam_shutdown();
        }
    }
}

// A data file cut short: the records past the cut cannot be read.
TEST_F(DamageTest, CommandsSurviveATruncatedDataFile) {
    add_items(numbered(50));
    close_db();
    auto data = isamtest::read_file("quorvale.DB");
    data.resize(data.size() / 2);
    isamtest::write_file("quorvale.DB", data);
    open_db();
    keyboard.set_exhausted_key(K_ESC);
    cmd_print();
    cmd_delete();
    keys({K_END, K_ENTER, K_F9});
    cmd_edit();
    SUCCEED();
}

} // namespace

namespace {

// A tree found damaged while a command runs: its box names the repair. Each block of the index
// file in turn is filled with a pattern that no node can hold; Print walks the whole index.
TEST_F(DamageTest, DamagedTreeMetWhileRunningNamesTheRepair) {
    add_items(numbered(400));
    close_db();
    const auto good = isamtest::read_file("quorvale.IDX");
    const size_t blocks = good.size() / 512;
    keyboard.set_exhausted_key(K_ESC);
    int named = 0;
    for (size_t b = 1; b < blocks; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        auto bad = good;
        std::fill(bad.begin() + long(b * 512), bad.begin() + long((b + 1) * 512), uint8_t(0x5A));
        isamtest::write_file("quorvale.IDX", bad);
        main_db = isam_open("quorvale");
        if (main_db != nullptr && isam_errno == ISAM_ENONE)
            item_index = isam_index(main_db, "item");
        if (item_index != nullptr) {
            shots.clear();
            keys_shot({'x'});
            cmd_print();
            for (const auto &shot : shots) {
                const apptest::Lines box = apptest::box_text(shot);
                if (box.empty() || box[0] != "Database error:")
                    continue;
                ASSERT_EQ(box.size(), 5u) << box[1];
                EXPECT_EQ(box[2], "The index file is damaged: quit and run `sorbel rebuild`");
                ++named;
            }
        }
        w_closeall();
        close_db();
        isam_shutdown();
    }
    EXPECT_GT(named, 0) << "no damage was met";
}

} // namespace
