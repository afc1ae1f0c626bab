// Message boxes: a modal window with a caption, an optional error, question,
// warning or information icon drawn with the GDI, the text and a row of buttons,
// plus soft keys for the first two answers.
// Sections: layout, drawing, the window procedure, MessageBoxW.
#include "gui/user_private.h"
#include "plat_gdi.h"

#include <algorithm>
#include <cstring>

#define BOX_CLASS u"#msgbox"

struct BoxButton {
    int id;       // IDOK, IDYES, ...
    LPCWSTR text; // caption
    RECT rect;    // client coordinates
};

// MessageBoxW allocates one of these per box, the window carries it in kindData, and WM_DESTROY
// deletes it. Button order carries meaning: the first answers Enter, the last answers Escape and
// closing.
struct BoxData {
    std::u16string text;  // the message
    UINT icon;            // MB_ICON* bits
    BoxButton buttons[3]; // left to right
    int count;            // buttons in use
    int pressed;          // button under a tap in progress (-1: none)
    RECT textRect;        // client coordinates
    RECT iconRect;
};

// ---- Layout -----------------------------------------------------------------------------------------
static int ButtonsFor(UINT type, BoxButton* out) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        out[0] = {IDOK, u"OK", {}};
        out[1] = {IDCANCEL, u"Cancel", {}};
        return 2;
    case MB_YESNOCANCEL:
        out[0] = {IDYES, u"Yes", {}};
        out[1] = {IDNO, u"No", {}};
        out[2] = {IDCANCEL, u"Cancel", {}};
        return 3;
    case MB_YESNO:
        out[0] = {IDYES, u"Yes", {}};
        out[1] = {IDNO, u"No", {}};
        return 2;
    case MB_RETRYCANCEL:
        out[0] = {IDRETRY, u"Retry", {}};
        out[1] = {IDCANCEL, u"Cancel", {}};
        return 2;
    // MB_OK and each type without a case of its own get a lone OK. The count is thus at least 1,
    // which buttons[count - 1] in BoxProc relies on.
    default: out[0] = {IDOK, u"OK", {}}; return 1;
    }
}

// Measures the wrapped message without drawing it. Font size, weight and word breaking must match
// what Paint passes to Label, or the text would not fit the height reserved here.
static int TextHeight(const std::u16string& text, int width) {
    HDC dc = GetDC(nullptr);
    HFONT font = UserCreateFont(12, FW_NORMAL);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r = {0, 0, width, 0};
    DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return std::max<int>(r.bottom - r.top, UserScale(14));
}

// Places the box in the middle of the work area above the bar and lays out its parts.
static void Layout(HWND box, BoxData* d) {
    UserState& u = U();
    int margin = UserScale(8);
    // At 96 dpi on a 240 pixel wide display the margin is 8 and the box 224 wide. With an icon the
    // text starts at 48 and gets 224 - 48 - 8 = 168 pixels.
    int width = u.width - 2 * margin;
    int iconSize = d->icon ? UserScale(32) : 0;
    int textLeft = margin + (iconSize ? iconSize + margin : 0);
    int textWidth = std::max(UserScale(40), width - textLeft - margin);
    int textHeight = TextHeight(d->text, textWidth);
    int buttonHeight = UserScale(24);
    int body = std::max(iconSize, textHeight);
    int clientHeight = margin + body + margin + buttonHeight + margin;
    int height = clientHeight + PlatCaptionHeight();
    RECT work = PlatWorkArea();
    work.bottom -= PlatMenuBarHeight();
    // The box for a long message is cut to the work area. The button row is placed from this
    // reduced height further down, so it stays on the box, and Paint draws it over any text
    // beneath.
    height = std::min<int>(height, work.bottom - work.top);
    int top = work.top + std::max<int>(0, (work.bottom - work.top - height) / 2);
    MoveWindow(box, margin, top, width, height, TRUE);
    d->iconRect = {margin, margin, margin + iconSize, margin + iconSize};
    d->textRect = {textLeft, margin, textLeft + textWidth, margin + body};
    // Three buttons in a 224 wide box share 224 - 4 * 8 = 192 pixels, so each is 64 wide rather
    // than 72. The row is then 208 wide and starts at x = 8.
    int buttonWidth = std::min(UserScale(72), (width - margin * (d->count + 1)) / std::max(1, d->count));
    int rowWidth = d->count * buttonWidth + (d->count - 1) * margin;
    int x = (width - rowWidth) / 2;
    int y = std::min(clientHeight, height - PlatCaptionHeight()) - margin - buttonHeight;
    for (int i = 0; i < d->count; ++i) {
        d->buttons[i].rect = {x, y, x + buttonWidth, y + buttonHeight};
        x += buttonWidth + margin;
    }
}

