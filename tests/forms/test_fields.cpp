// Field records, settings, contents and window field lists: results, error codes and what a
// failure leaves unchanged.

#include "fault/fault.h"
#include "form_fixture.h"

#include <functional>

using namespace formtest;

namespace {

class Fields : public FormTest {};

TEST_F(Fields, CreateCopiesAndClears) {
    Field *f = field("", "____________");
    // The mask has twelve underscores and so twelve slots, which start as spaces because the
    // printable class fills with a space. An empty label is kept as an empty string, not as null.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->slots, 12);
    EXPECT_EQ(buffer(f), std::string(12, ' '));
    EXPECT_STREQ(f->label.get(), "");
    EXPECT_EQ(f->label_attr, 0x70);
    EXPECT_EQ(f->field_attr, 0x07);
    EXPECT_EQ(f->range, RANGE_PRINTABLE);

    // Defaults are copied at creation.
    d_change(SYSFLDRANGE, RANGE_DIGITS);
    d_change(SYSFLDRETURN, 1);
    // The digit class fills with '0', so the two slots start as "00" where the field above, made
    // under the printable default, started with spaces.
    Field *g = field("N:", "__");
    EXPECT_EQ(buffer(g), "00");
    EXPECT_EQ(g->stay_at_end, 1);

    // Cleared first so that the next check proves a mask without slots leaves the error code
    // alone. A caller therefore can't tell a refusal by win_errno and has to test the returned
    // pointer.
    win_errno = 0;
    EXPECT_EQ(f_create("Name:", "abc"), nullptr);
    EXPECT_EQ(win_errno, 0); // no slot is no error
    EXPECT_EQ(f_create("Name:", nullptr), nullptr);
}

TEST_F(Fields, OutOfMemory) {
    // Creation makes several allocations. Failing the first, second, third and fourth in turn
    // checks that a failure at each of these points gives null and the same error code.
    for (long nth : {1, 2, 3, 4}) {
        win_errno = 0;
        platform::fault_arm(platform::FaultKind::alloc, nth);
        EXPECT_EQ(f_create("Label", "___"), nullptr) << nth;
        EXPECT_EQ(win_errno, WERR_NEAR_HEAP) << nth;
    }
    // Arming with 0 switches the fault off, so that the window and the field below can be set up
    // before the next failure is armed.
    platform::fault_arm(platform::FaultKind::alloc, 0);
    Window *w = w_open(0, 0, COLS, 3);
    Field *f = field("", "___");
    platform::fault_arm(platform::FaultKind::alloc, 1);
    EXPECT_EQ(f_append(w, 0, 0, f), -1);
    EXPECT_EQ(win_errno, WERR_NEAR_HEAP);
    // A failed append must leave the list as it was: the window still has no attachment at all.
    EXPECT_EQ(w->fields, nullptr);
    platform::fault_arm(platform::FaultKind::alloc, 1);
    EXPECT_EQ(f_picture(f, "999"), -1);
    EXPECT_EQ(win_errno, WERR_NEAR_HEAP);
    EXPECT_EQ(f->picture, nullptr);
    platform::fault_arm(platform::FaultKind::alloc, 0);
}

TEST_F(Fields, EveryOperationRefusesAFieldNotRegistered) {
    Window *w = w_open(0, 0, COLS, 3);
    Field *good = field("", "___");
    f_append(w, 0, 0, good);
    // The pointer is valid and not null, so what gets refused is its absence from the registry.
    Field stranger; // never created: not in the registry
    char text[16];
    // Pairs a call with the function id it must report. f_range_keep reports the id of f_range,
    // and f_insert appears twice because both the new field and the one already in the list are
    // checked.
    struct Op {
        int funcid;
        std::function<int()> call;
    } ops[] = {
        {FID_F_FREE, [&] { return f_free(&stranger); }},
        {FID_F_ECHO, [&] { return f_echo(&stranger, FIELD_ECHO_TEXT); }},
        {FID_F_FILLCHAR, [&] { return f_fillchar(&stranger, '.'); }},
        {FID_F_PROTECT, [&] { return f_protect(&stranger, 1); }},
        {FID_F_RANGE, [&] { return f_range(&stranger, 1); }},
        {FID_F_RANGE, [&] { return f_range_keep(&stranger, 1); }},
        {FID_F_RETURN, [&] { return f_return(&stranger, 1); }},
        {FID_F_VALIDATE, [&] { return f_validate(&stranger, nullptr, 0); }},
        {FID_F_PICTURE, [&] { return f_picture(&stranger, "999"); }},
        {FID_F_STARTCLEAR, [&] { return f_startclear(&stranger, 1); }},
        {FID_F_JUSTIFY, [&] { return f_justify(&stranger, 0, 0); }},
        {FID_F_CALLS, [&] { return f_calls(&stranger, nullptr, nullptr); }},
        {FID_F_COLORS, [&] { return f_colors(&stranger, 7, 7); }},
        {FID_F_APPEND, [&] { return f_append(w, 0, 1, &stranger); }},
        {FID_F_INSERT, [&] { return f_insert(w, 0, 1, &stranger, good); }},
        {FID_F_INSERT, [&] { return f_insert(w, 0, 1, good, &stranger); }},
        {FID_F_DELETE, [&] { return f_delete(w, &stranger); }},
        {FID_F_DRAW, [&] { return f_draw(w, 0, 1, &stranger); }},
        {FID_F_GETBUFFER, [&] { return f_getbuffer(&stranger, text, sizeof text); }},
        {FID_F_GETMASKED, [&] { return f_getmasked(&stranger, text, sizeof text); }},
        {FID_F_GETSTRING, [&] { return f_getstring(&stranger, text, sizeof text); }},
        {FID_F_SETBUFFER, [&] { return f_setbuffer(&stranger, "abc"); }},
        {FID_F_ECHO, [&] { return f_echo(nullptr, FIELD_ECHO_TEXT); }},
    };
    for (const Op &op : ops) {
        win_errno = 0;
        win_funcid = 0;
        EXPECT_EQ(op.call(), -1) << op.funcid;
        EXPECT_EQ(win_errno, WERR_BAD_FIELD) << op.funcid;
        EXPECT_EQ(win_errfunc, op.funcid);
    }
    // Nothing was attached or detached.
    ASSERT_NE(w->fields, nullptr);
    // The table tried to append, insert and delete on this window, so a list with exactly the one
    // good attachment shows that the refusals came before the links were touched.
    EXPECT_EQ(w->fields->field, good);
    EXPECT_EQ(w->fields->next, nullptr);
}

TEST_F(Fields, StructureCheck) {
    Window *w = w_open(0, 0, COLS, 3);
    Field *f = field("", "(___) ___");
    Field *ok = field("", "___");
    f_append(w, 0, 0, ok);
    // A terminator at index 2 cuts the contents to two characters where the mask has six slots.
    // The field is still registered, so the error must be WERR_FIELD_DESTROYED and not
    // WERR_BAD_FIELD.
    f->buffer[2] = '\0'; // the buffer no longer matches the mask
    char text[16];
    // In the insert row the reference field is sound and attached, which leaves the damaged field
    // as the only reason to refuse.
    struct Op {
        int funcid;
        std::function<int()> call;
    } ops[] = {
        {FID_F_CALLS, [&] { return f_calls(f, nullptr, nullptr); }},
        {FID_F_COLORS, [&] { return f_colors(f, 7, 7); }},
        {FID_F_APPEND, [&] { return f_append(w, 0, 1, f); }},
        {FID_F_INSERT, [&] { return f_insert(w, 0, 1, f, ok); }},
        {FID_F_GETMASKED, [&] { return f_getmasked(f, text, sizeof text); }},
    };
    for (const Op &op : ops) {
        win_errno = 0;
        EXPECT_EQ(op.call(), -1) << op.funcid;
        EXPECT_EQ(win_errno, WERR_FIELD_DESTROYED) << op.funcid;
        EXPECT_EQ(win_errfunc, op.funcid);
    }
    EXPECT_EQ(w->fields->next, nullptr);
}

TEST_F(Fields, Settings) {
    Field *f = field("", "___");
    EXPECT_EQ(f_fillchar(f, '.'), 0);
    EXPECT_EQ(buffer(f), "...");
    EXPECT_EQ(f_fillchar(f, 0), 0); // no fill character: the class default again
    EXPECT_EQ(buffer(f), "   ");
    EXPECT_EQ(f_fillchar(f, 0x82), 0); // a code page 437 character fills like any other
    EXPECT_EQ(buffer(f), "\x82\x82\x82");
    // Back to the class default, because the checks further down expect the fill of the class and
    // not 0x82.
    f_fillchar(f, 0);

    // f_range_keep changes the class and leaves the contents, even letters in a digits field.
    // f_range also refills the slots with the default of the new class: '0' for digits, 'A' for
    // letters, and a space once RANGE_SPACE is added.
    f_setbuffer(f, "abc");
    EXPECT_EQ(f_range_keep(f, RANGE_DIGITS), 0);
    EXPECT_EQ(buffer(f), "abc");
    EXPECT_EQ(f_range(f, RANGE_DIGITS), 0);
    EXPECT_EQ(buffer(f), "000");
    EXPECT_EQ(f_range(f, RANGE_LETTERS), 0);
    EXPECT_EQ(buffer(f), "AAA");
    EXPECT_EQ(f_range(f, RANGE_LETTERS | RANGE_SPACE), 0);
    EXPECT_EQ(buffer(f), "   ");

    EXPECT_EQ(f_protect(f, 1), 0);
    EXPECT_EQ(f->protect, 1);
    win_errno = 0;
    // Only 0 and 1 are settings here. A refused value must leave the earlier 1 in place.
    EXPECT_EQ(f_protect(f, 2), -1);
    EXPECT_EQ(win_errno, WERR_ENABLE_DISABLE);
    EXPECT_EQ(f->protect, 1);

    // A picture needs one character for each slot, and "99" has two for three slots. Neither this
    // nor the null picture may leave anything in f->picture.
    EXPECT_EQ(f_picture(f, "99"), -1);
    EXPECT_EQ(win_errno, WERR_PICTURE_LENGTH);
    EXPECT_EQ(win_errfunc, FID_F_PICTURE);
    EXPECT_EQ(f_picture(f, nullptr), -1);
    EXPECT_EQ(f->picture, nullptr);
    f_setbuffer(f, "abc");
    // Setting a picture discards "abc" and gives each slot the default of its own picture
    // character: '9' starts as '0', 'A' as 'A' and 'Y' as 'N'.
    EXPECT_EQ(f_picture(f, "9AY"), 0);
    EXPECT_EQ(buffer(f), "0AN");

    // Success doesn't simply return 0 here: the result is the setting that was replaced, so the
    // second call gives back the 1 stored by the first.
    EXPECT_EQ(f_startclear(f, 1), 0);
    EXPECT_EQ(f_startclear(f, 0), 1);

    // The mode sits in the top four bits and the value in the low byte: 0x12E is cut to 0x2E and
    // joined to 0x2000. JUSTIFY_RIGHT takes no value, so the 9 further down is dropped and 0x1000
    // remains.
    EXPECT_EQ(f_justify(f, JUSTIFY_BEFORE, 0x12E), 0);
    EXPECT_EQ(f->justify, 0x202E); // the value's low byte only
    EXPECT_EQ(f_justify(f, JUSTIFY_AT, 4), 0);
    EXPECT_EQ(f->justify, 0x3004);
    EXPECT_EQ(f_justify(f, JUSTIFY_RIGHT, 9), 0);
    EXPECT_EQ(f->justify, 0x1000);

    EXPECT_EQ(f_colors(f, 0x1F, 0x30), 0);
    EXPECT_EQ(f->label_attr, 0x1F);
    EXPECT_EQ(f->field_attr, 0x30);
    EXPECT_EQ(f_echo(f, '*'), 0);
    EXPECT_EQ(f->echo, '*');
    EXPECT_EQ(f_return(f, 1), 0);
    EXPECT_EQ(f->stay_at_end, 1);
}

TEST_F(Fields, Contents) {
    Field *f = field("", "________");
    f_setbuffer(f, "ab  c");
    char text[32];
    // f_getstring drops the trailing spaces but keeps the inner ones, hence 5. f_getbuffer copies
    // all eight slots.
    EXPECT_EQ(f_getstring(f, text, sizeof text), 5);
    EXPECT_STREQ(text, "ab  c");
    EXPECT_EQ(f_getbuffer(f, text, sizeof text), 8);
    EXPECT_STREQ(text, "ab  c   ");
    // A short destination gets what fits, always terminated.
    EXPECT_EQ(f_getstring(f, text, 3), 2);
    EXPECT_STREQ(text, "ab");
    // The two results differ in meaning when the text is cut: f_getstring returned the 2
    // characters it copied, while f_getbuffer returns the 8 slots of the field although only 3
    // fit.
    EXPECT_EQ(f_getbuffer(f, text, 4), 8);
    EXPECT_STREQ(text, "ab ");

    Field *g = field("", "____________");
    f_fillchar(g, '.');
    // Sixteen characters are cut to the twelve slots, and the result is the number stored.
    EXPECT_EQ(f_setbuffer(g, "abcdefghijklmnop"), 12);
    EXPECT_EQ(buffer(g), "abcdefghijkl");
    EXPECT_EQ(f_setbuffer(g, "ab"), 2);
    EXPECT_EQ(buffer(g), "ab          "); // spaces, whatever the fill character
    EXPECT_EQ(f_setbuffer(g, nullptr), 0);
    EXPECT_EQ(f_getstring(g, text, sizeof text), 0);
    EXPECT_STREQ(text, "");

    Field *h = field("Tel", "(___) ___");
    f_setbuffer(h, "123456");
    // The masked result counts the terminator: nine mask characters and one more make 10. It stays
    // 10 when a destination of 5 takes only four characters, so it tells the size needed.
    EXPECT_EQ(f_getmasked(h, text, sizeof text), 10);
    EXPECT_STREQ(text, "(123) 456");
    EXPECT_EQ(f_getmasked(h, text, 5), 10);
    EXPECT_STREQ(text, "(123");
}

TEST_F(Fields, AppendMustEndBeforeTheLastColumn) {
    // Buffer width 20: a 12-character mask at column 7 ends in column 18, at 8 in column 19.
    Window *w = w_open(0, 0, COLS, 4);
    Field *f = field("", "____________");
    Field *labelled = field("Item:", "____________");
    EXPECT_EQ(f_append(w, 7, 1, f), 0);
    win_errno = 0;
    EXPECT_EQ(f_append(w, 8, 2, f), -1);
    EXPECT_EQ(win_errno, WERR_FIELD_SPANS_LINES);
    // Label and mask take 5 + 12 = 17 columns: from column 3 they would end in column 19, from
    // column 2 they end in column 18.
    EXPECT_EQ(f_append(w, 3, 2, labelled), -1); // the label counts
    EXPECT_EQ(f_append(w, 2, 2, labelled), 0);
    EXPECT_EQ(f_insert(w, 8, 3, labelled, f), -1);
    EXPECT_EQ(win_errno, WERR_FIELD_SPANS_LINES);
    EXPECT_EQ(win_errfunc, FID_F_INSERT);
    // Off the buffer: no attachment whose cursor would leave it.
    EXPECT_EQ(f_append(w, 0, 4, f), -1);
    // Rows run from 0 to 3 in this window, so row 4 is the first one outside.
    EXPECT_EQ(win_errno, WERR_OUTSIDE_WINDOW);
    EXPECT_EQ(f_append(w, -1, 0, f), -1);
    EXPECT_EQ(win_errno, WERR_OUTSIDE_WINDOW);
    // Only the two good attachments are there.
    ASSERT_NE(w->fields, nullptr);
    EXPECT_EQ(w->fields->field, f);
    ASSERT_NE(w->fields->next, nullptr);
    EXPECT_EQ(w->fields->next->field, labelled);
    EXPECT_EQ(w->fields->next->next, nullptr);
}

// The fields of a window's list in order.
std::vector<Field *> order(Window *w) {
    std::vector<Field *> out;
    // Checks the back link of each following node on the way. The prev of the first node is not
    // looked at here.
    for (FieldAttachment *a = w->fields; a; a = a->next) {
        if (a->next) {
            EXPECT_EQ(a->next->prev, a);
        }
        out.push_back(a->field);
    }
    return out;
}

TEST_F(Fields, InsertAndDelete) {
    Window *w = w_open(0, 0, COLS, 4);
    Field *a = field("", "__");
    Field *b = field("", "__");
    Field *c = field("", "__");
    f_append(w, 0, 0, a);
    f_append(w, 0, 2, c);
    win_errno = 0;
    // The last argument names the attached field to insert after. b is registered but not yet in
    // the list, so it can't mark a place.
    EXPECT_EQ(f_insert(w, 0, 1, b, b), -1);
    EXPECT_EQ(win_errno, WERR_FIELD_NOT_ASSIGNED);
    EXPECT_EQ(f_insert(w, 0, 1, b, a), 0);
    EXPECT_EQ(order(w), (std::vector<Field *>{a, b, c}));
    EXPECT_EQ(f_insert(w, 5, 1, a, c), 0); // one field may be attached twice
    EXPECT_EQ(order(w), (std::vector<Field *>{a, b, c, a}));

    EXPECT_EQ(f_delete(w, a), 0); // the first attachment goes
    EXPECT_EQ(order(w), (std::vector<Field *>{b, c, a}));
    // Removing the head must clear the back link of the new head, which order() doesn't check.
    EXPECT_EQ(w->fields->prev, nullptr);
    EXPECT_EQ(f_delete(w, a), 0);
    EXPECT_EQ(f_delete(w, a), -1);
    EXPECT_EQ(win_errno, WERR_FIELD_NOT_ASSIGNED);
    EXPECT_EQ(win_errfunc, FID_F_DELETE);
    EXPECT_EQ(order(w), (std::vector<Field *>{b, c}));
    EXPECT_EQ(buffer(a), "  "); // the field itself stays
}

TEST_F(Fields, ClosedWindows) {
    Window *w = w_open(0, 0, COLS, 3);
    Field *f = field("", "__");
    w_close(w);
    // f is registered but attached nowhere. That insert and delete still report WERR_NOT_OPEN
    // shows that the window is checked before its list is searched.
    struct Op {
        int funcid;
        std::function<int()> call;
    } ops[] = {
        {FID_F_APPEND, [&] { return f_append(w, 0, 0, f); }},
        {FID_F_INSERT, [&] { return f_insert(w, 0, 0, f, f); }},
        {FID_F_DELETE, [&] { return f_delete(w, f); }},
        {FID_F_PAINT, [&] { return f_paint(w, nullptr); }},
        {FID_F_DRAW, [&] { return f_draw(w, 0, 0, f); }},
        {FID_F_BATCH, [&] { return f_batch(w, nullptr); }},
    };
    for (const Op &op : ops) {
        win_errno = 0;
        EXPECT_EQ(op.call(), -1) << op.funcid;
        EXPECT_EQ(win_errno, WERR_NOT_OPEN) << op.funcid;
        EXPECT_EQ(win_errfunc, op.funcid);
    }
    // An open window with an empty list gets a different code from a closed one.
    Window *empty = w_open(0, 0, COLS, 3);
    EXPECT_EQ(f_paint(empty, nullptr), -1);
    EXPECT_EQ(win_errno, WERR_NO_FIELDS);
    EXPECT_EQ(f_batch(empty, nullptr), -1);
    EXPECT_EQ(win_errno, WERR_NO_FIELDS);
    EXPECT_EQ(win_errfunc, FID_F_BATCH);
}

TEST_F(Fields, ClosingAWindowReleasesItsListNotItsFields) {
    Window *one = w_open(0, 0, COLS, 3);
    Window *two = w_open(0, 4, COLS, 3);
    Field *shared = field("", "___");
    Field *own = field("", "___");
    // One field keeps an attachment elsewhere after the close and the other has none left. Both
    // must survive.
    f_append(one, 0, 0, shared);
    f_append(one, 0, 1, own);
    f_append(two, 0, 0, shared);
    f_setbuffer(shared, "abc");

    ASSERT_EQ(w_close(one), 0);
    // Both fields live on and can be used; the other window still holds its attachment.
    EXPECT_EQ(buffer(shared), "abc");
    EXPECT_EQ(f_setbuffer(own, "xyz"), 3);
    EXPECT_EQ(order(two), std::vector<Field *>{shared});
    EXPECT_EQ(f_paint(two, nullptr), 0);
    ASSERT_EQ(w_close(two), 0);
    // f_echo refuses a field that isn't registered, so 0 proves that losing its last attachment
    // didn't remove it.
    EXPECT_EQ(f_echo(shared, 1), 0); // still registered
}

TEST_F(Fields, FreeingAFieldTakesItOutOfEveryWindow) {
    Window *one = w_open(0, 0, COLS, 3);
    Window *two = w_open(0, 4, COLS, 3);
    Field *gone = f_create("", "___");
    Field *stays = field("", "___");
    f_append(one, 0, 0, gone);
    f_append(one, 0, 1, stays);
    // The field is now first and last in one list and alone in the other, so freeing it has to
    // unlink a head, a tail and a sole node.
    f_append(one, 5, 2, gone);
    f_append(two, 0, 0, gone);
    ASSERT_EQ(f_free(gone), 0);
    EXPECT_EQ(order(one), std::vector<Field *>{stays});
    EXPECT_EQ(two->fields, nullptr);
    EXPECT_EQ(f_paint(two, nullptr), -1);
    EXPECT_EQ(win_errno, WERR_NO_FIELDS);
    // The first call took the field out of the registry, so the second is refused by the lookup.
    EXPECT_EQ(f_free(gone), -1);
    EXPECT_EQ(win_errno, WERR_BAD_FIELD);
}

} // namespace
