/*
 * Gives a test an empty directory of its own and moves whole files between disk and byte vectors.
 * Relative names resolve inside that directory while a ScratchDir lives, so construct it before
 * touching files. The current directory belongs to the whole process, so threads share the change.
 */
#ifndef QV_TESTS_SORBEL_SCRATCH_H
#define QV_TESTS_SORBEL_SCRATCH_H

// A fresh temporary directory that is the current directory for the lifetime of the object.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchDir {
  public:
    ScratchDir() : old_(std::filesystem::current_path()) {
        // mkdtemp replaces the X characters in place, so the template has to be a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "sorbel-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    ~ScratchDir() {
        std::error_code ec;
        // Leave the directory before deleting it; the error_code overloads keep the destructor
        // from throwing.
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::filesystem::path &path() const { return dir_; }

  private:
    std::filesystem::path old_, dir_;
};

// A file that cannot be opened yields an empty vector, just like an empty file.
inline std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

#endif
