// The viewer's dialogs on a screen of each shape: nothing in the About box or the
// options dialog is cut, and the largest allowance the options take, seven digits,
// shows whole inside its box beside its "MB" label.
#include "viewer/viewer_fixture.h"
#include "viewer/dlg_script.h"

#include <string>

namespace {

RECT PlaceOf(HWND dialog, int id) {
    RECT r = {};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, (LPPOINT)&r, 2);
    return r;
}

// The "MB" label has no id of its own: the static child to the right of the box.
HWND UnitLabel(HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR text[8] = {};
        GetWindowTextW(child, text, 8);
        if (std::u16string((const char16_t*)text) == u"MB") return child;
    }
    return nullptr;
}

class DialogFitTest : public ViewerTest {};

TEST_F(DialogFitTest, SevenDigitsShowWholeBesideTheirUnit) {
    Show(MakeOptions({}, 5, 9999999), MakeTraffic());
    std::u16string shown;
    int textWidth = 0, boxInside = 0, unitTextWidth = 0;
    RECT box = {}, unit = {}, client = {};
    bool unitFound = false;
    RunViewerDialog(IDM_OPTIONS, [&](HWND d) {
        HWND edit = GetDlgItem(d, 1007);
        WCHAR buf[16] = {};
        GetWindowTextW(edit, buf, 16);
        shown = (const char16_t*)buf;
        // The text's width in the box's own font against the box's inside, less the
        // edit control's margins.
        HDC dc = GetDC(edit);
        HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(edit, WM_GETFONT, 0, 0));
        SIZE size = {0, 0};
        GetTextExtentPoint32W(dc, buf, (int)shown.size(), &size);
        SelectObject(dc, old);
        ReleaseDC(edit, dc);
        textWidth = size.cx;
        // The edit control keeps 2 pixels (at 96 DPI) free at each side and one for
        // the caret behind the last digit; with less room it scrolls the first away.
        RECT inside = {};
        GetClientRect(edit, &inside);
        boxInside = (inside.right - inside.left) - 2 * Sx(2) - Sx(1);
        box = PlaceOf(d, 1007);
        HWND label = UnitLabel(d);
        unitFound = label != nullptr;
        if (label) {
            GetWindowRect(label, &unit);
            MapWindowPoints(nullptr, d, (LPPOINT)&unit, 2);
            HDC ldc = GetDC(label);
            HGDIOBJ lold = SelectObject(ldc, (HFONT)SendMessageW(label, WM_GETFONT, 0, 0));
            SIZE unitSize = {0, 0};
            GetTextExtentPoint32W(ldc, u"MB", 2, &unitSize);
            SelectObject(ldc, lold);
            ReleaseDC(label, ldc);
            unitTextWidth = unitSize.cx;
        }
        GetClientRect(d, &client);
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    EXPECT_EQ(shown, u"9999999");
    EXPECT_GT(textWidth, 0);
    EXPECT_LE(textWidth, boxInside) << "seven digits do not fit the allowance box";
    ASSERT_TRUE(unitFound);
    EXPECT_LE(box.right, unit.left) << "the box runs into its unit";
    EXPECT_LE(unit.right, client.right) << "the unit is cut off at the dialog's edge";
    EXPECT_GT(unitTextWidth, 0);
    EXPECT_LE(unitTextWidth, unit.right - unit.left) << "the unit's label is too narrow for it";
}

// What a static control shows, measured as it draws it: the text's bounding box in
// the control's font and format, wrapped at the control's width.
SIZE StaticTextBox(HWND control) {
    SIZE box = {0, 0};
    WCHAR text[256] = {};
    int length = GetWindowTextW(control, text, 256);
    if (length <= 0) return box;
    DWORD type = (DWORD)GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK;
    UINT format = DT_CALCRECT | DT_NOPREFIX;
    if (type == SS_CENTER)
        format |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT)
        format |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_LEFTNOWORDWRAP)
        format |= DT_LEFT | DT_SINGLELINE;
    else
        format |= DT_LEFT | DT_WORDBREAK;
    RECT client = {};
    GetClientRect(control, &client);
    RECT r = {0, 0, client.right, 0};
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(control, WM_GETFONT, 0, 0));
    DrawTextW(dc, text, length, &r, format);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    box.cx = r.right - r.left;
    box.cy = r.bottom - r.top;
    return box;
}

std::string Name(HWND control) {
    WCHAR text[40] = {};
    GetWindowTextW(control, text, 40);
    std::string name = "control " + std::to_string(GetDlgCtrlID(control)) + " \"";
    for (int i = 0; text[i] && i < 24; ++i) name += (char)text[i];
    return name + "\"";
}

// Both dialogs on this screen: every control lies within the dialog's client area,
// the dialog within the screen above the soft-key bar, and every static text and
// icon whole inside its control. The options dialog holds a seven-digit allowance.
TEST_F(DialogFitTest, NothingInTheDialogsIsCut) {
    Show(MakeOptions({}, 5, 9999999), MakeTraffic());
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    struct Dialog {
        UINT command;
        int controls; // children the template makes
        WPARAM close;
    } dialogs[] = {{IDM_ABOUT, 3, IDOK}, {IDM_OPTIONS, 7, IDCANCEL}};
    for (const Dialog& dialog : dialogs) {
        SCOPED_TRACE(dialog.command == IDM_ABOUT ? "About" : "Options");
        int seen = 0;
        RunViewerDialog(dialog.command, [&](HWND d) {
            RECT frame = {}, client = {};
            GetWindowRect(d, &frame);
            GetClientRect(d, &client);
            EXPECT_GE(frame.left, work.left);
            EXPECT_GE(frame.top, work.top);
            EXPECT_LE(frame.right, work.right);
            EXPECT_LE(frame.bottom, work.bottom) << "the dialog runs under the soft-key bar";
            for (HWND child = GetWindow(d, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
                WCHAR cls[32] = {};
                GetClassNameW(child, cls, 32);
                if (std::u16string((const char16_t*)cls) == u"#softkeybar") continue;
                ++seen;
                RECT place = {};
                GetWindowRect(child, &place);
                MapWindowPoints(nullptr, d, (LPPOINT)&place, 2);
                EXPECT_GE(place.left, 0) << Name(child);
                EXPECT_GE(place.top, 0) << Name(child);
                EXPECT_LE(place.right, client.right) << Name(child) << " is cut at the dialog's right edge";
                EXPECT_LE(place.bottom, client.bottom) << Name(child) << " is cut at the dialog's bottom";
                if (std::u16string((const char16_t*)cls) != (const char16_t*)WC_STATICW) continue;
                DWORD type = (DWORD)GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK;
                int w = place.right - place.left, h = place.bottom - place.top;
                if (type == SS_ICON) {
                    EXPECT_LE(GetSystemMetrics(SM_CXICON), w) << Name(child);
                    EXPECT_LE(GetSystemMetrics(SM_CYICON), h) << Name(child);
                    continue;
                }
                SIZE box = StaticTextBox(child);
                EXPECT_GT(box.cx, 0) << Name(child);
                EXPECT_LE(box.cx, w) << Name(child) << ": text " << box.cx << " px wide in " << w;
                EXPECT_LE(box.cy, h) << Name(child) << ": text " << box.cy << " px high in " << h;
            }
            SendMessageW(d, WM_COMMAND, MAKEWPARAM(dialog.close, 0), 0);
        });
        EXPECT_EQ(seen, dialog.controls);
    }
}

} // namespace
