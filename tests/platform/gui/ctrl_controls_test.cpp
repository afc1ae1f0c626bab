// The controls, driven by taps, keys and their messages inside a dialog: the edit
// field's filter, limit and caret; the drop-down combo box; the report list view
// with check boxes and scrolling; static images; the push button.
#include "platform.h"
#include "platform/gui/dlg_template_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives each control inside a dialog that is built in memory and really run, rather than calling
// control code directly. A test fills a TemplateBytes, hands it to RunScriptedDialog with a
// lambda, and the lambda finds its controls with GetDlgItem, sends input and notes what it sees in
// captured locals. Each script ends with EndDialog, and the expectations are checked after the
// dialog has returned. The tests share this owner window, created once for the suite; dialogs,
// controls and their contents are built anew for each run.
HWND owner = nullptr;

// Holds at most 255 characters and the terminator; longer text comes back cut.
std::u16string TextOf(HWND window) {
    WCHAR buf[256];
    GetWindowTextW(window, buf, 256);
    return std::u16string((const char16_t*)buf);
}

// A client rectangle starts at (0, 0), so callers read right and bottom directly as width and
// height.
RECT ClientOf(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    return r;
}

// Number of pixels in r of the window that are not white.
int InkIn(HWND window, RECT r) {
    // The pixels are read back from the window, so a caller has to finish painting first, which is
    // why UpdateWindow precedes the measurements. Right and bottom are exclusive, and the mask
    // keeps the three colour bytes of the COLORREF for the comparison with white.
    HDC dc = GetDC(window);
    int ink = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if ((GetPixel(dc, x, y) & 0xFFFFFF) != RGB(255, 255, 255)) ++ink;
    ReleaseDC(window, dc);
    return ink;
}

class ControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A fatal assertion returns from this function, so without a device no window is created.
        ASSERT_FALSE(DialogTestDevice().empty()) << "no simulated device";
        // Registers the common control classes; ListDialog names one of them, SysListView32, in
        // its template.
        InitCommonControls();
        owner = CreateWindowExW(0, u"STATIC", u"Owner", WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    static void TearDownTestSuite() { DestroyWindow(owner); }
};

// ---- Edit ------------------------------------------------------------------------

TEST_F(ControlsTest, EditFiltersDigitsLimitsAndEditsAtTheCaret) {
    TemplateBytes t;
    // The 2 is the number of controls in the template and has to match the Control calls that
    // follow; the other templates here keep the same rule.
    t.Header(WS_POPUP | DS_SETFONT, 2, 120, 60);
    t.Font(9, u"Tahoma");
    t.Control(DLG_CLASS_EDIT, 1, ES_NUMBER | WS_BORDER | WS_TABSTOP, 4, 4, 60, 12, u"");
    // The second field has neither ES_NUMBER nor a limit, so it shows that the refusals come from
    // the first field's settings and not from typing as such.
    t.Control(DLG_CLASS_EDIT, 2, WS_BORDER | WS_TABSTOP, 4, 20, 60, 12, u"");
    std::vector<std::u16string> seen;
    RunScriptedDialog(t, owner, [&](HWND d) {
        HWND number = GetDlgItem(d, 1), plain = GetDlgItem(d, 2);
        SendMessageW(number, EM_LIMITTEXT, 4, 0);
        SetFocus(number);
        Type(number, u"12a3");
        seen.push_back(TextOf(number)); // the letter is refused
        // Only one place is left after "123": the 4 goes in, the 5 and the 6 are dropped.
        Type(number, u"456");
        seen.push_back(TextOf(number)); // four at most
        Type(number, u"\b");
        seen.push_back(TextOf(number)); // VK_BACK deletes before the caret
        // The caret stands at the end of "123", position 3; two steps left put it at 1, between
        // the 1 and the 2. The 9 goes in there, giving "1923" with the caret at 2, so the Delete
        // that follows takes the 2 and leaves "193".
        Key(number, VK_LEFT);
        Key(number, VK_LEFT);
        Type(number, u"9");
        seen.push_back(TextOf(number)); // typed at the caret
        Key(number, VK_DELETE);
        seen.push_back(TextOf(number)); // VK_DELETE takes the one after it
        Type(plain, u"a-Z ");
        seen.push_back(TextOf(plain));
        // Emptied first, so that the backspace meets a field with no character before the caret.
        SetWindowTextW(number, u"");
        Type(number, u"\b");
        seen.push_back(TextOf(number)); // nothing to delete
        EndDialog(d, 0);
    });
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"123", u"1234", u"123", u"1923", u"193", u"a-Z ", u""}));
}

