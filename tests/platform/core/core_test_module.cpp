// A loadable module for the module tests, built like the Today plug-in: hidden
// symbols, one exported table with its entry and ordinals. Its entry notes
// attach and detach in the file named by CORE_TEST_MODULE_LOG, and refuses to
// attach while CORE_TEST_MODULE_REFUSE is set. Its constructor registers two
// resource tables, as the resource compiler's output does.
#include "core/core_internal.h"
#include "plat_core.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
void Note(const char* what) {
    const char* log = getenv("CORE_TEST_MODULE_LOG");
    if (!log) return;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, what, strlen(what)) < 0) {
    }
    close(fd);
}

BOOL WINAPI ModuleEntry(HANDLE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        Note("attach\n");
        return getenv("CORE_TEST_MODULE_REFUSE") ? FALSE : TRUE;
    }
    if (reason == DLL_PROCESS_DETACH) Note("detach\n");
    return TRUE;
}

int Answer() { return 42; }
const char* OwnPath() {
    static char path[MAX_PATH * 3];
    WCHAR buffer[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(GetModuleHandleW(u"core_test_module.dll"), buffer, MAX_PATH + 1);
    std::string text = PlatUtf16ToUtf8(buffer, (int)n);
    strncpy(path, text.c_str(), sizeof path - 1);
    return path;
}

// Stand-ins for two compiled resource scripts: only their addresses matter here.
const int firstTable = 1, secondTable = 2;
struct Register {
    Register() {
        PlatRegisterModuleResources(&firstTable, (const PlatResourceTable*)&firstTable);
        PlatRegisterModuleResources(&secondTable, (const PlatResourceTable*)&secondTable);
    }
} registerTables;
} // namespace

extern "C" int NotExported() { return 7; }

PLAT_MODULE_EXPORTS(ModuleEntry, {240, (void*)&Answer}, {2, (void*)&OwnPath});
