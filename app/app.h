#ifndef QV_APP_APP_H
#define QV_APP_APP_H

#endif
