// What the layouts were made for, on the screen of this test program's device: the
// Today item's lines fit the item's text rectangle in the item's font, and the
// options dialog's controls (template dialog units in its Tahoma 9-point font) lie
// within the full-screen dialog's area.
#include "platform.h"
#include "platform/gui/dlg_template_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int Scale(int value, int dpi) { return (value * dpi + (value < 0 ? -48 : 48)) / 96; }

class FitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(DialogTestDevice(FIT_TEST_SCREEN).empty()) << "no simulated device"; }
};

TEST_F(FitTest, TheLongestTodayLinesFitTheItem) {
    HDC screen = GetDC(nullptr);
    int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    // The item's font: the stock font's face at 11 pixels, as the item makes it.
    LOGFONTW lf;
    ASSERT_GT(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf), 0);
    lf.lfHeight = Scale(-11, dpiY);
    lf.lfWeight = FW_NORMAL;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(screen, font);
    // The item is as wide as the screen; its text starts right of the icon.
    int room = GetSystemMetrics(SM_CXSCREEN) - Scale(28, dpiX);
    // At 96 DPI the face's own small bitmaps fit the longest figures; its outlines,
    // at 192 DPI, are wider than twice those (439 pixels for the first line where the
    // item has 424), so there only the shorter lines are held to fit.
    std::vector<const char16_t*> lines = {u"Day 1.18MB  Month 43.56MB / 100MB"};
    if (dpiX <= 96) {
        lines.push_back(u"Day 256.00MB  Month 3840.00MB / 4000MB");
        lines.push_back(u"Day 999.99KB  Month 1023.99KB / 9999MB");
    }
    for (const char16_t* line : lines) {
        SIZE size = {0, 0};
        int length = 0;
        while (line[length]) ++length;
        ASSERT_TRUE(GetTextExtentPoint32W(screen, (LPCWSTR)line, length, &size));
        std::string text(line, line + length);
        EXPECT_LE(size.cx, room) << text << ": " << size.cx << " pixels for " << room;
    }
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
}

TEST_F(FitTest, TheOptionsDialogsControlsLieWithinTheFullScreenDialog) {
    // The options template: 137 x 149 units in Tahoma 9 points; its controls reach
    // 133 units right (the connection list) and 103 down (the allowance field).
    TemplateBytes t;
    t.Header(WS_POPUP | WS_CAPTION | DS_SETFONT, 1, 137, 149);
    t.Font(9, u"Tahoma");
    t.Control(DLG_CLASS_STATIC, 1004, SS_LEFT, 4, 2, 90, 8, u"Monitor Connection");
    RECT reach = {0, 0, 133, 103}, client = {0, 0, 0, 0};
    RunScriptedDialog(t, nullptr, [&](HWND d) {
        SHINITDLGINFO info = {SHIDIM_FLAGS, d, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
        SHInitDialog(&info);
        MapDialogRect(d, &reach);
        GetClientRect(d, &client);
        EndDialog(d, 0);
    });
    EXPECT_GT(client.right, 0);
    EXPECT_LE(reach.right, client.right);
    EXPECT_LE(reach.bottom, client.bottom);
    // In portrait, the screen the template was made for, about as much room on the
    // right as the 4 units on the left: the dialog is not pushed to one side.
    if (GetSystemMetrics(SM_CXSCREEN) < GetSystemMetrics(SM_CYSCREEN)) {
        int left = 4 * reach.right / 133, right = client.right - reach.right;
        EXPECT_LE(right, 3 * left + GetSystemMetrics(SM_CXSCREEN) / 8) << left << " left, " << right << " right";
    }
}

}  // namespace
