#ifndef QV_MENUS_MENUS_H
#define QV_MENUS_MENUS_H

// Keyboard input and menus.
//
// All key input comes through k_getkey. In front of the platform's keyboard sits a ring of
// 64 key codes into which the program can push keys (k_addkey at the end, k_ungetkey at the
// front). Every key read is first offered to the hot keys: handlers bound to a key code that
// run whenever that key comes in, wherever the program is waiting.
//
// On the terminal, Ctrl-C, Ctrl-Z and Ctrl-\ work as in every terminal program and never
// arrive as keys (term/signals.h): Ctrl-C ends the program in order with status 130 (what is
// not saved is lost, the exit handlers close the databases and give the terminal back),
// Ctrl-Z suspends it until the shell's fg, which brings the screen back as it was, and
// Ctrl-\ is dropped. A program that wants Ctrl-C as the key 3 says so with k_ctrlc_key.
//
// A menu is built once (m_create, m_additem and the settings below) and run as often as
// wanted (m_open, or m_display / m_process / m_erase): a highlight bar moves over the items,
// a selection key or an item's hot letter chooses one, a termination key ends the run.

#include <cstdint>
#include <memory>

#include "term/keyboard.h"
#include "term/keycodes.h"
#include "win/win.h"

using HotKeyHandler = void (*)(uint16_t key);
// Called while the program waits for a key and none is there: the keystroke count and 0.
using IdleHook = void (*)(int32_t keystrokes, int32_t reserved);
// Called with the help identifier of the current menu item or field.
using HelpHandler = void (*)(const char *help_id);

// Waits until a key is there and returns it: the queue's first key, else the keyboard's next
// one. Each key is offered to the hot keys first (k_dispatch) and one that a handler took is
// not returned; K_MOUSE comes only while the mouse is on (k_mouse). While it waits the display
// is presented, the idle hook runs and the terminal's signals are acted on (term/signals.h).
// No error; ends the program with a message on standard error when there is no keyboard.
uint16_t k_getkey();
// Appends key at the end of the queue: 0, or -1 with error WERR_KEYBUF_FULL when the queue is full.
int16_t k_addkey(uint16_t key);
// Puts key at the front of the queue, so that it is read next: 0, or -1 with error
// WERR_KEYBUF_FULL.
int16_t k_ungetkey(uint16_t key);
// Empties the queue and discards every key the keyboard has waiting; none of them reaches the
// hot keys. No error.
void k_flush();
// Binds handler to key (window only tells bindings apart; null or an open window), in front of
// the bindings the key has already: from then on k_getkey hands the key to handler instead of
// returning it, while the hot-key switch is 1 or more. The key K_HOTKEY_SWITCH instead adds 1
// to the hot-key switch (handler is not looked at). 0, or -1 with error WERR_NULL_POINTER,
// WERR_NOT_OPEN or WERR_NEAR_HEAP (nothing bound).
int16_t k_activate(uint16_t key, HotKeyHandler handler, Window *window);
// Removes the first binding with exactly this key and window (one whose handler is running goes
// when it returns). The key K_HOTKEY_SWITCH instead takes 1 from the hot-key switch. 0, or -1
// with error WERR_KEY_NOT_FOUND when there is no such binding.
int16_t k_deactivate(uint16_t key, Window *window);
// Runs the handler of key's first binding while the hot-key switch is 1 or more: 1 when one
// took it, else 0 (no binding, the switch off, or its handler already running: a handler is
// never re-entered). No error.
int16_t k_dispatch(uint16_t key);
// Takes one key from the keyboard without waiting: a key a hot-key handler took is not queued,
// and when no key is waiting the idle hook runs (never re-entered). 1 when a key was taken and
// not handled, else 0; a full queue drops the key with error WERR_KEYBUF_FULL.
int16_t k_poll();
// Sets the function called while k_getkey waits and no key comes (about every 50 ms); null
// removes it. No error.
void k_idlehook(IdleHook hook);
// Sets the handler that menus and the field editor call with the current item's or field's help
// identifier when the help key (SYSHELPKEY) comes; null removes it. No error.
void help_sethandler(HelpHandler handler);

// The help handler (null when none is set), and a call of it for a help identifier: 1 when a
// handler ran, 0 when none is set (the help key is then simply swallowed).
HelpHandler help_handler();
int help_call(const char *help_id);
// Whether key is the help key (SYSHELPKEY).
bool k_is_helpkey(uint16_t key);
// A help window for a help handler: opens a bordered window centred on the screen, with title
// (null for none) in its upper border and the count lines below one another, each after a blank
// column and as wide as the longest line plus a blank column on either side; waits for one key,
// which it consumes whatever it is (the help key too), and closes the window, so that the
// screen, the cursor and the current window are as before. 0, or -1 when lines is null, count
// is below 1 (error WERR_NULL_POINTER) or the window does not fit or cannot be opened (the error
// of w_open); no key is read then.
int help_box(const char *title, const char *const *lines, int count);

