// Local memory: fixed blocks from the C heap, zero-filled on request.
#include "plat_core.h"

#include <cstdlib>

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    size_t size = bytes ? (size_t)bytes : 1; // a zero-sized block is still a block
    void* block = (flags & LMEM_ZEROINIT) ? calloc(1, size) : malloc(size);
    if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return (HLOCAL)block;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
    free(memory);
    return nullptr;
}
