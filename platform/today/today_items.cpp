// The items of the Today screen: which plug-ins to load (the configuration beside
// the host), loading them and getting their windows from the ordinal-240 entry,
// stacking them under the date line, the periodic refresh query, the selection and
// the action key, taps, and unloading.
#include "today/today_host.h"

namespace {

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r'; }

// The file-name part of a path, without its extension, as the item's name.
void ItemNameFromPath(const WCHAR* path, WCHAR* name, int nameUnits) {
    const WCHAR* start = path;
    for (const WCHAR* p = path; *p != 0; p++) {
        if (*p == u'/' || *p == u'\\') start = p + 1;
    }
    int n = 0;
    while (start[n] != 0 && start[n] != u'.' && n < nameUnits - 1) {
        name[n] = start[n];
        n++;
    }
    name[n] = 0;
}

bool IsAbsolute(const WCHAR* path) { return path[0] == u'/' || path[0] == u'\\'; }

} // namespace

int ReadItemList(const WCHAR* directory, WCHAR names[][HOST_PATH_UNITS], int maxNames) {
    WCHAR path[HOST_PATH_UNITS];
    if (FAILED(StringCchCopyW(path, HOST_PATH_UNITS, directory)) ||
        FAILED(StringCchCatW(path, HOST_PATH_UNITS, HOST_CONFIG_FILE))) {
        return 0;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        // No configuration: the one item that comes with the host.
        if (maxNames < 1) return 0;
        StringCchCopyW(names[0], HOST_PATH_UNITS, HOST_DEFAULT_ITEM);
        return 1;
    }
    char bytes[4096];
    DWORD got = 0;
    if (!ReadFile(file, bytes, sizeof(bytes) - 1, &got, NULL)) got = 0;
    CloseHandle(file);
    bytes[got] = 0;
    static WCHAR text[4096];
    int units = got == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, bytes, (int)got, text, 4095);
    if (units < 0) units = 0;
    text[units] = 0;

    // One file name per line; blank lines and lines starting with '#' are skipped.
    int count = 0;
    int pos = 0;
    while (pos < units && count < maxNames) {
        int end = pos;
        while (end < units && text[end] != u'\n') end++;
        int a = pos;
        int b = end;
        while (a < b && IsBlank(text[a])) a++;
        while (b > a && IsBlank(text[b - 1])) b--;
        if (b > a && text[a] != u'#' && b - a < HOST_PATH_UNITS) {
            for (int i = a; i < b; i++) names[count][i - a] = text[i];
            names[count][b - a] = 0;
            count++;
        }
        pos = end + 1;
    }
    return count;
}

void LoadItems() {
    static WCHAR names[HOST_MAX_ITEMS][HOST_PATH_UNITS];
    int count = ReadItemList(g_host.directory, names, HOST_MAX_ITEMS);
    g_host.itemCount = 0;
    for (int i = 0; i < count; i++) {
        WCHAR path[HOST_PATH_UNITS] = {0};
        if (!IsAbsolute(names[i])) StringCchCopyW(path, HOST_PATH_UNITS, g_host.directory);
        if (FAILED(StringCchCatW(path, HOST_PATH_UNITS, names[i]))) continue;
        HMODULE module = LoadLibraryW(path);
        if (module == NULL) continue;
        PFNTODAYINITIALIZEITEM entry =
            (PFNTODAYINITIALIZEITEM)(void*)GetProcAddressW(module, MAKEINTRESOURCEW(TODAY_ORDINAL_INITIALIZEITEM));
        if (entry == nullptr) {
            FreeLibrary(module);
            continue;
        }
        HostItem& item = g_host.items[g_host.itemCount];
        item = HostItem{};
        ItemNameFromPath(names[i], item.desc.szName, MAX_TODAYITEMNAME);
        item.desc.type = TODAYITEM_CUSTOM;
        item.desc.dwOrder = (DWORD)g_host.itemCount;
        item.desc.fEnabled = TRUE;
        StringCchCopyW(item.desc.szDLLPath, MAX_TODAYITEMPATH, path);
        item.desc.hinstDLL = module;
        item.module = module;
        g_host.itemCount++;

        item.window = entry(&item.desc, g_host.window);
        item.desc.hwndCustom = item.window;
        // The first query gives the item its height.
        if (item.window != NULL) {
            SendMessageW(item.window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, (WPARAM)&item.desc, 0);
        }
    }
    LayoutItems();
}

