// The item entry window in both modes, and the Add and Edit commands with the database checked
// after each flow.

#include <cstring>
#include <set>

#include "app_fixture.h"
#include "fault/fault.h"

using apptest::AppTest;
using apptest::box_text;
using apptest::Canvas;
using apptest::Lines;

namespace {

using Items = std::vector<std::string>;

const char *const ADD_HELP = "ESC-quit   ENTER/F9-save add another   F10-save";
const char *const EDIT_HELP = "ESC-quit   F5-save/jump   F8-save/prev   F9-save/next   F10-save";

// The entry window with the field showing text, and the lower message of its mode.
Canvas entry_screen(const std::string &text, const char *help) {
    Canvas c;
    const std::string field = text + std::string(12 - text.size(), ' ');
    apptest::boxed(c, 4, 9,
                   {std::string(70, ' '), std::string(29, ' ') + field + std::string(29, ' '),
                    std::string(70, ' ')},
                   'b', 'b');
    c.put(37, 9, {" Item "});
    c.color(37, 9, 6, 1, 'u');
    const int help_len = int(std::strlen(help));
    const int help_col = 5 + (70 - help_len) / 2;
    c.put(help_col, 13, {help});
    c.color(help_col, 13, help_len, 1, 'u');
    c.color(34, 11, 12, 1, 'f');
    return c;
}

const Lines press = {"", "Press any key..."};
Lines box(const char *a, const char *b) {
    return {a, b, "", "Press any key..."};
}

struct EntryTest : AppTest {};

TEST_F(EntryTest, AddWindowSavesOnEnterAndF9AndEndsOnF10) {
    type_shot("apple");
    keys_shot({K_ENTER});
    type_shot("  pear");
    keys_shot({K_F9});
    keys_shot({K_F10}); // blank: nothing stored, the command ends
    cmd_add();
    EXPECT_TRUE(apptest::shows(before_key(1), entry_screen("", ADD_HELP)));
    EXPECT_EQ(before_key(1).cursor_col, 34);
    EXPECT_EQ(before_key(1).cursor_row, 11);
    EXPECT_TRUE(apptest::shows(before_key(6), entry_screen("apple", ADD_HELP)));
    // A blank entry comes at once after each save.
    EXPECT_TRUE(apptest::shows(before_key(7), entry_screen("", ADD_HELP)));
    EXPECT_TRUE(apptest::shows(before_key(14), entry_screen("", ADD_HELP)));
    EXPECT_EQ(shots.size(), 14u);
    EXPECT_EQ(items(), (Items{"  pear", "apple"})) << "leading spaces are kept";
    EXPECT_EQ(records_on_disk(), 2);
    expect_consistent();
}

TEST_F(EntryTest, AddKeepsTwelveCharactersAndEscSavesNothing) {
    type_shot("abcdefghijklm"); // the thirteenth character replaces the twelfth
    keys_shot({K_F10});
    cmd_add();
    EXPECT_TRUE(apptest::shows(before_key(14), entry_screen("abcdefghijkm", ADD_HELP)));
    shots.clear();
    type_shot("zebra");
    keys_shot({K_ESC});
    cmd_add();
    // Other keys that leave the field save and end, as F10 does.
    shots.clear();
    type_shot("fig");
    keys_shot({K_DOWN});
    cmd_add();
    EXPECT_EQ(items(), (Items{"abcdefghijkm", "fig"}));
    EXPECT_EQ(records_on_disk(), 2);
}

TEST_F(EntryTest, EditShowsTheChosenItemAndSavesTheChange) {
    add_items({"banana", "apple", "cherry"});
    // The list, apple chosen; its entry window; changed to zebra and saved with F10.
    keys_shot({K_ENTER});
    type_shot("zebra");
    keys_shot({K_F10});
    cmd_edit();
    EXPECT_TRUE(apptest::shows(before_key(2), entry_screen("apple", EDIT_HELP)));
    EXPECT_TRUE(apptest::shows(before_key(7), entry_screen("zebra", EDIT_HELP)));
    EXPECT_EQ(items(), (Items{"banana", "cherry", "zebra"}));
    EXPECT_EQ(records_on_disk(), 3);
    expect_consistent();
}

// F9 past the last item and F8 before the first tell so and offer that item again; the saves
// in between keep the walk in order.
TEST_F(EntryTest, EditWalksWithF8AndF9) {
    add_items({"apple", "banana", "cherry"});
    keys_shot({K_DOWN, K_ENTER}); // banana
    keys_shot({K_F9});            // saved as it is, on to cherry
    keys_shot({K_F9, 'x'});       // past the end: the box, then cherry again
    keys_shot({K_F8});            // banana
    keys_shot({K_F8});            // apple
    keys_shot({K_F8, 'x'});       // before the first: the box, then apple again
    type_shot("avocado");
    keys_shot({K_F9}); // saved, on to banana
    keys_shot({K_ESC});
    cmd_edit();
    EXPECT_TRUE(apptest::shows(before_key(3), entry_screen("banana", EDIT_HELP)));
    EXPECT_TRUE(apptest::shows(before_key(4), entry_screen("cherry", EDIT_HELP)));
    EXPECT_EQ(box_text(before_key(5)), box("", "At end of database..."));
    EXPECT_TRUE(apptest::shows(before_key(6), entry_screen("cherry", EDIT_HELP)));
    EXPECT_TRUE(apptest::shows(before_key(7), entry_screen("banana", EDIT_HELP)));
    EXPECT_TRUE(apptest::shows(before_key(8), entry_screen("apple", EDIT_HELP)));
    EXPECT_EQ(box_text(before_key(9)), box("", "At beginning of database..."));
    EXPECT_TRUE(apptest::shows(before_key(10), entry_screen("apple", EDIT_HELP)));
    EXPECT_TRUE(apptest::shows(before_key(18), entry_screen("banana", EDIT_HELP)));
    EXPECT_EQ(shots.size(), 18u);
    EXPECT_EQ(items(), (Items{"avocado", "banana", "cherry"}));
    EXPECT_EQ(records_on_disk(), 3);
    expect_consistent();
}

// F5 saves and goes back to the list; Esc in the list ends without an entry window.
TEST_F(EntryTest, EditF5JumpsThroughTheList) {
    add_items({"apple", "banana"});
    keys_shot({K_ENTER});
    keys_shot({K_F5});
    keys_shot({K_END, K_ENTER});
    keys_shot({K_F5});
    keys_shot({K_ESC});
    cmd_edit();
    EXPECT_TRUE(apptest::shows(before_key(2), entry_screen("apple", EDIT_HELP)));
    EXPECT_TRUE(apptest::shows(before_key(5), entry_screen("banana", EDIT_HELP)));
    EXPECT_EQ(shots.size(), 6u);
    EXPECT_EQ(items(), (Items{"apple", "banana"}));
}

TEST_F(EntryTest, EditReportsEmptyDatabaseAndMissingIndex) {
    keys_shot({'x'});
    cmd_edit();
    EXPECT_EQ(box_text(before_key(1)), box("No Records", "in database"));
    // Without the index, Edit reports it while Add still stores items.
    shots.clear();
    item_index = nullptr;
    keys_shot({'x'});
    cmd_edit();
    EXPECT_EQ(box_text(before_key(1)), box("Database error:", "Invalid index handle"));
    type("kiwi");
    keys({K_F10});
    cmd_add();
    item_index = isam_index(main_db, "item");
    EXPECT_EQ(items(), (Items{"kiwi"}));
}

// With a data file that can only be read, adds and updates show their boxes and the files stay
// as they were.
TEST_F(EntryTest, ReadOnlyDatabaseReportsAddsAndUpdates) {
    add_items({"apple"});
    const auto files = reopen_read_only();
    type("fig");
    keys_shot({K_F10, 'x'});
    // Under the error box, the status box "Saving" stands while the record is written.
    std::string under;
    on_wait = [&under](size_t shot) {
        if (shot != 2 || the_screen.front == nullptr || the_screen.front->behind == nullptr)
            return;
        char text[72] = "";
        w_readtext(the_screen.front->behind, text, 0, 0, 71);
        under = text;
    };
    cmd_add();
    on_wait = nullptr;
    EXPECT_EQ(box_text(before_key(2)), box("Error adding", "record to database"));
    EXPECT_EQ(under, apptest::centred("Saving", 71));
    shots.clear();
    keys_shot({K_ENTER});
    type("plum");
    keys_shot({K_F10, 'x'});
    cmd_edit();
    const Lines b = box_text(before_key(3));
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], "Error updating record");
    EXPECT_NE(b[1], "");
    expect_files(files);
}

