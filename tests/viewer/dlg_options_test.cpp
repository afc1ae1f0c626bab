// The options dialog, opened from the viewer's menu command and worked by keys and
// control messages as a user would: the list of phonebook entries with its checks,
// the billing day, the allowance, OK and Cancel, and the two files OK writes under
// the options lock.
#include "viewer/viewer_fixture.h"
#include "viewer/dlg_script.h"

#include <csignal>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each byte becomes one UTF-16 unit, so this suits ASCII names and paths only. The cast through
// unsigned char keeps a byte above 0x7F from being sign-extended into a unit such as 0xFFE9.
std::u16string Text16(const char* s) {
    std::u16string out;
    for (; *s; ++s) out.push_back((char16_t)(unsigned char)*s);
    return out;
}

// Turns a fixed-size name field into a string that can be compared. An unused slot gives an empty
// string, which is what Slots() pads its expected lists with.
std::u16string Field(const WCHAR* field, int units) {
    return std::u16string((const char16_t*)field, (size_t)FieldTextLength(field, units));
}

// Returns the row texts in list order, top to bottom. The buffer is zeroed anew for each row, so a
// row whose text cannot be fetched comes out empty and does not repeat the one before it.
std::vector<std::u16string> ListTexts(HWND dialog) {
    HWND list = GetDlgItem(dialog, 1000);
    std::vector<std::u16string> texts;
    int n = (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        WCHAR buf[CONNECTION_NAME_UNITS] = {};
        LVITEMW item = {};
        item.pszText = buf;
        item.cchTextMax = CONNECTION_NAME_UNITS;
        SendMessageW(list, LVM_GETITEMTEXTW, (WPARAM)i, (LPARAM)&item);
        texts.push_back((const char16_t*)buf);
    }
    return texts;
}

// Asks for the state of each row by index and picks its text from ListTexts, so the result keeps
// the list's order.
std::vector<std::u16string> CheckedTexts(HWND dialog) {
    HWND list = GetDlgItem(dialog, 1000);
    std::vector<std::u16string> all = ListTexts(dialog), checked;
    for (int i = 0; i < (int)all.size(); ++i) {
        UINT state = (UINT)SendMessageW(list, LVM_GETITEMSTATE, (WPARAM)i, LVIS_STATEIMAGEMASK);
        // A list view with check boxes keeps the check as a state image: index 1 is an empty box,
        // index 2 a ticked one.
        if (STATEIMAGEMASKTOINDEX(state) == 2) checked.push_back(all[i]);
    }
    return checked;
}

// Sent straight to the control's window procedure, so the key has been handled when this returns.
// It does not pass through the message loop, so no WM_CHAR is made from it; typing text needs
// WM_CHAR itself, as in TypeAllowance.
void Key(HWND window, WPARAM key) { SendMessageW(window, WM_KEYDOWN, key, 0); }

// Walks the list from the top with the down key, toggling the rows asked for with
// the action key.
void ToggleRows(HWND dialog, std::initializer_list<int> rows) {
    HWND list = GetDlgItem(dialog, 1000);
    SetFocus(list);
    int n = (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        // The order of the rows asked for does not matter, since the walk itself goes from top to
        // bottom. A row named twice would be toggled twice and end as it began.
        for (int r : rows)
            if (r == i) Key(list, VK_RETURN);
        // The last row gets no down key: one more press there is how the user leaves the list for
        // the billing day.
        if (i + 1 < n) Key(list, VK_DOWN);
    }
}

// Moves the billing-day box to a day with the up and down keys.
void ChooseDay(HWND dialog, int day) {
    HWND combo = GetDlgItem(dialog, 1002);
    SetFocus(combo);
    // The longest way, from day 1 to day 31, takes 30 keys, so 40 rounds are enough. The bound
    // ends the loop if the box stops moving; no failure is reported here, so the test's own checks
    // must notice the wrong day.
    for (int guard = 0; guard < 40; ++guard) {
        // The selection index counts from 0, so index 4 is day 5. With nothing selected
        // CB_GETCURSEL gives -1, which reads as day 0 and leads to a down key.
        int current = (int)SendMessageW(combo, CB_GETCURSEL, 0, 0) + 1;
        if (current == day) break;
        Key(combo, current < day ? VK_DOWN : VK_UP);
    }
}

