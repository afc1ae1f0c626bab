// The dialog manager: running a dialog from a template, the procedure protocol
// (WM_INITDIALOG and the focus rule, DWL_MSGRESULT, WM_DESTROY), the owner during
// the modal loop, dialog units, the item helpers, deferred moves, full-screen setup,
// and the template reader's bounds.
#include "platform.h"
#include "platform/gui/dlg_internal.h"
#include "platform/gui/dlg_template_builder.h"
#include "gui/user_private.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// One dialog run's inputs and observations. A test fills in init and script before the dialog
// starts; ScriptedProc calls them and writes the other fields, which the test checks once the
// modal call has returned.
struct RunRecord {
    std::function<BOOL(HWND)> init;   // WM_INITDIALOG's answer (TRUE by default)
    std::function<void(HWND)> script; // runs once inside the modal loop
    std::vector<UINT> messages;       // what the procedure saw
    LPARAM initParam = 0;             // WM_INITDIALOG's lParam
    HWND initFocusTarget = nullptr;   // its wParam
    bool ownerEnabledInside = true;   // owner state seen by the script
};
// ScriptedProc is a plain function with no access to the fixture, so it reaches the current record
// through this pointer. It is dereferenced on every message, so it must be set before any dialog
// using that procedure is created.
RunRecord* run = nullptr;
HWND owner = nullptr;
int ownerTimerTicks = 0;

// Values from WM_APP upwards are reserved for applications, so neither message can be mistaken for
// a system one. WM_RUN_SCRIPT is posted by the procedures to themselves; WM_ASK_RESULT is sent by
// a test.
const UINT WM_RUN_SCRIPT = WM_APP + 1;
const UINT WM_ASK_RESULT = WM_APP + 2;

