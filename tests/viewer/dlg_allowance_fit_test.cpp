// The allowance box of the options dialog on a screen of each shape: the largest
// allowance it takes, seven digits, shows whole inside the box, and the box and its
// "MB" label lie inside the dialog without covering each other.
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

class AllowanceFitTest : public ViewerTest {};

TEST_F(AllowanceFitTest, SevenDigitsShowWholeBesideTheirUnit) {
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

}  // namespace
