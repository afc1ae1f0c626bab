// Resources through a module handle: finding an entry of the module's tables by
// type and name (numbers, strings, "#123"), loading and sizing it, and string
// tables (blocks of 16 counted UTF-16 strings) read by LoadStringW.
#include "gdi_private.h"
#include "plat_core.h"
#include "res_table.h"

#include "core/core_internal.h"

#include <cstring>

namespace {

WCHAR Upper(WCHAR c) { return c >= u'a' && c <= u'z' ? (WCHAR)(c - 32) : c; }

// A name as a number (MAKEINTRESOURCE or "#123"), or 0 with `text` set.
WORD NumberOf(LPCWSTR name, LPCWSTR* text) {
    *text = nullptr;
    if (IS_INTRESOURCE(name)) return (WORD)(ULONG_PTR)name;
    if (name[0] == u'#') {
        unsigned value = 0;
        for (int i = 1; name[i] != 0; i++) {
            if (name[i] < u'0' || name[i] > u'9') return 0;
            value = value * 10 + (name[i] - u'0');
        }
        return (WORD)value;
    }
    *text = name;
    return 0;
}

bool NameMatches(LPCWSTR wanted, const WCHAR* entryText, WORD entryId) {
    LPCWSTR text;
    WORD id = NumberOf(wanted, &text);
    if (text == nullptr) return entryText == nullptr && entryId == id;
    if (entryText == nullptr) return false;
    int i = 0;
    for (; text[i] != 0 && entryText[i] != 0; i++)
        if (Upper(text[i]) != Upper(entryText[i])) return false;
    return text[i] == 0 && entryText[i] == 0;
}

// Entries of a string block are a 16-bit length and that many units; the string's
// place is the low 4 bits of its number. Its units, or nullptr with *count 0.
const BYTE* StringInBlock(const BYTE* p, DWORD size, UINT index, WORD* count) {
    // Offsets, not pointers past the end: an empty resource may have no bytes at all.
    *count = 0;
    size_t at = 0;
    for (UINT n = 0; n < 16 && p != nullptr && size - at >= 2; n++) {
        WORD units = (WORD)(p[at] | (p[at + 1] << 8));
        at += 2;
        if ((size_t)units * 2 > size - at) return nullptr;
        if (n == index) {
            *count = units;
            return units ? p + at : nullptr;
        }
        at += (size_t)units * 2;
    }
    return nullptr;
}

} // namespace

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (name == nullptr || type == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (module == nullptr) module = PlatMainModule();
    for (int t = 0;; t++) {
        const PlatResourceTable* table = PlatModuleResourceTable(module, t);
        if (table == nullptr) break;
        for (int i = 0; i < table->count; i++) {
            const PlatResourceEntry& e = table->entries[i];
            if (NameMatches(type, e.typeName, e.typeId) && NameMatches(name, e.name, e.nameId)) return (HRSRC)&e;
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) {
    if (resource == nullptr) return nullptr;
    return (HGLOBAL)((const PlatResourceEntry*)resource)->bytes;
}

LPVOID WINAPI LockResource(HGLOBAL data) { return data; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) {
    return resource ? ((const PlatResourceEntry*)resource)->size : 0;
}

BOOL WINAPI FreeResource(HGLOBAL) {
    return FALSE; // resources live as long as their module
}

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferSize) {
    if (buffer == nullptr) return 0;
    if (bufferSize > 0) buffer[0] = 0;
    // Several scripts of one module may each hold a block of the same number: the
    // string is in whichever has it.
    const BYTE* p = nullptr;
    WORD count = 0;
    for (int t = 0; count == 0; t++) {
        const PlatResourceTable* table = PlatModuleResourceTable(instance ? instance : PlatMainModule(), t);
        if (table == nullptr) return 0;
        for (int i = 0; i < table->count && count == 0; i++) {
            const PlatResourceEntry& e = table->entries[i];
            if (e.typeName == nullptr && e.typeId == 6 && e.name == nullptr && e.nameId == (id >> 4) + 1)
                p = StringInBlock(e.bytes, e.size, id & 15, &count);
        }
    }
    if (bufferSize == 0) {
        const WCHAR* inPlace = (const WCHAR*)p;
        memcpy(buffer, &inPlace, sizeof inPlace);
        return count;
    }
    int copy = count < bufferSize - 1 ? count : bufferSize - 1;
    for (int i = 0; i < copy; i++) buffer[i] = (WCHAR)(p[i * 2] | (p[i * 2 + 1] << 8));
    buffer[copy] = 0;
    return copy;
}