// A record that cannot be read while walking ends the command with its box; nothing is written
// over another record.
TEST_F(EntryTest, UnreadableRecordEndsTheWalk) {
    add_items({"apple", "banana", "cherry"});
    keys_shot({K_ENTER});     // apple
    keys_shot({K_CTRL_HOME}); // cleared: F9 then saves nothing
    keys_shot({K_F9, 'x'});   // banana cannot be read
    type("kiwi");             // would land in a blank entry
    keys({K_F10});
    on_wait = [](size_t shot) {
        if (shot == 3)
            platform::fault_arm(platform::FaultKind::read, 1);
    };
    cmd_edit();
    platform::fault_reset();
    EXPECT_EQ(box_text(before_key(4)).at(0), "Database error:");
    EXPECT_EQ(keyboard.remaining(), 5u) << "the command ended at the box";
    keyboard.clear();
    EXPECT_EQ(items(), (Items{"apple", "banana", "cherry"}));
}

// A window that cannot be opened shows its box with the library's reason and ends the command.
TEST_F(EntryTest, EntryWindowThatCannotOpen) {
    keep_screen();
    keys_shot({'x'});
    platform::fault_arm(platform::FaultKind::alloc, 1);
    cmd_add();
    platform::fault_arm(platform::FaultKind::alloc, 0);
    const Lines b = box_text(before_key(1));
    EXPECT_EQ(b, (Lines{"Unable to open data", "entry window", "Near heap exhausted", "",
                        "Press any key..."}));
    EXPECT_TRUE(items().empty());
}

