// The plug-in's entry and its item window: the module state, load and unload,
// the ordinal-240 entry that makes the item window, the window's message dispatch
// and the start of the viewer.
#include "todayplugin/plugin.h"
#include "shared/text.h"

// Hosts the Today item: DllMain fills this one shared state at load and clears its handles at
// unload, and InitializeCustomItem makes the window from the class that InitPlugin registered.
// From then on messages drive everything through ItemWndProc, which passes painting and refresh
// queries to the drawing code and starts the viewer on a tap or action. The state is static, so
// its DPI, paths and seen file times are zero until set.
PluginState g_plugin;

bool FindPluginDirectory(WCHAR* dir) {
    dir[0] = 0;
    // The lookup by name adds no reference to the module, so there is nothing to release; on
    // failure dir is already an empty string.
    HMODULE module = GetModuleHandleW(PLUGIN_MODULE_NAME);
    if (module == NULL) return false;
    return DataDirectory(module, dir) != FALSE;
}

void InitPlugin() {
    WCHAR className[LABEL_BUFFER_CHARS] = {0};
    LoadStringW(g_plugin.instance, IDS_CLASS_NAME, className, LABEL_BUFFER_CHARS);

    WNDCLASSW wc;
    wc.style = 0;
    wc.lpfnWndProc = ItemWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = g_plugin.instance;
    wc.hIcon = NULL;
    wc.hCursor = NULL;
    // This brush does not show behind the item, because ItemWndProc answers WM_ERASEBKGND itself.
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = NULL;
    wc.lpszClassName = className;
    if (RegisterClassW(&wc) == 0) return;

    QueryScreenDpi(&g_plugin.dpiX, &g_plugin.dpiY);

    // Paths that cannot be had stay empty: every open of them then fails quietly.
    WCHAR dir[MODULE_PATH_UNITS];
    if (FindPluginDirectory(dir)) {
        BuildDataFilePath(dir, OPTIONS_FILE_NAME, g_plugin.optionsPath, DATA_PATH_UNITS);
        BuildDataFilePath(dir, TRAFFIC_FILE_NAME, g_plugin.trafficPath, DATA_PATH_UNITS);
    }

    InitOptionsRecord(&g_plugin.options);
    InitTrafficRecord(&g_plugin.traffic);
    // No file is read here. The seen times are still zero, so once a first query has set the
    // height, the next one takes any data file it can open as changed and loads both.
    TrafficTailFromHead(&g_plugin.traffic, &g_plugin.tail);
}

BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID reserved) {
    (void)reserved;
    HINSTANCE instance = (HINSTANCE)module;
    if (reason == DLL_PROCESS_ATTACH) {
        g_plugin.instance = instance;
        g_plugin.icon = (HICON)LoadImageW(instance, MAKEINTRESOURCEW(IDI_ITEM), IMAGE_ICON, 16, 16, 0);
        // A class of ours left registered by an earlier load would make the
        // registration fail; it goes first.
        WCHAR className[LABEL_BUFFER_CHARS] = {0};
        LoadStringW(instance, IDS_CLASS_NAME, className, LABEL_BUFFER_CHARS);
        UnregisterClassW(className, instance);
        InitPlugin();
    } else if (reason == DLL_PROCESS_DETACH) {
        if (g_plugin.icon != NULL) DestroyIcon(g_plugin.icon);
        g_plugin.icon = NULL;
        WCHAR className[LABEL_BUFFER_CHARS] = {0};
        LoadStringW(g_plugin.instance, IDS_CLASS_NAME, className, LABEL_BUFFER_CHARS);
        UnregisterClassW(className, g_plugin.instance);
        // Cleared last, since loading the class name and unregistering the class both need it.
        g_plugin.instance = NULL;
    }
    return TRUE;
}

HWND InitializeCustomItem(TODAYLISTITEM* item, HWND parent) {
    (void)item; // the window is made whatever the description holds
    WCHAR className[LABEL_BUFFER_CHARS] = {0};
    LoadStringW(g_plugin.instance, IDS_CLASS_NAME, className, LABEL_BUFFER_CHARS);
    // The height starts at 0; QueryRefreshCache reports the real one through the item's cyp.
    HWND window = CreateWindowExW(0, className, className, WS_CHILD | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  ITEM_INITIAL_WIDTH, 0, parent, NULL, g_plugin.instance, NULL);
    if (window == NULL) return NULL;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return window;
}

void LaunchViewer() {
    WCHAR dir[MODULE_PATH_UNITS];
    if (!FindPluginDirectory(dir)) return;
    WCHAR path[DATA_PATH_UNITS];
    if (!BuildDataFilePath(dir, VIEWER_FILE_NAME, path, DATA_PATH_UNITS)) return;
    PROCESS_INFORMATION info = {};
    // The path goes in as the application name, not a command line, so spaces in the directory
    // need no quotes.
    if (CreateProcessW(path, NULL, NULL, NULL, FALSE, 0, NULL, NULL, NULL, &info)) {
        // Nothing of the started viewer is kept.
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
}

LRESULT CALLBACK ItemWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY: return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        ComposeItem(window, dc, COMPOSE_PAINT);
        EndPaint(window, &ps);
        return 0;
    }
    // Returning 1 marks the background as drawn; WM_PAINT then leaves out the key colour, so it
    // shows around the icon and text.
    case WM_ERASEBKGND: DrawItemBackground(window, (HDC)wParam); return 1;
    case WM_LBUTTONUP: LaunchViewer(); return 0;
    // TRUE comes back only for a null item or the query that sets the height; after changed data
    // the item has already been redrawn directly, so the answer is FALSE.
    case WM_TODAYCUSTOM_QUERYREFRESHCACHE: return QueryRefreshCache(window, (TODAYLISTITEM*)wParam);
    // Only the flag changes here; the next ComposeItem reads it to choose the highlight or the
    // Today colours.
    case WM_TODAYCUSTOM_RECEIVEDSELECTION: g_plugin.selected = TRUE; return TRUE;
    case WM_TODAYCUSTOM_LOSTSELECTION: g_plugin.selected = FALSE; return TRUE;
    case WM_TODAYCUSTOM_ACTION: LaunchViewer(); return DefWindowProcW(window, message, wParam, lParam);
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}