INT_PTR CALLBACK ScriptedProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded ahead of the switch, so messages that end in the default case are in the list too.
    // Tests count WM_SIZE and look for WM_DESTROY there, and neither has a case of its own.
    run->messages.push_back(message);
    switch (message) {
    case WM_INITDIALOG:
        run->initParam = lParam;
        run->initFocusTarget = (HWND)wParam;
        // Posted rather than sent: the message waits in the queue until WM_INITDIALOG has returned
        // and the modal loop fetches it. The script therefore sees the focus as the dialog manager
        // left it. It is also posted before init runs, so it is already queued if init ends the
        // dialog.
        PostMessageW(dialog, WM_RUN_SCRIPT, 0, 0);
        return run->init ? run->init(dialog) : TRUE;
    case WM_RUN_SCRIPT:
        run->ownerEnabledInside = IsWindowEnabled(owner) != 0;
        if (run->script) run->script(dialog);
        return TRUE;
    // A dialog procedure's return value only says whether it handled the message. The answer for
    // the sender goes into the DWL_MSGRESULT slot, so SendMessageW must yield 1234 here and not
    // TRUE.
    case WM_ASK_RESULT: SetWindowLongW(dialog, DWL_MSGRESULT, 1234); return TRUE;
    default: return FALSE;
    }
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Ticks are counted in the window procedure, so the count rises only if the dialog's modal
    // loop also dispatches messages that belong to the owner.
    if (message == WM_TIMER) {
        ++ownerTimerTicks;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::u16string ItemText(HWND dialog, int id) {
    WCHAR buf[128];
    GetDlgItemTextW(dialog, id, buf, 128);
    return std::u16string((const char16_t*)buf);
}

std::u16string ClassOf(HWND window) {
    WCHAR buf[64];
    GetClassNameW(window, buf, 64);
    return std::u16string((const char16_t*)buf);
}

// A dialog of three controls: a label, a number field and a button.
TemplateBytes ThreeControls(DWORD extraStyle = 0, WORD points = 9) {
    TemplateBytes t;
    // The 3 must equal the number of control entries appended below, since the reader takes the
    // count from the header. DS_SETFONT announces a font field, which is why Font comes straight
    // after Header.
    t.Header(WS_POPUP | WS_CAPTION | DS_SETFONT | extraStyle, 3, 120, 80, u"Test");
    t.Font(points, u"Tahoma");
    // The label has no WS_TABSTOP, so the tab stops are 11 and then 12. The focus and key tests
    // depend on that order.
    t.Control(DLG_CLASS_STATIC, 10, SS_LEFT, 4, 4, 60, 8, u"Hello");
    t.Control(DLG_CLASS_EDIT, 11, ES_NUMBER | WS_BORDER | WS_TABSTOP, 4, 16, 40, 12, u"17");
    t.Control(DLG_CLASS_BUTTON, 12, BS_PUSHBUTTON | WS_TABSTOP, 4, 32, 40, 14, u"Go");
    return t;
}

class DialogManagerTest : public ::testing::Test {
protected:
    // Runs once for the suite: the window class and the owner window are shared by every test in
    // the fixture. A test that changes the owner, for example by setting a timer on it, has to
    // undo that itself.
    static void SetUpTestSuite() {
        ASSERT_FALSE(DialogTestDevice().empty()) << "no simulated device";
        InitCommonControls();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"DialogTestOwner";
        RegisterClassW(&wc);
        owner = CreateWindowExW(0, u"DialogTestOwner", u"Owner", WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(owner, nullptr);
    }
    // Besides running before each test, this is called by hand between the cases of
    // InitDialogFocusRule. Replacing the whole record drops the old callbacks, which hold
    // references to a finished case's locals, along with the recorded messages.
    void SetUp() override {
        current = RunRecord();
        run = &current;
    }
    // Blocks until the procedure calls EndDialog and returns the value given there. The alarm is
    // armed just before the modal call and cancelled by alarm(0) just after it, so it covers
    // nothing but the dialog's run.
    INT_PTR RunDialog(const TemplateBytes& t, LPARAM param = 0) {
        ArmDialogAlarm();
        INT_PTR r = DialogBoxIndirectParamW(nullptr, t.Get(), owner, ScriptedProc, param);
        alarm(0);
        return r;
    }
    RunRecord current;
};

TEST_F(DialogManagerTest, RunsTheTemplateAndReturnsTheEndDialogResult) {
    std::u16string texts[3], classes[3];
    current.script = [&](HWND d) {
        for (int i = 0; i < 3; ++i) {
            // The template's ids are consecutive, so index 0, 1 and 2 stand for the controls 10,
            // 11 and 12.
            texts[i] = ItemText(d, 10 + i);
            classes[i] = ClassOf(GetDlgItem(d, 10 + i));
        }
        EndDialog(d, 42);
    };
    EXPECT_EQ(RunDialog(ThreeControls(), 77), 42);
    EXPECT_EQ(current.initParam, 77);
    EXPECT_EQ(texts[0], u"Hello");
    EXPECT_EQ(texts[1], u"17");
    EXPECT_EQ(texts[2], u"Go");
    EXPECT_EQ(classes[0], u"STATIC");
    EXPECT_EQ(classes[1], u"EDIT");
    EXPECT_EQ(classes[2], u"BUTTON");
    // The owner takes no input while the dialog runs, and gets it back afterwards.
    EXPECT_FALSE(current.ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner));
    ASSERT_FALSE(current.messages.empty());
    EXPECT_EQ(std::count(current.messages.begin(), current.messages.end(), (UINT)WM_INITDIALOG), 1);
    // Both searches return iterators into the same vector, so comparing them compares positions:
    // the first WM_DESTROY must come after WM_INITDIALOG.
    auto destroy = std::find(current.messages.begin(), current.messages.end(), (UINT)WM_DESTROY);
    auto init = std::find(current.messages.begin(), current.messages.end(), (UINT)WM_INITDIALOG);
    EXPECT_TRUE(destroy != current.messages.end() && destroy > init);
}

TEST_F(DialogManagerTest, InitDialogFocusRule) {
    // TRUE: the dialog manager focuses the first tab stop (the edit, not the label);
    // FALSE: the focus the procedure chose stays.
    struct Case {
        // In the second case the procedure focuses the button (12) but returns TRUE, so the dialog
        // manager overrides it and the edit (11) has the focus. In the third the same choice with
        // FALSE stays at 12.
        bool returnTrue;
        int chosenId; // control the procedure focuses itself, 0 for none
        int expectId; // control with the focus in the loop
    } cases[] = {{true, 0, 11}, {true, 12, 11}, {false, 12, 12}};
    for (const Case& c : cases) {
        SetUp();
        // No control has the id -1, so a script that never ran fails the comparison below.
        int focusedId = -1;
        HWND firstStop = nullptr;
        current.init = [&](HWND d) {
            if (c.chosenId) SetFocus(GetDlgItem(d, c.chosenId));
            return c.returnTrue ? TRUE : FALSE;
        };
        current.script = [&](HWND d) {
            focusedId = GetDlgCtrlID(GetFocus());
            firstStop = GetDlgItem(d, 11);
            EndDialog(d, 0);
        };
        RunDialog(ThreeControls());
        EXPECT_EQ(focusedId, c.expectId) << "returnTrue " << c.returnTrue << " chosen " << c.chosenId;
        // The wParam of WM_INITDIALOG names the control that would get the default focus, so it is
        // the edit in each case, whatever the procedure chose. The windows are gone by now; only
        // the handle values are compared.
        EXPECT_EQ(current.initFocusTarget, firstStop);
    }
}

TEST_F(DialogManagerTest, HandledMessagesAnswerWithMsgResult) {
    // Both start at values the test does not expect, so an assignment that was skipped shows up as
    // a failure.
    LRESULT handled = 0, unhandled = -1;
    current.script = [&](HWND d) {
        handled = SendMessageW(d, WM_ASK_RESULT, 0, 0);
        // ScriptedProc has no case for this message and returns FALSE, so the sender gets the
        // default handling's 0.
        unhandled = SendMessageW(d, WM_APP + 3, 0, 0);
        EndDialog(d, 0);
    };
    RunDialog(ThreeControls());
    EXPECT_EQ(handled, 1234);
    EXPECT_EQ(unhandled, 0);
}

TEST_F(DialogManagerTest, EndDialogDuringInitEndsWithoutShowing) {
    bool visibleInLoop = false;
    current.init = [&](HWND d) {
        EndDialog(d, 7);
        return FALSE;
    };
    // WM_RUN_SCRIPT was already posted when init called EndDialog. If the modal loop still
    // dispatched it, this script would run and set the flag.
    current.script = [&](HWND) { visibleInLoop = true; };
    EXPECT_EQ(RunDialog(ThreeControls()), 7);
    EXPECT_FALSE(visibleInLoop);
    EXPECT_NE(std::find(current.messages.begin(), current.messages.end(), (UINT)WM_DESTROY), current.messages.end());
}

TEST_F(DialogManagerTest, OwnerTimersKeepFiringUnderTheDialog) {
    ownerTimerTicks = 0;
    SetTimer(owner, 5, 20, nullptr);
    int ticksSeen = 0;
    // The dialog's own timer is started from inside the loop, so its 300 ms do not include the
    // time taken to create the dialog.
    current.script = [&](HWND d) { SetTimer(d, 1, 300, nullptr); };
    // Wraps ScriptedProc to catch timer 1 and passes everything else on. The tick count travels
    // out as the dialog's result, so it is read at the moment the dialog ends.
    struct Local {
        static INT_PTR CALLBACK Proc(HWND d, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_TIMER && w == 1) {
                KillTimer(d, 1);
                EndDialog(d, ownerTimerTicks);
                return TRUE;
            }
            return ScriptedProc(d, m, w, l);
        }
    };
    // Called directly because RunDialog always passes ScriptedProc. The temporary template lives
    // until the end of the full expression, which is after the dialog has closed.
    ticksSeen = (int)DialogBoxIndirectParamW(nullptr, ThreeControls().Get(), owner, Local::Proc, 0);
    // The owner outlives this test, so its timer has to be removed or it would go on ticking under
    // later dialogs.
    KillTimer(owner, 5);
    // A 20 ms timer over 300 ms gives about 15 ticks at best. Asking for 3 leaves room for a slow
    // machine while still failing if the owner's timers are starved.
    EXPECT_GE(ticksSeen, 3);
}

