// The options dialog: which phonebook entries to watch, the billing day and the
// monthly allowance. Divided into the dialog procedure and its commands, filling the
// controls (InitOptionsDialog), and storing the choice (ApplyOptions).
#include "viewer/viewer.h"
#include "shared/calendar.h"
#include "shared/probe.h"
#include "shared/text.h"

#include <cstring>

#define IDC_CONNECTION_LABEL 1004
#define IDC_CONNECTION_LIST 1000
#define IDC_BILLING_LABEL 1005
#define IDC_BILLING_DAY 1002
#define IDC_ALLOWANCE_LABEL 1006
#define IDC_ALLOWANCE 1007

#define PHONEBOOK_CAPACITY 64    // names the dialog can show
#define OPTIONS_WRITE_ATTEMPTS 5 // opens of the options file before giving up
#define ALLOWANCE_DIGITS 7       // 0..9999999 MB: any real plan
#define LABEL_FONT_HEIGHT -12
#define LIST_COLUMN_WIDTH 200 // at 96 DPI

static HFONT labelFont; // bold labels, WM_INITDIALOG to WM_DESTROY

BOOL InitOptionsDialog(HWND dialog) {
    if (!OpenFullScreenDialog(dialog, IDR_OPTIONS_MENU, IDS_OPTIONS)) return FALSE;

    labelFont = CreateScaledFont(LABEL_FONT_HEIGHT, FW_BOLD, viewerState.dpiY);
    SendDlgItemMessageW(dialog, IDC_CONNECTION_LABEL, WM_SETFONT, (WPARAM)labelFont, TRUE);
    SendDlgItemMessageW(dialog, IDC_BILLING_LABEL, WM_SETFONT, (WPARAM)labelFont, TRUE);
    SendDlgItemMessageW(dialog, IDC_ALLOWANCE_LABEL, WM_SETFONT, (WPARAM)labelFont, TRUE);

    HWND list = GetDlgItem(dialog, IDC_CONNECTION_LIST);
    if (!list) {
        EndDialog(dialog, 0);
        return FALSE;
    }
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    LVCOLUMNW column;
    std::memset(&column, 0, sizeof column);
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = ScaleToDpi(LIST_COLUMN_WIDTH, viewerState.dpiX);
    column.pszText = (LPWSTR)u"";
    column.iSubItem = 0;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, (LPARAM)&column);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);

    WCHAR phonebookNames[PHONEBOOK_CAPACITY][PHONEBOOK_NAME_UNITS];
    for (int i = 0; i < PHONEBOOK_CAPACITY; ++i) phonebookNames[i][0] = 0;
    EnumPhonebookEntries(phonebookNames, PHONEBOOK_CAPACITY); // on failure the names stay empty

    // Each name goes to the top: the list shows the phonebook in reverse.
    for (int i = 0; i < PHONEBOOK_CAPACITY; ++i) {
        if (phonebookNames[i][0] == 0) continue;
        LVITEMW item;
        std::memset(&item, 0, sizeof item);
        item.mask = LVIF_TEXT;
        item.iItem = 0;
        item.iSubItem = 0;
        item.pszText = phonebookNames[i];
        if (SendMessageW(list, LVM_INSERTITEMW, 0, (LPARAM)&item) == -1) {
            EndDialog(dialog, 0);
            return FALSE;
        }
    }

    // Tick the first item that carries each watched name, case included.
    for (int slot = 0; slot < MAX_MONITORED_CONNECTIONS; ++slot) {
        const WCHAR* name = viewerState.options.connectionNames[slot];
        if (FieldTextIsEmpty(name, CONNECTION_NAME_UNITS)) continue;
        for (int index = 0; index < (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++index) {
            WCHAR text[CONNECTION_NAME_UNITS];
            text[0] = 0;
            LVITEMW item;
            std::memset(&item, 0, sizeof item);
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = CONNECTION_NAME_UNITS;
            SendMessageW(list, LVM_GETITEMTEXTW, (WPARAM)index, (LPARAM)&item);
            if (FieldTextEquals(text, CONNECTION_NAME_UNITS, name, CONNECTION_NAME_UNITS)) {
                LVITEMW state;
                std::memset(&state, 0, sizeof state);
                state.state = INDEXTOSTATEIMAGEMASK(2);
                state.stateMask = LVIS_STATEIMAGEMASK;
                SendMessageW(list, LVM_SETITEMSTATE, (WPARAM)index, (LPARAM)&state);
                break;
            }
        }
    }

    HWND combo = GetDlgItem(dialog, IDC_BILLING_DAY);
    if (!combo) {
        EndDialog(dialog, 0);
        return FALSE;
    }
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (int day = 1; day <= DAILY_COUNTERS; ++day) {
        WCHAR text[8];
        wsprintfW(text, u"%i", day);
        SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)text);
    }
    // A day above 31 (a damaged file) falls on the month's last day, as the calendar
    // reads it; without a selection OK would store the day 0, "never chosen".
    DWORD billingDay = viewerState.options.billingDay;
    if (billingDay > DAILY_COUNTERS) billingDay = DAILY_COUNTERS;
    SendMessageW(combo, CB_SETCURSEL, billingDay == 0 ? 0 : (WPARAM)(billingDay - 1), 0);

    SendDlgItemMessageW(dialog, IDC_ALLOWANCE, EM_LIMITTEXT, ALLOWANCE_DIGITS, 0);
    SetDlgItemInt(dialog, IDC_ALLOWANCE, viewerState.options.monthlyInclusiveMB, FALSE);

    SetFocus(combo);
    return TRUE;
}