// Clears the allowance field with the back key and types the digits.
void TypeAllowance(HWND dialog, const char16_t* digits) {
    HWND edit = GetDlgItem(dialog, 1007);
    SetFocus(edit);
    // Ten back keys are more than the seven digits the field takes, so the field ends empty
    // whatever it showed. With an empty digits string it stays that way.
    for (int i = 0; i < 10; ++i) SendMessageW(edit, WM_CHAR, 0x08, 0);
    // The digits go in as typed characters because the edit control filters and limits only
    // typing; setting the text directly would get round its length limit.
    for (; *digits; ++digits) SendMessageW(edit, WM_CHAR, (WPARAM)*digits, 0);
}

// Sent and not posted, so everything OK does, file work included, is over when this returns. Tests
// rely on that when they put sharedSleep back right after it.
void PressOk(HWND dialog) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0); }
void PressCancel(HWND dialog) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); }

int sleeps = 0;          // waits of the shared file routines
int sleepsUnderLock = 0; // of them, those during which the options file was held
// Takes the place of sharedSleep and returns at once, so retries cost no time. At each wait it
// tries to take the options lock itself: a refusal means that somebody holds it at that moment.
void CountingSleep(DWORD) {
    ++sleeps;
    // A probe that succeeds must be released again below, or it would itself block the code whose
    // waits are being counted.
    HANDLE probe = TryOptionsLock(viewerState.optionsPath, OPTIONS_LOCK_READ);
    if (probe == INVALID_HANDLE_VALUE)
        ++sleepsUnderLock;
    else
        ReleaseOptionsLock(probe);
}

