#ifndef QV_BTREE_CBT_H
#define QV_BTREE_CBT_H

#endif
