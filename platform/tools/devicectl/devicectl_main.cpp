// devicectl's main program: the table the service files fill with their
// commands and init hooks, finding the device directory, dispatch and usage.
#include "devicectl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

struct DevctlEntry {
    const char* name;      // command word
    DevctlHandler handler; // runs it
    const char* usage;     // one line: arguments after the command word
    bool needsDevice;      // a device directory is required
};

// Function-local tables: the service files register from static constructors,
// in whatever order the linker puts them.
static std::vector<DevctlEntry>& Commands() {
    static std::vector<DevctlEntry> commands;
    return commands;
}
std::vector<DevctlInitHook>& DevctlInitHooks() {
    static std::vector<DevctlInitHook> hooks;
    return hooks;
}

DevctlCommand::DevctlCommand(const char* name, DevctlHandler handler, const char* usage, bool needsDevice) {
    Commands().push_back({name, handler, usage, needsDevice});
}

DevctlInit::DevctlInit(DevctlInitHook hook) { DevctlInitHooks().push_back(hook); }

static void PrintUsage(FILE* out) {
    fprintf(out, "usage: devicectl COMMAND [DIR] ARGS...\n"
                 "DIR is a device directory; it may be left out where SIM_DEVICE is set.\n"
                 "commands:\n");
    for (const DevctlEntry& e : Commands()) {
        size_t n = strlen(e.name);
        bool named = !strncmp(e.usage, e.name, n) && (e.usage[n] == ' ' || !e.usage[n]);
        fprintf(out, "  devicectl %s%s%s\n", named ? "" : e.name, named ? "" : " ", e.usage);
    }
}

static bool IsDevice(const char* dir) {
    struct stat info;
    std::string marker = std::string(dir) + "/device";
    return stat(marker.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int main(int argc, char** argv) {
    if (argc == 2 && !strcmp(argv[1], "--version")) {
        printf("devicectl %s\n", KELVO_VERSION);
        return 0;
    }
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h") || !strcmp(argv[1], "help")) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const DevctlEntry* command = nullptr;
    for (const DevctlEntry& e : Commands())
        if (!strcmp(e.name, argv[1])) command = &e;
    if (!command) {
        fprintf(stderr, "devicectl: unknown command \"%s\"\n", argv[1]);
        PrintUsage(stderr);
        return 2;
    }
    // `init` names the directory it creates; the others take the first argument
    // as the device when it is one, and SIM_DEVICE otherwise.
    const char* env = getenv("SIM_DEVICE");
    std::string dir;
    int first = 2;
    bool creates = !strcmp(command->name, "init");
    if (creates || (argc > 2 && IsDevice(argv[2])) || !(env && env[0])) {
        if (argc > 2 && (creates || command->needsDevice || IsDevice(argv[2]))) {
            dir = argv[2];
            first = 3;
        }
    } else {
        dir = env;
    }
    if (dir.empty() && command->needsDevice) {
        fprintf(stderr, "devicectl %s: no device directory (give DIR or set SIM_DEVICE)\n", command->name);
        fprintf(stderr, "usage: devicectl %s %s\n", command->name, command->usage);
        return 2;
    }
    if (!creates && command->needsDevice && !IsDevice(dir.c_str())) {
        fprintf(stderr, "devicectl %s: %s is not a device (make one with devicectl init)\n", command->name,
                dir.c_str());
        return 1;
    }
    // Whatever the handlers call in the platform acts on this device.
    if (!dir.empty()) setenv("SIM_DEVICE", dir.c_str(), 1);
    return command->handler(dir, argc - first, argv + first);
}
