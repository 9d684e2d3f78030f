// Error state, message and function-name tables, registries.

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "win/errors.h"
#include "win/extension.h"
#include "win/settings.h"

namespace {

// Checks how the library reports errors and keeps its object registries. An error code goes
// through win_errmsg to its text, an identifier goes through win_funcname to a name, and the error
// state holds the last failure together with the function that caused it. The message tests share
// errmsg, which fills its buffer with 'x' first, so a missing terminator shows up as a wrong
// string. The registry tests add addresses of local variables and take each one out again before
// they return, because the lists outlive a single test.
std::string errmsg(int code, int length, int *result = nullptr) {
    char buf[128];
    std::memset(buf, 'x', sizeof buf);
    int r = win_errmsg(code, buf, length);
    if (result)
        *result = r;
    // The string ends at the NUL that win_errmsg wrote, so length must lie between 1 and 128. With
    // length 0 nothing would end it, which is why that case calls win_errmsg directly.
    return std::string(buf);
}

TEST(WinErrors, MessageTableSpotChecks) {
    struct {
        int code;
        const char *text;
    } cases[] = {
        {WERR_UNRECOGNIZED, "Unrecognized Error"},
        {WERR_NULL_POINTER, "NULL pointer is not allowed"},
        {WERR_FAR_HEAP, "Far heap exhausted"},
        {WERR_NOT_OPEN, "Window is not open"},
        {WERR_ILLEGAL_AREA, "Illegal area specified, starting row or column > ending"},
        {WERR_BAD_WRITE_MODE, "Invalid write mode (SYSWRTMODE)"},
        {WERR_KEYBUF_FULL, "Keyboard buffer is full"},
        {WERR_KEY_NOT_FOUND, "Key not found"},
        {WERR_NO_PASTE_BLOCK, "No block defined for w_paste"},
        {WERR_BAD_FIELD, "Illegal value of type Field"},
        {WERR_CONTROL_TYPE, "This function does not apply to a control of the supplied type"},
        {WERR_BAD_RECTANGLE, "Invalid rectangle"},
    };
    for (const auto &c : cases) {
        // Neither result code is -2, so a call that never stores its result cannot pass.
        int r = -2;
        EXPECT_EQ(errmsg(c.code, 128, &r), c.text) << c.code;
        EXPECT_EQ(r, 0);
    }
    // Walks the whole table, so a code added without a text is caught even when it has no spot
    // check above.
    for (int code = 0; code < WIN_ERROR_COUNT; ++code)
        ASSERT_NE(win_message_text(code), nullptr) << code;
}

TEST(WinErrors, CodesOutsideTableGiveCodeZeroText) {
    // WIN_ERROR_COUNT is the first code past the table, and the negative ones test the lower
    // bound. The fallback text is still copied; only the result of -1 tells it from a real code 0.
    for (int code : {WIN_ERROR_COUNT, -1, 1000, -32768}) {
        int r = 0;
        EXPECT_EQ(errmsg(code, 128, &r), "Unrecognized Error") << code;
        EXPECT_EQ(r, -1);
    }
}

TEST(WinErrors, CopyIsCutToFitTheBuffer) {
    // The length counts the NUL: 10 leaves room for the nine characters of "Window is".
    EXPECT_EQ(errmsg(WERR_NOT_OPEN, 10), "Window is");
    // A message exactly length characters long loses its last character for the NUL.
    EXPECT_EQ(errmsg(WERR_KEY_NOT_FOUND, 13), "Key not foun");
    // Thirteen characters plus the NUL make 14, the smallest length that keeps the whole text.
    EXPECT_EQ(errmsg(WERR_KEY_NOT_FOUND, 14), "Key not found");
    EXPECT_EQ(errmsg(WERR_KEY_NOT_FOUND, 1), "");
    // No room at all: nothing is written, the result still tells whether the code is known.
    char buf[4] = {'a', 'b', 'c', 0};
    EXPECT_EQ(win_errmsg(WERR_KEY_NOT_FOUND, buf, 0), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(win_errmsg(99, nullptr, 10), -1);
}

TEST(WinErrors, FunctionNames) {
    char buf[40];
    struct {
        int id;
        const char *name;
    } cases[] = {
        {0, "w_arealight"}, {28, "w_open"},          {67, "none"},
        {97, "k_ungetkey"}, {103, "d_change"},       {121, "none"},
        {123, "none"},      {144, "d_read"},         {149, "k_activate"},
        {151, "k_addkey"},  {174, "c_button_width"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(win_funcname(c.id, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, c.name) << c.id;
    }
    // 174 is accepted above and 175 is not, which fixes the end of the table. The fallback name is
    // written even though the call fails.
    EXPECT_EQ(win_funcname(175, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "Unknown Function");
    // Length 8 keeps seven characters and the NUL, so the fallback text is cut like any other.
    EXPECT_EQ(win_funcname(-1, buf, 8), -1);
    EXPECT_STREQ(buf, "Unknown");
    // The named identifiers are the table positions.
    EXPECT_STREQ(win_function_text(FID_W_CLOSEALL), "w_closeall");
    EXPECT_STREQ(win_function_text(FID_M_ITEMCODE), "m_itemcode");
    EXPECT_STREQ(win_function_text(FID_F_GETSTRING), "f_getstring");
    EXPECT_STREQ(win_function_text(FID_K_DEACTIVATE), "k_deactivate");
}

TEST(WinErrors, FailureIsKeptAcrossLaterSuccess) {
    EXPECT_EQ(d_change(85, 1), -1);
    EXPECT_EQ(win_errno, WERR_BAD_DEFAULT);
    EXPECT_EQ(win_errfunc, FID_D_CHANGE);
    // A successful call updates win_funcid but leaves win_errno and win_errfunc alone, so the
    // failure can still be read later.
    EXPECT_NE(d_read(SYSBGCHAR), -1);
    EXPECT_EQ(win_funcid, FID_D_READ);
    EXPECT_EQ(win_errno, WERR_BAD_DEFAULT);
    EXPECT_EQ(win_errfunc, FID_D_CHANGE);
    // win_seterror takes the failing function from win_funcid, so the identifier has to be set
    // first.
    win_funcid = FID_W_OPEN;
    win_seterror(WERR_NOT_OPEN);
    EXPECT_EQ(win_errno, WERR_NOT_OPEN);
    EXPECT_EQ(win_errfunc, FID_W_OPEN);
}

TEST(WinRegistry, AddHasRemove) {
    int a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(registry_add(REGISTRY_MENU, &a), 1);
    ASSERT_EQ(registry_add(REGISTRY_MENU, &b), 1);
    ASSERT_EQ(registry_add(REGISTRY_FIELD, &c), 1);
    EXPECT_EQ(registry_has(REGISTRY_MENU, &a), 1);
    EXPECT_EQ(registry_has(REGISTRY_MENU, &b), 1);
    EXPECT_EQ(registry_has(REGISTRY_MENU, &c), 0); // kinds are separate lists
    EXPECT_EQ(registry_has(REGISTRY_FIELD, &c), 1);

    // Removing the tail, then adding, must link the new node after the remaining head.
    EXPECT_EQ(registry_remove(REGISTRY_MENU, &b), 1);
    // The object is already gone, and a second removal reports 0 instead of failing harder.
    EXPECT_EQ(registry_remove(REGISTRY_MENU, &b), 0);
    ASSERT_EQ(registry_add(REGISTRY_MENU, &d), 1);
    EXPECT_EQ(registry_has(REGISTRY_MENU, &a), 1);
    EXPECT_EQ(registry_has(REGISTRY_MENU, &d), 1);
    EXPECT_EQ(registry_has(REGISTRY_MENU, &b), 0);

    // Removing the head keeps the rest.
    EXPECT_EQ(registry_remove(REGISTRY_MENU, &a), 1);
    EXPECT_EQ(registry_has(REGISTRY_MENU, &d), 1);
    EXPECT_EQ(registry_remove(REGISTRY_MENU, &d), 1);
    EXPECT_EQ(registry_remove(REGISTRY_FIELD, &c), 1);
}

TEST(WinRegistry, OnlyObjectRemovedThenNewOneIsHeadAndTail) {
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(registry_add(REGISTRY_KIND3, &a), 1);
    ASSERT_EQ(registry_remove(REGISTRY_KIND3, &a), 1);
    EXPECT_EQ(registry_has(REGISTRY_KIND3, &a), 0);
    ASSERT_EQ(registry_add(REGISTRY_KIND3, &b), 1);
    ASSERT_EQ(registry_add(REGISTRY_KIND3, &c), 1); // appends after b: tail was b, not stale
    EXPECT_EQ(registry_has(REGISTRY_KIND3, &b), 1);
    EXPECT_EQ(registry_has(REGISTRY_KIND3, &c), 1);
    // Here the head goes while the tail stays, so c must still be reachable.
    EXPECT_EQ(registry_remove(REGISTRY_KIND3, &b), 1);
    EXPECT_EQ(registry_has(REGISTRY_KIND3, &c), 1);
    EXPECT_EQ(registry_remove(REGISTRY_KIND3, &c), 1);
}

TEST(WinRegistry, InvalidKindsRefused) {
    int a = 0;
    for (int kind : {1, 5, -1, 100}) {
        // An invalid kind gives 0 from all three calls, the same answer that has and remove give
        // for an object that is not listed.
        EXPECT_EQ(registry_add(kind, &a), 0) << kind;
        EXPECT_EQ(registry_has(kind, &a), 0);
        EXPECT_EQ(registry_remove(kind, &a), 0);
    }
}

} // namespace