// Whether Ctrl-C typed on the terminal is the key 3 (on, not 0) or ends the program (0, the
// start value); the setting before the call.
int k_ctrlc_key(int on);

// The mouse, where the terminal reports it (term/keyboard.h): k_mouse(1) turns it on, k_mouse(0)
// (the start value) off; the setting before the call. While it is on, each button press and
// wheel step comes from k_getkey as the key K_MOUSE, and k_mouse_event gives the last one: its
// kind, button (1 left, 2 middle, 3 right) and screen cell. While it is off no K_MOUSE comes.
int k_mouse(int on);
const platform::MouseEvent &k_mouse_event();
// Whether key is a press of the left button; x and y (either may be null) get its cell.
bool k_mouse_click(uint16_t key, int *x, int *y);

// Keys taken from the keyboard so far.
int32_t k_keystrokes();
// Keys in the queue.
int k_queued();
// Empties the queue without touching the keyboard, removes every binding and puts the
// switch, the counters, both hooks and the Ctrl-C setting back to their start values.
void k_reset();

// ---- Menus ----------------------------------------------------------------------------

struct Menu;
struct Menu_Item;
using MenuItem = Menu_Item;

// Called with flag 1 before and flag 0 after each run of a menu.
using MenuCallFn = void (*)(Menu *menu, int flag);
// Called when an item is chosen.
using ItemCallFn = void (*)();

// A menu: window position and size, title, items laid out in columns, key lists, help line.
// Fields are set from the defaults when the menu is created and changed through the m_
// settings; the records are exposed for reading.
struct Menu {
    Menu() = default;
    Menu(const Menu &) = delete;
    Menu &operator=(const Menu &) = delete;
    ~Menu(); // frees the items

    std::unique_ptr<char[]> title; // null for none
    int16_t col = 0, row = 0;
    uint16_t view_width = 0, view_height = 0;
    uint16_t width = 0, height = 0;        // the window's buffer; grows as items are added
    const uint16_t *term_keys = nullptr;   // zero-terminated; the caller's list, not a copy
    const uint16_t *select_keys = nullptr; // zero-terminated; the caller's list, not a copy
    uint16_t max_height = 0;               // the buffer height grows only while below this
    uint16_t max_width = 0;                // the buffer width grows up to this
    uint16_t result = 0;                   // key code that ended the last run (FFFFh: failed)
    Menu_Item *chosen = nullptr;           // item chosen in the last run
    int16_t help_col = 0, help_row = 0;    // screen position of the help line
    Menu_Item *start_item = nullptr;       // highlighted when a run starts; null: the first
    Menu_Item *first_item = nullptr, *last_item = nullptr;
    Window *window = nullptr; // while displayed
    MenuCallFn call = nullptr;
    int16_t border_style = 0; // -1: no border
    uint8_t border_attr = 0;
    uint8_t shadow = 0; // shadow flags of the window
    uint8_t shadow_attr = 0;
    uint8_t title_place = 0;
    uint8_t title_attr = 0;
    uint8_t attr = 0;
    uint8_t help_attr = 0;
    uint8_t separators = 0; // not 0: vertical lines between the columns of items
};

// Item close values: the menu stays after the item is chosen, or SYSMNUCLOSE decides.
constexpr int ITEM_CLOSE_STAY = 0;
constexpr int ITEM_CLOSE_DEFAULT = 127;

struct Menu_Item {
    Menu *menu = nullptr;
    int16_t col = 0, row = 0;        // position of the text inside the menu window's buffer
    uint16_t key = 0;                // hot letter, 0 for none
    uint16_t code = 0;               // returned by a run that chose this item; 0: the key instead
    std::unique_ptr<char[]> name;    // display text, marks removed
    std::unique_ptr<char[]> help;    // help line text; null for none
    std::unique_ptr<char[]> help_id; // help identifier for the help handler; null for none
    uint8_t protect = 0;             // 1: never highlighted or chosen
    uint8_t close = ITEM_CLOSE_DEFAULT;
    uint8_t hot_attr = 0;
    uint8_t attr = 0;
    uint8_t high_attr = 0;
    uint8_t hot_start = 0, hot_end = 0; // display text characters hot_start..hot_end-1 are hot
    ItemCallFn call = nullptr;
    Menu *submenu = nullptr;
    Menu_Item *prev = nullptr, *next = nullptr;
};

