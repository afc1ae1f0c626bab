// Temporary folders a test process made, removed when it exits (also after a
// failed assertion); a forked child that exits leaves its parent's folders alone.
#pragma once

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

} // namespace testtmp
