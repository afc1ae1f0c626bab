// The soft-key bar and its popup menu (from the menu-bar resource of this test
// program), and message boxes answered by keys and taps.
#include "platform/gui/user_test_util.h"
#include "platform/gui/user_pump.h"

using namespace usertest;

// The fixture gives a recording window a soft-key bar, and the tests press keys or tap and compare
// the commands that reach the window. A popup or message box is modal in effect: input meant for
// it must not leak to the window behind. Commands therefore keeps presses as well as commands, so
// that a stray tap spoils the expected list. Input is only queued when injected, and a popup opens
// or closes once Pump, or the message box's own loop, has dispatched it.
class UserSoftKeys : public InProcess {
protected:
    HWND window = nullptr;
    HWND bar = nullptr;
    void SetUp() override {
        InProcess::SetUp();
        window = MakeWindow();
        ASSERT_TRUE(window);
        bar = MakeBar(window);
        ASSERT_TRUE(bar);
        ShowWindow(window, SW_SHOW);
        Pump();
        Taken();
    }
    void TearDown() override {
        // One test destroys the window itself to see the bar go with it.
        if (IsWindow(window)) DestroyWindow(window);
    }
    // Gives null when the bar is refused. The size and the id are parameters so that a test can
    // pass values that must be turned down.
    static HWND MakeBar(HWND owner, DWORD size = sizeof(SHMENUBARINFO), UINT id = 101) {
        SHMENUBARINFO info = {};
        info.cbSize = size;
        info.hwndParent = owner;
        info.nToolBarId = id;
        info.hInstRes = GetModuleHandleW(nullptr);
        return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
    }
    std::vector<std::string> Commands() {
        Pump();
        std::vector<std::string> out;
        for (auto& s : Taken())
            if (s.rfind("command", 0) == 0 || s.rfind("down", 0) == 0) out.push_back(s);
        return out;
    }
};

TEST_F(UserSoftKeys, KeysAndPopupEntriesSendTheirCommands) {
    struct Case {
        std::vector<int> keys;
        std::vector<std::string> want;
    } cases[] = {
        {{VK_F1}, {"command 40011"}},
        {{VK_F2, VK_RETURN}, {"command 40013"}},
        {{VK_F2, VK_DOWN, VK_RETURN}, {"command 40005"}}, // the separator is skipped
        {{VK_F2, VK_DOWN, VK_DOWN, VK_RETURN}, {"command 40007"}},
        {{VK_F2, VK_UP, VK_RETURN}, {"command 40007"}}, // up from the first wraps round
        {{VK_F2, VK_F2}, {}},                           // the same key closes it again
        {{VK_F2, VK_ESCAPE}, {}},
        {{VK_F2, VK_F2, VK_F2, VK_RETURN}, {"command 40013"}},
    };
    // Trace of the rows: the second key opens the popup on 40013, Down moves to 40005 and then to
    // 40007, and Up from 40013 wraps to 40007. Pressing it three times opens, closes and opens
    // again, so Return picks 40013.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        for (int k : c.keys) Key(k);
        EXPECT_EQ(Commands(), c.want);
        // Each row relies on starting with no popup open, since a leftover one would turn the next
        // row's first key into a close.
        EXPECT_EQ(UserOpenPopup(), nullptr);
    }
}

TEST_F(UserSoftKeys, TapsOnTheBarAndOnThePopup) {
    RECT r;
    ASSERT_TRUE(GetWindowRect(bar, &r));
    Tap(100, r.top + 10);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command 40011"}));
    Tap(400, r.top + 10);
    // The tap is only queued until now; without pumping there would be no popup to ask for.
    Pump();
    UserWindow* popup = UserOpenPopup();
    ASSERT_TRUE(popup);
    RECT p;
    GetWindowRect(popup->handle, &p);
    // The popup sits flush with the right edge of the screen, and its bottom touches the top of
    // the bar.
    EXPECT_EQ(p.right, 480);
    EXPECT_EQ(p.bottom, r.top);
    // Items 48 pixels high at 192 DPI, the separator 14: "Fail" is the third row.
    Tap(p.left + 20, p.top + 1 + 48 + 14 + 24);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command 40005"}));
    EXPECT_EQ(UserOpenPopup(), nullptr);
    // A tap outside an open popup only closes it.
    Key(VK_F2);
    Pump();
    ASSERT_TRUE(UserOpenPopup());
    // This point lies over the main window, so an empty list shows that the press was swallowed
    // and did not also arrive as a "down".
    Tap(50, 200);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(UserOpenPopup(), nullptr);
}

TEST_F(UserSoftKeys, BarSitsAtTheBottomAndGoesWithItsOwner) {
    RECT r;
    GetWindowRect(bar, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 640 - 52);
    EXPECT_EQ(r.right, 480);
    EXPECT_EQ(r.bottom, 640);
    EXPECT_EQ(PlatMenuBarHeight(), 52);
    EXPECT_EQ(SHFindMenuBar(window), bar);
    EXPECT_EQ(MakeBar(window, 12), nullptr);                         // unknown record size
    EXPECT_EQ(MakeBar(window, sizeof(SHMENUBARINFO), 999), nullptr); // no such resource
    EXPECT_EQ(MakeBar(nullptr), nullptr);
    HWND deviceSized = MakeBar(window, SHMENUBARINFO_DEVICE_SIZE);
    EXPECT_TRUE(deviceSized);
    DestroyWindow(deviceSized);
    DestroyWindow(window);
    EXPECT_FALSE(IsWindow(bar));
}

