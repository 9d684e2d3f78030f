#ifndef QV_WIN_WINDOW_H
#define QV_WIN_WINDOW_H

#endif
