// The field editor, as tables of (mask, picture, settings, key script) and what the editing
// leaves: buffer, cursor slot, result code and leaving key.

#include "form_fixture.h"

#include <cstdio>
#include <cstring>

using namespace formtest;

namespace {

// A per-character validator that looks only at the character, so the same key gets the same answer
// in any slot. Returning 0 refuses the key: with validate_each set, typing "a1b2" leaves "12" in
// the field.
int16_t digits_only(Field *, uint16_t c) {
    return c >= '0' && c <= '9' ? FIELD_VALID_ACCEPT : 0;
}
// A validator for leaving the field. It ignores the key it is given and judges the buffer, so it
// holds the user back until the first slot is filled, whichever key was used to leave.
int16_t stay_while_blank(Field *f, uint16_t) {
    return f->buffer[0] == ' ' ? FIELD_VALID_STAY : 0;
}

// The optional part of a case, with defaults that mean a plain field. The tables fill it with
// designated initialisers, which must follow the declaration order, so moving a member here breaks
// the rows that name it together with others.
struct Settings {
    const char *picture = nullptr;
    int fill = 0;
    const char *initial = nullptr;
    int justify = 0, justify_value = 0;
    int stay = 0;
    int start_clear = 0;
    // Not set is -1 here and not 0, because edit passes any value from 0 upwards on to f_range.
    int range = -1;
    // Goes to SYSFLDCHECK, which belongs to the library and not to the field. The default of 1
    // turns the check back on for a case that says nothing about it.
    int check = 1;
    FieldValidate validate = nullptr;
    int validate_each = 0;
    // The key the field is entered with. K_LEFT and K_CTRL_LEFT start the cursor on the last slot;
    // 0 stands for no particular key.
    uint16_t entry = 0;
};

// What is left after an edit, held by value, so it can be checked after the window has been
// closed. The slot counts only the places to type in, not the literals of the mask.
struct Outcome {
    std::string buffer;
    int slot;
    int result;
    uint16_t key;
};

// Runs one edit from a fresh window and field. The edit method is public because run_table, a free
// function, calls it from outside the class.
class Editor : public FormTest {
  public:
    // Builds the field, applies the settings, queues the keys, runs field_edit and collects the
    // result. The script has to contain a key that ends the edit, or a last character that does so
    // by filling the field.
    Outcome edit(const char *mask, const Settings &s, const Script &script_keys) {
        while (k_queued() > 0) // keys a previous case left behind
            k_getkey();
        // Written on each call, not only when it differs from the default, so a case that switched
        // the check off does not affect the next one.
        d_change(SYSFLDCHECK, static_cast<int16_t>(s.check));
        Window *w = w_open(0, 0, COLS, 3);
        Field *f = field("", mask);
        if (s.picture)
            f_picture(f, s.picture);
        if (s.fill)
            f_fillchar(f, s.fill);
        if (s.range >= 0)
            f_range(f, s.range);
        // The contents go in after picture, fill character and range, because setting any of those
        // three resets the slots to their defaults. Done earlier, "12345" under picture "99999"
        // would be back to "00000" before the first key.
        if (s.initial)
            f_setbuffer(f, s.initial);
        // From here on the settings need no condition: their zero or null defaults are themselves
        // the plain behaviour.
        f_justify(f, s.justify, s.justify_value);
        f_return(f, s.stay);
        f_startclear(f, s.start_clear);
        f_validate(f, s.validate, s.validate_each);
        f_append(w, 0, 1, f);
        script(script_keys);
        // One variable serves both ways: field_edit reads the entry key from it and leaves the
        // leaving key in it.
        uint16_t key = s.entry;
        int result = field_edit(w, 0, 1, f, &key);
        // The cursor slot is worked out from the window, so this has to happen before w_close.
        Outcome out{buffer(f), cursor_slot(w, 0, f), result, key};
        // Closing drops the window's attachment to the field but does not free the field.
        w_close(w);
        return out;
    }
};

// One row of a table: what goes into edit and the four values expected back. The expected buffer
// holds slot contents without the mask's literals, so a row for PHONE lists ten characters and not
// fourteen.
struct EditCase {
    const char *name;
    const char *mask;
    Settings settings;
    Script script;
    const char *buffer;
    int slot;
    int result;
    uint16_t key;
};

// Ten slots in three groups: slots 0 to 2 inside the brackets, 3 to 5 before the dash and 6 to 9
// after it. Slot numbers in the rows follow this count.
constexpr const char *PHONE = "(___) ___-____";

// Declared ahead of the tables because its body comes after them.
void run_table(Editor *t, const std::vector<EditCase> &cases);

// Typing a literal that lies ahead closes the current group: its characters move to the right end
// and the cursor goes to the slot after the literal. With "42.5" in "_____.__" the 42 becomes "
// 42", the cursor lands on slot 5, and the 5 goes there, which gives "   425 " with the cursor on
// slot 6. In "1-2-" the second dash aligns only what follows the first one, so the 1 already
// placed stays in slot 2.
TEST_F(Editor, LiteralsAreSkippedAndJumpedTo) {
    // A literal that cannot be jumped to is stored like any other character. After "555" the
    // cursor is on slot 3 and the opening bracket is behind it, so it goes into slot 3; in "___."
    // no slot follows the point, so it goes into slot 1. The first row needs no Enter because the
    // tenth digit fills the last slot and ends the edit, with that digit as the leaving key.
    run_table(
        this,
        {
            {"digits skip the literals", PHONE, {}, keys("5551234567"), "5551234567", 9, 1, '7'},
            {"closing bracket jumps to the next group",
             PHONE,
             {},
             keys("1)", {K_ENTER}),
             "  1       ",
             3,
             1,
             K_ENTER},
            {"point aligns the whole part",
             "_____.__",
             {},
             keys("42.5", {K_ENTER}),
             "   425 ",
             6,
             1,
             K_ENTER},
            {"a group ends at the previous occurrence of the same literal",
             "___-___-___",
             {},
             keys("1-2-", {K_ENTER}),
             "  1  2   ",
             6,
             1,
             K_ENTER},
            {"a literal behind the cursor is a character",
             PHONE,
             {},
             keys("555(", {K_ENTER}),
             "555(      ",
             4,
             1,
             K_ENTER},
            {"a literal with no slot after it is a character",
             "___.",
             {},
             keys("a.", {K_ENTER}),
             "a. ",
             2,
             1,
             K_ENTER},
        });
}

// Inserting shifts the rest one slot right and the last character is lost: X at the front of
// "abcde" gives "Xabcd". Insert mode outlives an edit, so the plain overwrite row has to stand
// before the rows that press K_INS.
TEST_F(Editor, InsertAndOverwrite) {
    run_table(this, {
                        {"overwrite",
                         "_____",
                         {.initial = "abcde"},
                         keys("X", {K_ENTER}),
                         "Xbcde",
                         1,
                         1,
                         K_ENTER},
                        {"insert pushes the rest right",
                         "_____",
                         {.initial = "abcde"},
                         {K_INS, 'X', K_ENTER},
                         "Xabcd",
                         1,
                         1,
                         K_ENTER},
                        {"insert on the last slot replaces it and leaves",
                         "_____",
                         {.initial = "abcde"},
                         {K_END, K_INS, 'X'},
                         "abcdX",
                         4,
                         1,
                         'X'},
                    });
}

TEST_F(Editor, InsertModeLastsAcrossEdits) {
    // This edit types nothing; it only switches the mode on and leaves.
    edit("___", {}, {K_INS, K_ENTER});
    EXPECT_EQ(f_insertmode(), 1);
    // No K_INS in this script, so the shift can only come from the mode the first edit left
    // behind. Overwriting would have given "Xbc".
    Outcome o = edit("___", {.initial = "abc"}, keys("X", {K_ENTER}));
    EXPECT_EQ(o.buffer, "Xab");
}

// In a left-aligned field both deletions pull the rest one slot left. Two steps right put the
// cursor on slot 2, where backspace removes the b in slot 1 and steps back; delete with the cursor
// on slot 1 removes the same b and stays. In a right-aligned field the cursor is held on the last
// slot, the text moves right instead, and backspace and delete both turn "   123" into "    12".
TEST_F(Editor, Deletions) {
    // The slot that falls free takes the fill character if there is one, the picture's default if
    // there is a picture, and a space in a plain field. Right-aligned deletion frees slot 0 but
    // takes the default of the last slot's picture: under "A99" the 1 makes "001", and backspace
    // leaves "000", not "A00". The two clearing keys leave the cursor where it is; K_CTRL_HOME
    // resets all slots, K_CTRL_END those from the cursor on.
    run_table(this, {
                        {"backspace closes up and moves back",
                         "_____",
                         {.initial = "abcde"},
                         {K_RIGHT, K_RIGHT, K_BACKSPACE, K_ENTER},
                         "acde ",
                         1,
                         1,
                         K_ENTER},
                        {"backspace on the first slot does nothing",
                         "_____",
                         {.initial = "abcde"},
                         {K_BACKSPACE, K_ENTER},
                         "abcde",
                         0,
                         1,
                         K_ENTER},
                        {"delete closes up under the cursor",
                         "_____",
                         {.initial = "abcde"},
                         {K_RIGHT, K_DEL, K_ENTER},
                         "acde ",
                         1,
                         1,
                         K_ENTER},
                        {"delete fills with the picture default",
                         "_____",
                         {.picture = "99999", .initial = "12345"},
                         {K_DEL, K_ENTER},
                         "23450",
                         0,
                         1,
                         K_ENTER},
                        {"delete fills with the fill character",
                         "_____",
                         {.fill = '.', .initial = "12345"},
                         {K_DEL, K_ENTER},
                         "2345.",
                         0,
                         1,
                         K_ENTER},
                        {"right-aligned backspace",
                         "______",
                         {.justify = JUSTIFY_RIGHT},
                         keys("123", {K_BACKSPACE, K_ENTER}),
                         "    12",
                         5,
                         1,
                         K_ENTER},
                        {"right-aligned deletion fills from the last slot's picture",
                         "___",
                         {.picture = "A99", .justify = JUSTIFY_RIGHT, .stay = 1},
                         keys("1", {K_BACKSPACE, K_ENTER}),
                         "000",
                         2,
                         1,
                         K_ENTER},
                        {"right-aligned delete",
                         "______",
                         {.justify = JUSTIFY_RIGHT},
                         keys("123", {K_DEL, K_ENTER}),
                         "    12",
                         5,
                         1,
                         K_ENTER},
                        {"clear field fills picture defaults",
                         "___",
                         {.picture = "9AY", .initial = "5bY"},
                         {K_RIGHT, K_CTRL_HOME, K_ENTER},
                         "0AN",
                         1,
                         1,
                         K_ENTER},
                        {"clear to end",
                         "_____",
                         {.initial = "abcde"},
                         {K_RIGHT, K_RIGHT, K_CTRL_END, K_ENTER},
                         "ab   ",
                         2,
                         1,
                         K_ENTER},
                    });
}

// Right-aligned entry keeps the cursor on the last slot and shifts the text left for each new
// character. Once six characters fill the six slots the edit ends, unless the field stays at its
// end: then a seventh pushes the first one out and "1234567" leaves "234567". JUSTIFY_BEFORE does
// this only for the part before the given literal; when that part is full, typing runs on behind
// it, so "1234" in "___.__" puts the 4 into slot 3.
TEST_F(Editor, JustifyModes) {
    // JUSTIFY_AT counts positions in the mask, literals included, from 0. In "(___) ___" position
    // 3 is the third slot, number 2. Position 4 is the closing bracket, so the start moves on to
    // the next slot, number 3.
    run_table(this, {
                        {"right-aligned entry",
                         "______",
                         {.justify = JUSTIFY_RIGHT},
                         keys("123", {K_ENTER}),
                         "   123",
                         5,
                         1,
                         K_ENTER},
                        {"right-aligned and full leaves",
                         "______",
                         {.justify = JUSTIFY_RIGHT},
                         keys("123456"),
                         "123456",
                         5,
                         1,
                         '6'},
                        {"right-aligned, stay at end, shifts on",
                         "______",
                         {.justify = JUSTIFY_RIGHT, .stay = 1},
                         keys("1234567", {K_ENTER}),
                         "234567",
                         5,
                         1,
                         K_ENTER},
                        {"up to the point",
                         "_____.__",
                         {.justify = JUSTIFY_BEFORE, .justify_value = '.'},
                         keys("42.5", {K_ENTER}),
                         "   425 ",
                         6,
                         1,
                         K_ENTER},
                        {"whole part full goes on to the decimals",
                         "___.__",
                         {.justify = JUSTIFY_BEFORE, .justify_value = '.'},
                         keys("1234", {K_ENTER}),
                         "1234 ",
                         4,
                         1,
                         K_ENTER},
                        {"start on the slot at position 3",
                         "(___) ___",
                         {.justify = JUSTIFY_AT, .justify_value = 3},
                         {K_ENTER},
                         "      ",
                         2,
                         1,
                         K_ENTER},
                        {"start after the bracket at position 4",
                         "(___) ___",
                         {.justify = JUSTIFY_AT, .justify_value = 4},
                         {K_ENTER},
                         "      ",
                         3,
                         1,
                         K_ENTER},
                        {"entered with Left: the last slot",
                         "_____",
                         {.entry = K_LEFT},
                         {K_ENTER},
                         "     ",
                         4,
                         1,
                         K_ENTER},
                        {"entered with word left: the last slot",
                         "_____",
                         {.entry = K_CTRL_LEFT},
                         {K_ENTER},
                         "     ",
                         4,
                         1,
                         K_ENTER},
                    });
}

// The result tells the caller where to go next: 1 and -1 for the next and previous field, 6 and -6
// for tab and shift tab, 3 and -3 for the last and first field, -2 for a termination key. What was
// typed before a termination key stays in the buffer.
TEST_F(Editor, StayAtEndAndLeavingKeys) {
    // Staying at the end affects typed characters only. In "abcd" the c fills slot 2 and the d
    // overwrites it, giving "abd", while K_RIGHT on that same slot still leaves. K_F2 neither
    // edits nor leaves, so its row needs the Enter that follows.
    run_table(this,
              {
                  {"typing into the last slot leaves", "___", {}, keys("abc"), "abc", 2, 1, 'c'},
                  {"stay at end overwrites the last slot",
                   "___",
                   {.stay = 1},
                   keys("abcd", {K_ENTER}),
                   "abd",
                   2,
                   1,
                   K_ENTER},
                  {"right on the last slot leaves even when staying",
                   "___",
                   {.stay = 1},
                   keys("abc", {K_RIGHT}),
                   "abc",
                   2,
                   1,
                   K_RIGHT},
                  {"left on the first slot", "___", {}, {K_LEFT}, "   ", 0, -1, K_LEFT},
                  {"up", "___", {}, {K_UP}, "   ", 0, -1, K_UP},
                  {"down", "___", {}, {K_DOWN}, "   ", 0, 1, K_DOWN},
                  {"tab", "___", {}, {K_TAB}, "   ", 0, 6, K_TAB},
                  {"shift tab", "___", {}, {K_SHIFT_TAB}, "   ", 0, -6, K_SHIFT_TAB},
                  {"first field", "___", {}, {K_CTRL_PGUP}, "   ", 0, -3, K_CTRL_PGUP},
                  {"last field", "___", {}, {K_CTRL_PGDN}, "   ", 0, 3, K_CTRL_PGDN},
                  {"termination key", "___", {}, keys("a", {K_ESC}), "a  ", 1, -2, K_ESC},
                  {"an extended key that edits nothing is refused",
                   "___",
                   {},
                   {K_F2, K_ENTER},
                   "   ",
                   0,
                   1,
                   K_ENTER},
                  {"home and end",
                   "_____",
                   {},
                   {K_END, K_LEFT, K_HOME, K_RIGHT, K_ENTER},
                   "     ",
                   1,
                   1,
                   K_ENTER},
              });
}

// In "ab cd ef" the words start at slots 0, 3 and 6. Moving right from slot 0 stops at 3, but from
// the space at slot 2 it goes to 6, because the word directly after that space counts as the one
// being passed. With "ab cd   " the second move finds no further word and stops at slot 5, just
// after the d; from inside the trailing spaces the next stop is slot 7, the last one.
TEST_F(Editor, WordMoves) {
    // A literal separates words as a space does. In "___-___" the slot after the dash is number 3,
    // and both directions stop there: moving right through "abcdef", which has no space, and
    // moving left from the d of "abc  d", although slot 3 is blank. At either end of the field a
    // word move leaves it, with the same result codes as the plain arrows.
    run_table(this, {
                        {"right from a word start",
                         "________",
                         {.initial = "ab cd ef"},
                         {K_CTRL_RIGHT, K_ENTER},
                         "ab cd ef",
                         3,
                         1,
                         K_ENTER},
                        {"right from the space before a word passes that word",
                         "________",
                         {.initial = "ab cd ef"},
                         {K_RIGHT, K_RIGHT, K_CTRL_RIGHT, K_ENTER},
                         "ab cd ef",
                         6,
                         1,
                         K_ENTER},
                        {"right in the last word stops on the trailing space",
                         "________",
                         {.initial = "ab cd   "},
                         {K_CTRL_RIGHT, K_CTRL_RIGHT, K_ENTER},
                         "ab cd   ",
                         5,
                         1,
                         K_ENTER},
                        {"right in trailing spaces goes to the last slot",
                         "________",
                         {.initial = "ab cd   "},
                         {K_END, K_LEFT, K_CTRL_RIGHT, K_ENTER},
                         "ab cd   ",
                         7,
                         1,
                         K_ENTER},
                        {"right stops after a literal",
                         "___-___",
                         {.initial = "abcdef"},
                         {K_CTRL_RIGHT, K_ENTER},
                         "abcdef",
                         3,
                         1,
                         K_ENTER},
                        {"right on the last slot leaves",
                         "__",
                         {.initial = "ab"},
                         {K_END, K_CTRL_RIGHT},
                         "ab",
                         1,
                         1,
                         K_CTRL_RIGHT},
                        {"left to word starts",
                         "________",
                         {.initial = "ab cd ef"},
                         {K_END, K_CTRL_LEFT, K_CTRL_LEFT, K_ENTER},
                         "ab cd ef",
                         3,
                         1,
                         K_ENTER},
                        {"left from a word start to the previous word",
                         "________",
                         {.initial = "ab cd ef"},
                         {K_END, K_CTRL_LEFT, K_CTRL_LEFT, K_CTRL_LEFT, K_ENTER},
                         "ab cd ef",
                         0,
                         1,
                         K_ENTER},
                        {"left stops after a literal",
                         "___-___",
                         {.initial = "abc  d"},
                         {K_END, K_CTRL_LEFT, K_ENTER},
                         "abc  d",
                         3,
                         1,
                         K_ENTER},
                        {"left on the first slot leaves",
                         "________",
                         {.initial = "ab cd ef"},
                         {K_CTRL_LEFT},
                         "ab cd ef",
                         0,
                         -1,
                         K_CTRL_LEFT},
                    });
}

// Clearing at the start happens only if the first key is a character. K_RIGHT counts as touching
// the field, so the x that follows replaces just the e of "hello".
TEST_F(Editor, StartClearAndValidate) {
    // A character refused by the validator neither enters the buffer nor moves the cursor, so the
    // 1 and the 2 of "a1b2" land in slots 0 and 1. A validator that asks to stay also holds back a
    // termination key: in the last row both the first Enter and the Esc are turned down, and only
    // the Enter after the x ends the edit.
    run_table(this, {
                        {"start clear empties on the first character",
                         "_____",
                         {.initial = "hello", .start_clear = 1},
                         keys("x", {K_ENTER}),
                         "x    ",
                         1,
                         1,
                         K_ENTER},
                        {"start clear does nothing once the field was touched",
                         "_____",
                         {.initial = "hello", .start_clear = 1},
                         {K_RIGHT, 'x', K_ENTER},
                         "hxllo",
                         2,
                         1,
                         K_ENTER},
                        {"validate each character",
                         "____",
                         {.validate = digits_only, .validate_each = 1},
                         keys("a1b2", {K_ENTER}),
                         "12  ",
                         2,
                         1,
                         K_ENTER},
                        {"validate on leaving keeps the user in",
                         "___",
                         {.validate = stay_while_blank},
                         {K_ENTER, K_ESC, 'x', K_ENTER},
                         "x  ",
                         1,
                         1,
                         K_ENTER},
                    });
}

// Runs the rows in order within one test, so state that outlives an edit, such as insert mode,
// carries over from row to row. The checks are EXPECT and not ASSERT, so a failing row does not
// hide the ones after it.
void run_table(Editor *t, const std::vector<EditCase> &cases) {
    for (const EditCase &c : cases) {
        // Adds the row's name to any failure below, which would otherwise give only the values.
        SCOPED_TRACE(c.name);
        Outcome o = t->edit(c.mask, c.settings, c.script);
        EXPECT_EQ(o.buffer, c.buffer);
        EXPECT_EQ(o.slot, c.slot);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.key, c.key);
    }
}