void LayoutItems() {
    int y = HostScale(HOST_HEADER_HEIGHT, g_host.dpiY);
    for (int i = 0; i < g_host.itemCount; i++) {
        HostItem& item = g_host.items[i];
        int h = (int)item.desc.cyp;
        SetRect(&item.place, 0, y, g_host.width, y + h);
        if (item.window != NULL) {
            SetWindowPos(item.window, NULL, 0, y, g_host.width, h, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        y += h;
    }
}

void RefreshItems() {
    bool moved = false;
    for (int i = 0; i < g_host.itemCount; i++) {
        HostItem& item = g_host.items[i];
        if (item.window == NULL) continue;
        DWORD before = item.desc.cyp;
        if (SendMessageW(item.window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, (WPARAM)&item.desc, 0)) {
            if (item.desc.cyp != before) moved = true;
            InvalidateRect(item.window, NULL, TRUE);
        }
    }
    if (moved) {
        LayoutItems();
        InvalidateRect(g_host.window, NULL, TRUE);
    }
}

// direction +1 (down) or -1 (up). The selected item may keep the key for itself;
// moving up from the first item leaves no item selected.
void MoveSelection(int direction, WPARAM key) {
    int current = g_host.selected;
    if (current >= 0 && g_host.items[current].window != NULL &&
        SendMessageW(g_host.items[current].window, WM_TODAYCUSTOM_USERNAVIGATION, key, 0)) {
        return;
    }
    int next = current;
    for (int i = current + direction; i >= -1 && i < g_host.itemCount; i += direction) {
        if (i == -1 || g_host.items[i].window != NULL) {
            next = i;
            break;
        }
    }
    if (next == current) return;
    if (current >= 0) {
        SendMessageW(g_host.items[current].window, WM_TODAYCUSTOM_LOSTSELECTION, 0, 0);
        InvalidateRect(g_host.items[current].window, NULL, TRUE);
    }
    g_host.selected = next;
    if (next >= 0) {
        SendMessageW(g_host.items[next].window, WM_TODAYCUSTOM_RECEIVEDSELECTION, key, 0);
        InvalidateRect(g_host.items[next].window, NULL, TRUE);
    }
}

void ActOnSelection() {
    int current = g_host.selected;
    if (current < 0 || g_host.items[current].window == NULL) return;
    SendMessageW(g_host.items[current].window, WM_TODAYCUSTOM_ACTION, 0, 0);
}

// A tap that reached the host itself, inside an item's place, goes on to the item
// in the item's own coordinates.
void ForwardTap(UINT message, WPARAM wParam, int x, int y) {
    POINT p = {x, y};
    for (int i = 0; i < g_host.itemCount; i++) {
        HostItem& item = g_host.items[i];
        if (item.window == NULL || !PtInRect(&item.place, p)) continue;
        SendMessageW(item.window, message, wParam, MAKELPARAM(x - item.place.left, y - item.place.top));
        return;
    }
}

void UnloadItems() {
    for (int i = 0; i < g_host.itemCount; i++) {
        HostItem& item = g_host.items[i];
        if (item.window != NULL && IsWindow(item.window)) DestroyWindow(item.window);
        item.window = NULL;
    }
    for (int i = 0; i < g_host.itemCount; i++) {
        if (g_host.items[i].module != NULL) FreeLibrary(g_host.items[i].module);
        g_host.items[i].module = NULL;
    }
    g_host.itemCount = 0;
    g_host.selected = -1;
}