TEST_F(DialogManagerTest, DialogUnitsFollowTheDialogFont) {
    // MapDialogRect converts in place, so each rectangle starts in dialog units and ends in
    // pixels. The one of 4 by 8 units is a single average character cell.
    RECT small = {0, 0, 100, 80}, large = {0, 0, 100, 80}, sized = {0, 0, 4, 8};
    TEXTMETRICW tm = {};
    current.script = [&](HWND d) {
        MapDialogRect(d, &small);
        MapDialogRect(d, &sized);
        HDC dc = GetDC(d);
        // A DC from GetDC starts with the default font, so the dialog's font has to be selected
        // before its metrics are read. The old font goes back in before the DC is released.
        HGDIOBJ old = SelectObject(dc, (HGDIOBJ)SendMessageW(d, WM_GETFONT, 0, 0));
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(d, dc);
        EndDialog(d, 0);
    };
    RunDialog(ThreeControls(0, 9));
    // The second run reuses the record and replaces only the script; init is still empty, so
    // WM_INITDIALOG answers TRUE again.
    current.script = [&](HWND d) {
        MapDialogRect(d, &large);
        EndDialog(d, 0);
    };
    RunDialog(ThreeControls(0, 18));
    // 8 vertical units are one character cell of the dialog's font.
    EXPECT_EQ(sized.bottom, tm.tmHeight);
    EXPECT_GT(sized.right, 0);
    // Twice the point size: about twice the pixels.
    EXPECT_NEAR((double)large.right / small.right, 2.0, 0.35);
    // The tolerance accepts ratios from 1.65 to 2.35, because font metrics are whole pixels and do
    // not double exactly.
    EXPECT_NEAR((double)large.bottom / small.bottom, 2.0, 0.35);
    EXPECT_FALSE(MapDialogRect(owner, &small)); // not a dialog
}

