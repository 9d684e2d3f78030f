#ifndef QV_WIN_ERRORS_H
#define QV_WIN_ERRORS_H

// The window library's one error state and its message and function-name tables.
//
// Every API function stores its identifier in win_funcid as its first act. A failing check
// records its code in win_errno and the function returns its failure value. Nothing clears
// win_errno: it keeps the last failure until the next one.

#include <cstddef>
#include <cstdint>

// Identifier of the library function now running (initially 0).
extern int16_t win_funcid;
// Code of the last failure, an index into the message table (initially 0).
extern int16_t win_errno;
// win_funcid as it was at the last failure (initially -1).
extern int16_t win_errfunc;

// Error codes: positions in the message table.
enum WinError : int16_t {
    WERR_UNRECOGNIZED = 0,           // Unrecognized Error
    WERR_NULL_POINTER = 1,           // NULL pointer is not allowed
    WERR_FAR_HEAP = 2,               // Far heap exhausted
    WERR_BAD_DEFAULT = 3,            // Invalid default identifier
    WERR_BAD_COMMAND = 4,            // Invalid command identifier
    WERR_ARRAY_LENGTHS = 5,          // Array lengths are not equal
    WERR_NEAR_HEAP = 6,              // Near heap exhausted
    WERR_BAD_SCROLLBAR_ITEM = 7,     // Invalid scroll bar item in s_barchange
    WERR_NOT_OPEN = 8,               // Window is not open
    WERR_NO_BORDER = 9,              // Border not defined for specified window
    WERR_MESSAGE_TOO_LONG = 10,      // Border message is too long
    WERR_OUTSIDE_WINDOW = 11,        // Coordinate outside window boundaries
    WERR_BAD_CORNER = 12,            // Invalid name of window corner
    WERR_BAD_MOUSE_STATE = 13,       // Restore value is not a saved mouse state
    WERR_MOUSE_NOT_OPEN = 14,        // Mouse has not been opened
    WERR_SCROLLBAR_SCROLLBAR = 15,   // Scroll bar cannot have a scroll bar
    WERR_TOO_SMALL = 16,             // Window or viewport is too small
    WERR_SMALLER_THAN_VIEWPORT = 17, // Window cannot be smaller than viewport
    WERR_VIEWPORT_TOO_LARGE = 18,    // Viewport too large for specified screen position
    WERR_WINDOW_TOO_BIG = 19,        // Window size too big (characters > 32K)
    WERR_ILLEGAL_AREA = 20,          // Illegal area specified, starting row or column > ending
    WERR_BEYOND_WINDOW = 21,         // Operation beyond window boundaries
    WERR_OPEN_FILE = 22,             // Can't open specified file
    WERR_FONT_READ = 23,             // Error reading font file
    WERR_FONT_WINDOW_OPEN = 24,      // Can't change fonts with a window open
    WERR_NO_FONT = 25,               // No font specified for graphics mode
    WERR_BAD_FONT = 26,              // Invalid font for graphics mode
    WERR_BAD_WRITE_MODE = 27,        // Invalid write mode (SYSWRTMODE)
    WERR_NOT_TERMINATED = 28,        // Array not terminated by NULL value
    WERR_SIZE_WINDOW_OPEN = 29,      // Can't change screen size with a window open
    WERR_BAD_SCREEN_SIZE = 30,       // Invalid screen size or screen size unavailable
    WERR_NOT_SCROLLBAR = 31,         // Item is not a scroll bar
    WERR_MENU_DISPLAYED = 32,        // Menu is already displayed
    WERR_MENU_EMPTY = 33,            // Menu has no items
    WERR_MENU_NOT_DISPLAYED = 34,    // Menu is not displayed
    WERR_BAD_AREA = 35,              // Invalid area
    WERR_COORDS_OUTSIDE = 36,        // Coordinate(s) outside window boundaries
    WERR_KEYBUF_FULL = 37,           // Keyboard buffer is full
    WERR_KEY_NOT_FOUND = 38,         // Key not found
    WERR_HELP_FILE = 39,             // Can't open help file
    WERR_HELP_FORM = 40,             // Help text is in illegal form
    WERR_NO_FIELDS = 41,             // Window has no fields
    WERR_BAD_PARAMETER = 42,         // Invalid Parameter
    WERR_FIELD_NOT_ASSIGNED = 43,    // Field not assigned to window
    WERR_FIELD_DESTROYED = 44,       // Field structure has been destroyed
    WERR_FIELD_SPANS_LINES = 45,     // Field cannot span lines
    WERR_ENABLE_DISABLE = 46,        // Expecting ENABLE or DISABLE
    WERR_NO_PASTE_BLOCK = 47,        // No block defined for w_paste
    WERR_NO_ORIGINAL_SCREEN = 48,    // Original screen contents are not available
    WERR_ITEM_DOES_NOT_FIT = 49,     // Item does not fit into the window
    WERR_BAD_MENU = 50,              // Illegal value of type Menu
    WERR_BAD_MENU_ITEM = 51,         // Illegal value of type Menu_Item
    WERR_BAD_FIELD = 52,             // Illegal value of type Field
    WERR_BAD_HIGHLIGHT = 53,         // Invalid value of type Highlight
    WERR_BAD_HELP_POS = 54,          // Illegal help message position or length
    WERR_BAD_ACTION = 55,            // Invalid action identifier
    WERR_NOT_SUBWINDOW = 56,         // Not a sub-window
    WERR_ALREADY_SUBWINDOW = 57,     // Window is already a sub-window to another window
    WERR_BAD_CONTROL = 58,           // Invalid control
    WERR_BAD_CONTROL_ITEM = 59,      // Invalid item in c_change
    WERR_SCROLLBAR_SIZE = 60,        // The size of a scroll bar must be greater than 0
    WERR_CONTROL_TYPE = 61,       // This function does not apply to a control of the supplied type
    WERR_PICTURE_LENGTH = 62,     // Length of picture does not match template
    WERR_NOT_GRAPHICS = 63,       // Display is not in graphics mode
    WERR_NOT_GRAPHICS_IMAGE = 64, // Not a saved graphics image
    WERR_IMAGE_TOO_BIG = 65,      // Saved graphics image does not fit in viewport
    WERR_BAD_RECTANGLE = 66,      // Invalid rectangle
};

