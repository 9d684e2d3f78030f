#ifndef QV_WIN_SCREEN_H
#define QV_WIN_SCREEN_H

#endif
