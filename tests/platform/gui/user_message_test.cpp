// The window manager's messages: sent messages run at once and nest, posted ones
// wait for the current handler, WM_PAINT comes only for invalid windows and last,
// UpdateWindow paints at once, creation fails on WM_CREATE -1, destruction order,
// WM_QUIT, characters from keys, window values and geometry.
#include "platform/gui/user_test_util.h"
#include "platform/gui/user_pump.h"

using namespace usertest;

// These tests drive the window manager from inside the test process: they make windows, then send,
// post or inject input and let Pump dispatch it on the same thread. RecordingProc turns what
// arrives into strings held in the one Rec(), which windows of the recording class share, and
// Taken hands them over and empties the list. Strings left from creating and showing a window
// therefore have to be drained before the step under test. A hook sees a message first and stops
// the recording only when it sets its handled flag; one that captures locals has to be cleared
// before they go out of scope.
class UserMessages : public InProcess {};

TEST_F(UserMessages, SentRunsBeforeReturnAndNestsWhilePostedWaitsForTheHandler) {
    HWND w = MakeWindow();
    ASSERT_TRUE(w);
    Pump();
    Taken();
    Rec().hook = [](HWND win, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (msg == WM_USER + 1) {
            Rec().seen.push_back("1 begin");
            // Posted before the inner send on purpose. If posting ran the handler directly, or the
            // send below emptied the queue first, "3" would show up ahead of "1 end 22".
            PostMessageW(win, WM_USER + 3, 0, 0);
            LRESULT inner = SendMessageW(win, WM_USER + 2, 0, 0);
            Rec().seen.push_back("1 end " + std::to_string(inner));
            *handled = true;
            return 11;
        }
        if (msg == WM_USER + 2) {
            Rec().seen.push_back("2");
            *handled = true;
            return 22;
        }
        if (msg == WM_USER + 3) {
            Rec().seen.push_back("3");
            *handled = true;
        }
        return 0;
    };
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 11);
    // The inner send's 22 is back before the outer handler goes on, and "3" is still missing
    // although its message was posted first. It appears only once the next Pump reads the queue.
    EXPECT_EQ(Taken(), (std::vector<std::string>{"1 begin", "2", "1 end 22"}));
    Pump();
    EXPECT_EQ(Taken(), (std::vector<std::string>{"3"}));
    Rec().hook = nullptr;
    DestroyWindow(w);
}

TEST_F(UserMessages, PaintOnlyWhileInvalidAndAfterPostedMessages) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOW);
    Pump();
    // Showing the window made it invalid. RecordingProc answers with BeginPaint and EndPaint,
    // which validate it, so one paint is enough and Pump can come to an end.
    EXPECT_EQ(Taken(), (std::vector<std::string>{"paint"}));
    // Nothing invalid: no paint at all.
    Pump();
    MSG m;
    // Peeking without removing also shows that no WM_PAINT is made up for a window that has
    // nothing to draw.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(Taken().empty());
    // A posted message comes before the paint that was asked for first.
    RECT part = {0, 0, 10, 10};
    // Invalidated before the command is posted, yet "command 7" is expected first: a paint is
    // produced when the queue has nothing else, whatever the order of the requests.
    InvalidateRect(w, &part, FALSE);
    PostMessageW(w, WM_COMMAND, 7, 0);
    Pump();
    EXPECT_EQ(Taken(), (std::vector<std::string>{"command 7", "paint"}));
    // A validated window is not painted.
    InvalidateRect(w, nullptr, TRUE);
    ValidateRect(w, nullptr);
    Pump();
    EXPECT_TRUE(Taken().empty());
    DestroyWindow(w);
}

TEST_F(UserMessages, UpdateWindowPaintsAtOnceAndOnlyWhenInvalid) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOW);
    Pump();
    Taken();
    // The Pump above has already painted the window, so nothing is invalid and this call must send
    // nothing.
    UpdateWindow(w);
    EXPECT_TRUE(Taken().empty());
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    EXPECT_EQ(Taken(), (std::vector<std::string>{"paint"}));
    // The paint inside UpdateWindow validated the window, so the queue must not deliver a second
    // one for the same area.
    Pump();
    EXPECT_TRUE(Taken().empty());
    DestroyWindow(w);
}