TEST_F(ControlsTest, EditShowsItsTextAndCaret) {
    TemplateBytes t;
    t.Header(WS_POPUP | DS_SETFONT, 1, 120, 40);
    t.Font(9, u"Tahoma");
    t.Control(DLG_CLASS_EDIT, 1, WS_BORDER | WS_TABSTOP, 4, 4, 80, 12, u"");
    int emptyInk = 0, textInk = 0;
    RunScriptedDialog(t, owner, [&](HWND d) {
        HWND edit = GetDlgItem(d, 1);
        RECT inner = ClientOf(edit);
        // Three pixels off each side keep the border out of the count.
        InflateRect(&inner, -3, -3);
        UpdateWindow(d);
        // The baseline for the empty field: whatever is drawn there without text is counted here
        // too and so cancels out in the comparison.
        emptyInk = InkIn(edit, inner);
        SetWindowTextW(edit, u"9999");
        // Paints the new text at once; without it the count could still see the old picture.
        UpdateWindow(d);
        textInk = InkIn(edit, inner);
        EndDialog(d, 0);
    });
    EXPECT_GT(textInk, emptyInk + 10);
}

// ---- Combo box -------------------------------------------------------------------

TemplateBytes ComboDialog() {
    // The edits above and below the combo box, ids 1 and 3, are there to receive the focus when a
    // key leaves it at either end.
    TemplateBytes t;
    t.Header(WS_POPUP | DS_SETFONT, 3, 140, 120);
    t.Font(9, u"Tahoma");
    t.Control(DLG_CLASS_EDIT, 1, WS_BORDER | WS_TABSTOP, 4, 4, 40, 12, u"");
    // The height of 60 covers the field and its dropped list together; the closed field is lower.
    t.Control(DLG_CLASS_COMBOBOX, 2, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 4, 20, 48, 60, u"");
    t.Control(DLG_CLASS_EDIT, 3, WS_BORDER | WS_TABSTOP, 4, 90, 40, 12, u"");
    return t;
}

void FillDays(HWND combo) {
    for (int day = 1; day <= 31; ++day) {
        // Room for two digits and the terminator. The combo box is not sorted, so the index is the
        // day less one: index 0 is "1" and index 30 is "31".
        WCHAR text[4];
        wsprintfW(text, u"%i", day);
        SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)text);
    }
}

TEST_F(ControlsTest, ComboSelectionMessages) {
    std::vector<LRESULT> r;
    RunScriptedDialog(ComboDialog(), owner, [&](HWND d) {
        HWND combo = GetDlgItem(d, 2);
        r.push_back(SendMessageW(combo, CB_GETCURSEL, 0, 0));            // nothing yet
        r.push_back(SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)u"a")); // 0
        r.push_back(SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)u"b")); // 1
        r.push_back(SendMessageW(combo, CB_SETCURSEL, 1, 0));            // 1
        r.push_back(SendMessageW(combo, CB_GETCURSEL, 0, 0));            // 1
        // An index past the end does more than fail: it also clears the selection, so the next
        // query answers CB_ERR although entry 1 was selected before.
        r.push_back(SendMessageW(combo, CB_SETCURSEL, 5, 0));            // out of range
        r.push_back(SendMessageW(combo, CB_GETCURSEL, 0, 0));            // and no selection
        // Gives the reset a selection to lose; otherwise the last query would answer CB_ERR
        // whether or not the reset cleared it.
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        r.push_back(SendMessageW(combo, CB_GETCOUNT, 0, 0));  // 0
        r.push_back(SendMessageW(combo, CB_GETCURSEL, 0, 0)); // none
        EndDialog(d, 0);
    });
    EXPECT_EQ(r, (std::vector<LRESULT>{CB_ERR, 0, 1, 1, 1, CB_ERR, CB_ERR, 0, CB_ERR}));
}

