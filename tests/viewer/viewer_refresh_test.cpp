// Keeping the picture in step: which changes of the traffic file rebuild the image,
// the reset of the counters and its lock, scrolling by bar and keys, screen changes.
#include "viewer/viewer_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The second argument is the billing day: the reset test computes its expected date with the same
// 15.
const OptionsRecord ONE = MakeOptions({{0, "GPRS"}}, 15, 50);

// Detects a rebuild indirectly. A pixel is marked in the finished image, and if it is still there
// after a refresh, the image was not drawn again. Rebuilt() therefore means something only after
// ShowMarked() has placed the mark for the current image.
class RefreshTest : public ViewerTest {
protected:
    // Shows `t` and marks the image: a refresh that rebuilds it wipes the mark.
    void ShowMarked(const TrafficRecord& t, const OptionsRecord& o = ONE) {
        // The layout is read after this call, so the mark's position follows the options and
        // record just shown.
        Show(o, t);
        // An image that is already stale could be rebuilt for that reason alone, and a lost mark
        // would then say nothing about the refresh under test.
        ASSERT_FALSE(viewerState.imageStale);
        markX = viewerState.mainLayout.lifetimeLine.right - 6;
        markY = viewerState.mainLayout.lifetimeLine.top + 1;
        MarkImage(markX, markY);
    }
    // SendMessageW returns after the window procedure has handled the message, so the result can
    // be checked at once without pumping messages.
    void Refresh() { SendMessageW(viewerState.mainWindow, WM_TIMER, 0, 0); }
    bool Rebuilt() { return !ImageMarked(markX, markY); }
    int markX = 0;
    int markY = 0;
};

// Each case changes one thing in a copy of the shown record, writes the copy to the file and
// refreshes. Two results are checked separately: whether the image was rebuilt, and whether the
// viewer's record took the new values. In the first case lifetime goes from 1000 to 6000 in the
// record while the image stays as it was.
TEST_F(RefreshTest, OnlyWatchedFieldsRebuildTheImage) {
    struct Case {
        const char* what;
        // The lambdas below capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*change)(TrafficRecord&);
        bool rebuilds;
    };
    const Case cases[] = {
        {"lifetime only", [](TrafficRecord& t) { t.lifetimeBytes += 5000; }, false},
        {"last month only", [](TrafficRecord& t) { t.lastMonthBytes += 5000; }, false},
        {"nothing", [](TrafficRecord&) {}, false},
        {"text after an address's terminator", [](TrafficRecord& t) { t.connectionIp[0][20] = u'9'; }, false},
        {"a daily counter", [](TrafficRecord& t) { t.dailyBytes[17] += 1; }, true},
        {"an address appears", [](TrafficRecord& t) { SetSlot(t, 0, CS_NOT_CONNECTED, "10.0.0.9"); }, true},
        {"a state", [](TrafficRecord& t) { t.connectionState[9] = CS_ERROR; }, true},
        {"the billing date", [](TrafficRecord& t) { t.nextBillingDate.wDay = 6; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficRecord before = MakeTraffic();
        before.lifetimeBytes = 1000;
        ShowMarked(before);
        TrafficRecord after = before;
        c.change(after);
        // The viewer still holds the old record here; it learns of the change through the refresh
        // that follows.
        WriteTrafficFileRaw(after);
        Refresh();
        EXPECT_EQ(Rebuilt(), c.rebuilds);
        // Whatever was read is taken over (units after a terminator need not be).
        EXPECT_EQ(viewerState.traffic.lifetimeBytes, after.lifetimeBytes);
        EXPECT_EQ(viewerState.traffic.lastMonthBytes, after.lastMonthBytes);
        EXPECT_EQ(memcmp(viewerState.traffic.dailyBytes, after.dailyBytes, sizeof(after.dailyBytes)), 0);
        EXPECT_EQ(memcmp(viewerState.traffic.connectionState, after.connectionState, sizeof(after.connectionState)), 0);
        EXPECT_EQ(CompareSystemTimes(&viewerState.traffic.nextBillingDate, &after.nextBillingDate), 0);
    }
}

TEST_F(RefreshTest, AnAddressThatAppearsIsShown) {
    TrafficRecord t = MakeTraffic();
    ShowMarked(t);
    SetSlot(t, 0, CS_CONNECTED, "10.11.12.13");
    WriteTrafficFileRaw(t);
    Refresh();
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.ipLine[0], u"IP Address: 10.11.12.13", -10, 400), 0);
    EXPECT_EQ(ImageDiffersFromIcon(viewerState.mainLayout.iconPos[0], IDI_CONNECTED), 0);
}