TEST_F(UserMessages, BeginPaintErasesOnlyWhenAskedAndReportsTheInvalidPart) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOW);
    Pump();
    int erases = 0;
    RECT painted = {};
    // Handling WM_PAINT here keeps RecordingProc from calling BeginPaint a second time, when the
    // invalid part would already be gone. Other messages leave the flag false and take the usual
    // path.
    Rec().hook = [&](HWND win, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (msg == WM_ERASEBKGND) {
            ++erases;
            *handled = true;
            // A nonzero answer tells BeginPaint that the background has been erased.
            return 1;
        }
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            BeginPaint(win, &ps);
            painted = ps.rcPaint;
            EndPaint(win, &ps);
            *handled = true;
        }
        return 0;
    };
    // Two separate rectangles are reported as the one that encloses both: left min(5, 40) = 5, top
    // min(6, 2) = 2, right max(20, 50) = 50, bottom max(30, 10) = 30.
    RECT a = {5, 6, 20, 30}, b = {40, 2, 50, 10};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    UpdateWindow(w);
    EXPECT_EQ(erases, 0);
    EXPECT_EQ(painted.left, 5);
    EXPECT_EQ(painted.top, 2);
    EXPECT_EQ(painted.right, 50);
    EXPECT_EQ(painted.bottom, 30);
    // TRUE asks for an erase, which BeginPaint sends as WM_ERASEBKGND. The two calls above passed
    // FALSE, so the count has to go from 0 to exactly 1.
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    EXPECT_EQ(erases, 1);
    Rec().hook = nullptr;
    DestroyWindow(w);
}

static int destroyedChildren = 0;
static LRESULT CALLBACK FailingCreate(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // Only WM_CREATE is refused. Messages sent earlier in the creation go to DefWindowProcW and
    // succeed, so the failure comes from this answer alone.
    if (msg == WM_CREATE) return -1;
    if (msg == WM_DESTROY) ++destroyedChildren;
    return DefWindowProcW(w, msg, wp, lp);
}

TEST_F(UserMessages, CreateFailsWhenWmCreateAnswersMinusOne) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = FailingCreate;
    wc.lpszClassName = u"Failing";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND w = CreateWindowExW(0, u"Failing", u"x", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(w, nullptr);
    // A null handle is not enough: the window existed while WM_CREATE ran, so this checks that it
    // can no longer be found either.
    EXPECT_EQ(FindWindowW(u"Failing", nullptr), nullptr);
    // An unknown class fails too, with its error.
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), 1407u);
}

TEST_F(UserMessages, RegisteringTwiceFailsUntilUnregistered) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Twice";
    EXPECT_TRUE(RegisterClassW(&wc));
    // The first registration stays in force. MakeWindow counts on that: it registers its class on
    // each call, ignores the result and creates the window from the class that is already there.
    EXPECT_FALSE(RegisterClassW(&wc));
    EXPECT_EQ(GetLastError(), 1410u);
    EXPECT_TRUE(UnregisterClassW(u"Twice", nullptr));
    EXPECT_TRUE(RegisterClassW(&wc));
}

static std::vector<std::string> destroyOrder;
// Notes the title of each window as it gets WM_DESTROY, when its text can still be read. The
// titles are plain ASCII, so narrowing the characters to char loses nothing.
static LRESULT CALLBACK NamedDestroy(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) {
        WCHAR text[32];
        GetWindowTextW(w, text, 32);
        destroyOrder.push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
    }
    return DefWindowProcW(w, msg, wp, lp);
}

