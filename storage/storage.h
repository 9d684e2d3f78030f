#ifndef QV_STORAGE_STORAGE_H
#define QV_STORAGE_STORAGE_H

// The storage I/O room: the file service (files opened without creating, exact positioned
// transfers, the bounded page cache, the crash simulation for tests), file-system calls on names,
// little-endian integers in file bytes, and the seam (storage/disk.h) through which the commit
// log room above takes over the files it holds. It knows nothing of the terminal.

#include "storage/disk.h"
#include "storage/file.h"
#include "storage/fs.h"
#include "storage/le.h"

#endif
