// The frame the window manager gives top-level windows: the caption strip with its
// "ok" button, full-screen windows above their soft-key bar, and what a rotation
// does to the screen metrics, full-screen windows and bars.
#include "platform/gui/user_test_util.h"
#include "platform/gui/user_pump.h"

using namespace usertest;

class UserFrame : public InProcess {
protected:
    static HWND MakeBar(HWND owner) {
        SHMENUBARINFO info = {};
        info.cbSize = sizeof(info);
        info.hwndParent = owner;
        info.nToolBarId = 101;
        info.hInstRes = GetModuleHandleW(nullptr);
        return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
    }
};

TEST_F(UserFrame, CaptionStripHoldsTheTitleAndAnOkButtonThatSendsIdok) {
    HWND w = MakeWindow(WS_POPUP | WS_CAPTION, nullptr, 0, 52, 480, 400);
    ASSERT_TRUE(w);
    ShowWindow(w, SW_SHOW);
    int caption = PlatCaptionHeight();
    EXPECT_EQ(caption, 48); // 24 at 96 DPI
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.bottom, 400 - caption);
    EXPECT_EQ(client.right, 480);
    POINT origin = {0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin.y, 52 + caption);
    Pump();
    Taken();
    // Without the button a tap on the strip does nothing; with it, the right end sends IDOK.
    Tap(470, 52 + caption / 2);
    Pump();
    EXPECT_TRUE(Taken().empty());
    PlatSetCaptionOkButton(w, TRUE);
    Tap(200, 52 + caption / 2); // the title, not the button
    Tap(470, 52 + caption / 2);
    Pump();
    std::vector<std::string> seen;
    for (auto& s : Taken())
        if (s != "paint") seen.push_back(s);
    EXPECT_EQ(seen, (std::vector<std::string>{"command 1"}));
    DestroyWindow(w);
}

TEST_F(UserFrame, FullScreenWindowsEndAboveTheirBarAndFollowARotation) {
    HWND w = MakeWindow(WS_POPUP | WS_CAPTION, nullptr, 10, 100, 50, 50);
    ShowWindow(w, SW_SHOW);
    PlatSetFullScreen(w, TRUE);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.top, 52);
    EXPECT_EQ(r.bottom, 640);
    HWND bar = MakeBar(w);
    ASSERT_TRUE(bar);
    GetWindowRect(w, &r);
    EXPECT_EQ(r.bottom, 640 - 52);
    int settingChanges = 0, sizes = 0;
    Rec().hook = [&](HWND, UINT msg, WPARAM wp, LPARAM, bool*) -> LRESULT {
        if (msg == WM_SETTINGCHANGE && wp == SETTINGCHANGE_RESET) ++settingChanges;
        if (msg == WM_SIZE) ++sizes;
        return 0;
    };
    UserRotateDevice();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(work.right, 640);
    EXPECT_EQ(work.bottom, 480);
    EXPECT_EQ(settingChanges, 1);
    EXPECT_GE(sizes, 1);
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 52);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480 - 52);
    GetWindowRect(bar, &r);
    EXPECT_EQ(r.top, 480 - 52);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(ReadLines(device + "/screen").at(0), "640 480 192");
    // The bar gone, the window takes the whole work area again.
    DestroyWindow(bar);
    GetWindowRect(w, &r);
    EXPECT_EQ(r.bottom, 480);
    Rec().hook = nullptr;
    DestroyWindow(w);
}

// White pixels of the screen inside r (the title strip is dark).
static int WhiteIn(RECT r) {
    PlatSurface* s = PlatScreenSurface();
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += s->pixels[y * s->width + x] == 0xFFFFFF;
    return n;
}

TEST_F(UserFrame, WithoutACaptionStripTheOkSitsInTheTitleStrip) {
    HWND w = MakeWindow(WS_POPUP);
    ShowWindow(w, SW_SHOW);
    PlatSetFullScreen(w, TRUE);
    RECT ok = {480 - 72, 0, 480, 52};
    Pump();
    EXPECT_EQ(WhiteIn(ok), 0);
    Tap(470, 26);
    Pump();
    Taken();
    PlatSetCaptionOkButton(w, TRUE);
    Pump();
    EXPECT_GT(WhiteIn(ok), 0);
    Tap(470, 26);
    Tap(100, 26); // the title itself does nothing
    Pump();
    std::vector<std::string> seen;
    for (auto& s : Taken())
        if (s != "paint") seen.push_back(s);
    EXPECT_EQ(seen, (std::vector<std::string>{"command 1"}));
    DestroyWindow(w);
}

TEST_F(UserFrame, ABorderedChildKeepsItsFrameWhenItsParentRepaints) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOW);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, w, 20, 30, 100, 50);
    RECT r;
    GetWindowRect(child, &r);
    PlatSurface* s = nullptr;
    auto frameIsBlack = [&] {
        s = PlatScreenSurface(); // composed when asked for
        return s->pixels[r.top * s->width + r.left + 10] == 0 && s->pixels[(r.top + 10) * s->width + r.left] == 0 &&
               s->pixels[(r.bottom - 1) * s->width + r.left + 10] == 0;
    };
    Pump();
    EXPECT_TRUE(frameIsBlack());
    // The parent's erase covers the child's place; the frame comes back after it.
    InvalidateRect(w, nullptr, TRUE);
    Pump();
    EXPECT_TRUE(frameIsBlack());
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    Pump();
    EXPECT_TRUE(frameIsBlack());
    EXPECT_EQ(s->pixels[(r.top + 10) * s->width + r.left + 10], 0xFFFFFFu); // inside: the child's white
    DestroyWindow(w);
}