// Share mode 0 makes other opens through CreateFileW fail until the handle is closed, even within
// this process. OPEN_EXISTING means that a missing file gives INVALID_HANDLE_VALUE and is not
// created, so callers check the result, and they must close the handle.
HANDLE HoldFile(const std::string& path) {
    return CreateFileW((LPCWSTR)Text16(path.c_str()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What the viewer showed in its message boxes while a test had them recorded.
struct ShownMessage {
    std::u16string text;    // the message
    std::u16string caption; // its caption
    UINT type = 0;          // icon and buttons
};
std::vector<ShownMessage> shownMessages;
// Stands in for MessageBoxW, which would wait for a user who is not there. Returning IDOK lets the
// caller go on as if the box had been dismissed. The strings are copied, so the record does not
// depend on the caller's buffers.
int RecordMessage(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    shownMessages.push_back({(const char16_t*)text, (const char16_t*)caption, type});
    return IDOK;
}

// Adds to the viewer fixture a phonebook set up per test, readers for the two files as they are on
// disk, and the resetting of the global hooks and records declared above.
class OptionsDialogTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        // The counters and the message list are globals, so what an earlier test left would
        // otherwise be counted in this one.
        sleeps = sleepsUnderLock = 0;
        shownMessages.clear();
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body at once, before any line there that restores a
        // hook. Putting both hooks back here keeps a failure from spreading to later tests.
        sharedSleep = Sleep;
        viewerMessageBox = MessageBoxW;
    }

    // Replaces the entries that earlier calls added with the given ones, in the given order. The
    // order matters: the dialog lists the entries in reverse. Names are put between single quotes
    // on a command line, so they must not contain one.
    void Phonebook(std::initializer_list<const char*> names) {
        for (const std::string& n : phonebook)
            RunTool("devicectl", "phonebook '" + TestDeviceDir() + "' remove '" + n + "'");
        phonebook.clear();
        for (const char* n : names) {
            ASSERT_EQ(RunTool("devicectl", "phonebook '" + TestDeviceDir() + "' add '" + n + "'"), 0);
            // Remembered only after the tool has added it, so the next call removes just what is
            // really there.
            phonebook.push_back(n);
        }
    }
    // Opens the dialog from the viewer's "Options..." command and lets the script act.
    void OpenOptions(std::function<void(HWND)> script) { RunViewerDialog(IDM_OPTIONS, std::move(script)); }
    OptionsRecord FileOptions() {
        OptionsRecord o;
        // The filler shows up a file that is too short: fields it does not reach hold 0xCC bytes
        // and cannot pass for zeros that were stored.
        std::memset(&o, 0xCC, sizeof o);
        std::string bytes = ReadBytes(OptionsFilePath());
        EXPECT_EQ(bytes.size(), sizeof o);
        // Copies no more than either side holds, so a file of the wrong size is reported by the
        // check above without running past the string or the record.
        std::memcpy(&o, bytes.data(), bytes.size() < sizeof o ? bytes.size() : sizeof o);
        return o;
    }
    // Gives only the head of the file. The tail is covered by the size check here and by the tests
    // that compare whole files.
    TrafficRecord FileTraffic() {
        TrafficRecord t;
        std::memset(&t, 0xCC, sizeof t);
        std::string bytes = ReadBytes(TrafficFilePath());
        EXPECT_EQ(bytes.size(), TRAFFIC_FILE_BYTES); // the head and its tail
        std::memcpy(&t, bytes.data(), bytes.size() < sizeof t ? bytes.size() : sizeof t);
        return t;
    }
    // Returns every slot, the empty ones too, so that a name left behind in a later slot makes the
    // comparison fail.
    std::vector<std::u16string> FileNames() {
        OptionsRecord o = FileOptions();
        std::vector<std::u16string> names;
        for (int i = 0; i < MAX_MONITORED_CONNECTIONS; ++i)
            names.push_back(Field(o.connectionNames[i], CONNECTION_NAME_UNITS));
        return names;
    }
    // A record in which nothing that OK may clear is zero already. The days get different values,
    // 1000 for index 0 up to 1030 for index 30, so cleared, kept and shifted counters can be told
    // apart.
    static TrafficRecord Counted() {
        TrafficRecord t = MakeTraffic();
        SetSlot(t, 0, CS_CONNECTED, "10.0.0.7");
        SetSlot(t, 1, CS_ERROR, "");
        for (int d = 0; d < DAILY_COUNTERS; ++d) t.dailyBytes[d] = 1000u + (DWORD)d;
        t.lastMonthBytes = 777;
        t.lifetimeBytes = 123456;
        return t;
    }
    static std::vector<std::string> phonebook; // the device's entries, kept across tests
};
std::vector<std::string> OptionsDialogTest::phonebook;

std::vector<std::u16string> Slots(std::initializer_list<const char16_t*> first) {
    std::vector<std::u16string> v(first.begin(), first.end());
    // Fills up with empty strings to the number of slots, the form FileNames() returns; Slots({})
    // is therefore a list of empty names, not an empty list.
    v.resize(MAX_MONITORED_CONNECTIONS);
    return v;
}

TEST_F(OptionsDialogTest, ListShowsThePhonebookReversedAndOkStoresItsOrder) {
    Phonebook({"Work", "Home", "Roam"});
    Show(MakeOptions({}, 5, 100), MakeTraffic());
    std::vector<std::u16string> shown;
    std::u16string caption;
    OpenOptions([&](HWND d) {
        WCHAR buf[40];
        GetWindowTextW(d, buf, 40);
        caption = (const char16_t*)buf;
        shown = ListTexts(d);
        ToggleRows(d, {0, 1, 2});
        PressOk(d);
    });
    EXPECT_EQ(caption, u"Options");
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Roam", u"Home", u"Work"}));
    // The slots are filled from the top row down, so the stored order is that of the list and not
    // the order in which the entries were added.
    EXPECT_EQ(FileNames(), Slots({u"Roam", u"Home", u"Work"}));
}

TEST_F(OptionsDialogTest, MoreThanTenCheckedKeepsTheFirstTenFromTheTop) {
    Phonebook({"N01", "N02", "N03", "N04", "N05", "N06", "N07", "N08", "N09", "N10", "N11", "N12"});
    Show(MakeOptions({}, 5), MakeTraffic());
    OpenOptions([&](HWND d) {
        // All twelve rows are ticked, two more than there are slots. N12 is on top, so N02 and N01
        // at the bottom are the ones left out.
        ToggleRows(d, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        PressOk(d);
    });
    std::vector<std::u16string> want = {u"N12", u"N11", u"N10", u"N09", u"N08", u"N07", u"N06", u"N05", u"N04", u"N03"};
    EXPECT_EQ(FileNames(), want);
    std::vector<std::u16string> checkedNextTime;
    // Opening the dialog again shows that the two dropped names come back unticked and are not
    // remembered anywhere.
    OpenOptions([&](HWND d) {
        checkedNextTime = CheckedTexts(d);
        PressCancel(d);
    });
    EXPECT_EQ(checkedNextTime, want);
}

TEST_F(OptionsDialogTest, AWatchedNameGoneFromThePhonebookIsNotShownCancelKeepsItOkDropsIt) {
    Phonebook({"Work", "Home"});
    OptionsRecord options = MakeOptions({{0, "Gone"}, {1, "Home"}}, 5, 30);
    Show(options, MakeTraffic());
    const std::string before = ReadBytes(OptionsFilePath());
    std::vector<std::u16string> shown, checked;
    OpenOptions([&](HWND d) {
        shown = ListTexts(d);
        checked = CheckedTexts(d);
        PressCancel(d);
    });
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Home", u"Work"}));
    EXPECT_EQ(checked, (std::vector<std::u16string>{u"Home"}));
    EXPECT_EQ(ReadBytes(OptionsFilePath()), before) << "Cancel wrote the options";
    // Cancel leaves the copy in memory alone as well as the file.
    EXPECT_EQ(Field(viewerState.options.connectionNames[0], CONNECTION_NAME_UNITS), u"Gone");

    OpenOptions([&](HWND d) { PressOk(d); });
    // OK builds the slots anew from the ticked rows: "Gone" has no row, so it disappears, and
    // "Home" moves up from slot 1 to slot 0.
    EXPECT_EQ(FileNames(), Slots({u"Home"}));
}

TEST_F(OptionsDialogTest, NamesAreMatchedExactlyCaseIncluded) {
    Phonebook({"Home", "Work"});
    // "home" differs from the entry "Home" only in its first letter and must not tick it; "Work"
    // matches and shows that the matching works at all.
    Show(MakeOptions({{0, "home"}, {1, "Work"}}, 5), MakeTraffic());
    std::vector<std::u16string> checked;
    OpenOptions([&](HWND d) {
        checked = CheckedTexts(d);
        PressCancel(d);
    });
    EXPECT_EQ(checked, (std::vector<std::u16string>{u"Work"}));
}

TEST_F(OptionsDialogTest, EmptyPhonebookGivesAnEmptyListAndOkEmptiesEverySlot) {
    Phonebook({});
    Show(MakeOptions({{0, "Work"}, {3, "Home"}}, 5), MakeTraffic());
    // Starts at a value no list can report, so a script that never ran is not taken for an empty
    // list.
    LRESULT count = -1;
    OpenOptions([&](HWND d) {
        count = SendDlgItemMessageW(d, 1000, LVM_GETITEMCOUNT, 0, 0);
        PressOk(d);
    });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(FileNames(), Slots({}));
    EXPECT_EQ(CountConfiguredConnections(), 0);
}

TEST_F(OptionsDialogTest, AllowanceFieldTakesSevenDigitsAndEmptyStoresZero) {
    Phonebook({"Work"});
    Show(MakeOptions({}, 5, 250), MakeTraffic());
    std::u16string shown;
    OpenOptions([&](HWND d) {
        WCHAR buf[16];
        GetDlgItemTextW(d, 1007, buf, 16);
        shown = (const char16_t*)buf;
        TypeAllowance(d, u"12x345678"); // a letter is refused, an eighth digit does not fit
        PressOk(d);
    });
    EXPECT_EQ(shown, u"250");
    EXPECT_EQ(FileOptions().monthlyInclusiveMB, 1234567u);
    OpenOptions([&](HWND d) {
        TypeAllowance(d, u"");
        PressOk(d);
    });
    EXPECT_EQ(FileOptions().monthlyInclusiveMB, 0u);
}

TEST_F(OptionsDialogTest, BillingDayZeroShowsOneAndOkStartsAPeriodForDayOne) {
    Phonebook({"Work"});
    // Day 0 is no day of the box, so the dialog falls back to its first one. OK then stores 1,
    // which differs from the 0 in the options, and that counts as a change of day.
    Show(MakeOptions({}, 0), Counted());
    std::u16string shownDay;
    OpenOptions([&](HWND d) {
        WCHAR buf[8];
        GetDlgItemTextW(d, 1002, buf, 8);
        shownDay = (const char16_t*)buf;
        PressOk(d);
    });
    EXPECT_EQ(shownDay, u"1");
    EXPECT_EQ(FileOptions().billingDay, 1u);
    TrafficRecord t = FileTraffic();
    // The device's clock says 2026-01-31: the period for day 1 ends on 2026-02-01.
    EXPECT_EQ(t.nextBillingDate.wYear, 2026);
    EXPECT_EQ(t.nextBillingDate.wMonth, 2);
    EXPECT_EQ(t.nextBillingDate.wDay, 1);
    for (int d = 0; d < DAILY_COUNTERS; ++d) EXPECT_EQ(t.dailyBytes[d], 0u) << d;
    EXPECT_EQ(t.lastMonthBytes, 0u);
    // The lifetime total is the one counter that a new period leaves as it was.
    EXPECT_EQ(t.lifetimeBytes, 123456u);
}

TEST_F(OptionsDialogTest, ADamagedDayAboveThirtyOneShowsTheLastDay) {
    Phonebook({"Work"});
    // The box has no row for day 40; the nearest one, 31, is chosen, and OK stores that in place
    // of the damaged value.
    Show(MakeOptions({}, 40), Counted());
    std::u16string shownDay;
    OpenOptions([&](HWND d) {
        WCHAR buf[8];
        GetDlgItemTextW(d, 1002, buf, 8);
        shownDay = (const char16_t*)buf;
        PressOk(d);
    });
    EXPECT_EQ(shownDay, u"31");
    EXPECT_EQ(FileOptions().billingDay, 31u);
}

TEST_F(OptionsDialogTest, OkWithTheSameDayKeepsThePeriodAndCountersButForgetsTheSlots) {
    Phonebook({"Work"});
    TrafficRecord counted = Counted();
    Show(MakeOptions({{0, "Work"}}, 5), counted);
    OpenOptions([&](HWND d) { PressOk(d); });
    TrafficRecord t = FileTraffic();
    // The day is 5 before and after, so no new period starts: the date, the daily counters and
    // last month's total must come through unchanged.
    EXPECT_EQ(CompareSystemTimes(&t.nextBillingDate, &counted.nextBillingDate), 0);
    EXPECT_EQ(std::memcmp(t.dailyBytes, counted.dailyBytes, sizeof t.dailyBytes), 0);
    EXPECT_EQ(t.lastMonthBytes, 777u);
    EXPECT_EQ(t.lifetimeBytes, 123456u);
    // Counted() had slot 0 connected with an address and slot 1 in error. OK resets the state and
    // address of every slot, even though the names stay the same.
    for (int i = 0; i < MAX_MONITORED_CONNECTIONS; ++i) {
        EXPECT_EQ(t.connectionState[i], (DWORD)CS_NOT_CONNECTED) << i;
        EXPECT_EQ(t.connectionIp[i][0], 0) << i;
    }
    EXPECT_EQ(FileNames(), Slots({u"Work"}));
}

TEST_F(OptionsDialogTest, ADayChangeClearsThePeriodButNeverTheLifetime) {
    Phonebook({"Work"});
    Show(MakeOptions({{0, "Work"}}, 5), Counted());
    OpenOptions([&](HWND d) {
        ChooseDay(d, 7);
        PressOk(d);
    });
    EXPECT_EQ(FileOptions().billingDay, 7u);
    TrafficRecord t = FileTraffic();
    EXPECT_EQ(t.nextBillingDate.wDay, 7);
    // Seen from 31 January, the next 7th is in February.
    EXPECT_EQ(t.nextBillingDate.wMonth, 2);
    for (int d = 0; d < DAILY_COUNTERS; ++d) EXPECT_EQ(t.dailyBytes[d], 0u) << d;
    EXPECT_EQ(t.lastMonthBytes, 0u);
    EXPECT_EQ(t.lifetimeBytes, 123456u);
}

TEST_F(OptionsDialogTest, OkKeepsTrafficTheMonitorCountedSinceTheLastRefresh) {
    Phonebook({"Work"});
    Show(MakeOptions({{0, "Work"}}, 5), Counted());
    // The monitor counts on: the file moves ahead of the viewer's copy.
    TrafficRecord newer = Counted();
    // Both values differ from the viewer's copy, which has 1030 and 123456. If OK wrote that copy
    // back without reading the file first, those older numbers would turn up below.
    newer.dailyBytes[30] = 5000;
    newer.lifetimeBytes = 130000;
    WriteTrafficFileRaw(newer);
    OpenOptions([&](HWND d) { PressOk(d); });
    TrafficRecord t = FileTraffic();
    EXPECT_EQ(t.dailyBytes[30], 5000u);
    EXPECT_EQ(t.lifetimeBytes, 130000u);
    EXPECT_EQ(t.connectionState[0], (DWORD)CS_NOT_CONNECTED);
}

TEST_F(OptionsDialogTest, TheTrafficFileIsReadAndWrittenWhileTheOptionsFileIsHeld) {
    Phonebook({"Work", "Home"});
    Show(MakeOptions({}, 5, 10), Counted());
    // With the traffic file held, every wait of its read falls inside the lock, and a
    // file that could not be read is not written over: neither file changes.
    HANDLE traffic = HoldFile(TrafficFilePath());
    ASSERT_NE(traffic, INVALID_HANDLE_VALUE);
    const std::string optionsBefore = ReadBytes(OptionsFilePath());
    const std::string trafficBefore = ReadBytes(TrafficFilePath());
    // Must be in place before OK is pressed, since the failed read leads to a message and a real
    // box would hold up the test.
    viewerMessageBox = RecordMessage;
    sharedSleep = CountingSleep;
    OpenOptions([&](HWND d) {
        ToggleRows(d, {1});
        PressOk(d);
        sharedSleep = Sleep; // the shell's refresh after the dialog is not counted
    });
    CloseHandle(traffic);
    EXPECT_EQ(sleeps, 5); // five attempts to read the traffic file
    // Equal counts mean that the options lock was held at every single wait, so the lock spans the
    // whole read of the traffic file and is not let go between attempts.
    EXPECT_EQ(sleepsUnderLock, sleeps);
    EXPECT_EQ(ReadBytes(TrafficFilePath()), trafficBefore);
    EXPECT_EQ(ReadBytes(OptionsFilePath()), optionsBefore);
    EXPECT_EQ(shownMessages.size(), 1u);

    // Free to write: exactly the two records, byte for byte, the traffic head with its tail.
    OpenOptions([&](HWND d) { PressOk(d); });
    // After a successful OK the viewer's memory and the files agree. The tail follows the head
    // directly, with nothing between or after them.
    EXPECT_EQ(ReadBytes(OptionsFilePath()), std::string((const char*)&viewerState.options, sizeof(OptionsRecord)));
    EXPECT_EQ(ReadBytes(TrafficFilePath()), std::string((const char*)&viewerState.traffic, sizeof(TrafficRecord)) +
                                                std::string((const char*)&viewerState.tail, sizeof(TrafficTail)));
}

// OK while the traffic file cannot be read under the lock (just deleted, or held by a
// reader through every attempt): neither file is written, so what the monitor counted
// since the last refresh stays, and the user is told to try again.
TEST_F(OptionsDialogTest, OkOverATrafficFileThatCannotBeReadWritesNothingAndTellsTheUser) {
    Phonebook({"Work", "Home"});
    viewerMessageBox = RecordMessage;
    // Both causes must end the same way for the user; only the state in which the traffic file is
    // left differs.
    for (bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "held by a reader");
        shownMessages.clear();
        Show(MakeOptions({{0, "Work"}}, 5, 10), Counted());
        // The monitor counted on after the viewer's last refresh, beyond 32 bits.
        TrafficRecord head = Counted();
        TrafficTail tail;
        TrafficTailFromHead(&head, &tail);
        tail.lifetimeBytes = 5001000;
        // This is 11811160064 bytes, more than a 32-bit counter holds, so only the tail can carry
        // it. Rewriting the file from the viewer's older copy would lose it.
        tail.dailyBytes[30] = 11ull << 30;
        ASSERT_TRUE(WriteTrafficFileWithTail(viewerState.trafficPath, &head, &tail, 1));
        const std::string optionsBefore = ReadBytes(OptionsFilePath());
        const std::string trafficBefore = ReadBytes(TrafficFilePath());
        HANDLE reader = INVALID_HANDLE_VALUE;
        if (deleted) {
            unlink(TrafficFilePath().c_str());
        } else {
            reader = HoldFile(TrafficFilePath());
            ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        }
        OpenOptions([&](HWND d) {
            // Row 0 is "Home", while "Work" is ticked already. The choice thus really differs from
            // the stored options, and an unchanged file proves that nothing was written.
            ToggleRows(d, {0});
            ChooseDay(d, 9); // a new period would clear the month: it must not happen
            PressOk(d);
        });
        ASSERT_EQ(shownMessages.size(), 1u);
        EXPECT_EQ(shownMessages[0].text, u"The command could not be carried out. Please try again.");
        EXPECT_EQ(shownMessages[0].caption, u"Bytora");
        EXPECT_EQ(shownMessages[0].type, (UINT)(MB_ICONEXCLAMATION | MB_OK));
        EXPECT_EQ(ReadBytes(OptionsFilePath()), optionsBefore);
        if (deleted) {
            // The file must still be missing: writing to it would have created it again with
            // counts older than the monitor's.
            EXPECT_NE(access(TrafficFilePath().c_str(), F_OK), 0) << "the viewer's older copy was written";
        } else {
            CloseHandle(reader);
            EXPECT_EQ(ReadBytes(TrafficFilePath()), trafficBefore) << "what the monitor counted was written over";
        }
    }
}

TEST_F(OptionsDialogTest, NothingIsWrittenWhenTheLockStaysHeldThroughFiveAttempts) {
    viewerMessageBox = RecordMessage;
    Phonebook({"Work"});
    Show(MakeOptions({}, 5, 10), Counted());
    const std::string optionsBefore = ReadBytes(OptionsFilePath());
    const std::string trafficBefore = ReadBytes(TrafficFilePath());
    // Here the test itself keeps the options file open unshared, so OK never gets the lock and
    // does not reach the traffic file.
    HANDLE held = HoldFile(OptionsFilePath());
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    sharedSleep = CountingSleep;
    OpenOptions([&](HWND d) {
        ToggleRows(d, {0});
        ChooseDay(d, 9);
        PressOk(d);
        sharedSleep = Sleep;
    });
    CloseHandle(held);
    // One wait for each of the five attempts, after which OK gives up.
    EXPECT_EQ(sleeps, 5);
    EXPECT_TRUE(shownMessages.empty()) << "a lock held by the monitor's poll is no failure to tell";
    EXPECT_EQ(ReadBytes(OptionsFilePath()), optionsBefore);
    EXPECT_EQ(ReadBytes(TrafficFilePath()), trafficBefore);
    // The choice stays in memory for the rest of the run.
    EXPECT_EQ(viewerState.options.billingDay, 9u);
}

} // namespace

