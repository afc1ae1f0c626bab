// Temporary folders a test process made, removed when it exits (also after a
// failed assertion); a forked child that exits leaves its parent's folders alone.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace testtmp {

struct MadeFolders {
    pid_t owner = getpid();
    std::vector<std::string> paths;
    ~MadeFolders() {
        if (getpid() != owner) return;
        for (const std::string& p : paths) {
            std::error_code ignored;
            std::filesystem::remove_all(p, ignored);
        }
    }
};

// Removes `path` with everything in it when the process ends; returns it.
inline const std::string& RemoveAtExit(const std::string& path) {
    static MadeFolders made;
    if (!path.empty()) made.paths.push_back(path);
    return path;
}

// A new folder TAG-XXXXXX under TMPDIR (else the system's temp folder), private to
// the test; empty when it cannot be made. It is not removed by itself.
inline std::string NewFolder(const std::string& tag) {
    std::error_code error;
    std::string base = std::filesystem::temp_directory_path(error).string();
    if (error || base.empty()) return std::string();
    std::string pattern = base + "/" + tag + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) return std::string();
    return pattern;
}

// The same, removed with everything in it when the process ends.
inline std::string NewFolderRemovedAtExit(const std::string& tag) { return RemoveAtExit(NewFolder(tag)); }

} // namespace testtmp