TEST_F(ControlsTest, ComboKeysChangeTheSelectionAndPassTheFocusAtTheEnds) {
    std::vector<LRESULT> sel;
    std::vector<int> focus;
    size_t changes = 0;
    RunScriptedDialog(ComboDialog(), owner, [&](HWND d) {
        HWND combo = GetDlgItem(d, 2);
        FillDays(combo);
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        SetFocus(combo);
        Key(combo, VK_DOWN);
        Key(combo, VK_DOWN);
        sel.push_back(SendMessageW(combo, CB_GETCURSEL, 0, 0)); // 2
        Key(combo, VK_UP);
        Key(combo, VK_UP);
        sel.push_back(SendMessageW(combo, CB_GETCURSEL, 0, 0)); // 0
        Key(combo, VK_UP);                                      // at the first entry: focus moves up
        focus.push_back(GetDlgCtrlID(GetFocus()));
        sel.push_back(SendMessageW(combo, CB_GETCURSEL, 0, 0)); // unchanged
        // Index 30 is the last of the 31 entries, so the next Down has nowhere to go within the
        // list.
        SendMessageW(combo, CB_SETCURSEL, 30, 0);
        SetFocus(combo);
        Key(combo, VK_DOWN); // at the last entry: focus moves down
        focus.push_back(GetDlgCtrlID(GetFocus()));
        // Each command carries the control's id in its low word and the notification in its high
        // word. Four are expected: two Downs and two Ups that moved the selection. The keys at the
        // ends and the CB_SETCURSEL messages add none.
        for (WPARAM w : DialogCommands())
            if (LOWORD(w) == 2 && HIWORD(w) == CBN_SELCHANGE) ++changes;
        EndDialog(d, 0);
    });
    EXPECT_EQ(sel, (std::vector<LRESULT>{2, 0, 0}));
    EXPECT_EQ(focus, (std::vector<int>{1, 3}));
    EXPECT_EQ(changes, 4u);
}

