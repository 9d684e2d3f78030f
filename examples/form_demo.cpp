// A small data-entry form: a name, a telephone number on a mask, an amount entered
// right-aligned up to its decimal point and a yes/no answer. When the form ends the window
// closes and the fields' contents are printed on standard output.
//
//   form_demo
//
// Keys: type into the fields; Tab, Down and Up move between them (Down and Up wrap); Enter
// on the last field or Esc ends the form.

#include "forms/forms.h"
#include "menus/menus.h"
#include "win/win.h"

#include <cstdio>
#include <cstring>

namespace {

struct DemoField {
    const char *label;
    const char *mask;
    const char *picture; // null: the class decides
};

constexpr DemoField DEMO_FIELDS[] = {
    // Every slot takes every character, the accented letters of code page 437 included.
    {"Name:      ", "____________________", "____________________"},
    {"Telephone: ", "(___) ___-____", "(999) 999-9999"},
    {"Amount:    ", "_______.__", nullptr},
    {"Member:    ", "_", "Y"},
};
constexpr int DEMO_COUNT = sizeof DEMO_FIELDS / sizeof DEMO_FIELDS[0];

// The key name for the report.
const char *key_name(int key) {
    switch (key) {
    case K_ESC:
        return "Esc";
    case K_ENTER:
        return "Enter";
    case K_DOWN:
        return "Down";
    case K_UP:
        return "Up";
    default:
        return "a character";
    }
}

} // namespace

int main() {
    d_change(SYSBGCHAR, 0xB0);
    d_change(SYSBGATTR, 0x17);
    d_change(SYSWINATTR, 0x1F);
    d_change(SYSBRDATTR, 0x1E);
    d_change(SYSLBLATTR, 0x1E);
    d_change(SYSFLDATTR, 0x70);
    d_change(SYSFLDWRAP, 1);

    Window *win = w_open(12, 7, 50, 6);
    if (!win) {
        std::printf("The form window cannot be opened\n");
        return 1;
    }
    w_umessage(win, " Form demo ");
    w_lmessage(win, " Tab/Down/Up move  Enter on Member or Esc ends ");

    Field *fields[DEMO_COUNT] = {};
    for (int i = 0; i < DEMO_COUNT; ++i) {
        fields[i] = f_create(DEMO_FIELDS[i].label, DEMO_FIELDS[i].mask);
        if (DEMO_FIELDS[i].picture)
            f_picture(fields[i], DEMO_FIELDS[i].picture);
        f_append(win, 2, 1 + i, fields[i]);
    }
    // The amount: digits and spaces, entered from the right up to the point.
    f_range(fields[2], RANGE_DIGITS | RANGE_SPACE);
    f_justify(fields[2], JUSTIFY_BEFORE, '.');
    f_return(fields[0], 1);
    // Cleared telephone slots show blank rather than the picture's zeros.
    f_fillchar(fields[1], ' ');

    int key = f_batch(win, nullptr);

    char texts[DEMO_COUNT][32];
    f_getstring(fields[0], texts[0], sizeof texts[0]);
    f_getmasked(fields[1], texts[1], sizeof texts[1]);
    f_getmasked(fields[2], texts[2], sizeof texts[2]);
    f_getstring(fields[3], texts[3], sizeof texts[3]);
    for (Field *f : fields) {
        f_delete(win, f);
        f_free(f);
    }
    w_close(win); // the last window: the terminal is given back

    const char *amount = texts[2];
    while (*amount == ' ')
        ++amount;
    std::printf("Name: [%s]\n", texts[0]);
    std::printf("Telephone: [%s]\n", texts[1]);
    std::printf("Amount: [%s]\n", amount);
    std::printf("Member: [%s]\n", texts[3]);
    std::printf("Left with: %s (0x%04X)\n", key_name(key), static_cast<unsigned>(key & 0xFFFF));
    return 0;
}
