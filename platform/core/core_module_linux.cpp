// Modules on Linux: the program's own path (as it was started, links kept),
// loading shared libraries by the device's names, their entry and ordinal
// table, and the resource tables each module registers.
// Sections: the program's path, name mapping, the module table, public calls,
// resources.
#include "core/core_internal.h"
#include "plat_core.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

// ---- The program's path --------------------------------------------------------
namespace {
std::mutex programLock;
char startFolder[PATH_MAX]; // the working folder when the process started (no constructor: filled before main)
std::string programPath;    // absolute, links not resolved
bool programKnown = false;  // programPath has been worked out

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

// Recorded before main() runs, so that a program that changes folder early still
// finds itself.
__attribute__((constructor)) void RecordStartFolder() {
    if (!getcwd(startFolder, sizeof startFolder)) startFolder[0] = 0;
}

// Joins a relative path to a folder, dropping "." parts only: ".." and links are
// kept, since resolving them could leave the folder of links the program was
// started from.
std::string Absolute(const std::string& path, const std::string& folder) {
    std::string joined = path.empty() || path[0] == '/' ? path : folder + "/" + path;
    std::string out;
    size_t at = 0;
    while (at <= joined.size()) {
        size_t next = joined.find('/', at);
        if (next == std::string::npos) next = joined.size();
        std::string part = joined.substr(at, next - at);
        if (!part.empty() && part != ".") out += "/" + part;
        at = next + 1;
    }
    return out.empty() ? "/" : out;
}

std::string FindOnPath(const std::string& name, const std::string& folder) {
    const char* env = getenv("PATH");
    std::string list = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t at = 0;
    while (at <= list.size()) {
        size_t next = list.find(':', at);
        if (next == std::string::npos) next = list.size();
        std::string dir = list.substr(at, next - at);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return Absolute(candidate, folder);
        at = next + 1;
    }
    return std::string();
}

std::string PathFromArgv0(const std::string& argv0, const std::string& folder) {
    if (argv0.find('/') != std::string::npos) return Absolute(argv0, folder);
    std::string found = argv0.empty() ? std::string() : FindOnPath(argv0, folder);
    if (!found.empty()) return found;
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, (size_t)n) : Absolute(argv0, folder);
}

const std::string& ProgramPath() {
    std::lock_guard<std::mutex> hold(programLock);
    if (!programKnown) {
        // Not started through the platform's main (a test, a tool): argv[0] from the kernel.
        std::string argv0;
        int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[PATH_MAX];
            ssize_t n = read(fd, buffer, sizeof buffer - 1);
            close(fd);
            if (n > 0) {
                buffer[n] = 0;
                argv0 = buffer;
            }
        }
        programPath = PathFromArgv0(argv0, startFolder[0] ? std::string(startFolder) : CurrentFolder());
        programKnown = true;
    }
    return programPath;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
    size_t n = strlen(tail);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

// ---- Name mapping ----------------------------------------------------------------
// The host's file names a device module name may stand for, most likely first.
std::vector<std::string> FileNamesFor(const std::string& name) {
    std::vector<std::string> names;
    if (EndsWithNoCase(name, ".dll")) {
        std::string stem = name.substr(0, name.size() - 4);
        names = {stem + ".so", stem, name};
    } else if (EndsWithNoCase(name, ".exe")) {
        std::string stem = name.substr(0, name.size() - 4);
        names = {stem, name, stem + ".so"};
    } else {
        names = {name, name + ".so"};
    }
    return names;
}

// ---- The module table --------------------------------------------------------------
struct LoadedModule {
    void* library = nullptr;                    // from dlopen
    std::string path;                           // as it was loaded
    int references = 0;                         // LoadLibraryW calls not yet freed
    const PlatModuleExports* exports = nullptr; // the module's table, if it has one
};

std::mutex moduleLock;
std::map<uintptr_t, LoadedModule>& Loaded() {
    static std::map<uintptr_t, LoadedModule> loaded;
    return loaded;
}

uintptr_t BaseOf(const void* address) {
    Dl_info info;
    if (!address || !dladdr(address, &info) || !info.dli_fbase) return 0;
    return (uintptr_t)info.dli_fbase;
}

uintptr_t MainBase() {
    static uintptr_t base = BaseOf((const void*)&PlatMainModule);
    return base;
}

uintptr_t LibraryBase(void* library) {
    struct link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
    return BaseOf(map->l_ld);
}

