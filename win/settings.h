#ifndef QV_WIN_SETTINGS_H
#define QV_WIN_SETTINGS_H

// The window library's 85 defaults (16-bit values under identifiers 0 to 84), colour schemes
// that set many colour defaults at once, and two builders of attribute bytes.
//
// Objects copy the defaults they need when they are created, and the screen start-up reads
// its defaults once, so a change affects only what is created or started afterwards.

#include <cstdint>

// Default identifiers. Identifiers without a name (46-56, 63-74, 76, 78-84) are valid too;
// no operation of this library reads them.
enum DefaultId : int16_t {
    SYSWRTMODE = 0,     // write mode: how cells reach the display
    SYSSAVEWIN = 1,     // save-under mode
    SYSSAVESCR = 2,     // save the display at start-up, put it back at shut-down
    SYSJOIN = 3,        // join border lines with line characters on the screen
    SYSMSGSIDE = 4,     // a border side with a message is drawn in the message's attribute
    SYSMNUBORDER = 5,   // border style of new menus
    SYSMNUBRDATTR = 6,  // border attribute of new menus
    SYSMNUMSGATTR = 7,  // attribute of a menu's title
    SYSMNUMSGJUST = 8,  // placement of a menu's title
    SYSMNUATTR = 9,     // attribute of a menu's window
    SYSMNUBEEP = 10,    // beep when a menu gets a key it does not use
    SYSITEMATTR = 11,   // attribute of a menu item's text
    SYSITEMHIGH = 12,   // attribute of the highlighted menu item
    SYSMNUCLOSE = 13,   // a menu closes after an item is chosen
    SYSBORDER = 14,     // border style of new windows (-1 none)
    SYSBRDATTR = 15,    // border attribute of new windows
    SYSUMSGATTR = 16,   // attribute of an upper border message
    SYSUMSGJUST = 17,   // placement of an upper border message
    SYSLMSGATTR = 18,   // attribute of a lower border message
    SYSLMSGJUST = 19,   // placement of a lower border message
    SYSWINATTR = 20,    // attribute of new windows
    SYSWINSHOW = 21,    // show a new window at once
    SYSWRAP = 22,       // printing wraps at the right edge of a window
    SYSSCROLL = 23,     // new windows scroll when printing passes their last row
    SYSFLDATTR = 24,    // attribute of a field's text
    SYSLBLATTR = 25,    // attribute of a field's label
    SYSFLDRANGE = 26,   // character class of new fields
    SYSFLDCHECK = 27,   // check typed characters against the class without a picture
    SYSFLDBEEP = 28,    // beep when a field rejects a character
    SYSFLDHELP = 29,    // call the help handler when a field rejects a character
    SYSFLDRETURN = 30,  // default of a field's stay-at-end flag
    SYSHELPKEY = 31,    // key code of the help key
    SYSLTMSGATTR = 32,  // attribute of a left-side border message
    SYSLTMSGJUST = 33,  // placement of a left-side border message
    SYSRTMSGATTR = 34,  // attribute of a right-side border message
    SYSRTMSGJUST = 35,  // placement of a right-side border message
    SYSHOTATTR = 36,    // attribute of a menu item's hot letters
    SYSFOLLOW = 37,     // the viewport follows a window's cursor
    SYSSAVEVID = 38,    // save the adapter's video state before a screen-size change
    SYSSHADOW = 39,     // shadow flags of new windows (0 none)
    SYSSHDATTR = 40,    // shadow attribute of new windows
    SYSMNUSHADOW = 41,  // shadow flags of menu windows
    SYSMNUSHDATTR = 42, // shadow attribute of menu windows
    SYSCLRSCR = 43,     // clear the screen to the background at start-up
    SYSBGCHAR = 44,     // background character of the screen
    SYSBGATTR = 45,     // background attribute of the screen
    SYSMNUMAXROWS = 57, // height limit of new menus
    SYSMNUMAXCOLS = 58, // width limit of new menus
    SYSCLRCHAR = 59,    // character with which new and cleared windows are filled
    SYSHELPATTR = 60,   // attribute of a menu's help line
    SYSBLINK = 61,      // at start-up: 1 blinking, 0 bright backgrounds, -1 unchanged
    SYSHOTMARK = 62,    // character that marks hot letters in item names
    SYSMNUSEPAR = 75,   // separator lines between the columns of a menu
    SYSFLDWRAP = 77,    // wrapping between the first and last fields of a form
};

constexpr int DEFAULT_COUNT = 85;

// Stores value under id and returns the value it replaces; -1 with error WERR_BAD_DEFAULT when id
// lies outside 0-84 (nothing changes then). A default may hold -1 itself (SYSBORDER's
// BORDER_NONE): only an id outside the table fails.
int16_t d_change(int id, int16_t value);
// The value under id; -1 with error WERR_BAD_DEFAULT when id lies outside 0-84.
int16_t d_read(int id);

// Copies all 85 values into buffer (85 entries, not null) and returns it. No error.
int16_t *defaults_save(int16_t *buffer);
// Copies 85 values (not null) back into the table. Returns 0; no error.
int defaults_restore(const int16_t *values);

// Colour schemes: 32 slots of 8 bytes (slots 0-6 attributes, slot 7 a character); 17
// predefined. scheme_define makes a new scheme from seven attributes (slot 7 becomes 0),
// applies it and returns its number; once 31 schemes exist it overwrites scheme 31.
int scheme_define(int s0, int s1, int s2, int s3, int s4, int s5, int s6);
// Writes scheme n into the colour defaults and returns 0; schemes 8-15 also switch to bright
// backgrounds (set_blink(0)). -1, without an error code, when n lies outside 0-31.
int scheme_apply(int n);
// The eight bytes of scheme n (null outside 0-31), and the number of schemes defined.
const uint8_t *scheme_slots(int n);
int scheme_count();

// Blinking (on != 0) or bright backgrounds for attribute bit 7: records the state and passes
// it to the installed display, if any.
void set_blink(int on);
// The last blink state given to set_blink: 1, 0, or -1 when it was never called.
int blink_state();

// attr_color(fg, bg, bright, blink): the low byte of fg | bg << 4, plus 08h when bright is 1 and
// 80h when blink is 1 (added, not or-ed: a bright colour 8-15 carries into the background).
int attr_color(int fg, int bg, int bright, int blink);
// attr_mono(reverse, bright, blink, underline): 70h reverse, else 01h underline, else 07h;
// with 08h when bright is 1 and 80h when blink is 1.
int attr_mono(int reverse, int bright, int blink, int underline);

#endif
