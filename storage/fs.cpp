// File-system operations on names: rename, link, remove, directory commit, current directory;
// the identity of an open file; whether standard error is a terminal.
#include "storage/fs.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

bool current_directory(std::string &out) {
    try {
        std::vector<char> buf(max_path_length);
        if (::getcwd(buf.data(), buf.size()) == nullptr)
            return false;
        // Linux gives "(unreachable)/..." for a directory outside the process's root.
        if (buf[0] != '/') {
            errno = ENOENT;
            return false;
        }
        out.assign(buf.data());
        return true;
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
}

bool file_identity(int fd, FileIdentity &out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool error_output_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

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

bool name_writable(const char *path) {
    return ::access(path, W_OK) == 0;
}

long process_id() {
    return static_cast<long>(::getpid());
}

bool process_exists(long pid) {
    if (pid <= 0 || pid > static_cast<long>(std::numeric_limits<pid_t>::max()))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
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
