// Absolute names of a database's files, built from the caller's base name.
//
// A base name is a POSIX path. The directory part is made absolute from the current directory
// and normalised ("." and ".." components resolved by name, repeated "/" collapsed; ".." above
// the root is refused). The last component keeps its case; its extension (from its last "."
// that is not its first character) is replaced by the file's own, or the extension is appended.
#include <string_view>

#include "isam/internal.h"
#include "storage/fs.h"

namespace isam_detail {

namespace {

constexpr size_t max_path = platform::max_path_length; // including the terminating zero
constexpr size_t max_component = platform::max_name_length;

} // namespace

bool build_filename(const char *base_name, const char *extension, std::string &out) {
    try {
        if (base_name == nullptr || *base_name == '\0')
            return false;
        const std::string_view name(base_name);
        if (name.size() >= max_path)
            return false;

        // Directory: up to and including the last "/"; a last component "." or ".." is part of
        // it as well, and then there is no file component.
        const size_t slash = name.rfind('/');
        std::string dir(slash == std::string_view::npos ? std::string_view{}
                                                        : name.substr(0, slash + 1));
        std::string file(slash == std::string_view::npos ? name : name.substr(slash + 1));
        if (file == "." || file == "..")
            return false;
        if (file.empty())
            return false;

        if (dir.empty() || dir[0] != '/') {
            std::string cwd;
            if (!platform::current_directory(cwd))
                return false;
            dir = cwd + "/" + dir;
        }

        // Normalise the directory by components.
        std::vector<std::string_view> parts;
        std::string_view rest(dir);
        while (!rest.empty()) {
            const size_t s = rest.find('/');
            const std::string_view part = rest.substr(0, s);
            rest = s == std::string_view::npos ? std::string_view{} : rest.substr(s + 1);
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (parts.empty())
                    return false;
                parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }

        // Extension: from the component's last "." unless that is its first character.
        const size_t dot = file.rfind('.');
        if (dot != std::string::npos && dot > 0)
            file.erase(dot);
        file += extension;
        if (file.size() > max_component)
            return false;

        std::string result = "/";
        for (const auto &p : parts) {
            result.append(p);
            result.push_back('/');
        }
        result += file;
        if (result.size() + 1 > max_path)
            return false;
        out = std::move(result);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace isam_detail