// A refresh that gets no data must leave both the record and the image alone, rather than show
// zeros.
TEST_F(RefreshTest, EmptyOrMissingFileKeepsTheFigures) {
    TrafficRecord t = MakeTraffic();
    t.dailyBytes[0] = 777;
    t.lifetimeBytes = 888;
    SetSlot(t, 0, CS_CONNECTED, "10.0.0.1");
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing);
        // Shown and marked again in each pass, so the second one does not depend on what the first
        // left behind.
        ShowMarked(t);
        if (missing) {
            unlink(TrafficFilePath().c_str());
        } else {
            WriteBytes(TrafficFilePath(), "", 0);
        }
        Refresh();
        EXPECT_FALSE(Rebuilt());
        // The whole record can be compared byte for byte, because nothing should have been taken
        // from the file.
        EXPECT_EQ(memcmp(&viewerState.traffic, &t, sizeof(t)), 0);
    }
}

TEST_F(RefreshTest, ShortFileReplacesOnlyItsLeadingBytes) {
    TrafficRecord t = MakeTraffic();
    t.dailyBytes[3] = 4444;
    ShowMarked(t);
    // The copy differs from the shown record in two places, one on each side of the cut. Slot 0
    // lies within the first 400 bytes and must arrive; the daily counter lies behind them, so the
    // viewer must keep its 4444 and not take the 0.
    TrafficRecord file = t;
    SetSlot(file, 0, CS_CONNECTED, "10.1.1.1");
    file.dailyBytes[3] = 0; // past the 400 bytes written: must not be taken
    WriteBytes(TrafficFilePath(), &file, 400);
    Refresh();
    EXPECT_TRUE(Rebuilt());
    EXPECT_EQ(viewerState.traffic.connectionState[0], (DWORD)CS_CONNECTED);
    EXPECT_EQ(viewerState.traffic.dailyBytes[3], 4444u);
}

// ---- Reset ------------------------------------------------------------------------

int answer = IDNO;
int questions = 0;
std::vector<std::u16string> told; // "caption|text" of every other message box
// Stands in for the message box. A yes/no question is counted and gets the prepared answer; any
// other box must be an exclamation with an OK button, and its caption and text are recorded in
// told. State is kept in globals because a plain function has no access to the fixture.
int Answer(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (type != (UINT)(MB_YESNO | MB_ICONQUESTION)) {
        EXPECT_EQ(type, (UINT)(MB_ICONEXCLAMATION | MB_OK));
        told.push_back(std::u16string((const char16_t*)caption) + u"|" + (const char16_t*)text);
        return IDOK;
    }
    questions++;
    return answer;
}
// Must match the form Answer() builds, caption first, then the bar, then the text.
const std::u16string TRY_AGAIN = u"Bytora|The command could not be carried out. Please try again.";