// ---- The two failure messages, for both dialogs -----------------------------------------

DLGPROC procUnderTest = nullptr;
HINSTANCE resourcesDuringInit = nullptr; // what viewerState.instance is while WM_INITDIALOG runs
// Passes everything on to the real dialog procedure and swaps the module only around
// WM_INITDIALOG. The dialog template is thus still loaded from the real module, and only what the
// procedure loads while setting up fails.
INT_PTR CALLBACK InitWithOtherResources(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG) return procUnderTest(dialog, message, wParam, lParam);
    HINSTANCE real = viewerState.instance;
    viewerState.instance = resourcesDuringInit;
    INT_PTR r = procUnderTest(dialog, message, wParam, lParam);
    // Put back before returning, since the messages that follow and the rest of the tests need the
    // real module.
    viewerState.instance = real;
    return r;
}

TEST_F(OptionsDialogTest, FailuresToSetUpTheDialogAreShownAndEndIt) {
    viewerMessageBox = RecordMessage;
    struct Case {
        DLGPROC proc;
        int templateId;
    } cases[] = {{OptionsDialogProc, IDD_OPTIONS}, {AboutDialogProc, IDD_ABOUT}};
    for (const Case& c : cases) {
        // Not a dialog: the full-screen setup fails first.
        shownMessages.clear();
        // The procedure is called directly with the main window in place of a dialog, so no dialog
        // is opened in this step.
        EXPECT_EQ(c.proc(viewerState.mainWindow, WM_INITDIALOG, 0, 0), FALSE);
        ASSERT_EQ(shownMessages.size(), 1u);
        EXPECT_EQ(shownMessages[0].text, u"Failed to initialize dialog");
        EXPECT_EQ(shownMessages[0].caption, u"Bytora");
        EXPECT_EQ(shownMessages[0].type, (UINT)(MB_ICONERROR | MB_OK));

        // A module without the soft-key bar's resource: the bar cannot be made.
        shownMessages.clear();
        // A dialog procedure has no parameter of its own for this, so the wrapper finds the real
        // one through a global, set before the dialog is made.
        procUnderTest = c.proc;
        resourcesDuringInit = (HINSTANCE)(intptr_t)0x10000;
        const std::string before = ReadBytes(OptionsFilePath());
        dialogWatchdogFired = false;
        // If the procedure failed to end the dialog, DialogBoxParamW would never return. Its
        // message loop still delivers timers, so the watchdog can end the dialog and leave a flag,
        // which is cleared beforehand and checked afterwards.
        SetTimer(viewerState.mainWindow, DIALOG_WATCHDOG_TIMER_ID, DIALOG_WATCHDOG_MS, EndStuckDialog);
        INT_PTR result = DialogBoxParamW(viewerState.instance, MAKEINTRESOURCEW(c.templateId), viewerState.mainWindow,
                                         InitWithOtherResources, 0);
        KillTimer(viewerState.mainWindow, DIALOG_WATCHDOG_TIMER_ID);
        EXPECT_FALSE(dialogWatchdogFired);
        // The dialog ended itself with 0; a result of -1 would mean that it could not be made at
        // all.
        EXPECT_EQ(result, 0);
        ASSERT_EQ(shownMessages.size(), 1u);
        EXPECT_EQ(shownMessages[0].text, u"Failed to create menu bar");
        EXPECT_EQ(shownMessages[0].type, (UINT)(MB_ICONERROR | MB_OK));
        EXPECT_EQ(ReadBytes(OptionsFilePath()), before);
    }
    viewerMessageBox = MessageBoxW;
}
