// The push button: a framed, centred caption that sends BN_CLICKED when a tap is
// released over it or the action key is pressed while it has the focus.
#include "platform.h"
#include "dlg_internal.h"

namespace {

// Runs a push button from its window messages: the window procedure looks up the window's state,
// changes it and invalidates, and Paint later draws from that state. A press sets both flags and
// takes the capture, so the release arrives here even when it happens outside the button. Taps,
// keys and BM_CLICK all end in Click, which tells the parent. Font, focus, text and lifetime
// messages fall through to CtrlCommonMessage.
struct ButtonState : CtrlCommon {
    bool pressed = false;  // a tap is held on it
    bool tracking = false; // the tap began here (capture held)
};

CtrlStates<ButtonState> states;

void Paint(HWND window, ButtonState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    CtrlFill(dc, r, s->pressed ? CTRL_COLOR_HILITE : CTRL_COLOR_BUTTON);
    int frame = CtrlScale(1);
    // Focus shows only as a thicker frame: at 96 dpi it is 2 pixels wide instead of 1.
    CtrlFrame(dc, r, CTRL_COLOR_FRAME, (s->focused ? 2 : 1) * frame);
    std::u16string text = CtrlWindowText(window);
    HGDIOBJ old = CtrlSelectFont(dc, s->font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, s->pressed ? CTRL_COLOR_HILITE_TEXT : CTRL_COLOR_TEXT);
    DrawTextW(dc, (LPCWSTR)text.c_str(), (int)text.size(), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(window, &ps);
}

void Click(HWND window) { CtrlNotifyParent(window, BN_CLICKED); }

} // namespace

LRESULT CALLBACK ButtonWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ButtonState* s = states.Get(window);
    LRESULT result;
    switch (message) {
    case WM_PAINT:
        if (s) Paint(window, s);
        return 0;
    case WM_LBUTTONDOWN:
        if (!s) return 0;
        SetFocus(window);
        s->pressed = s->tracking = true;
        SetCapture(window);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        // A release counts only if the press began here, so a tap slid onto the button from
        // elsewhere clicks nothing.
        if (!s || !s->tracking) return 0;
        s->tracking = false;
        ReleaseCapture();
        RECT r;
        GetClientRect(window, &r);
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        bool inside = PtInRect(&r, p) != 0;
        s->pressed = false;
        InvalidateRect(window, nullptr, FALSE);
        // Comes last, with the state already reset: the parent handles BN_CLICKED before this
        // returns and may destroy the button, so s must not be read afterwards.
        if (inside) Click(window);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_SPACE) {
            Click(window);
            return 0;
        }
        if (wParam == VK_UP || wParam == VK_DOWN) {
            CtrlPassNavigationKey(window, wParam);
            return 0;
        }
        return 0;
    case BM_CLICK: Click(window); return 0;
    case BM_GETSTATE: return s && s->pressed ? BST_PUSHED : 0;
    case WM_GETDLGCODE: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    default:
        if (CtrlCommonMessage(states, window, message, wParam, lParam, CTRL_COMMON_TEXT | CTRL_COMMON_FOCUS, &result))
            return result;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