// Starts each test with the viewer behind the file: memory is what the viewer holds, file is what
// is on disk. Lifetime is 10000 against 10500 and the last daily counter 100 against 600, so the
// figures found after a reset tell which of the two it worked from.
class ResetTest : public RefreshTest {
protected:
    void SetUp() override {
        RefreshTest::SetUp();
        viewerMessageBox = Answer;
        // These globals outlive a single test, so counts and messages from an earlier one must be
        // dropped.
        questions = 0;
        told.clear();
        memory = MakeTraffic();
        for (int d = 0; d < 31; d++) {
            memory.dailyBytes[d] = 100;
        }
        memory.lastMonthBytes = 2000;
        memory.lifetimeBytes = 10000;
        SetSlot(memory, 0, CS_CONNECTED, "10.2.3.4");
        // The older record has to be shown before the newer file is written. A refresh after that
        // write would close the gap the tests rely on.
        ShowMarked(memory);
        // The monitor counted more since the viewer's last refresh.
        file = memory;
        file.dailyBytes[30] = 600;
        file.lifetimeBytes = 10500;
        WriteTrafficFileRaw(file);
    }
    // The reply is stored before the command is sent, since the question is asked and answered
    // inside SendMessageW. When this returns, the reset has finished.
    void Reset(int reply) {
        answer = reply;
        SendMessageW(viewerState.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_RESET, 0), 0);
    }
    TrafficRecord memory;
    TrafficRecord file;
};

TEST_F(ResetTest, NoOrNoAnswerChangesNothingAndDoesNotRefresh) {
    // No, and a question box that could not be shown at all (0).
    for (int reply : {IDNO, 0}) {
        SCOPED_TRACE(reply);
        questions = 0;
        const std::string before = ReadBytes(TrafficFilePath());
        Reset(reply);
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(ReadBytes(TrafficFilePath()), before);
        // The viewer must still hold 10000 while the file says 10500; equality with memory shows
        // that no refresh took place.
        EXPECT_EQ(memcmp(&viewerState.traffic, &memory, sizeof(memory)), 0) << "the file was read again";
        EXPECT_FALSE(Rebuilt());
    }
}

TEST_F(ResetTest, YesStartsANewPeriodOnWhatTheFileHolds) {
    Reset(IDYES);
    EXPECT_EQ(questions, 1);
    // Head and tail in one write; the exact totals behind the head agree with it.
    const std::string bytes = ReadBytes(TrafficFilePath());
    // The copies below read fixed sizes out of the string, so the size has to be right before they
    // run.
    ASSERT_EQ(bytes.size(), TRAFFIC_FILE_BYTES);
    TrafficRecord written;
    TrafficTail tail;
    memcpy(&written, bytes.data(), sizeof(written));
    memcpy(&tail, bytes.data() + sizeof(written), sizeof(tail));
    EXPECT_EQ(written.lifetimeBytes, 10500u) << "lifetime counted since the last refresh was lost";
    EXPECT_EQ(tail.lifetimeBytes, 10500u);
    EXPECT_EQ(written.lastMonthBytes, 0u);
    EXPECT_EQ(tail.lastMonthBytes, 0u);
    for (int d = 0; d < 31; d++) {
        EXPECT_EQ(written.dailyBytes[d], 0u) << d;
        EXPECT_EQ(tail.dailyBytes[d], 0u) << d;
    }
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; i++) {
        // Slot 0 was connected with an address before the reset, so this loop also shows that a
        // live entry is cleared.
        EXPECT_EQ(written.connectionState[i], (DWORD)CS_NOT_CONNECTED) << i;
        EXPECT_EQ(written.connectionIp[i][0], 0) << i;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME next;
    ComputeNextBillingDate(15, &now, &next);
    EXPECT_EQ(CompareSystemTimes(&written.nextBillingDate, &next), 0);
    EXPECT_EQ(written.nextBillingDate.wDay, 15);
    // The viewer shows what it wrote.
    EXPECT_EQ(memcmp(&viewerState.traffic, &written, sizeof(written)), 0);
    EXPECT_TRUE(Rebuilt());
    // 10500 / 1024 = 10.25, so the picture too shows the file's total and not the viewer's older
    // 10000.
    EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.lifetimeLine, u"Lifetime: 10.25KB", -10, 400), 0);
}