TEST_F(UserSoftKeys, TheFrontWindowsBarTakesTheKeys) {
    // Static because the window procedure below is a lambda without captures, the only kind that
    // converts to a function pointer. It outlives the test, hence the clear.
    static std::vector<std::string> second;
    second.clear();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_COMMAND) second.push_back("command " + std::to_string(LOWORD(wp)));
        return DefWindowProcW(w, m, wp, lp);
    };
    wc.lpszClassName = u"Second";
    RegisterClassW(&wc);
    HWND other = CreateWindowExW(0, u"Second", u"Second", WS_POPUP | WS_CAPTION, 0, 52, 480, 300, window, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(MakeBar(other));
    ShowWindow(other, SW_SHOW);
    // Both bars come from the same resource and send 40011, so what tells them apart is the list
    // it lands in.
    Key(VK_F1);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(second, (std::vector<std::string>{"command 40011"}));
    DestroyWindow(other);
    // With the front window gone, the same key has to reach the first window's bar again.
    Key(VK_F1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"command 40011"}));
}

TEST_F(UserSoftKeys, MessageBoxAnswersKeysAndTapsAndShieldsItsOwner) {
    // The first soft key is the first button and the second key the last one. Return takes the
    // first button, and Escape on a Yes/No box counts as No.
    struct Case {
        UINT type;
        int key;    // 0: tap the button instead
        int button; // which one to tap
        int want;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, VK_F1, 0, IDYES},
        {MB_YESNO | MB_ICONQUESTION, VK_F2, 0, IDNO},
        {MB_YESNO | MB_ICONQUESTION, VK_RETURN, 0, IDYES},
        {MB_YESNO | MB_ICONQUESTION, VK_ESCAPE, 0, IDNO},
        {MB_OK | MB_ICONERROR, VK_F1, 0, IDOK},
        {MB_OK | MB_ICONERROR, VK_RETURN, 0, IDOK},
        {MB_OKCANCEL, VK_F2, 0, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, 0, 0, IDYES},
        {MB_YESNO | MB_ICONQUESTION, 0, 1, IDNO},
        {MB_OK | MB_ICONERROR, 0, 0, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " key " + std::to_string(c.key) + " button " + std::to_string(c.button));
        std::u16string caption;
        Rec().hook = [&](HWND, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
            if (msg != WM_USER + 9) return 0;
            *handled = true;
            HWND box = GetActiveWindow();
            WCHAR text[32] = {};
            GetWindowTextW(box, text, 32);
            caption = text;
            // Queued ahead of the real answer, so it is dispatched while the box is still open. If
            // the owner took it, Commands would return a "down" below.
            Tap(100, 60); // on the owner, above the box: the owner takes no input
            if (c.key) {
                Key(c.key);
            } else {
                RECT b;
                if (UserMessageBoxButton(box, c.button, &b)) Tap((b.left + b.right) / 2, (b.top + b.bottom) / 2);
            }
            return 0;
        };
        // MessageBoxW does not return until it is answered, so the answer has to come from within.
        // This message waits in the queue, the box's own loop dispatches it, and the hook then
        // runs with the box already active.
        PostMessageW(window, WM_USER + 9, 0, 0);
        int answer = MessageBoxW(window, u"Are you sure you want to go on with this?", u"Caption", c.type);
        Rec().hook = nullptr;
        EXPECT_EQ(answer, c.want);
        EXPECT_EQ(caption, u"Caption");
        EXPECT_TRUE(Commands().empty());
        // Closing the box must hand activation back and enable the owner again, which the next row
        // also needs.
        EXPECT_EQ(GetActiveWindow(), window);
        EXPECT_TRUE(IsWindowEnabled(window));
    }
}

TEST_F(UserSoftKeys, BringingTheOwnerOfAMessageBoxForwardKeepsTheBoxActive) {
    HWND box = nullptr, activeAfter = nullptr;
    Rec().hook = [&](HWND win, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (msg != WM_USER + 9) return 0;
        *handled = true;
        box = GetActiveWindow();
        // The owner asks to come forward while its box is open. The active window is read at once,
        // before the key below can close the box, and must still be the box.
        SetForegroundWindow(win);
        activeAfter = GetActiveWindow();
        Key(VK_F2);
        return 0;
    };
    PostMessageW(window, WM_USER + 9, 0, 0);
    int answer = MessageBoxW(window, u"Go on?", u"Caption", MB_YESNO);
    Rec().hook = nullptr;
    // Shows that the hook really ran with the box active; otherwise the next check could hold with
    // the owner in both variables.
    EXPECT_NE(box, window);
    EXPECT_EQ(activeAfter, box);
    EXPECT_EQ(answer, IDNO);
}
