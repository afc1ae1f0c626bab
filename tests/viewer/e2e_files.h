// What the viewer's end-to-end tests do to the data files from outside: look for the
// monitor's reading of an entry, wait for the monitor's next write, and have a helper
// process hold a file the way any program of the system would.
#pragma once

#include "shared/records.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// TRUE when the traffic file's bytes hold a tail with a reading for the entry `name`.
inline bool TailWatches(const std::string& bytes, const char* name) {
    if (bytes.size() < TRAFFIC_FILE_BYTES) {
        return false;
    }
    const std::u16string want(name, name + strlen(name));
    TrafficTail tail;
    memcpy(&tail, bytes.data() + sizeof(TrafficRecord), sizeof(tail));
    for (const ConnectionReading& r : tail.readings) {
        if (std::u16string((const char16_t*)r.name) == want) {
            return true;
        }
    }
    return false;
}

// Until the file's last-write time changes (at most `ms`): right after a write of
// the monitor, its next poll is a whole interval away.
inline bool WaitForNextWrite(const std::string& path, int ms) {
    struct stat before {};
    if (stat(path.c_str(), &before) != 0) {
        return false;
    }
    for (int waited = 0; waited < ms; waited += 5) {
        struct stat now {};
        if (stat(path.c_str(), &now) == 0 &&
            (now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Starts the hold_file helper on `path` for `ms` and waits until it holds it.
inline bool HoldInBackground(const std::string& helper, const std::string& path, int ms, const std::string& ready) {
    unlink(ready.c_str());
    const std::string cmd = "'" + helper + "' '" + path + "' " + std::to_string(ms) + " '" + ready + "' &";
    if (std::system(cmd.c_str()) != 0) {
        return false;
    }
    for (int i = 0; i < 300 && access(ready.c_str(), F_OK) != 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return access(ready.c_str(), F_OK) == 0;
}