// One character typed into the first of two slots: the character the slot then holds, and
// whether the cursor moved on (the character was taken).
struct PictureCase {
    char picture;
    uint16_t key;
    // For a refused key this is the picture's default for the slot, because the slot was reset to
    // it when the picture was set.
    char holds;
    bool taken;
};

// The letters differ in what they take, what they turn it into and what an untouched slot shows.
// '!' and '&' both make letters upper case, but '&' refuses a digit and '!' keeps it; 'U' refuses
// a space and 'u' takes it. Under '*' a space is taken but stored as an asterisk, so the cursor
// moves although the slot looks unchanged.
TEST_F(Editor, PictureCharactersAcceptAndChange) {
    const PictureCase cases[] = {
        {'A', 'q', 'q', true},   {'A', '1', 'A', false},    {'A', 0x82, 'A', false},
        {'X', 0x01, 0x01, true}, {'X', 0x82, '\x82', true}, {'_', 0x82, '\x82', true},
        {'_', ' ', ' ', true},   {'9', '7', '7', true},     {'9', 'a', '0', false},
        {'Y', 'y', 'y', true},   {'Y', 'N', 'N', true},     {'Y', 'x', 'N', false},
        {'N', ' ', ' ', true},   {'N', '5', '5', true},     {'N', '-', ' ', false},
        {'#', '+', '+', true},   {'#', '-', '-', true},     {'#', 'a', ' ', false},
        {'!', 'a', 'A', true},   {'!', '1', '1', true},     {'&', 'b', 'B', true},
        {'&', '1', 'A', false},  {'L', 'Q', 'q', true},     {'L', '1', 'a', false},
        {'l', 'Q', 'q', true},   {'l', '1', '1', true},     {'U', 'q', 'Q', true},
        {'U', ' ', 'A', false},  {'u', 'q', 'Q', true},     {'u', ' ', ' ', true},
        {'*', ' ', '*', true},   {'*', 'a', 'a', true},     {'.', '.', '.', true},
        {'.', '-', '-', true},   {'.', 'a', ' ', false},    {'Z', 0x82, '\x82', true},
    };
    for (const PictureCase &c : cases) {
        // The second slot needs a picture character too, since f_picture refuses a picture whose
        // length differs from the number of slots.
        char picture[3] = {c.picture, 'X', 0};
        SCOPED_TRACE(std::string("picture ") + c.picture + " key " + std::to_string(c.key));
        // A picture decides alone: a digits-only class does not refuse letters here.
        Outcome o = edit("__", {.picture = picture, .range = RANGE_DIGITS}, {c.key, K_ENTER});
        EXPECT_EQ(o.buffer[0], c.holds);
        // With a second slot to move to, a taken character leaves the cursor on slot 1 and the
        // edit still open for the Enter.
        EXPECT_EQ(o.slot, c.taken ? 1 : 0);
    }
}