TEST_F(ResetTest, WithoutTheOptionsFileNothingIsWritten) {
    // The lock is the options file itself, opened only if it exists.
    unlink(OptionsFilePath().c_str());
    const std::string before = ReadBytes(TrafficFilePath());
    Reset(IDYES);
    EXPECT_EQ(ReadBytes(TrafficFilePath()), before);
    // The refresh that follows shows the file's figures.
    EXPECT_EQ(viewerState.traffic.lifetimeBytes, 10500u);
    EXPECT_EQ(viewerState.traffic.dailyBytes[30], 600u);
    EXPECT_TRUE(told.empty()) << "without the lock nothing was tried: no message";
    WriteOptionsFile(ONE);
}

// The traffic file cannot be read under the lock: just deleted, or held by a reader
// through every attempt. Reset then writes nothing at all, so what the monitor
// counted since the viewer's last refresh stays (lifetime 5,001,000 in the file, the
// viewer's copy only 10,000), and the user is told to try again.
TEST_F(ResetTest, AFileThatCannotBeReadIsNotWrittenOverAndTheUserIsTold) {
    for (bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "held by a reader");
        told.clear();
        TrafficRecord counted = file;
        TrafficTail tail;
        // The tail is first derived from the head and then given larger figures, so that a loss of
        // the exact totals would show up.
        TrafficTailFromHead(&counted, &tail);
        tail.lifetimeBytes = 5001000;
        // 6 * 2^30 is 6442450944, above the 32-bit limit of 4294967295. The day line checked at
        // the end shows it as 6 * 1024 = 6144.00MB.
        tail.dailyBytes[30] = 6ull << 30; // and beyond 32 bits
        ASSERT_TRUE(WriteTrafficFileWithTail(viewerState.trafficPath, &counted, &tail, 1));
        const std::string before = ReadBytes(TrafficFilePath());
        HANDLE reader = INVALID_HANDLE_VALUE;
        if (deleted) {
            unlink(TrafficFilePath().c_str());
        } else {
            // Share mode 0 makes every other attempt to open the file fail while this handle is
            // open.
            reader = CreateFileW(viewerState.trafficPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        }
        Reset(IDYES);
        EXPECT_EQ(questions, 1);
        // Set back for the next pass, which again expects exactly one question.
        questions = 0;
        EXPECT_EQ(told, std::vector<std::u16string>{TRY_AGAIN});
        if (deleted) {
            EXPECT_NE(access(TrafficFilePath().c_str(), F_OK), 0) << "the viewer's older copy was written";
            continue;
        }
        // The handle must be closed before the file is read back, as it shares the file with
        // nobody.
        CloseHandle(reader);
        EXPECT_EQ(ReadBytes(TrafficFilePath()), before) << "what the monitor counted was written over";
        // Once the reader lets go, the viewer shows the file's exact figures.
        SendMessageW(viewerState.mainWindow, WM_TIMER, 0, 0);
        EXPECT_EQ(viewerState.tail.lifetimeBytes, 5001000u);
        EXPECT_EQ(viewerState.tail.dailyBytes[30], 6ull << 30);
        EXPECT_EQ(ImageDiffersFromText(viewerState.mainLayout.dayLine, u"Day: 6144.00MB", -11, 400), 0);
    }
}

TEST_F(ResetTest, LockHeldByAnotherProgramLeavesTheFileUntouched) {
    const std::string ready = TestDataDir() + "/held";
    // A marker left by an earlier run would end the wait below before the helper holds the file.
    unlink(ready.c_str());
    // The trailing & lets the shell return at once while the helper keeps the file. The helper is
    // given 2500 ms; the reset waits at least 900 and the final sleep adds 1800, together 2700, so
    // the hold is over when the test ends.
    const std::string cmd = std::string(HOLD_FILE_TOOL) + " '" + OptionsFilePath() + "' 2500 '" + ready + "' &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Waits at most 200 * 10 ms = 2 s for the helper's marker.
    for (int i = 0; i < 200 && access(ready.c_str(), F_OK) != 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "the helper did not take the options file";

    const std::string before = ReadBytes(TrafficFilePath());
    const auto start = std::chrono::steady_clock::now();
    Reset(IDYES);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ReadBytes(TrafficFilePath()), before);
    EXPECT_GE(waited, std::chrono::milliseconds(900)) << "five attempts 200 ms apart";
    EXPECT_TRUE(told.empty()) << "a lock held by the monitor's poll is no failure to tell";
    // Let the helper end before the next test needs the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
}

