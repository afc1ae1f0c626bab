// Inside the core only: the handle table shared by files, mutexes, processes
// and threads. A HANDLE names a slot and the slot's generation, so a stale or
// foreign handle is told apart (ERROR_INVALID_HANDLE) rather than touching
// freed memory.
#pragma once

#include "plat_types.h"

#include <memory>

enum CoreHandleKind {
    CORE_HANDLE_FILE = 1,
    CORE_HANDLE_MUTEX = 2,
    CORE_HANDLE_PROCESS = 3,
    CORE_HANDLE_THREAD = 4,
};

struct CoreObject {
    explicit CoreObject(CoreHandleKind k) : kind(k) {}
    virtual ~CoreObject() {} // releases what the object holds (descriptors, locks)
    CoreHandleKind kind;     // what CloseHandle and the lookups check
};

// Enters an object into the table; NULL (and ERROR_NOT_ENOUGH_MEMORY) if it cannot.
HANDLE CoreAddHandle(std::shared_ptr<CoreObject> object);
// The object of a handle if it is of that kind (0: any kind); otherwise empty
// and the last error is ERROR_INVALID_HANDLE.
std::shared_ptr<CoreObject> CoreFindHandle(HANDLE handle, int kind);

template <class T> std::shared_ptr<T> CoreFind(HANDLE handle, CoreHandleKind kind) {
    return std::static_pointer_cast<T>(CoreFindHandle(handle, kind));
}