// No editing here: f_picture itself resets the slots. The defaults follow the 16 letters in order,
// so 'A', '&' and 'U' show A, 'L' shows a, '9' shows 0, 'Y' shows N, '*' shows an asterisk and the
// others a space.
TEST_F(Editor, PictureDefaultsClearTheSlots) {
    Field *f = field("", "________________");
    ASSERT_EQ(f_picture(f, "AX_9YN#!&LlUu*.Z"), 0);
    EXPECT_EQ(buffer(f), "A  0N   Aa A *  ");
}

// Like PictureCase, but the range decides. The range is a set of bits, so classes can be combined,
// and check is the value for SYSFLDCHECK.
struct ClassCase {
    int range;
    int check;
    uint16_t key;
    char holds;
    bool taken;
};

// RANGE_PRINTABLE takes the space and the tilde, but not 0x01, 0x7F or 0x82; RANGE_ALL takes both
// 0x01 and 0x82. A refused key shows the class default: A for letters, 0 for digits, and 0 as well
// when the two are combined, as the '-' row shows.
TEST_F(Editor, ClassesWithoutPicture) {
    const ClassCase cases[] = {
        {RANGE_PRINTABLE, 1, 'a', 'a', true},
        {RANGE_PRINTABLE, 1, '~', '~', true},
        {RANGE_PRINTABLE, 1, ' ', ' ', true},
        {RANGE_PRINTABLE, 1, 0x01, ' ', false},
        {RANGE_PRINTABLE, 1, 0x7F, ' ', false},
        {RANGE_PRINTABLE, 1, 0x82, ' ', false},
        {RANGE_LETTERS, 1, 'Z', 'Z', true},
        {RANGE_LETTERS, 1, '1', 'A', false},
        {RANGE_DIGITS, 1, '1', '1', true},
        {RANGE_DIGITS, 1, 'a', '0', false},
        {RANGE_SPACE, 1, ' ', ' ', true},
        {RANGE_SPACE, 1, 'a', ' ', false},
        {RANGE_SIGNS, 1, '+', '+', true},
        {RANGE_SIGNS, 1, '-', '-', true},
        {RANGE_SIGNS, 1, '.', ' ', false},
        {RANGE_POINT, 1, '.', '.', true},
        {RANGE_LETTERS | RANGE_DIGITS, 1, '5', '5', true},
        {RANGE_LETTERS | RANGE_DIGITS, 1, '-', '0', false},
        {RANGE_ALL, 1, 0x01, 0x01, true},
        {RANGE_ALL, 1, 0x82, '\x82', true},
        // With SYSFLDCHECK 0 the class is not looked at.
        {RANGE_DIGITS, 0, 'a', 'a', true},
    };
    for (const ClassCase &c : cases) {
        SCOPED_TRACE("range " + std::to_string(c.range) + " check " + std::to_string(c.check) +
                     " key " + std::to_string(c.key));
        Outcome o = edit("__", {.range = c.range, .check = c.check}, {c.key, K_ENTER});
        EXPECT_EQ(o.buffer[0], c.holds);
        EXPECT_EQ(o.slot, c.taken ? 1 : 0);
    }
}