// The largest sizes a template can ask for, in the largest font it may name:
// the dialog and its controls are made no larger than a screen can hold.
TEST_F(DialogManagerTest, HugeSizesAreClampedToWhatAScreenHolds) {
    TemplateBytes t;
    // 32767 is the largest value a signed 16-bit template coordinate can hold.
    t.Header(WS_POPUP | DS_SETFONT, 1, 32767, 32767, u"Huge");
    t.Font(DLG_MAX_POINT_SIZE, u"Tahoma");
    t.Control(DLG_CLASS_STATIC, 10, SS_LEFT, 32767, 32767, 32767, 32767, u"Huge");
    RECT dialog = {}, control = {};
    current.script = [&](HWND d) {
        GetWindowRect(d, &dialog);
        GetWindowRect(GetDlgItem(d, 10), &control);
        EndDialog(d, 7);
    };
    EXPECT_EQ(RunDialog(t), 7);
    // The lower bound keeps the test from passing when the size collapses to something tiny
    // instead of being clamped.
    EXPECT_GT(dialog.right - dialog.left, 1000); // large, but within a screen
    EXPECT_LE(dialog.right - dialog.left, DLG_MAX_PIXELS);
    EXPECT_LE(dialog.bottom - dialog.top, DLG_MAX_PIXELS);
    EXPECT_LE(control.right - control.left, DLG_MAX_PIXELS);
    EXPECT_LE(control.bottom - control.top, DLG_MAX_PIXELS);
}

TEST_F(DialogManagerTest, DialogItemNumbers) {
    // The limits are tried from both sides: 4294967295 is the largest unsigned value and one more
    // fails. When signed, 2147483648 is one past the maximum, while -2147483648 still fits and
    // comes back as 0x80000000.
    struct Case {
        const char16_t* text;
        BOOL isSigned;
        UINT value;
        BOOL translated;
    } cases[] = {
        {u"123", FALSE, 123, TRUE},
        {u"", FALSE, 0, FALSE},
        {u"0", FALSE, 0, TRUE},
        {u"-5", TRUE, (UINT)-5, TRUE},
        {u"-5", FALSE, 0, FALSE},
        {u"12a", FALSE, 0, FALSE},
        {u" 42 ", FALSE, 42, TRUE},
        {u"4294967295", FALSE, 4294967295u, TRUE},
        {u"4294967296", FALSE, 0, FALSE},
        {u"2147483648", TRUE, 0, FALSE},
        {u"-2147483648", TRUE, 0x80000000u, TRUE},
    };
    std::vector<std::pair<UINT, BOOL>> got;
    std::u16string written[2];
    current.script = [&](HWND d) {
        for (const Case& c : cases) {
            SetDlgItemTextW(d, 10, (LPCWSTR)c.text);
            // Neither TRUE nor FALSE, so a call that leaves the flag unwritten matches no expected
            // value. The flag is what tells the text "0" from an empty field, as both give the
            // value 0.
            BOOL ok = 2;
            UINT v = GetDlgItemInt(d, 10, &ok, c.isSigned);
            got.push_back({v, ok});
        }
        SetDlgItemInt(d, 10, 9999, FALSE);
        written[0] = ItemText(d, 10);
        // The value travels as an unsigned bit pattern, and the signed flag is what makes it come
        // out as "-12".
        SetDlgItemInt(d, 10, (UINT)-12, TRUE);
        written[1] = ItemText(d, 10);
        EndDialog(d, 0);
    };
    RunDialog(ThreeControls());
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].value) << "case " << i;
        EXPECT_EQ(got[i].second, cases[i].translated) << "case " << i;
    }
    EXPECT_EQ(written[0], u"9999");
    EXPECT_EQ(written[1], u"-12");
}