// ---- Drawing -------------------------------------------------------------------------------------------
static void FillColour(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

static void Label(HDC dc, LPCWSTR text, RECT r, COLORREF colour, int height, int weight, UINT format) {
    HFONT font = UserCreateFont(height, weight);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, text, -1, &r, format | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
}

static void DrawIcon(HDC dc, UINT icon, RECT r) {
    UINT kind = icon & MB_ICONMASK;
    COLORREF fill = kind == MB_ICONHAND          ? RGB(210, 30, 30)
                    : kind == MB_ICONEXCLAMATION ? RGB(240, 190, 0)
                                                 : RGB(30, 90, 200);
    HBRUSH brush = CreateSolidBrush(fill);
    // A pen in the fill colour hides the outline that the default black pen would leave.
    HPEN pen = CreatePen(PS_SOLID, 1, fill);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (kind == MB_ICONEXCLAMATION) {
        POINT tri[3] = {{(r.left + r.right) / 2, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
        Polygon(dc, tri, 3);
    } else {
        Ellipse(dc, r.left, r.top, r.right, r.bottom);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    if (kind == MB_ICONHAND) {
        // A white cross, drawn as two thick diagonals.
        int inset = (r.right - r.left) / 4;
        int thick = std::max(1, (r.right - r.left) / 10);
        HPEN white = CreatePen(PS_SOLID, thick, RGB(255, 255, 255));
        HGDIOBJ o = SelectObject(dc, white);
        MoveToEx(dc, r.left + inset, r.top + inset, nullptr);
        LineTo(dc, r.right - inset, r.bottom - inset);
        MoveToEx(dc, r.right - inset, r.top + inset, nullptr);
        LineTo(dc, r.left + inset, r.bottom - inset);
        SelectObject(dc, o);
        DeleteObject(white);
    } else {
        LPCWSTR mark = kind == MB_ICONQUESTION ? u"?" : kind == MB_ICONEXCLAMATION ? u"!" : u"i";
        RECT t = r;
        // The triangle is wider towards its base, so the mark is moved down. For 32 pixels the top
        // drops by 6, which shifts the vertically centred mark by 3.
        if (kind == MB_ICONEXCLAMATION) t.top += (r.bottom - r.top) / 5;
        Label(dc, mark, t, kind == MB_ICONEXCLAMATION ? RGB(0, 0, 0) : RGB(255, 255, 255), 20, FW_BOLD,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

static void Paint(UserWindow* w, HDC dc, BoxData* d) {
    RECT all = {0, 0, UserClientWidth(w), UserClientHeight(w)};
    // The whole client area is filled first, since WM_ERASEBKGND leaves the background to this
    // function. Buttons come last and so stay on top of a long message.
    FillColour(dc, all, RGB(255, 255, 255));
    if (d->icon) DrawIcon(dc, d->icon, d->iconRect);
    Label(dc, d->text.c_str(), d->textRect, RGB(0, 0, 0), 12, FW_NORMAL, DT_LEFT | DT_WORDBREAK);
    for (int i = 0; i < d->count; ++i) {
        RECT r = d->buttons[i].rect;
        FillColour(dc, r, d->pressed == i ? RGB(0, 96, 200) : RGB(220, 220, 220));
        HBRUSH frame = CreateSolidBrush(RGB(0, 0, 0));
        FrameRect(dc, &r, frame);
        DeleteObject(frame);
        Label(dc, d->buttons[i].text, r, d->pressed == i ? RGB(255, 255, 255) : RGB(0, 0, 0), 12, FW_NORMAL,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// ---- The window procedure ---------------------------------------------------------------------------------
static BoxData* Data(HWND box) {
    UserWindow* w = UserFind(box);
    // Checking the kind first keeps another window's kindData from being read as a BoxData. The
    // result is null before WM_NCCREATE has run and after WM_DESTROY, so callers test it.
    return (w && w->kind == USER_KIND_MSGBOX) ? (BoxData*)w->kindData : nullptr;
}

static int ButtonAt(BoxData* d, LPARAM lParam) {
    POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    for (int i = 0; i < d->count; ++i)
        if (PtInRect(&d->buttons[i].rect, p)) return i;
    return -1;
}

static LRESULT CALLBACK BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    UserWindow* w = UserFind(box);
    BoxData* d = Data(box);
    switch (message) {
    case WM_NCCREATE:
        w->kind = USER_KIND_MSGBOX;
        w->kindData = ((CREATESTRUCTW*)lParam)->lpCreateParams;
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(box, &ps);
        if (d) Paint(w, dc, d);
        EndPaint(box, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
        if (d) {
            d->pressed = ButtonAt(d, lParam);
            InvalidateRect(box, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (d) {
            int at = ButtonAt(d, lParam);
            int pressed = d->pressed;
            d->pressed = -1;
            InvalidateRect(box, nullptr, FALSE);
            // A tap counts only if it ends on the button it began on; sliding off cancels it. The
            // at >= 0 test stops a tap that both starts and ends in a gap, where the two are -1.
            if (at >= 0 && at == pressed) PlatEndModalLoop(box, d->buttons[at].id);
        }
        return 0;
    case WM_KEYDOWN:
        if (d && wParam == VK_RETURN) PlatEndModalLoop(box, d->buttons[0].id);
        // The last button stands for refusal: Cancel where there is one, No for Yes/No, and OK
        // when it is alone.
        if (d && wParam == VK_ESCAPE) PlatEndModalLoop(box, d->buttons[d->count - 1].id);
        return 0;
    case WM_COMMAND:
        if (d)
            for (int i = 0; i < d->count; ++i)
                if (d->buttons[i].id == (int)LOWORD(wParam)) PlatEndModalLoop(box, d->buttons[i].id);
        return 0;
    case WM_CLOSE:
        // Closing is an answer too, not a destruction: the loop ends and MessageBoxW destroys the
        // window itself.
        if (d) PlatEndModalLoop(box, d->buttons[d->count - 1].id);
        return 0;
    case WM_SETTINGCHANGE:
        if (d && wParam == SETTINGCHANGE_RESET) Layout(box, d);
        return 0;
    case WM_DESTROY:
        delete d;
        // Clearing the pointer makes Data return null for late messages, whose handlers then skip
        // the freed box data.
        w->kindData = nullptr;
        return 0;
    default: return DefWindowProcW(box, message, wParam, lParam);
    }
}

// Gives a button's rectangle in screen coordinates. For a window that is no message box or an
// index out of range it returns false and leaves *screen alone.
bool UserMessageBoxButton(HWND box, int index, RECT* screen) {
    BoxData* d = Data(box);
    if (!d || index < 0 || index >= d->count) return false;
    *screen = d->buttons[index].rect;
    POINT o = UserClientOrigin(UserFind(box));
    OffsetRect(screen, o.x, o.y);
    return true;
}

void UserRegisterMessageBoxClass() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = BoxProc;
    wc.lpszClassName = BOX_CLASS;
    RegisterClassW(&wc);
}

// ---- MessageBoxW ----------------------------------------------------------------------------------------------
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    UserInit();
    UserWindow* o = UserTopLevel(UserFind(owner));
    HWND ownerTop = o ? o->handle : nullptr;
    auto* d = new BoxData();
    d->text = text ? text : u"";
    d->icon = type & MB_ICONMASK;
    d->count = ButtonsFor(type, d->buttons);
    d->pressed = -1;
    // The 1 by 1 size is a placeholder: Layout needs the handle to move the box and sets the real
    // size before it is shown.
    HWND box = CreateWindowExW(0, BOX_CLASS, caption ? caption : u"Error", WS_POPUP | WS_CAPTION, 0, 0, 1, 1, ownerTop,
                               nullptr, nullptr, d);
    if (!box) {
        delete d;
        return 0;
    }
    Layout(box, d);
    // Only the first two buttons get soft keys, so the Cancel of Yes/No/Cancel is reached through
    // its drawn button, Escape or closing.
    UserCreateSoftKeys(box, d->buttons[0].text, (UINT)d->buttons[0].id, d->count > 1 ? d->buttons[1].text : nullptr,
                       d->count > 1 ? (UINT)d->buttons[1].id : 0);
    ShowWindow(box, SW_SHOW);
    SetFocus(box);
    INT_PTR result = PlatRunModalLoop(box, ownerTop, nullptr);
    // No button has id 0, so 0 means the loop ended without an answer. If the box still exists,
    // its last button is reported, for instance IDNO for Yes/No.
    if (result == 0 && UserFind(box)) {
        BoxData* left = Data(box);
        result = left ? left->buttons[left->count - 1].id : IDCANCEL;
    }
    // Destroying comes after the answer is read, because WM_DESTROY deletes the BoxData that left
    // points to.
    if (UserFind(box)) DestroyWindow(box);
    return (int)result;
}
