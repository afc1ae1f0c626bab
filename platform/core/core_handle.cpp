// The handle table: slots of shared objects, and CloseHandle. A handle names a
// slot and the slot's generation, so a closed handle stays invalid after its
// slot is reused. Opening and closing allocate nothing once the table has grown.
// The object lives on while a call that looked it up still uses it, even if
// another thread closes the handle meanwhile.
#include "core/core_handles.h"
#include "plat_core.h"

#include <mutex>
#include <new>
#include <vector>

namespace {
struct Slot {
    std::shared_ptr<CoreObject> object; // empty when free
    uint32_t generation = 0;            // bumped at every close
};

std::mutex tableLock;
std::vector<Slot>* slots;         // never freed: handles may be used until exit
std::vector<uint32_t>* freeSlots; // indexes of empty slots

const uintptr_t HANDLE_BASE = 0x1000; // clear of NULL and of small integers
const uint32_t INDEX_BITS = 20;

HANDLE MakeHandle(uint32_t index, uint32_t generation) {
    uintptr_t value = (((uintptr_t)(generation & 0x3FFFFF) << INDEX_BITS) | index) * 4 + HANDLE_BASE;
    return (HANDLE)value;
}

// The slot a handle names, if it is still that slot's generation.
Slot* SlotOf(HANDLE handle) {
    uintptr_t value = (uintptr_t)handle;
    if (!slots || value < HANDLE_BASE || (value - HANDLE_BASE) % 4) return nullptr;
    uintptr_t n = (value - HANDLE_BASE) / 4;
    uint32_t index = (uint32_t)(n & ((1u << INDEX_BITS) - 1));
    uint32_t generation = (uint32_t)(n >> INDEX_BITS);
    if (index >= slots->size()) return nullptr;
    Slot& slot = (*slots)[index];
    if (!slot.object || (slot.generation & 0x3FFFFF) != generation) return nullptr;
    return &slot;
}
} // namespace

HANDLE CoreAddHandle(std::shared_ptr<CoreObject> object) {
    std::lock_guard<std::mutex> hold(tableLock);
    if (!slots) {
        slots = new (std::nothrow) std::vector<Slot>;
        freeSlots = new (std::nothrow) std::vector<uint32_t>;
    }
    if (!slots || !freeSlots) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    uint32_t index;
    if (!freeSlots->empty()) {
        index = freeSlots->back();
        freeSlots->pop_back();
    } else {
        if (slots->size() >= (1u << INDEX_BITS)) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return nullptr;
        }
        index = (uint32_t)slots->size();
        slots->emplace_back();
        freeSlots->reserve(slots->capacity()); // so that a close never allocates
    }
    Slot& slot = (*slots)[index];
    slot.object = std::move(object);
    return MakeHandle(index, slot.generation);
}

std::shared_ptr<CoreObject> CoreFindHandle(HANDLE handle, int kind) {
    std::lock_guard<std::mutex> hold(tableLock);
    Slot* slot = SlotOf(handle);
    if (slot && (kind == 0 || slot->object->kind == kind)) return slot->object;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL WINAPI CloseHandle(HANDLE object) {
    std::shared_ptr<CoreObject> gone;
    {
        std::lock_guard<std::mutex> hold(tableLock);
        Slot* slot = SlotOf(object);
        if (!slot) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        gone = std::move(slot->object);
        slot->object.reset();
        slot->generation++;
        freeSlots->push_back((uint32_t)(slot - slots->data()));
    }
    gone.reset(); // outside the lock: closing a descriptor may take a moment
    return TRUE;
}