constexpr int WIN_ERROR_COUNT = 67;

// Function identifiers: positions in the function-name table.
enum WinFuncId : int16_t {
    FID_W_AREALIGHT = 0,
    FID_W_AREARESTORE = 1,
    FID_W_BACK = 2,
    FID_W_BORDERCHANGE = 3,
    FID_W_BOX = 4,
    FID_W_BOXI = 5,
    FID_W_CLEAR = 6,
    FID_W_CLOSE = 7,
    FID_W_CLOSEALL = 8,
    FID_W_COPY = 9,
    FID_W_CURSDOWN = 10,
    FID_W_CURSUP = 11,
    FID_W_CURSLEFT = 12,
    FID_W_CURSRIGHT = 13,
    FID_W_CURSON = 14,
    FID_W_CURSIZE = 15,
    FID_W_FILLCHAR = 16,
    FID_W_FILLCOLOR = 17,
    FID_W_FRONT = 18,
    FID_W_INFO = 19,
    FID_W_INPUT = 20,
    FID_W_INPUTL = 21,
    FID_W_LINEH = 22,
    FID_W_LINEHI = 23,
    FID_W_LINEV = 24,
    FID_W_LINEVI = 25,
    FID_W_LMESSAGE = 26,
    FID_W_MOVETO = 27,
    FID_W_OPEN = 28,
    FID_W_OFF = 29,
    FID_W_ON = 30,
    FID_W_PASTE = 31,
    FID_W_POSCURS = 32,
    FID_W_PRINT = 33,
    FID_W_PRINTC = 34,
    FID_W_PRINTF = 35,
    FID_W_PRINTL = 36,
    FID_W_PUTCAT = 37,
    FID_W_PUTSAT = 38,
    FID_W_READATTR = 39,
    FID_W_READCHAR = 40,
    FID_W_READTEXT = 41,
    FID_W_SCROLLAREA = 42,
    FID_W_SIZE = 43,
    FID_W_UMESSAGE = 44,
    FID_W_VIEWSCROLL = 45,
    FID_W_VIEWSIZE = 46,
    FID_F_APPEND = 47,
    FID_F_BATCH = 48,
    FID_F_CLEARALL = 49,
    FID_F_BUFFERSIZE = 50,
    FID_F_CALLS = 51,
    FID_F_COLORS = 52,
    FID_F_COUNT = 53,
    FID_F_CREATE = 54,
    FID_F_DELETE = 55,
    FID_F_ECHO = 56,
    FID_F_EDITKEYS = 57,
    FID_F_FREE = 58,
    FID_F_GETBUFFER = 59,
    FID_F_GETFLOAT = 60,
    FID_F_GETINT = 61,
    FID_F_GETLONG = 62,
    FID_F_GETMASKED = 63,
    FID_F_GETHELP = 64,
    FID_F_HELP = 65,
    FID_F_INSERT = 66,
    FID_F_MASKSIZE = 68,
    FID_F_PROCESS = 69,
    FID_F_PROTECT = 70,
    FID_F_RANGE = 71,
    FID_F_SETBUFFER = 72,
    FID_F_SETFLOAT = 73,
    FID_F_SETINT = 74,
    FID_F_SETLONG = 75,
    FID_F_VALIDATE = 76,
    FID_M_CREATE = 77,
    FID_M_FREE = 78,
    FID_M_ADDITEM = 79,
    FID_M_DELITEM = 80,
    FID_M_ITEMCALL = 81,
    FID_M_ITEMCLOSE = 82,
    FID_M_ITEMHELPID = 83,
    FID_M_ITEMKEY = 84,
    FID_M_ITEMHELP = 85,
    FID_M_ITEMNAME = 86,
    FID_M_ITEMPROTECT = 87,
    FID_M_ITEMSUB = 88,
    FID_M_HELPCOLOR = 89,
    FID_M_HELPPOS = 90,
    FID_M_DISPLAY = 91,
    FID_M_SELECTKEYS = 92,
    FID_M_SETITEM = 93,
    FID_M_TERMKEYS = 94,
    FID_H_LOADFILE = 95,
    FID_H_OPEN = 96,
    FID_K_UNGETKEY = 97,
    FID_H_SHOW = 98,
    FID_H_LOADRAM = 99,
    FID_W_LTMESSAGE = 100,
    FID_W_RTMESSAGE = 101,
    FID_W_PENCOLOR = 102,
    FID_D_CHANGE = 103,
    FID_F_RETURN = 104,
    FID_F_TERMKEYS = 105,
    FID_F_CLEAR = 106,
    FID_F_FILLCHAR = 107,
    FID_M_ITEMCOLOR = 108,
    FID_W_SHADOWCHANGE = 109,
    FID_M_OPEN = 110,
    FID_M_ERASE = 111,
    FID_M_PROCESS = 112,
    FID_S_BUTTON = 113,
    FID_W_NOTE_CHANGE = 114,
    FID_W_USER_POINTER = 115,
    FID_W_ADD_SUBWINDOW = 116,
    FID_W_DEL_SUBWINDOW = 117,
    FID_W_GET_PARENT = 118,
    FID_W_GET_CHILD = 119,
    FID_W_GET_SIBLING = 120,
    FID_S_SCROLLBAR = 124,
    FID_S_BARCHANGE = 125,
    FID_S_GETBAR = 126,
    FID_M_LIMITS = 127,
    FID_M_ITEMCODE = 128,
    FID_C_ADD_BUTTON = 129,
    FID_C_DELETE = 130,
    FID_C_GETCONTROL = 131,
    FID_C_CHANGE = 132,
    FID_C_READ = 133,
    FID_C_DRAW = 134,
    FID_C_SETHANDLER = 135,
    FID_C_USERDRAW = 136,
    FID_C_MOVE = 137,
    FID_C_ADD_CHECKBOX = 138,
    FID_C_ADD_RADIO = 139,
    FID_C_ADD_SCROLLBAR = 140,
    FID_C_SET_MARK = 141,
    FID_W_FILLAREA = 142,
    FID_W_PUTS_CENTERED = 143,
    FID_D_READ = 144,
    FID_M_START = 145,
    FID_M_ITEM_GETNAME = 146,
    FID_M_COLORS = 147,
    FID_M_BORDER = 148,
    FID_K_ACTIVATE = 149,
    FID_K_DEACTIVATE = 150,
    FID_K_ADDKEY = 151,
    FID_D_READFONT = 152,
    FID_D_WRITEFONT = 153,
    FID_W_MAXIMIZE = 154,
    FID_W_MINIMIZE = 155,
    FID_W_RESTORE = 156,
    FID_W_EXPLODE = 157,
    FID_W_IMPLODE = 158,
    FID_F_GETSTRING = 159,
    FID_M_CALL = 160,
    FID_F_PICTURE = 161,
    FID_F_STARTCLEAR = 162,
    FID_F_JUSTIFY = 163,
    FID_F_GETFIELD = 164,
    FID_G_INFO = 165,
    FID_G_OVERLAP = 166,
    FID_G_SAVE = 167,
    FID_G_FREE = 168,
    FID_G_RESTORE = 169,
    FID_S_ACTIVATE = 170,
    FID_C_CALL = 171,
    FID_F_PAINT = 172,
    FID_F_DRAW = 173,
    FID_C_BUTTON_WIDTH = 174,
};

constexpr int WIN_FUNC_COUNT = 175;

// Copies the message of code into buffer, at most length bytes including the terminating NUL
// (a longer message is cut to length - 1 characters; a null buffer or a length below 1 takes
// nothing). Returns 0, or -1 when code lies outside the table, in which case the text of
// WERR_UNRECOGNIZED is copied. win_errno is not changed.
int win_errmsg(int code, char *buffer, int length);

// Copies the name of function id like win_errmsg; -1 and "Unknown Function" when id lies
// outside the table.
int win_funcname(int id, char *buffer, int length);

// The texts themselves, for callers that want no copy: null outside the tables.
const char *win_message_text(int code);
const char *win_function_text(int id);

#endif
