// The Print command: "output.txt" byte for byte, and its failures.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fixture.h"

using apptest::AppTest;
using apptest::box_text;
using apptest::Lines;

namespace {

// Checks the bytes cmd_print puts in output.txt and the boxes it shows when it fails. The tests
// fill the fixture's database, run the command and compare the file with pages built here from the
// same items. The file is read in binary mode so that carriage returns and form feeds arrive
// unchanged, and one that cannot be opened reads as an empty string. The recorded shots tell
// whether a box waited for a key.
std::string read_output() {
    std::ifstream in("output.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The item may have at most 12 characters; with more, the unsigned difference would wrap to a huge
// count.
std::string padded(const std::string &item) {
    return item + std::string(12 - item.size(), ' ');
}

// The file for these items: pages of 112, filled column by column, 28 double-spaced rows each.
std::string expected_file(const std::vector<std::string> &items) {
    std::string out;
    // No items give no page at all, and 113 items give two.
    for (size_t page = 0; page * 112 < items.size(); ++page) {
        out += "\r\n";
        for (size_t r = 0; r < 28; ++r) {
            out += "       ";
            for (size_t c = 0; c < 4; ++c) {
                // Counting from 0, page 1, column 2, row 3 holds item 112 + 56 + 3 = 171.
                const size_t i = page * 112 + c * 28 + r;
                // Places past the last item become 12 blanks, so a short page still has all 28
                // rows.
                out += padded(i < items.size() ? items[i] : "");
                out += c < 3 ? "      " : "\r\n\r\n";
            }
        }
        out += '\f';
    }
    return out;
}

struct PrintTest : AppTest {};

TEST_F(PrintTest, OneItemMakesOnePageWrittenOut) {
    add_items({"apple"});
    cmd_print();
    // The page is spelled out without expected_file, so a mistake in that helper would show here.
    // A blank row is 7 + 48 + 18 = 73 spaces.
    const std::string blank_row = std::string(7 + 4 * 12 + 3 * 6, ' ') + "\r\n\r\n";
    std::string want =
        "\r\n       apple       " + std::string(6 + 12 + 6 + 12 + 6 + 12, ' ') + "\r\n\r\n";
    for (int i = 0; i < 27; ++i)
        want += blank_row;
    want += '\f';
    EXPECT_EQ(read_output(), want);
    EXPECT_TRUE(shots.empty()) << "no box, no key";
}

TEST_F(PrintTest, PagesOfFourColumnsOf28) {
    // The counts sit at the layout's edges: 28 fills a column and 29 starts the next, 112 fills a
    // page and 113 starts another, and 230 needs (230 + 111) / 112 = 3 pages.
    for (int n : {28, 29, 112, 113, 230}) {
        SCOPED_TRACE(n);
        // Each count starts from a newly made database, so the items of the round before are not
        // printed again.
        close_db();
        std::filesystem::remove("quorvale.DB");
        std::filesystem::remove("quorvale.IDX");
        isamtest::make_item_database();
        open_db();
        const auto items = numbered(n);
        add_items(items);
        cmd_print();
        const std::string got = read_output();
        EXPECT_EQ(got, expected_file(items));
        EXPECT_EQ(std::count(got.begin(), got.end(), '\f'), (n + 111) / 112);
    }
}

// Every run starts from an empty file: only the latest list is in it.
TEST_F(PrintTest, SecondRunReplacesTheFirst) {
    const auto items = numbered(30);
    add_items(items);
    cmd_print();
    ASSERT_EQ(read_output(), expected_file(items));
    for (int i = 0; i < 10; ++i) {
        // Each deletion needs a fresh isam_first, since the record it stood on is gone. Ten rounds
        // drop the first ten items and leave 20.
        ASSERT_EQ(isam_first(main_db, item_index), 1);
        ASSERT_EQ(isam_delete(main_db, item_index), 1);
    }
    cmd_print();
    EXPECT_EQ(read_output(), expected_file({items.begin() + 10, items.end()}));
}

TEST_F(PrintTest, EmptyDatabaseLeavesTheFileAlone) {
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the command runs.
    std::ofstream("output.txt", std::ios::binary) << "old list";
    keys_shot({'x'});
    cmd_print();
    EXPECT_EQ(box_text(before_key(1)),
              (Lines{"No Records", "in database", "", "Press any key..."}));
    EXPECT_EQ(read_output(), "old list");
}

TEST_F(PrintTest, FailuresShowTheirBoxes) {
    add_items(numbered(113));
    // A directory of that name keeps the file from being created, while /dev/full can be opened
    // but fails every write for lack of space.
    struct Case {
        const char *what;
        std::function<void()> arrange;
        Lines box;
    } cases[] = {
        {"no index",
         [] { item_index = nullptr; },
         {"Database error:", "Invalid index handle", "", "Press any key..."}},
        {"file cannot be created",
         [] { std::filesystem::create_directory("output.txt"); },
         {"Error creating text", "file 'output.txt'", "", "Press any key..."}},
        {"page cannot be written",
         [] { std::filesystem::create_symlink("/dev/full", "output.txt"); },
         {"Unable to open 'output.txt'", "file for output", "", "Press any key..."}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        shots.clear();
        c.arrange();
        keys_shot({'x'});
        cmd_print();
        EXPECT_EQ(box_text(before_key(1)), c.box);
        // One box only: the run stopped at the first failure.
        EXPECT_EQ(shots.size(), 1u);
        // Undoes the arrangement for the next case; for the symlink this removes the link, not its
        // target.
        std::filesystem::remove("output.txt");
        item_index = isam_index(main_db, "item");
    }
}

// A record that cannot be read stops the run without a message; the pages written stay.
TEST_F(PrintTest, DamagedRecordStopsTheRunQuietly) {
    const auto items = numbered(120);
    add_items(items);
    spoil_record("item0115");
    cmd_print();
    EXPECT_EQ(read_output(), expected_file({items.begin(), items.begin() + 112}));
    EXPECT_TRUE(shots.empty());
}

} // namespace

namespace {

// A memory display that keeps the middle row of the screen (where the status box shows) as
// it was at every present.
struct RecordingDisplay : platform::MemoryDisplay {
    Lines box_rows;
    void present() override {
        MemoryDisplay::present();
        box_rows.push_back(wintest::chars_of(*this, 5, 12, 69, 1).front());
    }
};

struct PrintProgressTest : PrintTest {
    RecordingDisplay recorder; // outlives the test body's windows: TearDown closes them
    void SetUp() override {
        PrintTest::SetUp();
        screen_reset_for_tests();
        platform::set_display(&recorder);
        keep_screen();
    }
    void TearDown() override {
        print_timing(200, 200);
        PrintTest::TearDown();
    }
    // The texts the box showed, each once, in order.
    Lines box_texts() const {
        Lines out;
        for (const auto &row : recorder.box_rows) {
            const size_t a = row.find_first_not_of(' '), z = row.find_last_not_of(' ');
            const std::string t = a == std::string::npos ? "" : row.substr(a, z - a + 1);
            if (t.rfind("Printing", 0) == 0 && (out.empty() || out.back() != t))
                out.push_back(t);
        }
        return out;
    }
};

// A run that takes a while shows the count of items after every page, and the box is gone at
// the end; the file is as without it.
TEST_F(PrintProgressTest, LongRunShowsTheCountAndTakesTheBoxAway) {
    const auto items = numbered(400);
    add_items(items);
    print_timing(0, 0);    // the box from the first page on, brought up to date at every page
    keys_shot({'p', 'q'}); // from the main menu, as the program runs it
    ASSERT_TRUE(main_menu_run());
    EXPECT_EQ(read_output(), expected_file(items));
    EXPECT_EQ(box_texts(),
              (Lines{"Printing: 112 items", "Printing: 224 items", "Printing: 336 items"}));
    EXPECT_EQ(box_text(before_key(2)), Lines{}) << "gone at the end";
}

// A short run shows nothing (the default timing); a run that stops takes the box away, before
// the box of its failure where it has one, so that the box does not come back after it.
TEST_F(PrintProgressTest, ShortRunShowsNothingAndAStoppedRunTakesTheBoxAway) {
    add_items(numbered(300));
    cmd_print();
    EXPECT_TRUE(box_texts().empty());

    close_db();
    const auto data = isamtest::read_file("quorvale.DB");
    const auto index = isamtest::read_file("quorvale.IDX");
    struct Case {
        const char *what;
        std::function<void()> spoil;
        const char *box; // the failure's box, or null
    } cases[] = {
        {"unreadable record", [&] { spoil_record("item0250"); }, nullptr},
        {"failed step", [&] { break_leaf_link(10); }, "Database error:"},
    };
    print_timing(0, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        isamtest::write_file("quorvale.DB", data);
        isamtest::write_file("quorvale.IDX", index);
        open_db();
        c.spoil();
        recorder.box_rows.clear();
        if (c.box != nullptr)
            keys({'x'});
        cmd_print();
        EXPECT_FALSE(box_texts().empty()) << "the box showed before the run stopped";
        const auto &rows = recorder.box_rows;
        auto after = rows.end() - 1;
        if (c.box != nullptr) {
            // The rows after the failure's box closed.
            after = std::find_if(rows.begin(), rows.end(), [&](const std::string &r) {
                return r.find(c.box) != std::string::npos;
            });
            ASSERT_NE(after, rows.end());
            after = std::find_if(after, rows.end(), [&](const std::string &r) {
                return r.find(c.box) == std::string::npos;
            });
        }
        for (auto r = after; r != rows.end(); ++r)
            EXPECT_EQ(r->find("Printing"), std::string::npos) << *r;
        close_db();
    }
    open_db();
}

} // namespace
