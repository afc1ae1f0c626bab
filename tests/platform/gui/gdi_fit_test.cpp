// What the layouts were made for, on the screen of this test program's device: the
// Today item's longest lines are drawn whole in the item, and the
// options dialog's controls (template dialog units in its Tahoma 9-point font) lie
// within the full-screen dialog's area.
#include "platform.h"
#include "platform/gui/dlg_template_builder.h"
#include "platform/gui/gdi_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int Scale(int value, int dpi) { return (value * dpi + (value < 0 ? -48 : 48)) / 96; }

class FitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(DialogTestDevice(FIT_TEST_SCREEN).empty()) << "no simulated device"; }
};

// The Today item's font for a line: the stock font's face at 11 pixels (96 DPI), or,
// for a line wider than `room`, a pixel smaller at a time down to 8, as the item
// makes it. Its glyphs are unsmoothed, as the item draws them.
HFONT ItemFont(HDC dc, const std::u16string& line, int room, int dpiY, int* height) {
    LOGFONTW lf;
    if (GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf) <= 0) return nullptr;
    lf.lfWeight = FW_NORMAL;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    for (*height = -11;; ++*height) {
        lf.lfHeight = Scale(*height, dpiY);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size = {0, 0};
        GetTextExtentPoint32W(dc, (LPCWSTR)line.c_str(), (int)line.size(), &size);
        SelectObject(dc, old);
        if (*height >= -8 || size.cx <= room) return font;
        DeleteObject(font);
    }
}

// The longest lines the item shows, drawn as the item draws them: none is cut. The
// ink of the line drawn without a clip lies inside the item's text rectangle (from
// the icon's right to the item's right edge, from the text's top to the item's
// bottom). The figures of up to four-digit volumes keep the item's usual size on a
// 96-DPI screen; at 192 DPI the face's outlines are a little wider than twice its
// small bitmaps, and those lines step down a size.
TEST_F(FitTest, TheLongestTodayLinesAreDrawnWholeInTheItem) {
    HDC screen = GetDC(nullptr);
    int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const int itemW = GetSystemMetrics(SM_CXSCREEN), itemH = Scale(20, dpiY);
    const RECT text = {Scale(28, dpiX), Scale(3, dpiY), itemW, itemH};
    struct Case {
        const char16_t* line;
        bool usualSizeAt96; // fits at 11 pixels on a 96-DPI screen
    } cases[] = {
        {u"Day 1.18MB  Month 43.56MB / 100MB", true},
        {u"Day 256.00MB  Month 3840.00MB / 4000MB", true},
        {u"Day 999.99KB  Month 1023.99KB / 9999MB", true},
        {u"Day 4096.00MB  Month 4096.00MB / 9999MB", false},
        {u"Day 40959.50MB  Month 40960.00MB / 9999999MB", false},
        {u"Day 0.00KB  Month 0.00KB", true},
    };
    for (const Case& c : cases) {
        std::u16string line = c.line;
        std::string name(line.begin(), line.end());
        // Wide enough for the line at any size, so that its whole ink shows.
        TestCanvas canvas(3 * itemW, 2 * itemH);
        int height = 0;
        HFONT font = ItemFont(canvas.dc, line, text.right - text.left, dpiY, &height);
        ASSERT_NE(font, nullptr);
        HGDIOBJ old = SelectObject(canvas.dc, font);
        SetBkMode(canvas.dc, TRANSPARENT);
        SetTextColor(canvas.dc, RGB(0, 0, 0));
        RECT unclipped = {text.left, text.top, canvas.width, canvas.height};
        DrawTextW(canvas.dc, (LPCWSTR)line.c_str(), (int)line.size(), &unclipped, DT_NOCLIP);
        SelectObject(canvas.dc, old);
        DeleteObject(font);
        RECT ink = canvas.Ink();
        EXPECT_GT(ink.right, ink.left) << name;
        EXPECT_GE(ink.left, text.left) << name;
        EXPECT_GE(ink.top, text.top) << name;
        EXPECT_LE(ink.right, text.right) << name << ": ink to " << ink.right << " in an item " << itemW << " wide, at "
                                         << height << " pixels";
        EXPECT_LE(ink.bottom, text.bottom)
            << name << ": ink to row " << ink.bottom << " in an item " << itemH << " high";
        if (dpiX <= 96 && c.usualSizeAt96 && itemW >= 240) {
            EXPECT_EQ(height, -11) << name;
        }
    }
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

} // namespace
