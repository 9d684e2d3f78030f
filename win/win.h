#ifndef QV_WIN_WIN_H
#define QV_WIN_WIN_H

// The window library's API: error state, settings and colour schemes, the screen layer,
// windows with borders, shadows, messages, text output and cursor.

#endif