// ---- Scrolling ----------------------------------------------------------------------

const OptionsRecord TEN =
    MakeOptions({{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}, {5, "f"}, {6, "g"}, {7, "h"}, {8, "i"}, {9, "j"}});

class ScrollTest : public RefreshTest {
protected:
    // The thumb position travels in the high 16 bits of the parameter, the request in the low 16
    // bits.
    void Scroll(int request, int thumb = 0) {
        SendMessageW(viewerState.mainWindow, WM_VSCROLL, MAKEWPARAM(request, (WORD)(SHORT)thumb), 0);
    }
    SCROLLINFO Bar() {
        SCROLLINFO si = {};
        // GetScrollInfo needs the structure's size and the wanted fields filled in before the
        // call.
        si.cbSize = sizeof(si);
        si.fMask = SIF_ALL;
        GetScrollInfo(viewerState.mainWindow, SB_VERT, &si);
        return si;
    }
    // The largest position a bar with a page size can reach: with nMax 299 and nPage 200 it is 299
    // - 200 + 1 = 100.
    int MaxPos() { return Bar().nMax - (int)Bar().nPage + 1; }
};

// The steps build on each other: each expected position follows from the one before, so their
// order matters. For example, from max - 3 a line down would give max + 7 and is held at max.
TEST_F(ScrollTest, StepsAndLimits) {
    ShowMarked(MakeTraffic(), TEN);
    const int page = (int)Bar().nPage;
    const int max = MaxPos();
    // The fixed positions used below, up to 30, must lie within the range, and max - 3 must be a
    // real move.
    ASSERT_GT(max, 40) << "ten rows must not fit this screen";
    // Each request and the position it leads to; it stays within 0 .. max.
    struct Step {
        int request;
        int thumb;
        int expect;
    };
    const Step steps[] = {
        {SB_LINEUP, 0, 0}, // already at the top, and stays there
        {SB_LINEDOWN, 0, 10},
        {SB_LINEDOWN, 0, 20},
        {SB_PAGEUP, 0, 0}, // not below the minimum
        {SB_THUMBTRACK, max - 3, max - 3},
        {SB_LINEDOWN, 0, max}, // not above the largest position
        {SB_LINEDOWN, 0, max},
        {SB_THUMBTRACK, 30, 30},
        {SB_PAGEDOWN, 0, 30 + page < max ? 30 + page : max},
        {SB_PAGEDOWN, 0, max},
        {SB_PAGEUP, 0, max - page > 0 ? max - page : 0},
        {SB_THUMBTRACK, 17, 17},
        {SB_THUMBPOSITION, 99, 17}, // releasing the thumb changes nothing
        {SB_TOP, 0, 17},
        {SB_BOTTOM, 0, 17},
        {SB_ENDSCROLL, 0, 17},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.request);
        Scroll(s.request, s.thumb);
        EXPECT_EQ(viewerState.scrollPos, s.expect);
        // The viewer's own position and the bar's are kept separately and must agree after every
        // step.
        EXPECT_EQ(Bar().nPos, s.expect);
    }
    EXPECT_FALSE(Rebuilt()) << "scrolling only copies";
}

