// The Today item as the Today screen sees it: the built plug-in loaded from an
// installation of links, its window made through ordinal 240 under a stand-in
// screen, and everything observed from outside: answers, the screen's pixels, the
// requests it makes to its parent, the data files it opens and reads, and the
// viewer it starts.
#include "today_support.h"
#include "todayplugin/plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

namespace {

const int ITEM_Y = 40; // where the tests place the item on the stand-in screen
const int ITEM_W = 240;
const int ITEM_H = 20; // ITEM_HEIGHT at 96 DPI
const RECT ICON_BOX = {2, 2, 18, 18};

bool InIconBox(int x, int y) {
    return x >= ICON_BOX.left && x < ICON_BOX.right && y >= ICON_BOX.top && y < ICON_BOX.bottom;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ItemTest : public testing::Test {
protected:
    void SetUp() override {
        install = MakeInstall(true);
        ASSERT_FALSE(install.empty());
        CreateTestScreen();
        ASSERT_NE(g_screen.window, nullptr);
        module = LoadPlugin(install);
        ASSERT_NE(module, nullptr);
        ASSERT_NE(PluginEntry(module), nullptr);
    }
    void TearDown() override {
        if (watch.fd >= 0) StopFileWatch(&watch);
        if (item != NULL && IsWindow(item)) DestroyWindow(item);
        DestroyTestScreen();
        if (module != NULL) FreeLibrary(module);
        RemoveTree(install);
    }

    HWND MakeItem(BOOL enabled = TRUE) {
        desc = TODAYLISTITEM{};
        desc.fEnabled = enabled;
        item = PluginEntry(module)(&desc, g_screen.window);
        desc.hwndCustom = item;
        return item;
    }
    // What a Today screen does next: the first query for the height, then the size.
    void PlaceItem() {
        desc.cyp = 0;
        ASSERT_EQ(Query(), TRUE);
        ASSERT_EQ(desc.cyp, (DWORD)ITEM_H);
        SetWindowPos(item, NULL, 0, ITEM_Y, ITEM_W, (int)desc.cyp, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    LRESULT Query() { return SendMessageW(item, WM_TODAYCUSTOM_QUERYREFRESHCACHE, (WPARAM)&desc, 0); }
    void Paint() {
        InvalidateRect(item, NULL, TRUE);
        UpdateWindow(item);
    }
    std::vector<uint32_t> ItemPixels() {
        RECT r = {0, ITEM_Y, ITEM_W, ITEM_Y + ITEM_H};
        return CaptureScreen(r);
    }
    void ResetAsks() {
        g_screen.colourAsks = 0;
        g_screen.watermarkAsks = 0;
    }
    void WriteBoth(DWORD volume, DWORD today, DWORD firstDay) {
        DWORD daily[31] = {0};
        daily[0] = firstDay;
        daily[TEST_DAY_OF_MONTH - 1] = today;
        WriteTraffic(install, daily);
        WriteOptions(install, volume);
    }
    // The item's pixels against the line drawn on a plain background, everywhere but
    // in the icon's box; returns how many differ.
    int DiffersFromLine(const std::vector<uint32_t>& pixels, const WCHAR* line, COLORREF background, COLORREF colour,
                        int fontHeight = ITEM_FONT_HEIGHT) {
        std::vector<uint32_t> expected = RenderLine(line, ITEM_W, ITEM_H, background, colour, fontHeight);
        int differ = 0;
        for (int y = 0; y < ITEM_H; y++) {
            for (int x = 0; x < ITEM_W; x++) {
                if (!InIconBox(x, y) && pixels[y * ITEM_W + x] != expected[y * ITEM_W + x]) differ++;
            }
        }
        return differ;
    }
    // Pixels that are not the screen's background picture at their place.
    int DiffersFromWatermark(const std::vector<uint32_t>& pixels, bool skipIcon) {
        int differ = 0;
        for (int y = 0; y < ITEM_H; y++) {
            for (int x = 0; x < ITEM_W; x++) {
                if (skipIcon && InIconBox(x, y)) continue;
                if (pixels[y * ITEM_W + x] != WatermarkPixel(x, ITEM_Y + y)) differ++;
            }
        }
        return differ;
    }

    std::string install;
    HMODULE module = NULL;
    HWND item = NULL;
    TODAYLISTITEM desc = {};
    FileWatch watch = {-1};
};

COLORREF Highlight() { return GetSysColor(COLOR_HIGHLIGHT); }
COLORREF HighlightText() { return GetSysColor(COLOR_HIGHLIGHTTEXT); }

// ---- The file and its entry -----------------------------------------------------------

TEST(PluginFile, ExportsOnlyItsModuleTable) {
    std::string out = RunAndRead("nm -D --defined-only " + std::string(KELVO_TEST_BIN_DIR) + "/kelvoplugin_ppc.so");
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string a, b, c;
        fields >> a >> b >> c;
        names.insert(c.empty() ? b : c);
    }
    EXPECT_EQ(names, std::set<std::string>{PLAT_MODULE_EXPORTS_SYMBOL}) << out;
}

TEST_F(ItemTest, DisabledDescriptionStillGetsAShownWindowOf240By0) {
    ASSERT_NE(MakeItem(FALSE), nullptr);
    EXPECT_TRUE(IsWindowVisible(item));
    EXPECT_EQ(GetParent(item), g_screen.window);
    RECT r;
    GetWindowRect(item, &r);
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_EQ(r.bottom - r.top, 0);
    WCHAR text[64] = {0};
    GetClassNameW(item, text, 64);
    EXPECT_EQ(std::u16string(text), u"KelvoPlugin_PPC");
    GetWindowTextW(item, text, 64);
    EXPECT_EQ(std::u16string(text), u"KelvoPlugin_PPC");
}

LRESULT CALLBACK LeftoverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// A class of the item's name still registered for the module, as an earlier load
// may leave it, is replaced: the item gets its own procedure, paths and resolution.
TEST_F(ItemTest, LoadWhileTheClassIsStillRegisteredWorks) {
    const PlatModuleExports* table = PluginExports(install);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->entry, nullptr);
    EXPECT_TRUE(table->entry(module, DLL_PROCESS_DETACH, NULL));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = LeftoverProc;
    wc.hInstance = (HINSTANCE)module;
    wc.lpszClassName = u"KelvoPlugin_PPC";
    ASSERT_NE(RegisterClassW(&wc), 0);
    EXPECT_TRUE(table->entry(module, DLL_PROCESS_ATTACH, NULL));

    ASSERT_NE(MakeItem(), nullptr);
    EXPECT_EQ(SendMessageW(item, WM_TODAYCUSTOM_RECEIVEDSELECTION, 0, 0), TRUE);
    EXPECT_EQ(SendMessageW(item, WM_TODAYCUSTOM_LOSTSELECTION, 0, 0), TRUE);
    PlaceItem();
    WriteBoth(0, 1024, 0);
    ResetAsks();
    EXPECT_EQ(Query(), FALSE);
    EXPECT_EQ(g_screen.watermarkAsks, 1) << "the change of the traffic file was not seen";
}

TEST_F(ItemTest, ThreadAttachAndDetachChangeNothing) {
    const PlatModuleExports* table = PluginExports(install);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    EXPECT_EQ(SendMessageW(item, WM_TODAYCUSTOM_RECEIVEDSELECTION, 0, 0), TRUE);
    Paint();
    std::vector<uint32_t> before = ItemPixels();

    EXPECT_TRUE(table->entry(module, DLL_THREAD_ATTACH, NULL));
    EXPECT_TRUE(table->entry(module, DLL_THREAD_DETACH, NULL));

    Paint();
    EXPECT_EQ(ItemPixels(), before) << "icon, labels or selection changed";
    EXPECT_EQ(DiffersFromLine(before, u"Day 0.00KB  Month 0.00KB", Highlight(), HighlightText()), 0);
    TODAYLISTITEM second = {};
    HWND another = PluginEntry(module)(&second, g_screen.window);
    EXPECT_NE(another, nullptr) << "the class is gone";
    if (another != NULL) DestroyWindow(another);
}

// ---- The item window's messages ------------------------------------------------------------

TEST_F(ItemTest, MessagesWithoutActionOfTheirOwnGoToTheDefaultProcedure) {
    ASSERT_NE(MakeItem(), nullptr);
    struct {
        UINT message;
        WPARAM wParam;
    } cases[] = {
        {WM_TODAYCUSTOM_USERNAVIGATION, VK_DOWN},
        {WM_TODAYCUSTOM_CLEARCACHE, (WPARAM)&desc},
        {WM_KEYDOWN, VK_RETURN},
        {WM_USER + 300, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(SendMessageW(item, c.message, c.wParam, 0), DefWindowProcW(item, c.message, c.wParam, 0));
    }
    ResetAsks();
    HDC dc = GetDC(item);
    EXPECT_EQ(SendMessageW(item, WM_ERASEBKGND, (WPARAM)dc, 0), 1);
    ReleaseDC(item, dc);
    EXPECT_EQ(g_screen.watermarkAsks, 1);

    EXPECT_EQ(SendMessageW(item, WM_DESTROY, 0, 0), 0);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) << "a quit message was posted";
}

bool ViewerStarted(const void* install) { return ViewerRuns(*(const std::string*)install) >= 1; }

TEST_F(ItemTest, TapStartsTheViewerWhenItEnds) {
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    EXPECT_EQ(SendMessageW(item, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)), 0);
    SleepMs(300);
    EXPECT_EQ(ViewerRuns(install), 0) << "started on the press";

    EXPECT_EQ(SendMessageW(item, WM_LBUTTONUP, 0, MAKELPARAM(239, 19)), 0);
    ASSERT_TRUE(WaitFor(ViewerStarted, &install, 5000));
    SleepMs(200);
    EXPECT_EQ(ViewerRunLog(install), "started with 0 argument(s)\n");
}

TEST_F(ItemTest, ActionKeyStartsTheViewerAndAnswersAsTheDefaultProcedure) {
    ASSERT_NE(MakeItem(), nullptr);
    EXPECT_EQ(SendMessageW(item, WM_TODAYCUSTOM_ACTION, 0, 0), DefWindowProcW(item, WM_TODAYCUSTOM_ACTION, 0, 0));
    ASSERT_TRUE(WaitFor(ViewerStarted, &install, 5000));
}

TEST_F(ItemTest, MissingViewerDoesNothingVisible) {
    ASSERT_EQ(unlink((install + "/kelvo").c_str()), 0);
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    Paint();
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    RECT whole = {0, 0, TEST_SCREEN_WIDTH, TEST_SCREEN_HEIGHT};
    std::vector<uint32_t> before = CaptureScreen(whole);
    EXPECT_EQ(SendMessageW(item, WM_LBUTTONUP, 0, MAKELPARAM(10, 10)), 0);
    EXPECT_EQ(SendMessageW(item, WM_TODAYCUSTOM_ACTION, 0, 0), DefWindowProcW(item, WM_TODAYCUSTOM_ACTION, 0, 0));
    SleepMs(300);
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(CaptureScreen(whole), before);
    EXPECT_EQ(ViewerRuns(install), 0);
    // and the item goes on working
    WriteBoth(0, 2048, 0);
    ResetAsks();
    EXPECT_EQ(Query(), FALSE);
    EXPECT_EQ(g_screen.watermarkAsks, 1);
}

// ---- The refresh query --------------------------------------------------------------------

TEST_F(ItemTest, QueryWithoutDescriptionAnswersTrueAndDoesNothing) {
    ASSERT_NE(MakeItem(), nullptr);
    WriteBoth(100, 1024, 0);
    watch = StartFileWatch(install);
    ResetAsks();
    EXPECT_EQ(SendMessageW(item, WM_TODAYCUSTOM_QUERYREFRESHCACHE, 0, 0), TRUE);
    FileAccess access = TakeFileAccess(&watch);
    EXPECT_EQ(access.opens, 0);
    EXPECT_EQ(g_screen.colourAsks + g_screen.watermarkAsks, 0);
}

TEST_F(ItemTest, FirstQuerySetsTheHeightAndOpensNoFile) {
    ASSERT_NE(MakeItem(), nullptr);
    WriteBoth(100, 1024, 0);
    watch = StartFileWatch(install);
    ResetAsks();
    desc.cyp = 0;
    EXPECT_EQ(Query(), TRUE);
    EXPECT_EQ(desc.cyp, 20u);
    EXPECT_EQ(TakeFileAccess(&watch).opens, 0);
    EXPECT_EQ(g_screen.colourAsks + g_screen.watermarkAsks, 0);
}

// Each query takes at most one new time: the traffic file's first, the options
// file's at the next query; then nothing is read or drawn until a file changes.
TEST_F(ItemTest, EachChangedFileIsTakenAtItsOwnQuery) {
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    WriteBoth(100, 1234567, 44444334);
    watch = StartFileWatch(install);

    struct Step {
        const char* what;
        void (*change)(const std::string& install);
        int draws;
    } steps[] = {
        {"both new: the traffic file's time", nullptr, 1},
        {"both new: the options file's time", nullptr, 1},
        {"nothing changed", nullptr, 0},
        {"options rewritten", [](const std::string& i) { WriteOptions(i, 100); }, 1},
        {"nothing changed again", nullptr, 0},
        {"traffic rewritten",
         [](const std::string& i) {
             DWORD daily[31] = {0};
             daily[TEST_DAY_OF_MONTH - 1] = 1234567;
             daily[0] = 44444334;
             WriteTraffic(i, daily);
         },
         1},
        {"and nothing once more", nullptr, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.change != nullptr) s.change(install);
        TakeFileAccess(&watch);
        ResetAsks();
        EXPECT_EQ(Query(), FALSE);
        FileAccess access = TakeFileAccess(&watch);
        EXPECT_EQ(g_screen.watermarkAsks, s.draws);
        EXPECT_EQ(g_screen.colourAsks, s.draws);
        if (s.draws == 0) {
            EXPECT_EQ(access.reads, 0) << "a record was read without a change";
            EXPECT_LE(access.opens, 2);
        } else {
            EXPECT_GE(access.reads, 2) << "both records are read after a change";
        }
    }
    SendMessageW(item, WM_TODAYCUSTOM_RECEIVEDSELECTION, 0, 0);
    Paint();
    EXPECT_EQ(DiffersFromLine(ItemPixels(), u"Day 1.18MB  Month 43.56MB / 100MB", Highlight(), HighlightText()), 0);
}

// The item reads the exact totals behind the head and shows them: 6 GB today, 11 GB
// and 40 GB in the period, also against a seven-digit volume. A line too wide for the
// item at its usual size is drawn a pixel smaller at a time until it fits, so that
// its end (the volume) is never cut off; one that fits keeps the usual size.
TEST_F(ItemTest, TotalsBeyondFourGiBAreShownExactlyAndWhole) {
    const ULONG64 GiB = 1ull << 30;
    struct Case {
        ULONG64 today, firstDay;
        DWORD volume;
        const char16_t* line;
        bool usualSize;
    } cases[] = {
        {5 * GiB, 6 * GiB, 0, u"Day 5120.00MB  Month 11264.00MB", true},
        {6 * GiB, 0, 10000, u"Day 6144.00MB  Month 6144.00MB / 10000MB", false},
        {40 * GiB - 512 * 1024, 512 * 1024, 9999999, u"Day 40959.50MB  Month 40960.00MB / 9999999MB", false},
        {4 * GiB - 1, 0, 9999, u"Day 4096.00MB  Month 4096.00MB / 9999MB", false}, // 32 bits, 4 digits
        {1234567, 44444334, 100, u"Day 1.18MB  Month 43.56MB / 100MB", true},
    };
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    SendMessageW(item, WM_TODAYCUSTOM_RECEIVEDSELECTION, 0, 0);
    const int room = ITEM_W - 28; // from the text's left edge to the item's right one
    for (const Case& c : cases) {
        SCOPED_TRACE((const char*)std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)).c_str());
        ULONG64 daily[31] = {0};
        daily[0] = c.firstDay;
        daily[TEST_DAY_OF_MONTH - 1] = c.today;
        WriteTrafficExact(install, daily);
        WriteOptions(install, c.volume);
        // The traffic file's change is taken at one query, the options' at the next.
        for (int i = 0; i < 2; i++) {
            SleepMs(20);
            EXPECT_EQ(Query(), FALSE);
        }
        int height = ITEM_FONT_HEIGHT;
        while (height < ITEM_FONT_MIN_HEIGHT && LineWidth(c.line, height) > room) height++;
        EXPECT_LE(LineWidth(c.line, height), room) << "the line does not fit the item";
        EXPECT_EQ(height == ITEM_FONT_HEIGHT, c.usualSize) << LineWidth(c.line, ITEM_FONT_HEIGHT);
        EXPECT_EQ(DiffersFromLine(ItemPixels(), c.line, Highlight(), HighlightText(), height), 0);
    }
}

