// The resource table that the resource compiler (kelvorc) emits for each script:
// one entry per resource, its type and name (a number or a UTF-16 string) and bytes.
// Shared by the generated C++ and the resource calls; holds no code.
#pragma once

#include "plat_types.h"

struct PlatResourceEntry {
    const WCHAR* typeName; // string type ("CEUX"), or nullptr when numbered
    WORD typeId;           // numbered type (RT_STRING 6, ...), 0 when named
    const WCHAR* name;     // string name ("HI_RES_AWARE"), or nullptr when numbered
    WORD nameId;           // numbered name, 0 when named
    const BYTE* bytes;     // the resource's data, in its binary layout
    DWORD size;            // bytes in it
};

struct PlatResourceTable {
    const PlatResourceEntry* entries; // in script order
    int count;                        // number of entries
};
