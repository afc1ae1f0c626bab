// A resource table of the fuzzer's own, registered with its program once; each
// input points its entries at new bytes. The table is searched after the
// program's compiled ones, so these ids stay clear of theirs.
#pragma once

#include "gui/res_table.h"
#include "core/core_internal.h"
#include "platform.h"

#include <vector>

struct FuzzResources {
    std::vector<PlatResourceEntry> entries;
    PlatResourceTable table = {nullptr, 0};

    // Adds a numbered entry (no bytes yet); its index.
    size_t Add(LPCWSTR type, WORD id) {
        entries.push_back({nullptr, (WORD)(ULONG_PTR)type, nullptr, id, nullptr, 0});
        return entries.size() - 1;
    }
    void Register() {
        table = {entries.data(), (int)entries.size()};
        PlatRegisterModuleResources((const void*)&FuzzResourcesAnchor, &table);
    }
    void Set(size_t index, const BYTE* bytes, size_t size) {
        entries[index].bytes = bytes;
        entries[index].size = (DWORD)size;
    }
    static void FuzzResourcesAnchor() {}
};
