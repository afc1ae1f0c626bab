// The dialog manager: modal dialogs from templates (creation, the dialog procedure
// protocol, the modal loop, ending), dialog units, the dialog item helpers, the
// shell's full-screen setup, deferred moves, and the keyboard moves between controls.
#include "platform.h"
#include "dlg_internal.h"
#include "gui/user_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

struct DialogRecord {
    DLGPROC proc = nullptr;  // the program's dialog procedure
    HFONT font = nullptr;    // the dialog's font (from the template)
    bool ownFont = false;    // created here, deleted with the dialog
    int baseX = 0;           // horizontal base unit in pixels
    int baseY = 0;           // vertical base unit in pixels
    bool ended = false;      // EndDialog was called
    INT_PTR result = 0;      // its result
    HWND owner = nullptr;    // disabled while the dialog runs
    bool fullScreen = false; // SHInitDialog sized it to the work area
    bool inLoop = false;     // its modal loop runs
    bool destroyed = false;  // WM_DESTROY has been through the procedure
};

std::map<HWND, DialogRecord*>& Dialogs() {
    static std::map<HWND, DialogRecord*> dialogs;
    return dialogs;
}

DialogRecord* creatingDialog = nullptr; // attached to the window at its first message

DialogRecord* FindDialog(HWND window) {
    auto it = Dialogs().find(window);
    return it == Dialogs().end() ? nullptr : it->second;
}

LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void RegisterDialogClass() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DialogWindowProc;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = WC_DIALOG;
    registered = RegisterClassW(&wc) != 0;
}

// Base units from the font: the average width of the alphabet and the cell height.
void ComputeBaseUnits(HFONT font, int* baseX, int* baseY) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW tm;
    std::memset(&tm, 0, sizeof tm);
    GetTextMetricsW(dc, &tm);
    static const WCHAR alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, alphabet, 52, &size);
    if (old) SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    *baseX = size.cx > 0 ? (size.cx / 26 + 1) / 2 : (tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8);
    *baseY = tm.tmHeight > 0 ? tm.tmHeight : 16;
}

// Clamped to what a screen can hold, so that no window is made larger.
static int ClampPixels(int64_t pixels) {
    return (int)std::max<int64_t>(-DLG_MAX_PIXELS, std::min<int64_t>(DLG_MAX_PIXELS, pixels));
}
int UnitsToPixelsX(const DialogRecord* rec, int units) { return ClampPixels((int64_t)units * rec->baseX / 4); }
int UnitsToPixelsY(const DialogRecord* rec, int units) { return ClampPixels((int64_t)units * rec->baseY / 8); }

bool IsTabStop(HWND control) {
    LONG style = GetWindowLongW(control, GWL_STYLE);
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

HWND FirstTabStop(HWND dialog) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsTabStop(c)) return c;
    return GetWindow(dialog, GW_CHILD);
}

// Messages whose answer is the procedure's own return value, not DWL_MSGRESULT.
bool ReturnsProcValue(UINT message) {
    switch (message) {
    case WM_INITDIALOG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORDLG: return true;
    default: return false;
    }
}

LRESULT DefaultDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETFONT: {
        DialogRecord* rec = FindDialog(window);
        return rec ? (LRESULT)rec->font : 0;
    }
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(window, &r);
        FillRect((HDC)wParam, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
        return 1;
    }
    case WM_CLOSE:
        // Closing a dialog is its Cancel.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        return 0;
    case WM_NEXTDLGCTL: {
        HWND target = lParam ? (HWND)wParam : GetNextDlgTabItem(window, GetFocus(), wParam != 0);
        if (target) SetFocus(target);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN) {
            HWND target = GetNextDlgTabItem(window, GetFocus(), wParam == VK_UP);
            if (target) SetFocus(target);
            return 0;
        }
        break;
    case WM_SETFOCUS: {
        HWND first = FirstTabStop(window);
        if (first) SetFocus(first);
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogRecord* rec = FindDialog(window);
    if (!rec && creatingDialog) {
        rec = creatingDialog;
        Dialogs()[window] = rec;
    }
    // After WM_DESTROY the procedure has let go of its resources: what the teardown
    // still causes (its bar going away refits the window) is not its business.
    if (rec && rec->proc && !(rec->destroyed && message != WM_NCDESTROY)) {
        INT_PTR handled = rec->proc(window, message, wParam, lParam);
        if (message == WM_DESTROY) rec->destroyed = true;
        if (handled) {
            if (ReturnsProcValue(message)) return handled;
            return (LRESULT)GetWindowLongW(window, DWL_MSGRESULT);
        }
    }
    LRESULT r = DefaultDialogMessage(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        Dialogs().erase(window);
    }
    return r;
}

