#ifndef QV_TESTS_FORMS_FORM_FIXTURE_H
#define QV_TESTS_FORMS_FORM_FIXTURE_H

// A fresh field library on the memory display: no borders, editing keys and termination list
// at their start values, keys scripted through the key queue over a keyboard that fails the
// test once the script runs out and then answers Esc, which ends the form.

#include "common/scripted_keys.h"
#include "forms/forms.h"
#include "menus/menus.h"
#include "term/keyboard.h"
#include "win/screen_check.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace formtest {

using Script = std::vector<uint16_t>;

// The bytes of text as keys, followed by the keys of tail.
inline Script keys(const std::string &text, std::initializer_list<uint16_t> tail = {}) {
    Script s;
    for (unsigned char c : text)
        s.push_back(c);
    s.insert(s.end(), tail);
    return s;
}

class FormTest : public wintest::ScreenTest {
  protected:
    platform::ScriptedKeyboard kb;
    std::vector<Field *> made;

    void SetUp() override {
        ScreenTest::SetUp();
        d_change(SYSBORDER, BORDER_NONE);
        forms_reset();
        k_reset();
        help_sethandler(nullptr);
        qvtest::fail_when_keys_run_out(kb);
        platform::set_keyboard(&kb);
    }

    void TearDown() override {
        for (Field *f : made)
            f_free(f);
        k_reset();
        help_sethandler(nullptr);
        forms_reset();
        platform::set_keyboard(nullptr);
        ScreenTest::TearDown();
    }

    // A field that the fixture frees at the end.
    Field *field(const char *label, const char *mask) {
        Field *f = f_create(label, mask);
        if (f)
            made.push_back(f);
        return f;
    }

    static void script(const Script &s) {
        for (uint16_t k : s)
            k_addkey(k);
    }

    static std::string buffer(Field *f) {
        char text[128];
        f_getbuffer(f, text, sizeof text);
        return text;
    }

    // The slot under the window's cursor for a field whose label is at column col, or -1.
    static int cursor_slot(Window *w, int col, Field *f) {
        int x = w_info(w, WI_CURSOR_COL) - col - f->label_len;
        if (x < 0 || x >= f->mask_len || f->mask[x] != '_')
            return -1;
        int slot = 0;
        for (int p = 0; p < x; ++p)
            slot += f->mask[p] == '_';
        return slot;
    }
};

} // namespace formtest

#endif
