// The vertical scroll bar: values as set and kept in range, shown only while the
// range exceeds the page (narrowing the client area), and the WM_VSCROLL requests
// that taps on its parts and drags of its thumb send.
#include "platform/gui/user_test_util.h"
#include "platform/gui/user_pump.h"

using namespace usertest;

// The fixture shows a 480 by 588 window at y = 52, and its tests set scroll values, inject taps,
// drags or wheel turns and read back what the window was asked to do. Requests arrive as
// "vscroll", then the request code, then the position. Nothing here moves the position in answer
// to a request, so it stays put until a test sets it. SetUp drains the first paint, and Scrolls
// pumps before it filters, so each call gives the requests since the last one.
class UserScroll : public InProcess {
protected:
    HWND window = nullptr;
    void SetUp() override {
        InProcess::SetUp();
        window = MakeWindow(WS_VSCROLL, nullptr, 0, 52, 480, 588);
        ASSERT_TRUE(window);
        ShowWindow(window, SW_SHOW);
        Pump();
        Taken();
    }
    void TearDown() override { DestroyWindow(window); }
    // The mask decides which values count; the others are ignored. Set(SIF_POS, 0, 0, 0, 900)
    // therefore changes the position and leaves range and page as they were.
    void Set(UINT mask, int min, int max, UINT page, int pos) {
        SCROLLINFO si = {sizeof(si), mask, min, max, page, pos, 0};
        SetScrollInfo(window, SB_VERT, &si, TRUE);
    }
    SCROLLINFO Get() {
        SCROLLINFO si = {sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
        EXPECT_TRUE(GetScrollInfo(window, SB_VERT, &si));
        return si;
    }
    // Only the scroll requests, in order.
    std::vector<std::string> Scrolls() {
        Pump();
        std::vector<std::string> out;
        for (auto& s : Taken())
            if (s.rfind("vscroll", 0) == 0) out.push_back(s);
        return out;
    }
};

TEST_F(UserScroll, ValuesAsSetAndKeptInRange) {
    struct Case {
        UINT mask;
        int min, max;
        UINT page;
        int pos;
        int wantMax;
        UINT wantPage;
        int wantPos;
    } cases[] = {
        {SIF_RANGE | SIF_PAGE, 0, 1000, 300, 0, 1000, 300, 0},
        {SIF_POS, 0, 0, 0, 900, 1000, 300, 701}, // largest position: max - page + 1
        {SIF_POS, 0, 0, 0, -5, 1000, 300, 0},
        {SIF_POS, 0, 0, 0, 350, 1000, 300, 350},
        {SIF_PAGE, 0, 0, 5000, 0, 1000, 1001, 0}, // page no larger than the range
        {SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 100, 1, 100, 100, 1},
    };
    // The rows build on each other, so their order matters. Row two sets only a position, and 900
    // is cut to 1000 - 300 + 1 = 701 using row one's range and page. In row five the page of 5000
    // is cut to the 1001 values of 0 to 1000, which leaves 0 as the largest position and pulls 350
    // down to it.
    for (const Case& c : cases) {
        Set(c.mask, c.min, c.max, c.page, c.pos);
        SCROLLINFO si = Get();
        EXPECT_EQ(si.nMax, c.wantMax);
        EXPECT_EQ(si.nPage, c.wantPage);
        EXPECT_EQ(si.nPos, c.wantPos);
        EXPECT_EQ(GetScrollPos(window, SB_VERT), c.wantPos);
    }
    // The return value is the position before the call, here the 1 left by the last row.
    EXPECT_EQ(SetScrollPos(window, SB_VERT, 0, TRUE), 1);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 0);
}

TEST_F(UserScroll, ShowsOnlyWhileTheRangeExceedsThePageAndNarrowsTheClientArea) {
    int sizes = 0;
    // Counts only and never sets the handled flag, so the window goes on treating its messages as
    // usual.
    Rec().hook = [&](HWND, UINT msg, WPARAM, LPARAM, bool*) -> LRESULT {
        if (msg == WM_SIZE) ++sizes;
        return 0;
    };
    int bar = PlatScrollBarWidth();
    EXPECT_EQ(bar, 26); // 13 at 96 DPI
    struct Case {
        int max;
        UINT page;
        bool shown;
    } cases[] = {{587, 588, false}, {588, 588, true}, {2000, 300, true},
                 {100, 588, false}, {0, 0, false},    {1, 0, true}};
    bool was = false;
    // A range from 0 to max holds max + 1 values. With a page of 588, a max of 587 just fits and
    // hides the bar, while 588 makes 589 values and shows it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max) + "/" + std::to_string(c.page));
        int before = sizes;
        Set(SIF_RANGE | SIF_PAGE, 0, c.max, c.page, 0);
        RECT client;
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, c.shown ? 480 - bar : 480);
        EXPECT_EQ(client.bottom, 588);
        // The client area changes only when the bar appears or goes, so WM_SIZE is due just then.
        // Going from 588/588 to 2000/300 keeps the bar and must send none.
        EXPECT_EQ(sizes - before, c.shown != was ? 1 : 0);
        was = c.shown;
    }
    Rec().hook = nullptr;
}