// Creates the dialog and its controls, sends WM_INITDIALOG; nullptr on failure.
HWND CreateDialogFromTemplate(HINSTANCE instance, const DlgTemplateInfo& t, HWND owner, DLGPROC proc, LPARAM initParam,
                              DialogRecord* rec) {
    RegisterDialogClass();
    CtrlRegisterStandardClasses();

    // The font first: the dialog's size in pixels depends on it.
    if (t.style & DS_SETFONT) {
        LOGFONTW lf;
        std::memset(&lf, 0, sizeof lf);
        HDC screen = GetDC(nullptr);
        int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        if (dpiY <= 0) dpiY = 96;
        int pts = t.pointSize ? t.pointSize : 8;
        lf.lfHeight = -((pts * dpiY + 36) / 72);
        lf.lfWeight = FW_NORMAL;
        size_t n = t.face.size() < LF_FACESIZE - 1 ? t.face.size() : LF_FACESIZE - 1;
        for (size_t i = 0; i < n; ++i) lf.lfFaceName[i] = t.face[i];
        rec->font = CreateFontIndirectW(&lf);
        rec->ownFont = rec->font != nullptr;
    }
    if (!rec->font) rec->font = (HFONT)GetStockObject(SYSTEM_FONT);
    ComputeBaseUnits(rec->font, &rec->baseX, &rec->baseY);

    DWORD style = t.style & ~WS_VISIBLE;
    // The template gives the client area; the frame adds the caption strip and border.
    int width = UnitsToPixelsX(rec, t.cx);
    int height = UnitsToPixelsY(rec, t.cy);
    if ((style & WS_CAPTION) == WS_CAPTION) height += PlatCaptionHeight();
    if (style & WS_BORDER) {
        width += 2 * GetSystemMetrics(SM_CXBORDER);
        height += 2 * GetSystemMetrics(SM_CYBORDER);
    }
    int x = UnitsToPixelsX(rec, t.x);
    int y = UnitsToPixelsY(rec, t.y);
    if (t.style & DS_CENTER) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    LPCWSTR caption = t.caption.isNumber ? u"" : (LPCWSTR)t.caption.text.c_str();
    creatingDialog = rec;
    HWND dialog =
        CreateWindowExW(t.exStyle, WC_DIALOG, caption, style, x, y, width, height, owner, nullptr, instance, nullptr);
    creatingDialog = nullptr;
    if (!dialog) return nullptr;
    Dialogs()[dialog] = rec;

    for (const DlgItemInfo& item : t.items) {
        LPCWSTR cls = item.cls.isNumber ? DlgPredefinedClassName(item.cls.number) : (LPCWSTR)item.cls.text.c_str();
        if (!cls) continue;
        LPCWSTR text = item.title.isNumber ? u"" : (LPCWSTR)item.title.text.c_str();
        HWND control =
            CreateWindowExW(item.exStyle, cls, text, item.style | WS_CHILD, UnitsToPixelsX(rec, item.x),
                            UnitsToPixelsY(rec, item.y), UnitsToPixelsX(rec, item.cx), UnitsToPixelsY(rec, item.cy),
                            dialog, (HMENU)(UINT_PTR)item.id, instance, (LPVOID)item.data);
        if (!control) continue; // an unknown class leaves a gap, as on the device
        SendMessageW(control, WM_SETFONT, (WPARAM)rec->font, FALSE);
        if (item.title.isNumber) {
            DWORD type = item.style & SS_TYPEMASK;
            if (type == SS_ICON) {
                HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(item.title.number));
                if (icon) SendMessageW(control, STM_SETIMAGE, IMAGE_ICON, (LPARAM)icon);
            } else if (type == SS_BITMAP) {
                HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(item.title.number));
                if (bitmap) SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
            }
        }
    }

    rec->proc = proc;
    SetWindowLongW(dialog, DWL_MSGRESULT, 0);
    SendMessageW(dialog, WM_SETFONT, (WPARAM)rec->font, FALSE);
    HWND first = FirstTabStop(dialog);
    // The focus rule: TRUE asks the dialog manager to focus the first tab stop; FALSE
    // means the procedure has placed the focus itself.
    if (SendMessageW(dialog, WM_INITDIALOG, (WPARAM)first, initParam) && first && !rec->ended) SetFocus(first);
    return dialog;
}