TEST_F(UserMessages, DestroyTakesChildrenAndOwnedWindowsAlong) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = NamedDestroy;
    wc.lpszClassName = u"Named";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND top = CreateWindowExW(0, u"Named", u"top", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // For a child window the menu argument carries the control's id, which is why GetDlgCtrlID
    // gives 5 below.
    HWND child = CreateWindowExW(0, u"Named", u"child", WS_CHILD, 0, 0, 10, 10, top, (HMENU)5, nullptr, nullptr);
    HWND grandchild =
        CreateWindowExW(0, u"Named", u"grandchild", WS_CHILD, 0, 0, 5, 5, child, nullptr, nullptr, nullptr);
    // Without WS_CHILD the same argument makes top the owner and not the parent, so the link is
    // read with GW_OWNER instead of GetParent.
    HWND owned = CreateWindowExW(0, u"Named", u"owned", WS_POPUP, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    ASSERT_TRUE(top && child && grandchild && owned);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_EQ(GetDlgCtrlID(child), 5);
    EXPECT_TRUE(DestroyWindow(top));
    // Owned windows go first, then the window itself, then its children from the top down. A
    // parent thus gets WM_DESTROY while its children still exist.
    EXPECT_EQ(destroyOrder, (std::vector<std::string>{"owned", "top", "child", "grandchild"}));
    for (HWND h : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(top));
}

TEST_F(UserMessages, CloseDestroysByDefaultAndQuitEndsTheLoopWithItsCode) {
    HWND w = MakeWindow();
    // RecordingProc has no case for WM_CLOSE, so it reaches DefWindowProcW, and that destroys the
    // window.
    PostMessageW(w, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(IsWindow(w));
    PostQuitMessage(7);
    MSG m;
    // Read with GetMessageW and not through Pump, because its zero return is what ends an ordinary
    // message loop.
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(UserMessages, KeysGoToTheFocusWindowAndGiveCharactersBeforeLaterMessages) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOW);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, w, 0, 0, 50, 50);
    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    Pump();
    Taken();
    Key('A');
    Key(VK_UP);
    Pump();
    // TranslateMessage turns key 65 into the lower-case character 97 because Shift is not down.
    // That character overtakes the arrow key, which was already waiting, and the arrow itself
    // gives none. Key releases fall through to DefWindowProcW and leave no string.
    EXPECT_EQ(Taken(), (std::vector<std::string>{"key 65", "char 97", "key 38"}));
    // Posted messages come before taps and keys that wait in the queue.
    Key(VK_DOWN);
    PostMessageW(child, WM_COMMAND, 9, 0);
    Pump();
    EXPECT_EQ(Taken(), (std::vector<std::string>{"command 9", "key 40"}));
    // Without a focus window the keys go to the active window.
    SetFocus(nullptr);
    Key(VK_RETURN);
    Pump();
    std::vector<std::string> seen = Taken();
    EXPECT_EQ(seen, (std::vector<std::string>{"key 13", "char 13"}));
    DestroyWindow(w);
}

TEST_F(UserMessages, TapsReachTheChildUnderThePointInClientCoordinates) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOW);
    // The border moves the client origin one pixel in from the window rectangle, so the tap at
    // left + 1 + 4 and top + 1 + 6 must arrive as 4 6.
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, w, 20, 30, 100, 50);
    Pump();
    Taken();
    RECT cr;
    GetWindowRect(child, &cr);
    // One pixel inside the border of the child.
    Tap(cr.left + 1 + 4, cr.top + 1 + 6);
    // Outside the child: the parent, in its own coordinates.
    RECT pr;
    GetWindowRect(w, &pr);
    Tap(pr.left + 200, pr.top + 300);
    Pump();
    std::vector<std::string> seen;
    for (auto& s : Taken())
        if (s != "paint") seen.push_back(s);
    EXPECT_EQ(seen, (std::vector<std::string>{"down 4 6", "up 4 6", "down 200 300", "up 200 300"}));
    DestroyWindow(w);
}

TEST_F(UserMessages, ADragStaysWithTheWindowWhereItBegan) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOW);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, w, 20, 30, 100, 50);
    std::vector<std::string> moves;
    // RecordingProc keeps no string for WM_MOUSEMOVE, so the hook collects moves itself, with the
    // window that got them. Presses and releases are still recorded as usual.
    Rec().hook = [&](HWND win, UINT msg, WPARAM, LPARAM lp, bool* handled) -> LRESULT {
        if (msg == WM_MOUSEMOVE) {
            moves.push_back((win == child ? "child " : "parent ") + std::to_string(GET_X_LPARAM(lp)) + " " +
                            std::to_string(GET_Y_LPARAM(lp)));
            *handled = true;
        }
        return 0;
    };
    Pump();
    Taken();
    RECT cr;
    GetWindowRect(child, &cr);
    UserInjectInput({PLAT_INPUT_TAP_DOWN, cr.left + 10, cr.top + 10, 0});
    UserInjectInput({PLAT_INPUT_TAP_MOVE, cr.left + 200, cr.top + 300, 0}); // far outside the child
    UserInjectInput({PLAT_INPUT_TAP_UP, cr.left + 200, cr.top + 300, 0});
    UserInjectInput({PLAT_INPUT_TAP_MOVE, cr.left + 5, cr.top + 5, 0}); // no tap: no move
    Pump();
    // The press captured the input for the child, so the move is given in the child's coordinates
    // although 200 300 lies beyond its 100 by 50 pixels. The release ends the capture, and the
    // move after it reaches no one.
    EXPECT_EQ(moves, (std::vector<std::string>{"child 200 300"}));
    std::vector<std::string> seen;
    for (auto& s : Taken())
        if (s != "paint") seen.push_back(s);
    EXPECT_EQ(seen, (std::vector<std::string>{"down 10 10", "up 200 300"}));
    EXPECT_EQ(GetCapture(), nullptr);
    Rec().hook = nullptr;
    DestroyWindow(w);
}