TEST_F(DialogManagerTest, DeferredMovesApplyTogetherAtTheEnd) {
    RECT before = {}, during = {}, afterLabel = {}, afterButton = {};
    // Starts non-null so that the null expected at the end must have come from the failing
    // DeferWindowPos.
    HDWP spoiled = (HDWP)1;
    current.script = [&](HWND d) {
        HWND label = GetDlgItem(d, 10), button = GetDlgItem(d, 12);
        GetWindowRect(label, &before);
        HDWP batch = BeginDeferWindowPos(2);
        // Each call returns the handle to use for the next one, as the batch may have been
        // reallocated, so the result has to be stored back into batch.
        batch = DeferWindowPos(batch, label, nullptr, 50, 60, 30, 20, SWP_NOZORDER);
        batch = DeferWindowPos(batch, button, nullptr, 5, 6, 70, 25, SWP_NOZORDER);
        // Read between queueing and EndDeferWindowPos: the label must still be where it was
        // before.
        GetWindowRect(label, &during);
        EXPECT_TRUE(EndDeferWindowPos(batch));
        GetWindowRect(label, &afterLabel);
        GetWindowRect(button, &afterButton);
        // GetWindowRect reports screen coordinates, while the moves were given relative to the
        // dialog's client area. Mapping the rectangle as two points makes left and top comparable
        // with 50 and 60.
        MapWindowPoints(nullptr, d, (LPPOINT)&afterLabel, 2);
        MapWindowPoints(nullptr, d, (LPPOINT)&afterButton, 2);
        spoiled = DeferWindowPos(BeginDeferWindowPos(1), (HWND)(intptr_t)0x7777, nullptr, 0, 0, 1, 1, SWP_NOZORDER);
        EndDialog(d, 0);
    };
    RunDialog(ThreeControls());
    EXPECT_TRUE(EqualRect(&before, &during));
    EXPECT_EQ(afterLabel.left, 50);
    EXPECT_EQ(afterLabel.top, 60);
    EXPECT_EQ(afterLabel.right - afterLabel.left, 30);
    EXPECT_EQ(afterButton.bottom - afterButton.top, 25);
    EXPECT_EQ(spoiled, nullptr);
}

TEST_F(DialogManagerTest, FullScreenDialogFillsTheWorkArea) {
    RECT area = {}, window = {};
    int sizes = 0;
    BOOL notDialog = TRUE;
    current.init = [&](HWND d) {
        // The full-screen request is made during WM_INITDIALOG, so the script already sees the
        // final window rectangle.
        SHINITDLGINFO info = {SHIDIM_FLAGS, d, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
        EXPECT_TRUE(SHInitDialog(&info));
        return TRUE;
    };
    current.script = [&](HWND d) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        GetWindowRect(d, &window);
        // Counts what ScriptedProc has recorded so far, which shows that the dialog procedure was
        // told about a size and could lay out its controls.
        sizes = (int)std::count(current.messages.begin(), current.messages.end(), (UINT)WM_SIZE);
        // The owner is an ordinary window, so the same request must be refused. notDialog starts
        // as TRUE, so only a FALSE returned by the call passes.
        SHINITDLGINFO info = {SHIDIM_FLAGS, owner, SHIDIF_SIZEDLGFULLSCREEN};
        notDialog = SHInitDialog(&info);
        EndDialog(d, 0);
    };
    RunDialog(ThreeControls());
    EXPECT_TRUE(EqualRect(&area, &window))
        << window.left << "," << window.top << " " << window.right << "," << window.bottom;
    EXPECT_GE(sizes, 1);
    EXPECT_FALSE(notDialog);
}

