// The handle table: numbers to shared objects, and CloseHandle. The object lives
// on while a call that looked it up still uses it, even if another thread
// closes the handle meanwhile.
#include "core/core_handles.h"
#include "plat_core.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace {
std::mutex tableLock;
std::unordered_map<uintptr_t, std::shared_ptr<CoreObject>>* table;  // never freed: used until exit
uintptr_t nextHandle = 0x1000;
}  // namespace

HANDLE CoreAddHandle(std::shared_ptr<CoreObject> object) {
    std::lock_guard<std::mutex> hold(tableLock);
    if (!table) table = new (std::nothrow) std::unordered_map<uintptr_t, std::shared_ptr<CoreObject>>;
    if (!table) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    uintptr_t value = nextHandle;
    nextHandle += 4;
    (*table)[value] = std::move(object);
    return (HANDLE)value;
}

std::shared_ptr<CoreObject> CoreFindHandle(HANDLE handle, int kind) {
    std::lock_guard<std::mutex> hold(tableLock);
    if (table) {
        auto it = table->find((uintptr_t)handle);
        if (it != table->end() && (kind == 0 || it->second->kind == kind)) return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL WINAPI CloseHandle(HANDLE object) {
    std::shared_ptr<CoreObject> gone;
    {
        std::lock_guard<std::mutex> hold(tableLock);
        if (table) {
            auto it = table->find((uintptr_t)object);
            if (it != table->end()) {
                gone = std::move(it->second);
                table->erase(it);
            }
        }
        if (!gone) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    gone.reset();  // outside the lock: closing a descriptor may take a moment
    return TRUE;
}