// In "a1" only the a is refused, so exactly one bell is expected. Comparing the whole captured
// output also proves that the edit prints nothing else.
TEST_F(Editor, RefusalBeepsOnlyWhenAsked) {
    for (int beep : {0, 1}) {
        d_change(SYSFLDBEEP, static_cast<int16_t>(beep));
        ::testing::internal::CaptureStdout();
        Outcome o = edit("___", {.picture = "999"}, keys("a1", {K_ENTER}));
        // The capture ends before the checks, so a failure message is not swallowed by it.
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(o.buffer, "100");
        EXPECT_EQ(out, beep ? "\a" : "");
    }
}

// Kept outside the fixture because the help handler is a plain function and has no object to store
// into.
std::vector<std::string> help_calls;
void record_help(const char *id) {
    // A std::string must not be built from a null pointer, so a missing id is recorded as text.
    help_calls.push_back(id ? id : "(none)");
}

// The list is not cleared between the two edits. The first adds one entry, for K_F1 alone; the
// second adds one for the refused character, which makes two.
TEST_F(Editor, HelpKeyAndHelpOnRefusal) {
    help_calls.clear();
    help_sethandler(record_help);
    // The help key is consumed; a refused character calls help only with SYSFLDHELP set.
    Outcome o = edit("___", {.picture = "999"}, {K_F1, 'a', K_ENTER});
    EXPECT_EQ(o.buffer, "000");
    EXPECT_EQ(help_calls, std::vector<std::string>{"(none)"});
    d_change(SYSFLDHELP, 1);
    edit("___", {.picture = "999"}, {'a', K_ENTER});
    EXPECT_EQ(help_calls.size(), 2u);
}

