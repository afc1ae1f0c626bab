// A test program that draws a known picture on its screen with the platform's own
// graphics calls: a red block, a blue-framed white box, the heading gradient
// stretched to the screen's resolution, an icon and a line of text.
#include "platform.h"

namespace {

int dpi = 96;

int Scale(int value) { return (value * dpi + 48) / 96; }

void DrawPicture(HWND window, HDC dc, HINSTANCE instance) {
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(WHITE_BRUSH));

    // Red block: (10, 10) to (50, 30) at 96 DPI.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT block = {Scale(10), Scale(10), Scale(50), Scale(30)};
    FillRect(dc, &block, red);
    DeleteObject(red);

    // A box with a blue outline to its right.
    HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HGDIOBJ oldPen = SelectObject(dc, blue);
    Rectangle(dc, Scale(60), Scale(10), Scale(100), Scale(30));
    SelectObject(dc, oldPen);
    DeleteObject(blue);

    // The gradient, enlarged by the resolution.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP gradient = LoadBitmapW(instance, MAKEINTRESOURCEW(111));
    HGDIOBJ oldBitmap = SelectObject(memory, gradient);
    StretchBlt(dc, Scale(10), Scale(40), Scale(162), Scale(4), memory, 0, 0, 162, 1, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteObject(gradient);
    DeleteDC(memory);

    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(109));
    DrawIconEx(dc, Scale(10), Scale(50), icon, Scale(16), Scale(16), 0, nullptr, DI_NORMAL);
    DestroyIcon(icon);

    LOGFONTW lf = {};
    lf.lfHeight = -Scale(11);
    lf.lfWeight = FW_BOLD;
    const WCHAR face[] = u"Tahoma";
    for (int i = 0; face[i] != 0; i++) lf.lfFaceName[i] = face[i];
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    RECT line = {Scale(10), Scale(70), Scale(230), Scale(100)};
    DrawTextW(dc, u"Traffic", -1, &line, DT_SINGLELINE);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

HINSTANCE programInstance;

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        DrawPicture(window, dc, programInstance);
        EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    programInstance = instance;
    HDC screen = GetDC(nullptr);
    dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PictureProc;
    wc.hInstance = instance;
    wc.lpszClassName = u"GdiPicture";
    if (!RegisterClassW(&wc)) return 1;
    // The work area: the screen below the device's title strip.
    RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    HWND window = CreateWindowExW(0, u"GdiPicture", u"Picture", WS_POPUP | WS_VISIBLE, area.left, area.top,
                                  area.right - area.left, area.bottom - area.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    ShowWindow(window, show);
    UpdateWindow(window);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