TEST_F(DialogManagerTest, UpAndDownMoveTheFocusBetweenTabStops) {
    std::vector<int> focus;
    current.script = [&](HWND d) {
        SetFocus(GetDlgItem(d, 11));
        // Sent straight to the focused control, so the modal loop never fetches this key and
        // cannot be what moves the focus.
        SendMessageW(GetFocus(), WM_KEYDOWN, VK_DOWN, 0);
        focus.push_back(GetDlgCtrlID(GetFocus()));
        SendMessageW(GetFocus(), WM_KEYDOWN, VK_DOWN, 0); // wraps around past the last stop
        focus.push_back(GetDlgCtrlID(GetFocus()));
        SendMessageW(GetFocus(), WM_KEYDOWN, VK_UP, 0);
        focus.push_back(GetDlgCtrlID(GetFocus()));
        EndDialog(d, 0);
    };
    RunDialog(ThreeControls());
    // From 11, Down goes to 12; Down again wraps to 11; Up wraps the other way to 12. The label is
    // skipped throughout.
    EXPECT_EQ(focus, (std::vector<int>{12, 11, 12}));
}

// Keys as the display delivers them, through the modal loop: each WM_COMMAND is
// noted with the control that had the focus.
std::vector<std::pair<int, int>> keyCommands;
INT_PTR CALLBACK KeysProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        // The list is a global shared by the key tests, so each dialog begins by emptying it.
        keyCommands.clear();
        PostMessageW(dialog, WM_RUN_SCRIPT, 0, 0);
        return TRUE;
    }
    if (message == WM_RUN_SCRIPT) {
        if (run->script) run->script(dialog);
        return TRUE;
    }
    // The high word holds the notification code, so other notifications, such as an edit's change
    // messages, are left out. The commands that Enter and Escape produce carry 0 there, which
    // equals BN_CLICKED, and pass the test.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        keyCommands.push_back({LOWORD(wParam), GetDlgCtrlID(GetFocus())});
        // Only a cancel ends the dialog. IDOK is noted and the run goes on, which lets one script
        // press Enter several times.
        if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 7);
        return TRUE;
    }
    return FALSE;
}

// Shift goes down before the key and comes up after it, so the key is pressed and released while
// Shift is held.
void PressKey(int key, bool shift = false) {
    if (shift) UserInjectInput({PLAT_INPUT_KEY_DOWN, 0, 0, VK_SHIFT});
    UserInjectInput({PLAT_INPUT_KEY_DOWN, 0, 0, key});
    UserInjectInput({PLAT_INPUT_KEY_UP, 0, 0, key});
    if (shift) UserInjectInput({PLAT_INPUT_KEY_UP, 0, 0, VK_SHIFT});
}

TEST_F(DialogManagerTest, TabEnterAndEscapeAreTheDialogsKeys) {
    // Focus starts on the number field (11): Tab to the button, Enter presses it;
    // Shift+Tab back, Enter there is the dialog's OK; Tab twice wraps round to the
    // field, Escape cancels. The field gets none of these keys as characters.
    current.script = [](HWND) {
        PressKey(VK_TAB);
        PressKey(VK_RETURN);
        PressKey(VK_TAB, true);
        PressKey(VK_RETURN);
        PressKey(VK_TAB);
        PressKey(VK_TAB);
        PressKey(VK_ESCAPE);
    };
    ArmDialogAlarm();
    INT_PTR r = DialogBoxIndirectParamW(nullptr, ThreeControls().Get(), owner, KeysProc, 0);
    alarm(0);
    EXPECT_EQ(r, 7);
    // Each pair is the command id and then the focused control. IDOK and IDCANCEL are reported
    // although the template has no buttons with those ids.
    EXPECT_EQ(keyCommands, (std::vector<std::pair<int, int>>{{12, 12}, {IDOK, 11}, {IDCANCEL, 11}}));
}