TEST_F(UserMessages, WindowValuesAndCaptureDefaults) {
    HWND w = MakeWindow();
    ASSERT_TRUE(w);
    // Slots of the extra bytes are pointer-sized and do not overlap.
    SetWindowLongW(w, 0, (LONG_PTR)0x1122334455667788LL);
    // MakeWindow asks for 12 extra bytes, which gives the offsets 0, 4 and 8. The wide value at 0
    // must survive the writes at 4 and 8, as it would not if offsets were plain byte positions.
    SetWindowLongW(w, 4, 42);
    SetWindowLongW(w, 8, -1);
    EXPECT_EQ(GetWindowLongW(w, 0), (LONG_PTR)0x1122334455667788LL);
    EXPECT_EQ(GetWindowLongW(w, 4), 42);
    EXPECT_EQ(GetWindowLongW(w, 8), -1);
    // Zero could also be the old value of a valid slot, so only the error code below tells that
    // the call failed.
    EXPECT_EQ(SetWindowLongW(w, 12, 1), 0); // past cbWndExtra
    EXPECT_EQ(GetLastError(), 1413u);
    SetWindowLongW(w, GWL_USERDATA, 99);
    EXPECT_EQ(GetWindowLongW(w, GWL_USERDATA), 99);
    EXPECT_EQ(GetWindowLongW(w, GWL_WNDPROC), (LONG_PTR)RecordingProc);
    SetWindowTextW(w, u"Changed");
    WCHAR text[4];
    // Room for four characters means three and the terminator. The return value counts what was
    // copied, while GetWindowTextLengthW still gives the full 7.
    EXPECT_EQ(GetWindowTextW(w, text, 4), 3);
    EXPECT_EQ(std::u16string(text), u"Cha");
    EXPECT_EQ(GetWindowTextLengthW(w), 7);
    DestroyWindow(w);
}

TEST_F(UserMessages, DefaultPositionFillsTheWorkAreaAndScreenFollowsTheDevice) {
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 640);
    EXPECT_EQ(work.left, 0);
    EXPECT_EQ(work.top, 52); // the title strip, 26 at 96 DPI
    EXPECT_EQ(work.right, 480);
    EXPECT_EQ(work.bottom, 640);
    HWND w = MakeWindow(WS_VSCROLL);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_TRUE(EqualRect(&r, &work));
    POINT p = {0, 0};
    ClientToScreen(w, &p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 52);
    ScreenToClient(w, &p);
    EXPECT_EQ(p.y, 0);
    // The work area is 640 - 52 = 588 high, so 589 is a real change of size that the client area
    // has to follow.
    MoveWindow(w, 0, 52, 480, 589, FALSE);
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.bottom, 589);
    DestroyWindow(w);
}

TEST_F(UserMessages, AFilteredWaitSleepsWhileOnlyOtherMessagesAreQueued) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    ShowWindow(a, SW_SHOW);
    Pump();                            // the first paint and screen (fonts included) are not part of the wait
    PostMessageW(b, WM_COMMAND, 1, 0); // not for the filter below
    SetTimer(a, 3, 20000, nullptr);    // 200 ms of real time on this device's clock
    ASSERT_EQ(Devicectl("clock " + device + " scale 100"), 0);
    struct timespec cpu0, cpu1;
    // Processor time is measured because sleeping uses almost none of it. A wait that kept waking
    // for the message queued for b would burn close to the whole 0.2 seconds, well over the 0.05
    // allowed.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, a, 0, 0));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    EXPECT_EQ(m.message, (UINT)WM_TIMER);
    double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
    EXPECT_LT(cpu, 0.05) << "the wait spun";
    DestroyWindow(a);
    DestroyWindow(b);
}
