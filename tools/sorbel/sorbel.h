#ifndef QV_SORBEL_SORBEL_H
#define QV_SORBEL_SORBEL_H

#endif