LRESULT checkedAtCancel = -1;
INT_PTR CALLBACK ListKeysProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The row's state is read before KeysProc handles the cancel and ends the dialog, while the
    // list view still exists.
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
        checkedAtCancel = SendDlgItemMessageW(dialog, 20, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK);
    return KeysProc(dialog, message, wParam, lParam);
}

TEST_F(DialogManagerTest, ControlsThatUseTheActionKeyKeepEnter) {
    // In a list view Enter ticks the focused row instead of ending the dialog; Escape still cancels.
    TemplateBytes t;
    t.Header(WS_POPUP | WS_CAPTION | DS_SETFONT, 1, 120, 80, u"List");
    t.Font(9, u"Tahoma");
    t.NamedControl(u"SysListView32", 20, WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER, 4, 4, 100, 50);
    current.script = [](HWND d) {
        HWND list = GetDlgItem(d, 20);
        // The first value is the mask of styles to change and the second their new state, so only
        // the check box style is touched.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.pszText = (LPWSTR)u"GPRS";
        SendMessageW(list, LVM_INSERTITEMW, 0, (LPARAM)&item);
        SetFocus(list);
        PressKey(VK_DOWN); // the first row takes the focus
        PressKey(VK_RETURN);
        PressKey(VK_ESCAPE);
    };
    // Reset here because the variable is global and a value from an earlier run would otherwise
    // pass for this one.
    checkedAtCancel = -1;
    ArmDialogAlarm();
    INT_PTR r = DialogBoxIndirectParamW(nullptr, t.Get(), owner, ListKeysProc, 0);
    alarm(0);
    EXPECT_EQ(r, 7);
    // The cancel is the only command: had Enter been taken as the dialog's OK, an {IDOK, 20} pair
    // would stand before it.
    EXPECT_EQ(keyCommands, (std::vector<std::pair<int, int>>{{IDCANCEL, 20}}));
    // The state image index sits in bits 12 to 15, so index 2 is 0x2000 and an unticked row, index
    // 1, would be 0x1000.
    EXPECT_EQ(checkedAtCancel, 0x2000); // state image 2: ticked
}

TEST_F(DialogManagerTest, MissingTemplateResourceFails) {
    // The failure is reported as -1, and since no dialog was created the procedure must not have
    // seen a single message.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(31999), owner, ScriptedProc, 0), -1);
    EXPECT_TRUE(current.messages.empty());
}

// ---- The template reader ------------------------------------------------------------

TEST(DialogTemplateReader, ReadsFieldsAlignmentAndCreationData) {
    TemplateBytes t;
    t.Header(WS_POPUP | DS_SETFONT, 3, 100, 50, u"Cap");
    t.Font(9, u"Tahoma");
    t.Control(DLG_CLASS_STATIC, 1, SS_ICON, 1, 2, 3, 4, nullptr, 108, 6); // creation data of 6 bytes
    // 0xFFFF marks a number in the class and title fields, but as a control id it is an ordinary
    // value and must be read as such. This entry also follows the creation data, so a wrong skip
    // or alignment there would spoil its fields.
    t.Control(DLG_CLASS_EDIT, 0xFFFF, 0, 5, 6, 7, 8, u"x");
    t.NamedControl(u"SysListView32", 3, 0, 9, 10, 11, 12);
    DlgTemplateInfo info;
    ASSERT_TRUE(DlgParseTemplate(t.bytes.data(), t.bytes.size(), &info));
    EXPECT_EQ(info.caption.text, u"Cap");
    EXPECT_EQ(info.pointSize, 9);
    EXPECT_EQ(info.face, u"Tahoma");
    ASSERT_EQ(info.items.size(), 3u);
    EXPECT_TRUE(info.items[0].title.isNumber);
    EXPECT_EQ(info.items[0].title.number, 108);
    ASSERT_NE(info.items[0].data, nullptr);
    // The first element reached through data is the size that was given to the builder.
    EXPECT_EQ(info.items[0].data[0], 6);
    EXPECT_EQ(info.items[1].id, 0xFFFF);
    EXPECT_EQ(info.items[1].x, 5);
    EXPECT_EQ(info.items[1].title.text, u"x");
    EXPECT_EQ(info.items[2].cls.text, u"SysListView32");
    EXPECT_EQ(info.items[2].cy, 12);
}