TEST_F(ScrollTest, TheWindowShowsTheImageFromTheScrollPosition) {
    ShowMarked(MakeTraffic(), TEN);
    const RECT row = viewerState.mainLayout.nameLine[9];
    MarkImage(row.left + 3, row.top + 1);
    // Image rows appear on screen at their own y less the scroll position. The mark at row.top + 1
    // thus lands at (row.top + 1) - (row.top - 5) = 6, the row read next.
    Scroll(SB_THUMBTRACK, row.top - 5);
    EXPECT_EQ(ScreenPixel(row.left + 3, 6), RGB(255, 0, 255));
    Scroll(SB_THUMBTRACK, 0);
    // At position 0 image and screen coordinates coincide, so the fixture's first mark is found at
    // its own place.
    EXPECT_EQ(ScreenPixel(markX, markY), RGB(255, 0, 255));
}

TEST_F(ScrollTest, UpAndDownKeysPostLineSteps) {
    ShowMarked(MakeTraffic(), TEN);
    SendMessageW(viewerState.mainWindow, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(viewerState.scrollPos, 0) << "posted, not sent";
    PumpMessages();
    EXPECT_EQ(viewerState.scrollPos, 10);
    // Starting from 10, the three queued steps lead to 20, 10 and 0.
    SendMessageW(viewerState.mainWindow, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(viewerState.mainWindow, WM_KEYDOWN, VK_UP, 0);
    SendMessageW(viewerState.mainWindow, WM_KEYDOWN, VK_UP, 0);
    PumpMessages();
    EXPECT_EQ(viewerState.scrollPos, 0);
    for (WPARAM key : {(WPARAM)VK_LEFT, (WPARAM)VK_RIGHT, (WPARAM)VK_RETURN, (WPARAM)'A'}) {
        EXPECT_EQ(SendMessageW(viewerState.mainWindow, WM_KEYDOWN, key, 0), 0);
    }
    PumpMessages();
    EXPECT_EQ(viewerState.scrollPos, 0);
    EXPECT_FALSE(Rebuilt());
}

TEST_F(ScrollTest, ContentThatFitsDoesNotScrollAtAll) {
    ShowMarked(MakeTraffic(), ONE);
    // A page that covers the whole range leaves nothing to scroll; without this the zeros below
    // would prove little.
    ASSERT_LE(Bar().nMax, (int)Bar().nPage);
    // A different position in the bar would show if anything had been set.
    for (int request : {SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN}) {
        SCOPED_TRACE(request);
        Scroll(request);
        EXPECT_EQ(viewerState.scrollPos, 0);
    }
    EXPECT_FALSE(Rebuilt());
}

TEST_F(ScrollTest, OnlyTheScreenChangeNoticeRelaysTheWindow) {
    ShowMarked(MakeTraffic(), TEN);
    // Two line steps bring the position to 20, so a return to 0 can be told from no change.
    Scroll(SB_LINEDOWN);
    Scroll(SB_LINEDOWN);
    // The values next to 0x3002 must be ignored, and so must 0x13002, whose low 16 bits are
    // 0x3002: the whole parameter counts.
    for (WPARAM w : {(WPARAM)0, (WPARAM)0x3001, (WPARAM)0x3003, (WPARAM)0x13002}) {
        SCOPED_TRACE(w);
        SendMessageW(viewerState.mainWindow, WM_SETTINGCHANGE, w, 0);
        EXPECT_EQ(viewerState.scrollPos, 20);
        EXPECT_FALSE(Rebuilt());
    }
    SendMessageW(viewerState.mainWindow, WM_SETTINGCHANGE, 0x3002, 0);
    EXPECT_EQ(viewerState.scrollPos, 0);
    EXPECT_EQ(Bar().nPos, 0);
    EXPECT_TRUE(Rebuilt());
    // The window fills the work area above the menu bar.
    RECT work, window;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(viewerState.mainWindow, &window);
    EXPECT_EQ(window.top, work.top);
    // The bottom edge lies one pixel below work.bottom - Sy(26), hence the + 1 in the height.
    EXPECT_EQ(window.bottom - window.top, work.bottom - Sy(26) - work.top + 1);
}

} // namespace
