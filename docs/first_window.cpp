// A first program on the window library: a menu bar with two commands over a shaded screen;
// Card opens a bordered window with a form of three fields (a name, a telephone number and a
// date on pictures), then shows what was typed until a key is pressed; Quit ends.
//
//   first_window          on the terminal: C or Enter opens the card, Q quits
//   first_window --demo   the same without a terminal: the screen is kept in memory and the
//                         keys come from a script; the card's texts are printed at the end
//
// Ends with status 0, or 1 when a window or the menu cannot be made.

#include "forms/forms.h"
#include "menus/menus.h"
#include "win/win.h"

#include <cstdio>
#include <cstring>

namespace {

// What the last card held, for the demonstration's report.
char name[21], phone[15], born[11];

// The Card command: a window with a form; Esc or Enter on the last field ends the form.
void card() {
    Window *win = w_open(15, 8, 50, 7);
    if (win == nullptr)
        return;
    w_umessage(win, " Card ");
    w_lmessage(win, " Tab/Up/Down move  Enter on the last field ends ");

    // A field is a label and a mask ('_' marks a slot); its picture, as long as the mask, says
    // what each slot takes: 9 a digit (cleared to 0), ! anything with small letters made
    // capitals, _ anything as typed.
    Field *fields[] = {
        f_create("Name:      ", "____________________"),
        f_create("Telephone: ", "(___) ___-____"),
        f_create("Born:      ", "__/__/____"),
    };
    f_picture(fields[0], "!___________________");
    f_picture(fields[1], "(999) 999-9999");
    f_picture(fields[2], "99/99/9999");
    f_fillchar(fields[1], ' '); // cleared telephone slots show blank, not the picture's 0
    for (int i = 0; i < 3; ++i)
        f_append(win, 2, 1 + 2 * i, fields[i]);

    f_batch(win, nullptr); // runs the form until it ends; the key that ended it is returned

    f_getstring(fields[0], name, sizeof name);   // the text typed, trailing blanks cut
    f_getmasked(fields[1], phone, sizeof phone); // slots and literal characters together
    f_getmasked(fields[2], born, sizeof born);
    for (Field *f : fields) { // the fields leave the window and are freed
        f_delete(win, f);
        f_free(f);
    }

    // The same window shows what was typed until any key.
    w_clear(win);
    w_lmessage(win, " any key ");
    w_printf(win, "\n  %s\n  %s\n  %s", name, phone, born);
    k_getkey();
    w_close(win);
}

// The Quit command: Q is the menu's termination key.
void quit() {
    k_addkey('Q');
}

// Builds the menu bar and runs it until Q. 0, or 1 when it cannot be made.
int run() {
    d_change(SYSBGCHAR, 0xB0); // the screen's background: a light shade
    d_change(SYSBGATTR, 0x17);
    d_change(SYSWINATTR, 0x1F); // new windows: white on blue, yellow borders and labels
    d_change(SYSBRDATTR, 0x1E);
    d_change(SYSLBLATTR, 0x1E);
    d_change(SYSFLDATTR, 0x70);

    Menu *bar = m_create(" First window ", 25, 1, 30, 1);
    if (bar == nullptr)
        return 1;
    const uint16_t end_keys[] = {'Q', 'q', 0}; // kept by the menu, not copied
    m_termkeys(bar, end_keys);
    struct {
        const char *name; // '~' marks the hot letter
        const char *help;
        ItemCallFn call;
    } const commands[] = {{" ~Card ", " Fill in a card", card}, {" ~Quit ", " End", quit}};
    for (const auto &c : commands) {
        Menu_Item *item = m_additem(bar, c.name);
        m_itemhelp(item, c.help);
        m_itemcall(item, c.call);
        m_itemclose(item, ITEM_CLOSE_STAY); // the bar stays after a command
    }
    m_helppos(bar, 0, 24);

    int result = m_open(bar); // displays the bar, runs it, closes it: the terminal comes back
    m_free(bar);
    return result < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--demo") == 0) {
        // Without a terminal: a display in memory and keys from a list, installed before the
        // first window. C opens the card, the fields are typed with Tab between them, Enter
        // on the last one ends the form, a space closes the card, q ends the menu. A list
        // that runs out ends the program with a message instead of waiting.
        platform::MemoryDisplay screen(80, 25);
        platform::ScriptedKeyboard keys;
        keys.push('C');
        keys.type("ada Lovelace"); // the name's picture makes the first letter a capital
        keys.push(K_TAB);
        keys.type("2075550123");
        keys.push(K_TAB);
        keys.type("10121815");
        keys.push({K_ENTER, ' ', 'q'});
        platform::set_display(&screen);
        platform::set_keyboard(&keys);
        int status = run();
        platform::set_keyboard(nullptr);
        platform::set_display(nullptr);
        std::printf("%s | %s | %s\n", name, phone, born);
        return status;
    }
    return run();
}
