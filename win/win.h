#ifndef QV_WIN_WIN_H
#define QV_WIN_WIN_H

#endif
