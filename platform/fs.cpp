// File-system operations on names: rename, link, remove, directory commit.
#include "platform/fs.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool rename_file(const char *from, const char *to) {
    return std::rename(from, to) == 0;
}

bool link_file(const char *from, const char *to) {
    return ::link(from, to) == 0;
}

bool remove_file(const char *path) {
    return ::unlink(path) == 0;
}

bool name_exists(const char *path) {
    struct stat st;
    return ::lstat(path, &st) == 0;
}

long process_id() {
    return static_cast<long>(::getpid());
}

bool sync_directory(const char *dir) {
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    // EINVAL: the file system keeps no directory data to commit (some network file systems).
    if (!ok && errno == EINVAL)
        ok = true;
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

} // namespace platform