// K_F5 is given to two commands, and the result 1 instead of 6 shows that accept wins. The Enter
// in the script is refused like any unknown key, so the edit goes on until K_F5.
TEST_F(Editor, EditingKeysCanBeMoved) {
    ASSERT_EQ(f_editkeys(EK_ACCEPT, K_F5), 0);
    ASSERT_EQ(f_editkeys(EK_TAB, K_F5), 0);   // accept is matched first
    ASSERT_EQ(f_editkeys(EK_SPARE1, 'a'), 0); // a spare slot performs nothing
    Outcome o = edit("___", {}, keys("a", {K_ENTER, K_F5}));
    EXPECT_EQ(o.buffer, "a  "); // Enter is no editing key any more, and not printable
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.key, K_F5);
    // Losing the match does not clear the slot: the tab command still has its key.
    EXPECT_EQ(f_editkey(EK_TAB), K_F5);

    // Cleared so that the error checked below must come from the call that follows.
    win_errno = 0;
    EXPECT_EQ(f_editkeys(0xF014, K_F2), -1);
    EXPECT_EQ(win_errno, WERR_BAD_COMMAND);
    EXPECT_EQ(win_errfunc, FID_F_EDITKEYS);
    EXPECT_EQ(f_editkeys(0xEFFF, K_F2), -1);
}

