// A program built on the installed window and ISAM libraries alone: a menu bar whose Add and
// Find commands each ask for a word in a one-field form and store it in, or look it up in, an
// ISAM database of its own (made beforehand with `sorbel create NAME`); Quit ends, and the
// database's words are printed in key order.
//
//   consumer NAME           on the terminal
//   consumer --batch NAME   without a terminal: keys from a script (Add kiwi, Add mango,
//                           Find MANGO), the screen in memory; checks the find's answer and
//                           that both words read back
//
// Ends with status 0, or 1 when the database, a window or the menu fails (or, with --batch,
// when a check fails).

#include "forms/forms.h"
#include "isam/isam.h"
#include "menus/menus.h"
#include "win/win.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

IsamDb *db = nullptr;
IsamIndex *words = nullptr;
std::string last_answer; // the text of the last answer window

// Asks for a word in a window with one field of 12 slots. False on Esc or a blank entry.
bool ask(const char *title, char *word, size_t size) {
    Window *win = w_open(20, 10, 40, 3);
    if (win == nullptr)
        return false;
    w_umessage(win, title);
    Field *field = f_create("Word: ", "____________");
    f_append(win, 2, 1, field);
    int key = f_batch(win, nullptr);
    f_getstring(field, word, size);
    f_delete(win, field);
    f_free(field);
    w_close(win);
    return key != K_ESC && word[0] != '\0';
}

// Shows text in a window until any key.
void answer(const std::string &text) {
    last_answer = text;
    Window *win = w_open(20, 10, 40, 1);
    if (win == nullptr)
        return;
    w_putsat(win, 1, 0, text.c_str());
    k_getkey();
    w_close(win);
}

void cmd_add() {
    char word[13];
    if (!ask(" Add ", word, sizeof word))
        return;
    const void *values[] = {word};
    if (isam_add(db, words, values) != ISAM_OK || isam_flush(db) != ISAM_OK)
        answer(std::string("Not added: ") + isam_errtext(isam_errno));
}

void cmd_find() {
    char word[13];
    if (!ask(" Find ", word, sizeof word))
        return;
    const void *key[] = {word};
    char found[13];
    void *fields[] = {found};
    const int16_t limits[] = {sizeof found};
    int r = isam_find(db, words, key);
    if (r == ISAM_FOUND && isam_readfields(db, words, fields, limits) == ISAM_OK)
        answer(std::string("Found ") + found);
    else if (r == ISAM_NOTFOUND)
        answer(std::string("No ") + word);
    else
        answer(std::string("Find failed: ") + isam_errtext(isam_errno));
}

void cmd_quit() {
    k_addkey('Q');
}

// Runs the menu bar until Q. False when it cannot be made.
bool run_menu() {
    Menu *bar = m_create(" Words ", 27, 1, 26, 1);
    if (bar == nullptr)
        return false;
    static const uint16_t end_keys[] = {'Q', 'q', 0};
    m_termkeys(bar, end_keys);
    const struct {
        const char *name;
        ItemCallFn call;
    } commands[] = {{" ~Add ", cmd_add}, {" ~Find ", cmd_find}, {" ~Quit ", cmd_quit}};
    for (const auto &c : commands) {
        Menu_Item *item = m_additem(bar, c.name);
        m_itemcall(item, c.call);
        m_itemclose(item, ITEM_CLOSE_STAY);
    }
    int result = m_open(bar);
    m_free(bar);
    return result >= 0;
}

// The database's words in key order, separated by spaces.
std::string all_words() {
    std::string list;
    char word[13];
    void *fields[] = {word};
    const int16_t limits[] = {sizeof word};
    for (int r = isam_first(db, words); r == ISAM_OK; r = isam_next(db, words))
        if (isam_readfields(db, words, fields, limits) == ISAM_OK)
            list += (list.empty() ? "" : " ") + std::string(word);
    return list;
}

} // namespace

int main(int argc, char **argv) {
    bool batch = argc > 2 && std::strcmp(argv[1], "--batch") == 0;
    const char *name = argc > 1 ? argv[argc - 1] : nullptr;
    if (name == nullptr || (argc > 2 && !batch)) {
        std::fprintf(stderr, "usage: consumer [--batch] NAME\n");
        return 1;
    }
    db = isam_open(name);
    if (db == nullptr || (words = isam_index(db, "item")) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", name, isam_errtext(isam_errno));
        return 1;
    }

    platform::MemoryDisplay screen(80, 25);
    platform::ScriptedKeyboard keys;
    if (batch) {
        keys.push('A');
        keys.type("kiwi");
        keys.push({K_ENTER, 'A'});
        keys.type("mango");
        keys.push({K_ENTER, 'F'});
        keys.type("MANGO");
        keys.push({K_ENTER, ' ', 'Q'});
        platform::set_display(&screen);
        platform::set_keyboard(&keys);
    }
    bool ran = run_menu();
    platform::set_keyboard(nullptr);
    platform::set_display(nullptr);

    std::string list = all_words();
    std::printf("%s\n", list.c_str());
    if (isam_close(db) != ISAM_OK || !ran)
        return 1;
    if (batch && (last_answer != "Found mango" || list.find("kiwi mango") == std::string::npos)) {
        std::fprintf(stderr, "batch run: answer [%s], words [%s]\n", last_answer.c_str(),
                     list.c_str());
        return 1;
    }
    return 0;
}
