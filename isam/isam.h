#ifndef QV_ISAM_ISAM_H
#define QV_ISAM_ISAM_H

#endif