// Creates a menu whose window viewport lies at (col, row) (each taken as a signed 8-bit
// value) and is width x height cells, with the title (may be null) on its top border.
// Registered until m_free. Null with error WERR_MESSAGE_TOO_LONG when the title is longer than
// width, WERR_NEAR_HEAP when memory runs out.
Menu *m_create(const char *title, int col, int row, int width, int height);
// Frees every item, takes the menu out of the registry, closes its window when displayed and
// frees the menu. Submenus stay. 0, or -1 with error WERR_BAD_MENU.
int m_free(Menu *menu);
// Adds an item at the end of the list, named with hot-letter marks (SYSHOTMARK), placed below
// the last item or at the top of a new column. Null with error WERR_BAD_MENU, WERR_NULL_POINTER
// (null name) or WERR_NEAR_HEAP; null without an error code when the item would make the buffer
// wider than the menu's width limit.
Menu_Item *m_additem(Menu *menu, const char *name);

// Menu settings: 0, or -1 with error WERR_BAD_MENU for a menu that is not registered (nothing
// changed). They change the record; the menu's window, border, title and help line are built
// from it by the next m_display. m_border takes a border style (BORDER_*), shadow flags
// (SHADOW_*) and the title's placement (JUST_*), win/window.h.
int m_border(Menu *menu, int style, int shadow, int title_place);
int m_colors(Menu *menu, int attr, int border_attr, int title_attr, int shadow_attr);
int m_helpcolor(Menu *menu, int attr);
int m_helppos(Menu *menu, int col, int row);
int m_limits(Menu *menu, int max_width, int max_height);
// Error WERR_BAD_MENU_ITEM when item is not an item of this menu.
int m_start(Menu *menu, Menu_Item *item);
int m_call(Menu *menu, MenuCallFn call);
// The list itself is kept (not copied); null counts as an empty list.
int m_selectkeys(Menu *menu, const uint16_t *keys);
int m_termkeys(Menu *menu, const uint16_t *keys);

// Item settings: 0, or -1 with error WERR_BAD_MENU_ITEM for an item of no registered menu
// (nothing changed).
int m_itemcall(Menu_Item *item, ItemCallFn call);
// ITEM_CLOSE_STAY the menu stays after the choice, ITEM_CLOSE_DEFAULT SYSMNUCLOSE decides,
// anything else the menu ends.
int m_itemclose(Menu_Item *item, int value);
int m_itemcode(Menu_Item *item, int value);
int m_itemcolor(Menu_Item *item, int hot_attr, int attr, int high_attr);
// Replace the help text or help identifier with a copy (null clears it); error WERR_NEAR_HEAP.
int m_itemhelp(Menu_Item *item, const char *text);
int m_itemhelpid(Menu_Item *item, const char *text);
// Sets the hot letter and puts the hot-letter attribute back to SYSHOTATTR.
int m_itemkey(Menu_Item *item, int key);
// Replaces the display text with a copy of text as it stands (no marks processed); the hot
// letter and hot span stay. Error WERR_NULL_POINTER for a null text, WERR_NEAR_HEAP when memory
// runs out.
int m_itemname(Menu_Item *item, const char *text);
int m_itemprotect(Menu_Item *item, int value);
// Error WERR_BAD_MENU when submenu is not a registered menu.
int m_itemsub(Menu_Item *item, Menu *submenu);
// Copies at most n characters of the display text into buffer (no terminating zero when the
// text has n characters or more). The text's length, or -1 with error WERR_NULL_POINTER (null
// buffer) or WERR_BAD_MENU_ITEM.
int m_item_getname(Menu_Item *item, char *buffer, int n);

// Creates and draws the menu's window (shown when SYSWINSHOW is not 0). The window, or null
// with error WERR_BAD_MENU, WERR_MENU_DISPLAYED (already displayed) or the window layer's error.
Window *m_display(Menu *menu);
// Runs the selection loop on the displayed menu until a termination key, a choice that closes
// the menu, or a failure. The chosen item's code when it is not 0, else the key that ended
// the run; -1 with error WERR_BAD_MENU, WERR_MENU_NOT_DISPLAYED (not displayed), WERR_BAD_AREA (no
// items) or WERR_NEAR_HEAP, or when a submenu could not be displayed.
int m_process(Menu *menu);
// Closes the menu's window with w_close (WEV_CLOSE is sent; a refusal is not looked at: the menu
// is no longer displayed either way). 0, or -1 with error WERR_BAD_MENU or
// WERR_MENU_NOT_DISPLAYED. A window
// that was closed behind the menu's back (w_closeall) is forgotten, never followed: the menu is
// then no longer displayed.
int m_erase(Menu *menu);
// m_display, m_process, m_erase: the result of m_process, or -1 when m_display failed.
int m_open(Menu *menu);

#endif
