#ifndef QV_MENUS_MENUS_H
#define QV_MENUS_MENUS_H

#endif
