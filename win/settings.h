#ifndef QV_WIN_SETTINGS_H
#define QV_WIN_SETTINGS_H

#endif
