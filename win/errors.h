#ifndef QV_WIN_ERRORS_H
#define QV_WIN_ERRORS_H

#endif
