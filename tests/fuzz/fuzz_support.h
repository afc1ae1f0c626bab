// Shared by the fuzz targets: a private folder and a simulated device of the
// fuzzer's own, made once before the first input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A fresh private folder under /dev/shm (or TMPDIR, or /tmp); removed at exit.
inline std::string FuzzFolder(const char* tag) {
    const char* tmp = getenv("TMPDIR");
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/" + tag + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    static std::string removeAtExit;
    removeAtExit = pattern;
    atexit([] { system(("rm -rf '" + removeAtExit + "'").c_str()); });
    return pattern;
}

// Runs devicectl of this build with the given words; aborts when it fails.
inline void FuzzDevicectl(const std::string& words) {
    std::string line = std::string("'" KELVO_FUZZ_BIN_DIR "/devicectl' ") + words + " >/dev/null";
    if (system(line.c_str()) != 0) {
        fprintf(stderr, "fuzz: devicectl %s failed\n", words.c_str());
        abort();
    }
}

// A simulated device in `folder`/device for this process (SIM_DEVICE).
inline std::string FuzzDevice(const std::string& folder, const char* screen = "240x320@96") {
    std::string device = folder + "/device";
    FuzzDevicectl("init '" + device + "' --screen " + screen);
    setenv("SIM_DEVICE", device.c_str(), 1);
    return device;
}