// The exports table of a module, looked up in that very module.
const PlatModuleExports* ExportsOf(void* library, uintptr_t base) {
    void* symbol = dlsym(library, PLAT_MODULE_EXPORTS_SYMBOL);
    if (!symbol || BaseOf(symbol) != base) return nullptr;
    const PlatModuleExports* exports = (const PlatModuleExports*)symbol;
    return exports->version == PLAT_MODULE_EXPORTS_VERSION ? exports : nullptr;
}

struct FindByName {
    const std::vector<std::string>* names; // file names to match
    uintptr_t base;                        // result
    std::string path;                      // result's path
};

int MatchObject(struct dl_phdr_info* info, size_t, void* data) {
    FindByName* find = (FindByName*)data;
    if (!info->dlpi_name || !info->dlpi_name[0]) return 0;
    std::string base = BaseName(info->dlpi_name);
    for (const std::string& name : *find->names) {
        if (strcasecmp(base.c_str(), name.c_str()) != 0) continue;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
            if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
            find->base = BaseOf((const void*)(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr));
            find->path = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

// The path of a module: the program's, one we loaded, or any object the loader knows.
bool ModulePath(uintptr_t base, std::string* path) {
    if (base == MainBase()) {
        *path = ProgramPath();
        return true;
    }
    {
        std::lock_guard<std::mutex> hold(moduleLock);
        auto it = Loaded().find(base);
        if (it != Loaded().end()) {
            *path = it->second.path;
            return true;
        }
    }
    Dl_info info;
    if (base && dladdr((const void*)base, &info) && info.dli_fname && info.dli_fname[0] &&
        (uintptr_t)info.dli_fbase == base) {
        *path = info.dli_fname;
        return true;
    }
    return false;
}

// ---- Resources ---------------------------------------------------------------------
std::mutex resourceLock;
std::map<uintptr_t, std::vector<const PlatResourceTable*>>& Resources() {
    static std::map<uintptr_t, std::vector<const PlatResourceTable*>> resources;
    return resources;
}
} // namespace

void PlatSetProgramArgs(int argc, char** argv) {
    std::lock_guard<std::mutex> hold(programLock);
    std::string argv0 = argc > 0 && argv[0] ? argv[0] : "";
    programPath = PathFromArgv0(argv0, startFolder[0] ? std::string(startFolder) : CurrentFolder());
    programKnown = true;
}

HMODULE PlatMainModule() { return (HMODULE)MainBase(); }

const std::string& PlatProgramName() {
    static std::string name = BaseName(ProgramPath());
    return name;
}

HMODULE PlatModuleFromAddress(const void* address) { return (HMODULE)BaseOf(address); }

// ---- Public calls ------------------------------------------------------------------
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::string path;
    if (!ModulePath(module ? (uintptr_t)module : MainBase(), &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::u16string text = PlatUtf8ToUtf16(path);
    if (text.size() >= size) {
        memcpy(fileName, text.data(), (size - 1) * sizeof(WCHAR));
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(fileName, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    SetLastError(ERROR_SUCCESS);
    return (DWORD)text.size();
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName) return PlatMainModule();
    std::vector<std::string> names = FileNamesFor(BaseName(PlatUtf16ToUtf8(moduleName)));
    std::string program = BaseName(ProgramPath());
    for (const std::string& name : names)
        if (strcasecmp(program.c_str(), name.c_str()) == 0) return PlatMainModule();
    FindByName find{&names, 0, std::string()};
    dl_iterate_phdr(MatchObject, &find);
    if (find.base) return (HMODULE)find.base;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) {
    if (!fileName || !fileName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string asked = PlatUtf16ToUtf8(fileName);
    std::string folder =
        asked.find('/') != std::string::npos ? FolderOf(Absolute(asked, CurrentFolder())) : FolderOf(ProgramPath());
    std::string path;
    for (const std::string& name : FileNamesFor(BaseName(asked))) {
        std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), R_OK) == 0) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    uintptr_t base = library ? LibraryBase(library) : 0;
    if (!base) {
        if (library) dlclose(library);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const PlatModuleExports* exports = nullptr;
    {
        std::lock_guard<std::mutex> hold(moduleLock);
        auto it = Loaded().find(base);
        if (it != Loaded().end()) {
            // Already ours: one more reference, the entry is not called again.
            it->second.references++;
            dlclose(library);
            SetLastError(ERROR_SUCCESS);
            return (HMODULE)base;
        }
        LoadedModule& module = Loaded()[base];
        module.library = library;
        module.path = path;
        module.references = 1;
        module.exports = exports = ExportsOf(library, base);
    }
    if (exports && exports->entry && !exports->entry((HANDLE)base, DLL_PROCESS_ATTACH, nullptr)) {
        exports->entry((HANDLE)base, DLL_PROCESS_DETACH, nullptr);
        {
            std::lock_guard<std::mutex> hold(moduleLock);
            Loaded().erase(base);
        }
        dlclose(library);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return (HMODULE)base;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    LoadedModule gone;
    {
        std::lock_guard<std::mutex> hold(moduleLock);
        auto it = Loaded().find((uintptr_t)module);
        if (it == Loaded().end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second.references > 0) return TRUE;
        gone = it->second;
        Loaded().erase(it);
    }
    if (gone.exports && gone.exports->entry) gone.exports->entry((HANDLE)module, DLL_PROCESS_DETACH, nullptr);
    dlclose(gone.library);
    // Its resource tables went with it, unless the loader keeps the library mapped
    // (its constructors would not run again on the next load).
    void* still = dlopen(gone.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still) {
        dlclose(still);
    } else {
        std::lock_guard<std::mutex> hold(resourceLock);
        Resources().erase((uintptr_t)module);
    }
    return TRUE;
}

namespace {
// The library handle to search a module with (the program: the global scope).
void* SearchHandle(uintptr_t base, const PlatModuleExports** exports) {
    *exports = nullptr;
    {
        std::lock_guard<std::mutex> hold(moduleLock);
        auto it = Loaded().find(base);
        if (it != Loaded().end()) {
            *exports = it->second.exports;
            return it->second.library;
        }
    }
    std::string path;
    void* library = nullptr;
    if (base == MainBase()) {
        library = dlopen(nullptr, RTLD_NOW);
    } else if (ModulePath(base, &path)) {
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    if (library) {
        *exports = ExportsOf(library, base);
        dlclose(library); // the object stays loaded: it was loaded before
    }
    return library;
}

FARPROC Lookup(HMODULE module, const char* name, WORD ordinal) {
    uintptr_t base = module ? (uintptr_t)module : MainBase();
    const PlatModuleExports* exports = nullptr;
    void* library = SearchHandle(base, &exports);
    if (!library) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!name) {
        if (exports)
            for (DWORD i = 1; i <= exports->count; ++i)
                if (exports->ordinals[i].ordinal == ordinal && exports->ordinals[i].address)
                    return (FARPROC)exports->ordinals[i].address;
    } else {
        // dlsym also searches the module's dependencies; only the module itself counts.
        void* symbol = base == MainBase() ? dlsym(RTLD_DEFAULT, name) : nullptr;
        if (base != MainBase()) {
            std::string path;
            void* handle = ModulePath(base, &path) ? dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) : nullptr;
            if (handle) {
                symbol = dlsym(handle, name);
                dlclose(handle);
            }
        }
        if (symbol && BaseOf(symbol) == base) return (FARPROC)symbol;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
} // namespace

FARPROC WINAPI GetProcAddressW(HMODULE module, LPCWSTR procName) {
    if (IS_INTRESOURCE(procName)) return Lookup(module, nullptr, (WORD)(ULONG_PTR)procName);
    return Lookup(module, PlatUtf16ToUtf8(procName).c_str(), 0);
}

FARPROC WINAPI GetProcAddressA(HMODULE module, LPCSTR procName) {
    if (IS_INTRESOURCE(procName)) return Lookup(module, nullptr, (WORD)(ULONG_PTR)procName);
    return Lookup(module, procName, 0);
}

// ---- Resources -----------------------------------------------------------------------
void PlatRegisterModuleResources(const void* anchorInModule, const PlatResourceTable* table) {
    uintptr_t base = BaseOf(anchorInModule);
    if (!base || !table) return;
    std::lock_guard<std::mutex> hold(resourceLock);
    std::vector<const PlatResourceTable*>& tables = Resources()[base];
    for (const PlatResourceTable* t : tables)
        if (t == table) return;
    tables.push_back(table);
}

const PlatResourceTable* PlatModuleResourceTable(HMODULE module, int index) {
    uintptr_t base = module ? (uintptr_t)module : MainBase();
    std::lock_guard<std::mutex> hold(resourceLock);
    auto it = Resources().find(base);
    if (it == Resources().end() || index < 0 || (size_t)index >= it->second.size()) return nullptr;
    return it->second[(size_t)index];
}

const PlatResourceTable* PlatModuleResources(HMODULE module) { return PlatModuleResourceTable(module, 0); }