TEST_F(ControlsTest, ComboDropsDownOnATapScrollsAndPicks) {
    // The start values are chosen to fail: if no list window is found the script leaves early, and
    // picked at -1 and the dropped flags at 1 then break the expectations.
    LRESULT droppedAfterTap = 0, droppedAfterPick = 1, picked = -1, afterOutside = -1, droppedAfterOutside = 1;
    int fieldHeight = 0, templateHeight = 0, listHeight = 0;
    RunScriptedDialog(ComboDialog(), owner, [&](HWND d) {
        HWND combo = GetDlgItem(d, 2);
        FillDays(combo);
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        // The combo box's size from the template in dialog units; MapDialogRect turns it into
        // pixels for the dialog's font, so that it can be compared with the client heights.
        RECT units = {0, 0, 48, 60};
        MapDialogRect(d, &units);
        templateHeight = units.bottom;
        RECT field = ClientOf(combo);
        fieldHeight = field.bottom;

        TapAt(combo, field.right / 2, field.bottom / 2);
        droppedAfterTap = SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0);
        // The open list is a window of its own and not a child with a dialog id, so it is looked
        // up by class.
        HWND list = FindWindowW(u"ComboLBox", nullptr);
        if (!list) {
            EndDialog(d, 0);
            return;
        }
        RECT lr = ClientOf(list);
        listHeight = lr.bottom;
        // Scroll one page down with a tap low in the strip, then pick the first row shown.
        int stripX = lr.right - 3;
        // With the list at its top the thumb is at the top of the strip, so three quarters of the
        // way down is below it and scrolls a page.
        TapAt(list, stripX, lr.bottom * 3 / 4);
        // Three pixels down lies in the first visible row, and a third of the width keeps clear of
        // the strip.
        TapAt(list, lr.right / 3, 3);
        Pump();
        droppedAfterPick = SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0);
        picked = SendMessageW(combo, CB_GETCURSEL, 0, 0);

        // Open again and tap outside: closed, selection kept.
        TapAt(combo, field.right / 2, field.bottom / 2);
        // Looked up again, since the handle from the first opening need not be valid after the
        // list has closed.
        list = FindWindowW(u"ComboLBox", nullptr);
        // The point is relative to the list's client area, so it lies above and to the left of it.
        if (list) TapAt(list, -50, -50);
        Pump();
        droppedAfterOutside = SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0);
        afterOutside = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        EndDialog(d, 0);
    });
    EXPECT_LT(fieldHeight, templateHeight); // the template's height is the dropped height
    EXPECT_TRUE(droppedAfterTap);
    EXPECT_GT(listHeight, 0);
    EXPECT_LE(listHeight, templateHeight - fieldHeight); // the rest of the template's height, not all 31 rows
    EXPECT_FALSE(droppedAfterPick);
    EXPECT_GT(picked, 0); // the first row shown after scrolling is not "1"
    EXPECT_FALSE(droppedAfterOutside);
    EXPECT_EQ(afterOutside, picked);
}

// ---- List view -------------------------------------------------------------------

TemplateBytes ListDialog() {
    TemplateBytes t;
    t.Header(WS_POPUP | DS_SETFONT, 3, 140, 120);
    t.Font(9, u"Tahoma");
    t.Control(DLG_CLASS_EDIT, 1, WS_BORDER | WS_TABSTOP, 4, 2, 40, 10, u"");
    // Without a column header the first row starts at the top of the client area, which the tests
    // count on when they work out where to tap.
    t.NamedControl(u"SysListView32", 2, WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER, 4, 14, 129, 50);
    t.Control(DLG_CLASS_EDIT, 3, WS_BORDER | WS_TABSTOP, 4, 70, 40, 12, u"");
    return t;
}

void Insert(HWND list, const char16_t* text) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    // Insertion is at the top, so rows end up in reverse order: Work, Home, Roam reads back as
    // Roam, Home, Work.
    item.iItem = 0;
    item.pszText = (LPWSTR)text;
    SendMessageW(list, LVM_INSERTITEMW, 0, (LPARAM)&item);
}

// The size cch includes the terminator, so 3 yields two characters: "Roam" becomes "Ro" with a
// length of 2. It must not exceed the 64 units of the local buffer.
std::u16string ItemText(HWND list, int index, int cch = 21, LRESULT* length = nullptr) {
    WCHAR buf[64] = {};
    LVITEMW item = {};
    item.pszText = buf;
    item.cchTextMax = cch;
    LRESULT n = SendMessageW(list, LVM_GETITEMTEXTW, (WPARAM)index, (LPARAM)&item);
    if (length) *length = n;
    return std::u16string((const char16_t*)buf);
}

// State image numbers start at 1: 1 is the unchecked box and 2 the checked one. The number sits in
// bits 12 to 15 of the item state, so 2 is stored as 0x2000.
UINT Image(HWND list, int index) {
    return STATEIMAGEMASKTOINDEX(SendMessageW(list, LVM_GETITEMSTATE, (WPARAM)index, LVIS_STATEIMAGEMASK));
}

void SetImage(HWND list, int index, UINT image) {
    LVITEMW item = {};
    item.state = INDEXTOSTATEIMAGEMASK(image);
    // Limits the change to the state image, leaving the selection and focus bits as they are.
    item.stateMask = LVIS_STATEIMAGEMASK;
    SendMessageW(list, LVM_SETITEMSTATE, (WPARAM)index, (LPARAM)&item);
}

