// devicectl's command table. Each service adds its commands from a file of its own
// (devicectl_core.cpp, devicectl_net.cpp, devicectl_gui.cpp) through a static
// DevctlCommand object, so that the main program knows none of them by name.
#pragma once

#include <string>

// Runs one command. `dir` is the device directory (from the command line or
// SIM_DEVICE; empty for the real machine where the command allows it); args are
// what follows the command word and the directory. Returns the exit code and
// prints its own errors to stderr.
typedef int (*DevctlHandler)(const std::string& dir, int argc, char** argv);

// `initHook` commands run, in registration order, inside `devicectl init DIR` after
// the directory exists, so that each service lays down its own files.
typedef int (*DevctlInitHook)(const std::string& dir, int argc, char** argv);

struct DevctlCommand {
    DevctlCommand(const char* name, DevctlHandler handler, const char* usage, bool needsDevice = true);
};
struct DevctlInit {
    explicit DevctlInit(DevctlInitHook hook);
};