// Every slot back to not connected without an address: the slots may now hold other names.
static void ForgetSlots(TrafficRecord* traffic) {
    for (int slot = 0; slot < MAX_MONITORED_CONNECTIONS; ++slot) {
        traffic->connectionIp[slot][0] = 0;
        traffic->connectionState[slot] = CS_NOT_CONNECTED;
    }
}

void ApplyOptions(HWND dialog) {
    OptionsRecord* options = &viewerState.options;

    for (int slot = 0; slot < MAX_MONITORED_CONNECTIONS; ++slot) options->connectionNames[slot][0] = 0;

    // The checked items from the top, at most ten of them.
    HWND list = GetDlgItem(dialog, IDC_CONNECTION_LIST);
    int count = list ? (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) : 0;
    int taken = 0;
    for (int index = 0; index < count && taken < MAX_MONITORED_CONNECTIONS; ++index) {
        UINT state = (UINT)SendMessageW(list, LVM_GETITEMSTATE, (WPARAM)index, LVIS_STATEIMAGEMASK);
        if (STATEIMAGEMASKTOINDEX(state) == 1) continue;
        LVITEMW item;
        std::memset(&item, 0, sizeof item);
        item.iSubItem = 0;
        item.pszText = options->connectionNames[taken];
        item.cchTextMax = CONNECTION_NAME_UNITS;
        SendMessageW(list, LVM_GETITEMTEXTW, (WPARAM)index, (LPARAM)&item);
        ++taken;
    }

    DWORD newDay = (DWORD)(SendDlgItemMessageW(dialog, IDC_BILLING_DAY, CB_GETCURSEL, 0, 0) + 1);
    bool dayChanged = newDay != options->billingDay;
    options->billingDay = newDay;
    options->monthlyInclusiveMB = GetDlgItemInt(dialog, IDC_ALLOWANCE, nullptr, FALSE);

    // Both files under the options lock. The traffic record written is the file's
    // own as it is now, with the slots forgotten and the new period: the monitor may
    // have counted since the last refresh, and that traffic must not be lost. Its
    // readings stay as they are. A file that cannot be read is not written over with
    // our older copy, and then neither are the options: the user tries again.
    HANDLE lock = AcquireOptionsLock(viewerState.optionsPath, OPTIONS_LOCK_WRITE, OPTIONS_WRITE_ATTEMPTS);
    if (lock != INVALID_HANDLE_VALUE) {
        TrafficRecord current = viewerState.traffic;
        TrafficTail tail = viewerState.tail;
        const BOOL read = ReadTrafficFileWithTail(viewerState.trafficPath, &current, &tail, OPTIONS_WRITE_ATTEMPTS);
        if (read) {
            ForgetSlots(&current);
            if (dayChanged) {
                StartBillingPeriod(&current, newDay);
                ClearDailyTotals(&tail);
                tail.lastMonthBytes = 0;
            }
            WriteOptionsThroughLock(lock, options);
            if (WriteTrafficFileWithTail(viewerState.trafficPath, &current, &tail, OPTIONS_WRITE_ATTEMPTS)) {
                viewerState.traffic = current;
                viewerState.tail = tail;
            }
        }
        ReleaseOptionsLock(lock);
        if (!read) ShowTryAgain(dialog);
    }

    LayoutMainWindow(true);
}

void OnOptionsCommand(HWND dialog, WORD command) {
    switch (command) {
    case IDOK:
        ApplyOptions(dialog);
        EndDialog(dialog, 0);
        break;
    case IDCANCEL: EndDialog(dialog, 0); break;
    default: break;
    }
}

INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG: return InitOptionsDialog(dialog);
    case WM_COMMAND:
        OnOptionsCommand(dialog, LOWORD(wParam));
        SetWindowLongW(dialog, DWL_MSGRESULT, 0);
        return TRUE;
    case WM_DESTROY:
        if (labelFont) DeleteObject(labelFont);
        labelFont = nullptr;
        SetWindowLongW(dialog, DWL_MSGRESULT, 0);
        return TRUE;
    default: return FALSE;
    }
}