TEST(DialogTemplateReader, WithoutSetFontThereIsNoFontField) {
    TemplateBytes t;
    t.Header(WS_POPUP, 1, 100, 50, u"A");
    t.Control(DLG_CLASS_STATIC, 9, 0, 1, 2, 3, 4, u"t");
    DlgTemplateInfo info;
    ASSERT_TRUE(DlgParseTemplate(t.bytes.data(), t.bytes.size(), &info));
    EXPECT_EQ(info.pointSize, 0);
    ASSERT_EQ(info.items.size(), 1u);
    // Had the reader looked for a font anyway, it would have eaten into the control entry, and the
    // id would not come out as 9.
    EXPECT_EQ(info.items[0].id, 9);
}

TEST(DialogTemplateReader, EveryTruncationFailsWithinItsBytes) {
    TemplateBytes t;
    t.Header(WS_POPUP | DS_SETFONT, 2, 100, 50, u"Caption");
    t.Font(9, u"Tahoma");
    t.Control(DLG_CLASS_STATIC, 1, 0, 1, 2, 3, 4, u"Label", 0, 8);
    t.Control(DLG_CLASS_BUTTON, 2, 0, 1, 2, 3, 4, u"OK");
    // The lengths run from 0 to one byte short of the whole, so losing just the last byte must
    // fail too. Length 0 is passed with a null pointer.
    for (size_t n = 0; n < t.bytes.size(); ++n) {
        // An exact-size copy: a read past it is caught by the address sanitizer.
        std::vector<BYTE> cut(t.bytes.begin(), t.bytes.begin() + (long)n);
        DlgTemplateInfo info;
        EXPECT_FALSE(DlgParseTemplate(cut.empty() ? nullptr : cut.data(), n, &info)) << "length " << n;
    }
    DlgTemplateInfo info;
    // The uncut template must parse; otherwise the loop above would prove nothing, as a malformed
    // template fails at any length.
    EXPECT_TRUE(DlgParseTemplate(t.bytes.data(), t.bytes.size(), &info));
}

TEST(DialogTemplateReader, NegativeSizesAndFontsNoScreenHoldsAreRefused) {
    // Each refused row departs from valid values in one field, so its failure can be put down to
    // that field. The first row holds the largest accepted sizes and point size and must still be
    // read.
    struct Case {
        const char* what;
        short cx, itemCx;
        WORD points;
        WORD count;
        bool reads;
    } cases[] = {
        {"largest", 32767, 32767, DLG_MAX_POINT_SIZE, 1, true},
        {"negative dialog width", -1, 10, 9, 1, false},
        {"negative control width", 10, -1, 9, 1, false},
        {"a 60000-point font", 10, 10, 60000, 1, false},
        // A count far beyond the bytes fails at the first missing entry, and what
        // it reserved stays within what the bytes could hold.
        {"65535 entries named, one there", 10, 10, 9, 65535, false},
    };
    for (const Case& c : cases) {
        TemplateBytes t;
        t.Header(WS_POPUP | DS_SETFONT, c.count, c.cx, 50);
        t.Font(c.points, u"Tahoma");
        t.Control(DLG_CLASS_STATIC, 1, 0, 0, 0, c.itemCx, 8, u"A");
        DlgTemplateInfo info;
        EXPECT_EQ(DlgParseTemplate(t.bytes.data(), t.bytes.size(), &info), c.reads) << c.what;
        // Checked after refused templates as well: the vector must not have grown to the 65535
        // entries the header names.
        EXPECT_LE(info.items.capacity(), 8u) << c.what;
    }
}

// DLGTEMPLATEEX lays out its fields differently from DLGTEMPLATE, so the reader has to return
// false rather than take the one for the other.
TEST(DialogTemplateReader, ExtendedTemplatesAreNotRead) {
    std::vector<BYTE> ext = {1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    DlgTemplateInfo info;
    EXPECT_FALSE(DlgParseTemplate(ext.data(), ext.size(), &info));
}

} // namespace