void PrepareList(HWND list) {
    // The first argument is the mask of styles to change, the second their new values. Callers do
    // this before inserting rows, which then start with the unchecked image.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    // A report view shows its rows in columns, so one is needed even though its header is hidden.
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.cx = 200;
    column.pszText = (LPWSTR)u"";
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, (LPARAM)&column);
}

TEST_F(ControlsTest, ListViewItemsTextAndStateImages) {
    std::vector<std::u16string> order;
    std::u16string cut;
    LRESULT cutLength = 0, count = 0, afterDelete = -1, outside = 1;
    std::vector<UINT> images;
    RunScriptedDialog(ListDialog(), owner, [&](HWND d) {
        HWND list = GetDlgItem(d, 2);
        PrepareList(list);
        Insert(list, u"Work");
        Insert(list, u"Home");
        Insert(list, u"Roam");
        count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < 3; ++i) order.push_back(ItemText(list, i));
        cut = ItemText(list, 0, 3, &cutLength);
        images.push_back(Image(list, 1)); // new rows carry the unchecked image
        SetImage(list, 1, 2);
        images.push_back(Image(list, 1));
        images.push_back(Image(list, 0));
        SetImage(list, -1, 2); // -1: every row
        images.push_back(Image(list, 0));
        images.push_back(Image(list, 2));
        // There is no row 7, so the answer is length 0; the start value of 1 makes sure that the 0
        // really came from the list.
        outside = SendMessageW(list, LVM_GETITEMTEXTW, 7, (LPARAM) nullptr);
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        afterDelete = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
        EndDialog(d, 0);
    });
    EXPECT_EQ(count, 3);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"Roam", u"Home", u"Work"}));
    EXPECT_EQ(cut, u"Ro");
    EXPECT_EQ(cutLength, 2);
    // Row 1 before and after being checked, row 0 still unchecked, then rows 0 and 2 once -1 has
    // set them all.
    EXPECT_EQ(images, (std::vector<UINT>{1, 2, 1, 2, 2}));
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(afterDelete, 0);
}

TEST_F(ControlsTest, ListViewCheckBoxByTapAndActionKey) {
    std::vector<UINT> images;
    int uncheckedInk = 0, checkedInk = 0;
    RunScriptedDialog(ListDialog(), owner, [&](HWND d) {
        HWND list = GetDlgItem(d, 2);
        PrepareList(list);
        Insert(list, u"Two");
        Insert(list, u"One");
        RECT r = ClientOf(list);
        // The row height is derived from the rows that fit, so the test does not depend on the
        // font's size: a client height of 83 with 5 rows gives 16.
        int rowH = (r.bottom - r.top) / (int)SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0);
        int boxX = 2 + 3 + 6; // inside the check box of a row
        RECT boxArea = {2, 2, 2 + 22, rowH};
        UpdateWindow(d);
        uncheckedInk = InkIn(list, boxArea);
        TapAt(list, boxX, rowH / 2); // row 0's box: checked
        images.push_back(Image(list, 0));
        UpdateWindow(d);
        // Measured before the tap on the text selects the row, so that the added ink is that of
        // the tick.
        checkedInk = InkIn(list, boxArea);
        TapAt(list, r.right / 2, rowH / 2); // its text: selected, not toggled
        images.push_back(Image(list, 0));
        TapAt(list, boxX, rowH / 2); // the box again: unchecked
        images.push_back(Image(list, 0));
        // The taps left the focus on row 0, so one Down reaches row 1.
        Key(list, VK_DOWN);   // focus to row 1
        Key(list, VK_RETURN); // the action key toggles it
        images.push_back(Image(list, 1));
        images.push_back(Image(list, 0));
        EndDialog(d, 0);
    });
    EXPECT_EQ(images, (std::vector<UINT>{2, 2, 1, 2, 1}));
    EXPECT_GT(checkedInk, uncheckedInk + 4); // the tick is drawn
}

