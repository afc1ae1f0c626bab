// The static control: a text (left, centred or right, wrapped at words), an icon or
// a bitmap (STM_SETIMAGE / STM_GETIMAGE). It never takes the focus. Icons here are
// never shared, so the icon a static shows when it goes away goes with it.
#include "platform.h"
#include "dlg_internal.h"
#include "gdi_internal.h"

namespace {

struct StaticState : CtrlCommon { // never focused: it does not take the focus
    HANDLE image = nullptr;       // icon or bitmap shown (owned by the program)
    UINT imageType = 0;           // IMAGE_ICON or IMAGE_BITMAP
};

CtrlStates<StaticState> states;

void Paint(HWND window, StaticState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    CtrlFill(dc, client, CTRL_COLOR_FACE);
    DWORD style = (DWORD)GetWindowLongW(window, GWL_STYLE);
    DWORD type = style & SS_TYPEMASK;
    if (type == SS_ICON || type == SS_BITMAP) {
        if (s->image && type == SS_ICON && s->imageType == IMAGE_ICON) {
            // Icons show at the system's icon size, whatever size the resource brought.
            int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
            if (w <= 0 || h <= 0) PlatIconSize((HICON)s->image, &w, &h);
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                x = (client.right - w) / 2;
                y = (client.bottom - h) / 2;
            }
            DrawIconEx(dc, x, y, (HICON)s->image, w, h, 0, nullptr, DI_NORMAL);
        } else if (s->image && type == SS_BITMAP && s->imageType == IMAGE_BITMAP) {
            BITMAP bm = {};
            GetObjectW(s->image, sizeof bm, &bm);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, s->image);
            BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
    } else {
        std::u16string text = CtrlWindowText(window);
        HGDIOBJ old = CtrlSelectFont(dc, s->font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, (style & WS_DISABLED) ? CTRL_COLOR_GRAY : CTRL_COLOR_TEXT);
        UINT format = DT_NOPREFIX;
        if (type == SS_CENTER)
            format |= DT_CENTER | DT_WORDBREAK;
        else if (type == SS_RIGHT)
            format |= DT_RIGHT | DT_WORDBREAK;
        else if (type == SS_LEFTNOWORDWRAP)
            format |= DT_LEFT | DT_SINGLELINE;
        else
            format |= DT_LEFT | DT_WORDBREAK;
        DrawTextW(dc, (LPCWSTR)text.c_str(), (int)text.size(), &client, format);
        SelectObject(dc, old);
    }
    EndPaint(window, &ps);
}

} // namespace

LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    StaticState* s = states.Get(window);
    LRESULT result;
    switch (message) {
    case WM_NCDESTROY:
        if (s && s->image && s->imageType == IMAGE_ICON) DestroyIcon((HICON)s->image);
        states.Destroy(window);
        break;
    case WM_PAINT:
        if (s) Paint(window, s);
        return 0;
    case STM_SETIMAGE:
    case STM_SETICON: {
        if (!s) return 0;
        UINT type = message == STM_SETICON ? IMAGE_ICON : (UINT)wParam;
        HANDLE previous = s->imageType == type ? s->image : nullptr;
        s->image = (HANDLE)(message == STM_SETICON ? (HANDLE)wParam : (HANDLE)lParam);
        s->imageType = type;
        InvalidateRect(window, nullptr, FALSE);
        return (LRESULT)previous;
    }
    case STM_GETIMAGE: return (s && s->imageType == (UINT)wParam) ? (LRESULT)s->image : 0;
    case STM_GETICON: return (s && s->imageType == IMAGE_ICON) ? (LRESULT)s->image : 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONDOWN:
        if (GetWindowLongW(window, GWL_STYLE) & SS_NOTIFY) CtrlNotifyParent(window, 0 /* STN_CLICKED */);
        return 0;
    default:
        if (CtrlCommonMessage(states, window, message, wParam, lParam, CTRL_COMMON_TEXT, &result)) return result;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
