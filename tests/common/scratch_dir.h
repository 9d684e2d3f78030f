#ifndef QV_TESTS_COMMON_SCRATCH_DIR_H
#define QV_TESTS_COMMON_SCRATCH_DIR_H

// The one scratch directory of the tests: a fresh temporary directory, removed with its contents
// at the end of the object's life, and by default the current directory meanwhile.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace qvtest {

struct ScratchOptions {
    // The directory is named PREFIX-XXXXXX, so that a stray one shows which tests left it.
    const char *prefix = "qv-test";
    // Make it the current directory until the object goes; the old one is restored after.
    bool enter = true;
    // In a memory file system when there is one, for tests that commit often.
    bool in_memory = false;
};

class ScratchDir {
  public:
    // Aborts when no directory can be made: a constructor cannot fail a test, and nothing that
    // follows would mean anything.
    explicit ScratchDir(ScratchOptions opts = {}) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (opts.in_memory && std::filesystem::is_directory("/dev/shm", ec) &&
            access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        std::string t = (base / (std::string(opts.prefix) + "-XXXXXX")).string();
        if (mkdtemp(t.data()) == nullptr)
            std::abort();
        // Resolved, so that names built from the current directory compare equal to it even
        // where the temporary directory is reached through a link.
        dir_ = std::filesystem::canonical(t);
        if (opts.enter) {
            old_ = std::filesystem::current_path();
            std::filesystem::current_path(dir_);
        }
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!old_.empty())
            std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &dir() const { return dir_; }
    // The absolute name of NAME inside the directory.
    std::string path(const std::string &name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path old_, dir_;
};

} // namespace qvtest

#endif