TEST_F(Editor, TerminationList) {
    // The list ends with a 0, and setting it replaces the previous keys altogether: Esc no longer
    // ends an edit, so the key that comes back is K_F9.
    static const uint16_t f9_only[] = {K_F9, 0};
    ASSERT_EQ(f_termkeys(f9_only), 0);
    Outcome o = edit("___", {}, {K_ESC, K_F9});
    EXPECT_EQ(o.result, -2);
    EXPECT_EQ(o.key, K_F9);

    // 101 keys are allowed, 102 are not; a refused list leaves the one in force.
    std::vector<uint16_t> list(102, K_F3);
    list.push_back(0);
    win_errno = 0;
    EXPECT_EQ(f_termkeys(list.data()), -1);
    EXPECT_EQ(win_errno, WERR_NOT_TERMINATED);
    EXPECT_EQ(win_errfunc, FID_F_TERMKEYS);
    // K_F9 still ends the edit, so the refused list of K_F3 did not take over, not even in part.
    EXPECT_EQ(edit("___", {}, {K_F9}).result, -2);
    // Taking one from the front leaves 101 keys and keeps the closing 0 in place.
    list.erase(list.begin());
    EXPECT_EQ(f_termkeys(list.data()), 0);
    EXPECT_EQ(edit("___", {}, {K_F3}).result, -2);
}

} // namespace