// The dialog's own keys, seen before the focused control gets them: Tab and
// Shift+Tab move between the tab stops, Escape cancels, Enter presses the focused
// push button or else the default one (IDOK unless DM_GETDEFID names another).
// A control that keeps a key for itself says so in its WM_GETDLGCODE answer.
BOOL DialogKeyFilter(HWND dialog, MSG* m) {
    if (m->message != WM_KEYDOWN) return FALSE;
    WPARAM key = m->wParam;
    if (key != VK_TAB && key != VK_ESCAPE && key != VK_RETURN) return FALSE;
    if (m->hwnd != dialog && !IsChild(dialog, m->hwnd)) return FALSE; // a menu, a message box
    HWND control = m->hwnd == dialog ? nullptr : m->hwnd;
    LRESULT code = control ? SendMessageW(control, WM_GETDLGCODE, key, (LPARAM)m) : 0;
    if (code & DLGC_WANTMESSAGE) return FALSE;
    if (key == VK_TAB) {
        if (code & DLGC_WANTTAB) return FALSE;
        HWND next = GetNextDlgTabItem(dialog, control, GetKeyState(VK_SHIFT) < 0);
        if (next) SetFocus(next);
        return TRUE;
    }
    int id = IDCANCEL;
    if (key == VK_RETURN) {
        id = IDOK;
        LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
        if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) id = GetDlgCtrlID(control);
    }
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
    return TRUE;
}

void DestroyDialog(HWND dialog, DialogRecord* rec) {
    if (IsWindow(dialog)) DestroyWindow(dialog);
    Dialogs().erase(dialog);
    if (rec->ownFont) DeleteObject(rec->font);
}

INT_PTR RunDialog(HINSTANCE instance, const DlgTemplateInfo& t, HWND owner, DLGPROC proc, LPARAM initParam) {
    DialogRecord* rec = new DialogRecord;
    // A child given as owner stands for its top-level window.
    while (owner && (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
    rec->owner = owner;
    HWND dialog = CreateDialogFromTemplate(instance, t, owner, proc, initParam, rec);
    if (!dialog) {
        if (rec->ownFont) DeleteObject(rec->font);
        delete rec;
        return -1;
    }
    if (!rec->ended) {
        ShowWindow(dialog, SW_SHOW);
        UpdateWindow(dialog);
        rec->inLoop = true;
        // The loop disables the owner, keeps its messages and timers running, and
        // gives it back the front when the dialog ends.
        PlatRunModalLoop(dialog, owner, DialogKeyFilter);
        rec->inLoop = false;
    }
    INT_PTR result = rec->result;
    DestroyDialog(dialog, rec);
    delete rec;
    return result;
}

struct DeferBatch {
    struct Move {
        HWND window;      // what moves
        HWND insertAfter; // Z-order target
        int x, y, cx, cy; // new place
        UINT flags;       // SWP_*
    };
    std::vector<Move> moves; // applied in order
};

} // namespace

// ---- Dialogs --------------------------------------------------------------------

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                       DLGPROC dialogProc, LPARAM initParam) {
    if (!dialogTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    DlgTemplateInfo t;
    // A template in memory carries no size: it is trusted to be whole.
    if (!DlgParseTemplate((const BYTE*)dialogTemplate, (size_t)1 << 20, &t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return RunDialog(instance, t, owner, dialogProc, initParam);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam) {
    HRSRC found = FindResourceW(instance, templateName, RT_DIALOG);
    if (!found) return -1;
    HGLOBAL loaded = LoadResource(instance, found);
    const BYTE* bytes = loaded ? (const BYTE*)LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(instance, found);
    DlgTemplateInfo t;
    if (!bytes || !DlgParseTemplate(bytes, size, &t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return RunDialog(instance, t, owner, dialogProc, initParam);
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    DialogRecord* rec = FindDialog(dialog);
    if (!rec) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    rec->ended = true;
    rec->result = result;
    if (rec->inLoop) PlatEndModalLoop(dialog, result);
    return TRUE;
}

LRESULT WINAPI DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultDialogMessage(dialog, message, wParam, lParam);
}

BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
    DialogRecord* rec = FindDialog(dialog);
    if (!rec || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    rect->left = UnitsToPixelsX(rec, rect->left);
    rect->right = UnitsToPixelsX(rec, rect->right);
    rect->top = UnitsToPixelsY(rec, rect->top);
    rect->bottom = UnitsToPixelsY(rec, rect->bottom);
    return TRUE;
}

LONG WINAPI GetDialogBaseUnits(void) {
    int x, y;
    ComputeBaseUnits((HFONT)GetStockObject(SYSTEM_FONT), &x, &y);
    return MAKELONG(x, y);
}

// ---- Dialog items ---------------------------------------------------------------

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG childId = GetWindowLongW(c, GWL_ID);
        if (childId == id || (WORD)childId == (WORD)id) return c;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        if (text && maxCount > 0) text[0] = 0;
        return 0;
    }
    return (UINT)GetWindowTextW(c, text, maxCount);
}

BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    char digits[16];
    if (isSigned)
        std::snprintf(digits, sizeof digits, "%d", (int)value);
    else
        std::snprintf(digits, sizeof digits, "%u", value);
    WCHAR text[16];
    int i = 0;
    for (; digits[i]; ++i) text[i] = (WCHAR)digits[i];
    text[i] = 0;
    return SetDlgItemTextW(dialog, id, text);
}

UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    WCHAR text[32];
    HWND c = GetDlgItem(dialog, id);
    if (!c) return 0;
    if (GetWindowTextW(c, text, 32) <= 0) return 0;
    int i = 0;
    while (text[i] == u' ') ++i;
    bool negative = false;
    if (isSigned && text[i] == u'-') {
        negative = true;
        ++i;
    }
    if (text[i] < u'0' || text[i] > u'9') return 0;
    uint64_t value = 0;
    while (text[i] >= u'0' && text[i] <= u'9') {
        value = value * 10 + (text[i] - u'0');
        if (value > (isSigned ? (uint64_t)0x80000000u : (uint64_t)0xFFFFFFFFu)) return 0;
        ++i;
    }
    while (text[i] == u' ') ++i;
    if (text[i] != 0) return 0;
    if (isSigned && !negative && value > 0x7FFFFFFFu) return 0;
    if (translated) *translated = TRUE;
    return negative ? (UINT)(-(int64_t)value) : (UINT)value;
}

LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> stops;
    int at = -1;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (c == control) at = (int)stops.size();
        if (IsTabStop(c) || c == control) stops.push_back(c);
    }
    if (stops.empty()) return nullptr;
    if (at < 0) return previous ? stops.back() : stops.front();
    int n = (int)stops.size();
    for (int step = 1; step <= n; ++step) {
        int i = ((previous ? at - step : at + step) % n + n) % n;
        if (IsTabStop(stops[i])) return stops[i];
    }
    return control;
}

void CtrlPassNavigationKey(HWND control, WPARAM key) {
    HWND dialog = GetParent(control);
    if (!dialog || !FindDialog(dialog)) return;
    HWND target = GetNextDlgTabItem(dialog, control, key == VK_UP);
    if (target && target != control) SetFocus(target);
}

// ---- Deferred moves -------------------------------------------------------------

HDWP WINAPI BeginDeferWindowPos(int numWindows) {
    if (numWindows < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DeferBatch* batch = new DeferBatch;
    batch->moves.reserve((size_t)numWindows);
    return (HDWP)batch;
}

HDWP WINAPI DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!batch) return nullptr;
    DeferBatch* b = (DeferBatch*)batch;
    if (!IsWindow(window)) {
        // A bad window spoils the whole batch, as on the device.
        delete b;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (auto& m : b->moves) {
        if (m.window == window) { // a second move of the same window replaces the first
            m = {window, insertAfter, x, y, cx, cy, flags};
            return batch;
        }
    }
    b->moves.push_back({window, insertAfter, x, y, cx, cy, flags});
    return batch;
}

BOOL WINAPI EndDeferWindowPos(HDWP batch) {
    if (!batch) return FALSE;
    DeferBatch* b = (DeferBatch*)batch;
    BOOL ok = TRUE;
    for (const auto& m : b->moves)
        if (!SetWindowPos(m.window, m.insertAfter, m.x, m.y, m.cx, m.cy, m.flags)) ok = FALSE;
    delete b;
    return ok;
}

// ---- The shell's dialog setup ---------------------------------------------------

BOOL WINAPI SHInitDialog(PSHINITDLGINFO info) {
    if (!info || !(info->dwMask & SHIDIM_FLAGS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DialogRecord* rec = FindDialog(info->hDlg);
    if (!rec) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool fullScreen = (info->dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG | SHIDIF_FULLSCREENNOMENUBAR)) != 0;
    if (fullScreen) {
        // A full-screen dialog has no caption of its own: its title, and its "ok",
        // are in the screen's title strip.
        LONG_PTR style = GetWindowLongW(info->hDlg, GWL_STYLE);
        if ((style & WS_CAPTION) == WS_CAPTION) {
            SetWindowLongW(info->hDlg, GWL_STYLE, style & ~(LONG_PTR)WS_CAPTION);
            SetWindowPos(info->hDlg, nullptr, 0, 0, 0, 0,
                         SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (info->dwFlags & SHIDIF_DONEBUTTON) PlatSetCaptionOkButton(info->hDlg, true);
    if (fullScreen) {
        // The window manager keeps it on the work area through rotations (WM_SIZE each time).
        rec->fullScreen = true;
        PlatSetFullScreen(info->hDlg, TRUE);
    }
    // SHIDIF_SIPDOWN: there is no input panel to lower.
    return TRUE;
}

void WINAPI InitCommonControls(void) {
    CtrlRegisterStandardClasses();
    CtrlRegisterListView();
}