TEST_F(UserScroll, TapsOnArrowsAndTrackSendLineAndPageRequests) {
    Set(SIF_RANGE | SIF_PAGE, 0, 2000, 500, 0);
    int bar = PlatScrollBarWidth();
    // The middle of the bar's column. The arrows are as high as the bar is wide and sit at its two
    // ends, at 52 and 640.
    int x = 480 - bar / 2;
    Tap(x, 52 + bar / 2);
    EXPECT_EQ(Scrolls(), (std::vector<std::string>{"vscroll 0 0", "vscroll 8 0"}));
    Tap(x, 640 - bar / 2);
    EXPECT_EQ(Scrolls(), (std::vector<std::string>{"vscroll 1 0", "vscroll 8 0"}));
    Tap(x, 640 - bar - 5); // the track below the thumb at the top
    EXPECT_EQ(Scrolls(), (std::vector<std::string>{"vscroll 3 0", "vscroll 8 0"}));
    // 2000 - 500 + 1 = 1501 is the largest position, which puts the thumb at the bottom and leaves
    // free track above it.
    SetScrollPos(window, SB_VERT, 1501, TRUE);
    Tap(x, 52 + bar + 5); // the track above the thumb at the bottom
    EXPECT_EQ(Scrolls(), (std::vector<std::string>{"vscroll 2 0", "vscroll 8 0"}));
    // The client area next to the bar scrolls nothing.
    Tap(480 - bar - 1, 300);
    EXPECT_TRUE(Scrolls().empty());
}

TEST_F(UserScroll, DraggingTheThumbTracksThenReportsTheFinalPosition) {
    Set(SIF_RANGE | SIF_PAGE | SIF_POS, 0, 2000, 500, 0);
    int bar = PlatScrollBarWidth();
    int x = 480 - bar / 2;
    int trackTop = 52 + bar, trackLen = 588 - 2 * bar;
    // With a bar 26 wide the track is 588 - 52 = 536 long, and the thumb takes the page's share of
    // the 2001 values: 536 * 500 / 2001 = 133. That leaves 403 pixels of room.
    int thumbLen = trackLen * 500 / 2001;
    int grab = trackTop + thumbLen / 2;
    // Half the free room down: about half the positions.
    int room = trackLen - thumbLen;
    UserInjectInput({PLAT_INPUT_TAP_DOWN, x, grab, 0});
    UserInjectInput({PLAT_INPUT_TAP_MOVE, x, grab + room / 2, 0});
    UserInjectInput({PLAT_INPUT_TAP_UP, x, grab + room / 2, 0});
    std::vector<std::string> half = Scrolls();
    ASSERT_EQ(half.size(), 3u);
    int mid = 0;
    ASSERT_EQ(sscanf(half[0].c_str(), "vscroll 5 %d", &mid), 1);
    // One pixel of the thumb is worth 1501 / 403, between 3 and 4 positions, so rounding may shift
    // the result from 750 by up to 4.
    EXPECT_NEAR(mid, 1501 / 2, 1501 / room + 1);
    EXPECT_EQ(half[1], "vscroll 4 " + std::to_string(mid));
    EXPECT_EQ(half[2], "vscroll 8 0");
    // A drag far past the end: rising positions up to the largest one; nothing when
    // the thumb does not move.
    Set(SIF_POS, 0, 0, 0, 0);
    UserInjectInput({PLAT_INPUT_TAP_DOWN, x, grab, 0});
    UserInjectInput({PLAT_INPUT_TAP_MOVE, x, grab, 0});
    // Steps of 60 pixels use up the 403 of room at the seventh move. The later ones leave the
    // thumb at its end, and a repeated 1501 from them would break the strict rise checked below.
    for (int i = 1; i <= 10; ++i) UserInjectInput({PLAT_INPUT_TAP_MOVE, x, grab + i * 60, 0});
    UserInjectInput({PLAT_INPUT_TAP_UP, x, 700, 0});
    std::vector<std::string> seen = Scrolls();
    ASSERT_GE(seen.size(), 4u);
    int last = -1;
    // Leaves out the last two entries, the final position and the end of scrolling. Adding 2 to i
    // avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 2 < seen.size(); ++i) {
        int p = 0;
        ASSERT_EQ(sscanf(seen[i].c_str(), "vscroll 5 %d", &p), 1) << seen[i];
        EXPECT_GT(p, last);
        last = p;
    }
    EXPECT_EQ(last, 1501);
    EXPECT_EQ(seen[seen.size() - 2], "vscroll 4 1501");
    EXPECT_EQ(seen.back(), "vscroll 8 0");
}

TEST_F(UserScroll, TheWheelScrollsByThreeLinesANotchAlsoOverAChild) {
    Set(SIF_RANGE | SIF_PAGE, 0, 2000, 500, 0);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, window, 10, 10, 100, 100);
    ASSERT_TRUE(child);
    Pump();
    Taken();
    const std::string down = "vscroll 1 0", up = "vscroll 0 0";
    struct Case {
        int x, y, notches;
        std::vector<std::string> want;
    } cases[] = {
        {300, 400, -1, {down, down, down}},
        {300, 400, 2, {up, up, up, up, up, up}},
        {50, 100, -1, {down, down, down}}, // over the child: its parent scrolls
    };
    // The child covers 10 to 110 across and 62 to 162 down on the screen, so 50, 100 lies on it.
    // Both windows write to the same recorder, so exactly three strings also means that the
    // request was not recorded twice.
    for (const Case& c : cases) {
        UserInjectInput({PLAT_INPUT_WHEEL, c.x, c.y, c.notches});
        EXPECT_EQ(Scrolls(), c.want) << c.x << "," << c.y << " " << c.notches;
    }
    DestroyWindow(child);
}
