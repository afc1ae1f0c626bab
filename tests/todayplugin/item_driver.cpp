// A one-shot host for the plug-in's tests on devices of other resolutions: loads
// the plug-in from the folder given on the command line, makes its window from a
// disabled description, and prints the window's size before sizing and the height
// that the first refresh query reports.
#include "platform.h"

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int) {
    std::u16string path = std::u16string(cmdLine) + u"/kelvoplugin_ppc.dll";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = u"DriverScreen";
    RegisterClassW(&wc);
    HWND screen =
        CreateWindowExW(0, u"DriverScreen", u"Today", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                        GetSystemMetrics(SM_CYSCREEN), NULL, NULL, instance, NULL);
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == NULL) {
        printf("no plug-in\n");
        return 1;
    }
    PFNTODAYINITIALIZEITEM entry =
        (PFNTODAYINITIALIZEITEM)(void*)GetProcAddressW(module, MAKEINTRESOURCEW(TODAY_ORDINAL_INITIALIZEITEM));
    if (entry == nullptr) {
        printf("no entry\n");
        return 1;
    }
    TODAYLISTITEM item = {};
    item.fEnabled = FALSE;
    HWND window = entry(&item, screen);
    RECT r = {0, 0, 0, 0};
    GetWindowRect(window, &r);
    printf("window %d %d visible %d\n", (int)(r.right - r.left), (int)(r.bottom - r.top),
           window != NULL && IsWindowVisible(window) ? 1 : 0);
    LRESULT result = SendMessageW(window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, (WPARAM)&item, 0);
    printf("query %d cyp %u\n", (int)result, (unsigned)item.cyp);
    DestroyWindow(window);
    FreeLibrary(module);
    DestroyWindow(screen);
    return 0;
}