TEST_F(ControlsTest, ListViewScrollsAndPassesTheFocusAtItsEnds) {
    LRESULT perPage = 0, topAfterKeys = 0, topAfterStrip = 0;
    std::vector<int> focus;
    RunScriptedDialog(ListDialog(), owner, [&](HWND d) {
        HWND list = GetDlgItem(d, 2);
        PrepareList(list);
        for (int i = 0; i < 20; ++i) {
            WCHAR name[8];
            // Numbered downwards because Insert puts each row on top: "E19" goes in first and ends
            // last, "E0" ends first.
            wsprintfW(name, u"E%i", 19 - i);
            Insert(list, name);
        }
        perPage = SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0);
        SetFocus(list);
        Key(list, VK_UP); // first row: the focus goes to the control above
        focus.push_back(GetDlgCtrlID(GetFocus()));
        SetFocus(list);
        // From row 0, nineteen steps reach row 19, the last. The view follows just far enough to
        // show it, so the top row is 20 less the rows per page: 15 if five fit.
        for (int i = 0; i < 19; ++i) Key(list, VK_DOWN);
        topAfterKeys = SendMessageW(list, LVM_GETTOPINDEX, 0, 0); // the last row is in view
        Key(list, VK_DOWN);                                       // last row: the focus goes to the control below
        focus.push_back(GetDlgCtrlID(GetFocus()));
        RECT r = ClientOf(list);
        // The list is scrolled to its end and the thumb is low, so a tap a sixth of the way down
        // lies above it.
        TapAt(list, r.right - 3, r.bottom / 6); // strip above the thumb: a page up
        topAfterStrip = SendMessageW(list, LVM_GETTOPINDEX, 0, 0);
        EndDialog(d, 0);
    });
    // The checks below need more rows than fit on one page; otherwise nothing could scroll.
    ASSERT_GT(perPage, 0);
    ASSERT_LT(perPage, 20);
    EXPECT_EQ(topAfterKeys, 20 - perPage);
    EXPECT_LT(topAfterStrip, topAfterKeys);
    EXPECT_EQ(focus, (std::vector<int>{1, 3}));
}

TEST_F(ControlsTest, TheWheelMovesTheListViewAndTheOpenComboList) {
    // Three rows a notch, kept within the rows there are.
    std::vector<LRESULT> tops;
    LRESULT perPage = 0;
    RunScriptedDialog(ListDialog(), owner, [&](HWND d) {
        HWND list = GetDlgItem(d, 2);
        PrepareList(list);
        for (int i = 0; i < 20; ++i) Insert(list, u"row");
        perPage = SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0);
        for (int notches : {-1, -1, 1, -20, 20}) {
            // The wheel distance is a signed 16-bit value in the high word: one notch down is
            // -120, passed as 0xFF88. The largest here, -2400, still fits.
            SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)(notches * WHEEL_DELTA)), 0);
            tops.push_back(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
        }
        EndDialog(d, 0);
    });
    ASSERT_GT(perPage, 0);
    // From 0, two notches down give 3 and 6, and one up gives 3. Twenty down would add 60 rows but
    // stop at the last full page, and twenty up stop at 0.
    EXPECT_EQ(tops, (std::vector<LRESULT>{3, 6, 3, 20 - perPage, 0}));

    LRESULT picked = -1;
    RunScriptedDialog(ComboDialog(), owner, [&](HWND d) {
        HWND combo = GetDlgItem(d, 2);
        FillDays(combo);
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        HWND popup = FindWindowW(u"ComboLBox", nullptr);
        if (!popup) {
            EndDialog(d, 0);
            return;
        }
        // A notch down over the field: the open list moves; its first row shown is picked.
        SendMessageW(combo, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-WHEEL_DELTA), 0);
        TapAt(popup, ClientOf(popup).right / 3, 3);
        Pump();
        picked = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        EndDialog(d, 0);
    });
    EXPECT_EQ(picked, 3); // "4"
}

