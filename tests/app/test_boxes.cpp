// The message boxes: geometry, colours, lines, the key they wait for, and the blank test.

#include "app_fixture.h"
#include "btree/cbt.h"
#include "fault/fault.h"

using apptest::AppTest;
using apptest::Canvas;
using apptest::centred;
using apptest::Lines;

namespace {

constexpr int BOX_X = 3; // the border's column: the interior starts at column 4
constexpr int BOX_Y = 11;
constexpr int WIDTH = 71;

// The interior lines of a box: each text centred in 71 columns.
Lines interior(std::initializer_list<std::string> rows) {
    Lines out;
    for (const auto &r : rows)
        out.push_back(centred(r, WIDTH));
    return out;
}

struct BoxTest : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        keep_screen();
    }
};

// Each kind of box, with the rows it shows and where its "Press any key..." goes.
TEST_F(BoxTest, EveryKindOfBoxHasItsGeometryColoursAndRows) {
    struct Case {
        const char *what;
        std::function<void()> show;
        Lines rows;
    } cases[] = {
        {"plain", [] { error_box("Database error:", "Invalid index handle"); },
         interior({"Database error:", "Invalid index handle", "", "Press any key..."})},
        {"plain, empty first line", [] { error_box("", "At end of database..."); },
         interior({"", "At end of database...", "", "Press any key..."})},
        {"library, no error code",
         [] {
             win_errno = 0;
             error_box_win("Error processing records", "choice list");
         },
         interior({"Error processing records", "choice list", "", "", "Press any key..."})},
        {"library, with the error code",
         [] {
             win_errno = WERR_WINDOW_TOO_BIG;
             error_box_win("Unable to open data", "entry window");
         },
         interior({"Unable to open data", "entry window", "Window size too big (characters > 32K)",
                   "", "Press any key..."})},
    };
    for (auto &c : cases) {
        shots.clear();
        keys_shot({'x'});
        c.show();
        Canvas want;
        apptest::boxed(want, BOX_X, BOX_Y, c.rows, 'b', 'r');
        EXPECT_TRUE(apptest::shows(before_key(1), want)) << c.what;
        // The key was taken and the box is gone again.
        EXPECT_EQ(keyboard.remaining(), 0u) << c.what;
        EXPECT_TRUE(apptest::shows(snap(), Canvas())) << c.what;
        EXPECT_EQ(d_read(SYSWINATTR), 0x1F) << c.what;
    }
}

// After an ISAM failure, damage to the index (the layer's own, or the tree's) adds the line that
// names the repair; the tree's other failures and those of the disk do not.
TEST_F(BoxTest, DamagedIndexAddsTheRepairLine) {
    const std::string repair = "The index file is damaged: quit and run `sorbel rebuild`";
    struct {
        int16_t isam, cbt;
        bool damaged;
    } cases[] = {
        {ISAM_ECORRUPT, CBT_ENOMEM, true}, {ISAM_ECBT, CBT_EDAMAGED, true},
        {ISAM_ECBT, CBT_ECHECKSUM, true},  {ISAM_ECBT, CBT_ENOMEM, false},
        {ISAM_EIO, CBT_EDAMAGED, false}, // the tree's error left from an earlier call
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "isam " << c.isam << " cbt " << c.cbt);
        shots.clear();
        keys_shot({'x'});
        isam_errno = c.isam;
        cbt_errno = c.cbt;
        database_error_box();
        const std::string text = isam_errtext(c.isam);
        Canvas want;
        apptest::boxed(want, BOX_X, BOX_Y,
                       c.damaged
                           ? interior({"Database error:", text, repair, "", "Press any key..."})
                           : interior({"Database error:", text, "", "Press any key..."}),
                       'b', 'r');
        EXPECT_TRUE(apptest::shows(before_key(1), want));
    }
}

TEST_F(BoxTest, StatusBoxStaysUntilHiddenInTheWindowAttribute) {
    status_show("DELETE record: <apple>? (Y/N)");
    Canvas want;
    apptest::boxed(want, BOX_X, BOX_Y, interior({"DELETE record: <apple>? (Y/N)"}), 'b', 'b');
    EXPECT_TRUE(apptest::shows(snap(), want));
    status_hide();
    EXPECT_TRUE(apptest::shows(snap(), Canvas()));
    // Hiding again with no box shown is harmless.
    status_hide();
    EXPECT_TRUE(apptest::shows(snap(), Canvas()));
}

// A box that cannot be opened shows nothing, takes no key and leaves the attribute alone.
TEST_F(BoxTest, BoxThatCannotOpenTakesNoKey) {
    keys({'x'});
    for (int kind = 0; kind < 2; ++kind) {
        platform::fault_arm(platform::FaultKind::alloc, 1);
        if (kind == 0)
            error_box("Error adding", "record to database");
        else
            error_box_win("Error closing", "data entry window");
        platform::fault_arm(platform::FaultKind::alloc, 0);
        EXPECT_EQ(keyboard.remaining(), 1u) << kind;
        EXPECT_EQ(d_read(SYSWINATTR), 0x1F) << kind;
    }
    EXPECT_TRUE(apptest::shows(snap(), Canvas()));
}

// The library box reports the error code as it was before the box's own calls.
TEST_F(BoxTest, LibraryBoxKeepsTheErrorCode) {
    keys({'x'});
    win_errno = WERR_BEYOND_WINDOW;
    error_box_win("f_batch error", "on data window");
    EXPECT_EQ(win_errno, WERR_BEYOND_WINDOW);
}

TEST(IsBlank, SpacesOnlyOrEmpty) {
    struct {
        const char *text;
        int want;
    } cases[] = {{"", 1}, {"   ", 1}, {" a ", 0}, {"a", 0}, {"           x", 0}, {"\t", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(is_blank(c.text), c.want) << "'" << c.text << "'";
}

} // namespace