// Every allocation of the entry window in turn fails: each failure shows one of the window's
// own boxes (or none, when the box itself could not open), no window stays open, nothing is
// stored, and the next run works again.
TEST_F(EntryTest, EveryAllocationFailureOfTheEntryWindow) {
    keep_screen();
    keyboard.set_exhausted_key(K_ESC);
    std::set<std::string> seen;
    for (long n = 1; n <= 40; ++n) {
        shots.clear();
        keys_shot({K_ESC});
        platform::fault_arm(platform::FaultKind::alloc, n);
        cmd_add();
        platform::fault_arm(platform::FaultKind::alloc, 0);
        keyboard.clear();
        for (const auto &shot : shots) {
            const Lines b = box_text(shot);
            if (b.size() == 5)
                seen.insert(b[0] + " / " + b[1]);
        }
        EXPECT_EQ(the_screen.front->behind, nullptr) << n; // only the hidden keeper is left
    }
    EXPECT_EQ(seen, (std::set<std::string>{"Unable to open data / entry window",
                                           "Unable to create field / for data entry",
                                           "Error placing field / in data window"}));
    EXPECT_TRUE(items().empty());
    type("fig");
    keys({K_F10});
    cmd_add();
    EXPECT_EQ(items(), (Items{"fig"}));
}

// A step with F9 that fails shows "Error finding record" and ends the walk.
TEST_F(EntryTest, FailedStepEndsTheWalk) {
    add_items({"apple", "banana"});
    keys_shot({K_ENTER, K_CTRL_HOME, K_F9, 'x'});
    on_wait = [](size_t shot) {
        if (shot == 3)
            item_index = nullptr; // the step then fails
    };
    cmd_edit();
    EXPECT_EQ(box_text(before_key(4)), box("Error finding record", "Invalid index handle"));
    EXPECT_EQ(keyboard.remaining(), 0u);
}

// Termination keys outside the entry window are Esc and F10 again after it.
TEST_F(EntryTest, MainTerminationKeysComeBack) {
    keys({K_ESC});
    cmd_add();
    // A form on some other window now ends on F10 but no longer on F9.
    Window *w = w_open(5, 3, 30, 1);
    Field *f = f_create("", "____");
    ASSERT_EQ(f_append(w, 0, 0, f), 0);
    keys({K_F9, K_F10});
    EXPECT_EQ(f_batch(w, f), K_F10);
    f_delete(w, f);
    f_free(f);
    w_close(w);
}

// Long runs of typing and walking take no memory that they keep.
TEST_F(EntryTest, LongRunOfKeysDoesNotGrowTheHeap) {
    add_items({"apple", "banana"});
    keys({K_ENTER});
    keys_sampled(1000, {'a', 'b', K_BACKSPACE, K_HOME, K_END, K_F9, K_F8, K_F9, K_F9, 'x'});
    keys({K_ESC});
    cmd_edit();
    ASSERT_GE(heap_samples.size(), 1000u);
    EXPECT_LE(heap_samples.back(), heap_samples[10] + 1024);
    expect_consistent();
}

} // namespace