TEST_F(ItemTest, NewOptionsWithoutTrafficFileAreReadAndDrawn) {
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    WriteOptions(install, 100);
    ResetAsks();
    EXPECT_EQ(Query(), FALSE);
    EXPECT_EQ(g_screen.watermarkAsks, 1);
    EXPECT_EQ(g_screen.colourAsks, 1);
    ResetAsks();
    EXPECT_EQ(Query(), FALSE);
    EXPECT_EQ(g_screen.watermarkAsks, 0);
    SendMessageW(item, WM_TODAYCUSTOM_RECEIVEDSELECTION, 0, 0);
    Paint();
    EXPECT_EQ(DiffersFromLine(ItemPixels(), u"Day 0.00KB  Month 0.00KB / 100MB", Highlight(), HighlightText()), 0);
}

// A file held by another program counts as unchanged, and a reread that cannot
// open it keeps the figures the item holds; its change is caught once it is free.
TEST_F(ItemTest, HeldTrafficFileCountsAsUnchangedAndKeepsItsFigures) {
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    SendMessageW(item, WM_TODAYCUSTOM_RECEIVEDSELECTION, 0, 0);
    WriteBoth(0, 1024, 0);
    EXPECT_EQ(Query(), FALSE);
    EXPECT_EQ(Query(), FALSE);

    DWORD daily[31] = {0};
    daily[TEST_DAY_OF_MONTH - 1] = 2048;
    WriteTraffic(install, daily);
    std::u16string trafficPath = U16(install + "/traffic.dat");
    HANDLE hold = CreateFileW(trafficPath.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    ResetAsks();
    EXPECT_EQ(Query(), FALSE);
    EXPECT_EQ(g_screen.colourAsks + g_screen.watermarkAsks, 0);
    Paint();
    EXPECT_EQ(DiffersFromLine(ItemPixels(), u"Day 1.00KB  Month 1.00KB", Highlight(), HighlightText()), 0);

    WriteOptions(install, 100);
    EXPECT_EQ(Query(), FALSE); // the options are reread, the held traffic file is not
    EXPECT_EQ(DiffersFromLine(ItemPixels(), u"Day 1.00KB  Month 1.00KB / 100MB", Highlight(), HighlightText()), 0);

    CloseHandle(hold);
    EXPECT_EQ(Query(), FALSE);
    EXPECT_EQ(DiffersFromLine(ItemPixels(), u"Day 2.00KB  Month 2.00KB / 100MB", Highlight(), HighlightText()), 0);
}

TEST_F(ItemTest, WithBothFilesMissingNothingIsDrawnAndTheFiguresStayZero) {
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    ResetAsks();
    for (int i = 0; i < 3; i++) EXPECT_EQ(Query(), FALSE);
    EXPECT_EQ(g_screen.watermarkAsks + g_screen.colourAsks, 0);
    SendMessageW(item, WM_TODAYCUSTOM_RECEIVEDSELECTION, 0, 0);
    Paint();
    EXPECT_EQ(DiffersFromLine(ItemPixels(), u"Day 0.00KB  Month 0.00KB", Highlight(), HighlightText()), 0);
}

// ---- Drawing ------------------------------------------------------------------------------------

TEST_F(ItemTest, SelectedItemIsInTheHighlightColoursOverItsWholeRectangleInBothModes) {
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    Paint();
    std::vector<uint32_t> unselected = ItemPixels();
    EXPECT_EQ(unselected[10 * ITEM_W + 235], WatermarkPixel(235, ITEM_Y + 10));

    EXPECT_EQ(SendMessageW(item, WM_TODAYCUSTOM_RECEIVEDSELECTION, VK_DOWN, 0), TRUE);
    EXPECT_EQ(ItemPixels(), unselected) << "the selection message itself redraws nothing";

    // paint mode
    Paint();
    std::vector<uint32_t> painted = ItemPixels();
    EXPECT_EQ(DiffersFromLine(painted, u"Day 0.00KB  Month 0.00KB", Highlight(), HighlightText()), 0);
    EXPECT_EQ(painted[2 * ITEM_W + 2], Rgb(Highlight())) << "transparent icon pixels show the highlight";
    EXPECT_EQ(painted[3 * ITEM_W + 5], 0x208030u) << "the icon is drawn";

    // refresh mode, after a change of the traffic file
    DWORD daily[31] = {0};
    daily[TEST_DAY_OF_MONTH - 1] = 1024;
    daily[30] = 2048;
    WriteTraffic(install, daily);
    ResetAsks();
    EXPECT_EQ(Query(), FALSE);
    std::vector<uint32_t> refreshed = ItemPixels();
    EXPECT_EQ(DiffersFromLine(refreshed, u"Day 1.00KB  Month 3.00KB", Highlight(), HighlightText()), 0);
    EXPECT_EQ(refreshed[2 * ITEM_W + 2], Rgb(Highlight()));
    EXPECT_EQ(g_screen.watermarkAsks, 0) << "a selected item does not ask for the background";

    EXPECT_EQ(SendMessageW(item, WM_TODAYCUSTOM_LOSTSELECTION, 0, 0), TRUE);
    Paint();
    EXPECT_EQ(ItemPixels()[10 * ITEM_W + 235], WatermarkPixel(235, ITEM_Y + 10));
}

TEST_F(ItemTest, KeyColourShowsTheBackgroundInPaintModeOnly) {
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    Paint();
    EXPECT_GT(DiffersFromWatermark(ItemPixels(), true), 20) << "black text should show";

    g_screen.textColour = ITEM_KEY_COLOUR;
    Paint();
    EXPECT_EQ(DiffersFromWatermark(ItemPixels(), true), 0) << "text of the key colour must leave the background";
    EXPECT_GT(DiffersFromWatermark(ItemPixels(), false), 0) << "the icon is still drawn";

    WriteBoth(0, 1024, 0);
    EXPECT_EQ(Query(), FALSE); // refresh mode: a plain copy over the background
    EXPECT_GT(DiffersFromWatermark(ItemPixels(), true), 20);
}

// The keyed copy leaves out only the key colour itself: text whose edges were blended
// with it would keep a grey fringe. Painted or redrawn directly, the item looks the same.
TEST_F(ItemTest, PaintedItemLooksAsTheDirectRedrawOverTheBackground) {
    ASSERT_NE(MakeItem(), nullptr);
    PlaceItem();
    WriteBoth(100, 1234567, 44444334);
    EXPECT_EQ(Query(), FALSE); // the traffic file: reread and drawn in refresh mode
    const std::vector<uint32_t> redrawn = ItemPixels();
    Paint();
    const std::vector<uint32_t> painted = ItemPixels();
    int differ = 0;
    for (size_t i = 0; i < redrawn.size(); i++) differ += redrawn[i] != painted[i];
    EXPECT_EQ(differ, 0);
    EXPECT_GT(DiffersFromWatermark(painted, true), 20) << "the line must show";
}

// ---- Other resolutions, each on a device of its own ----------------------------------------

TEST(ItemOnOtherScreens, NewWindowIs240By0AndTheFirstQueryGivesTheScaledHeight) {
    struct {
        const char* screen;
        unsigned cyp;
    } cases[] = {{"240x320@96", 20}, {"240x320@128", 27}, {"480x640@192", 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        std::string device = MakeTempDir("today-dpi");
        ASSERT_EQ(RunCommand(Devicectl() + " init " + device + " --screen " + c.screen), 0);
        std::string install = MakeInstall(false);
        WriteTraffic(install, std::vector<DWORD>(31, 5).data());
        WriteOptions(install, 10);
        FileWatch watch = StartFileWatch(install);
        std::string out = RunAndRead("SIM_DEVICE=" + device + " " + TODAY_ITEM_DRIVER + " " + install);
        EXPECT_NE(out.find("window 240 0 visible 1"), std::string::npos) << out;
        EXPECT_NE(out.find("query 1 cyp " + std::to_string(c.cyp) + "\n"), std::string::npos) << out;
        EXPECT_EQ(TakeFileAccess(&watch).opens, 0);
        StopFileWatch(&watch);
        RemoveTree(install);
        RemoveTree(device);
    }
}

} // namespace