// ---- Static and button -------------------------------------------------------------

TEST_F(ControlsTest, StaticImagesAndText) {
    TemplateBytes t;
    t.Header(WS_POPUP | DS_SETFONT, 2, 120, 60);
    t.Font(9, u"Tahoma");
    t.Control(DLG_CLASS_STATIC, 1, SS_ICON, 4, 4, 20, 20, u"");
    t.Control(DLG_CLASS_STATIC, 2, SS_CENTER, 4, 30, 100, 10, u"Centred");
    // Each result starts at a value other than the expected one, so a message that went unanswered
    // would show.
    LRESULT first = 1, second = 0, wrongType = 1, current = 0;
    int leftInk = 0, middleInk = 0;
    RunScriptedDialog(t, owner, [&](HWND d) {
        HWND image = GetDlgItem(d, 1);
        HICON a = (HICON)(intptr_t)0x1111, b = (HICON)(intptr_t)0x2222; // handles are only kept
        // STM_SETIMAGE returns the image it replaces: nothing the first time, then the first
        // handle.
        first = SendMessageW(image, STM_SETIMAGE, IMAGE_ICON, (LPARAM)a);
        second = SendMessageW(image, STM_SETIMAGE, IMAGE_ICON, (LPARAM)b);
        wrongType = SendMessageW(image, STM_GETIMAGE, IMAGE_BITMAP, 0);
        current = SendMessageW(image, STM_GETIMAGE, IMAGE_ICON, 0);
        // Takes the invented handle out before UpdateWindow paints, since no icon stands behind
        // it.
        SendMessageW(image, STM_SETIMAGE, IMAGE_ICON, 0);
        HWND text = GetDlgItem(d, 2);
        UpdateWindow(d);
        RECT r = ClientOf(text);
        // The middle third is compared with the first sixth: at a width of 150, columns 50 to 99
        // must hold ink and columns 0 to 24 none.
        int third = r.right / 3;
        leftInk = InkIn(text, RECT{0, 0, third / 2, r.bottom});
        middleInk = InkIn(text, RECT{third, 0, 2 * third, r.bottom});
        EndDialog(d, 0);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, (LRESULT)0x1111);
    EXPECT_EQ(wrongType, 0);
    EXPECT_EQ(current, (LRESULT)0x2222);
    EXPECT_GT(middleInk, 0); // centred text lies in the middle ...
    EXPECT_EQ(leftInk, 0);   // ... not at the left edge
}

TEST_F(ControlsTest, ButtonClicksOnReleaseInsideAndOnTheActionKey) {
    TemplateBytes t;
    t.Header(WS_POPUP | DS_SETFONT, 1, 120, 60);
    t.Font(9, u"Tahoma");
    t.Control(DLG_CLASS_BUTTON, 5, BS_PUSHBUTTON | WS_TABSTOP, 4, 4, 50, 14, u"Go");
    std::vector<size_t> clicks;
    RunScriptedDialog(t, owner, [&](HWND d) {
        HWND button = GetDlgItem(d, 5);
        RECT r = ClientOf(button);
        // Counts the clicks so far, not those since the last call, so the expected 1, 1, 2 means
        // one for the tap, none for the release outside and one for the key.
        auto count = [] {
            size_t n = 0;
            for (WPARAM w : DialogCommands())
                if (LOWORD(w) == 5 && HIWORD(w) == BN_CLICKED) ++n;
            return n;
        };
        TapAt(button, r.right / 2, r.bottom / 2);
        clicks.push_back(count());
        // Press and release are sent separately because they have to happen at different points:
        // down at (2, 2) inside the button, up 40 pixels beyond its right edge.
        SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(r.right + 40, 2)); // released outside
        clicks.push_back(count());
        SetFocus(button);
        Key(button, VK_RETURN);
        clicks.push_back(count());
        EndDialog(d, 0);
    });
    EXPECT_EQ(clicks, (std::vector<size_t>{1, 1, 2}));
}

} // namespace
