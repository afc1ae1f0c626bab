// The About dialog and the layout routine that fits it to the screen's shape: the
// dialog procedure and its command, the choice between the tall and the short
// template, and ApplyDialogTemplateLayout with its template-reading helpers.
#include "viewer/viewer.h"
#include "shared/text.h"

#include <cstring>

#define IDC_ABOUT_ICON 1020
#define IDC_ABOUT_NAME 1019
#define IDC_ABOUT_DISCLAIMER 1011

#define DISCLAIMER_FONT_HEIGHT -11
#define SHORT_SCREEN_HEIGHT 320  // at 96 DPI
#define TEMPLATE_HEADER_BYTES 18 // DLGTEMPLATE and DLGITEMTEMPLATE alike
#define TEMPLATE_TEXT_CHARS 1024 // longest title text put back, terminator included
#define NO_CONTROL_ID 0xFFFF

static HFONT disclaimerFont; // control 1011, WM_INITDIALOG to WM_DESTROY

static WORD ReadTemplateWord(const BYTE* position) {
    WORD value;
    std::memcpy(&value, position, sizeof value);
    return value;
}

BOOL InitAboutDialog(HWND dialog) {
    if (!OpenFullScreenDialog(dialog, IDR_ABOUT_MENU, IDS_ABOUT)) return FALSE;

    disclaimerFont = CreateScaledFont(DISCLAIMER_FONT_HEIGHT, FW_NORMAL, viewerState.dpiY);
    SendDlgItemMessageW(dialog, IDC_ABOUT_DISCLAIMER, WM_SETFONT, (WPARAM)disclaimerFont, TRUE);
    return TRUE; // the focus is the platform's
}

void OnAboutCommand(HWND dialog, WORD command) {
    if (command == IDOK) EndDialog(dialog, 0);
}

bool IsShortScreen() { return GetSystemMetrics(SM_CYSCREEN) < ScaleToDpi(SHORT_SCREEN_HEIGHT, viewerState.dpiY); }

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG: return InitAboutDialog(dialog);
    case WM_SIZE:
        ApplyDialogTemplateLayout(viewerState.instance, dialog, IsShortScreen() ? IDD_ABOUT_SHORT : IDD_ABOUT);
        return TRUE;
    case WM_COMMAND:
        OnAboutCommand(dialog, LOWORD(wParam));
        SetWindowLongW(dialog, DWL_MSGRESULT, 0);
        return TRUE;
    case WM_DESTROY:
        if (disclaimerFont) DeleteObject(disclaimerFont);
        disclaimerFont = nullptr;
        SetWindowLongW(dialog, DWL_MSGRESULT, 0);
        return TRUE;
    default: return FALSE;
    }
}

// A variable-length field: 0xFFFF and a number, 0x0000 alone, or a terminated
// UTF-16 string. nullptr when the field does not end before `end`.
const BYTE* SkipTemplateField(const BYTE* position, const BYTE* end) {
    if (!position || end - position < 2) return nullptr;
    WORD first = ReadTemplateWord(position);
    if (first == 0xFFFF) return end - position >= 4 ? position + 4 : nullptr;
    position += 2;
    if (first == 0) return position;
    while (end - position >= 2) {
        WORD unit = ReadTemplateWord(position);
        position += 2;
        if (unit == 0) return position;
    }
    return nullptr;
}

// Puts back what the template says a control shows: its image, its text or its
// selection, by the predefined class of the entry.
void RefreshControlFromTemplate(HINSTANCE instance, HWND dialog, const DLGITEMTEMPLATE* item, const BYTE* classField,
                                const BYTE* titleField, const BYTE* end) {
    if (!classField || end - classField < 4 || ReadTemplateWord(classField) != 0xFFFF) return; // a class name
    WORD classNumber = ReadTemplateWord(classField + 2);
    int id = item->id;
    switch (classNumber) {
    case DLG_CLASS_STATIC:
    case DLG_CLASS_BUTTON: {
        if (!titleField || end - titleField < 2) return;
        if (ReadTemplateWord(titleField) == 0xFFFF) {
            if (end - titleField < 4) return;
            WORD resource = ReadTemplateWord(titleField + 2);
            DWORD type = item->style & SS_TYPEMASK;
            HWND control = GetDlgItem(dialog, id);
            if (type == SS_ICON) {
                HICON previous = (HICON)SendMessageW(control, STM_GETIMAGE, IMAGE_ICON, 0);
                HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(resource));
                SendMessageW(control, STM_SETIMAGE, IMAGE_ICON, (LPARAM)icon);
                if (previous && previous != icon) DestroyIcon(previous);
            } else if (type == SS_BITMAP) {
                HBITMAP previous = (HBITMAP)SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0);
                HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(resource));
                SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
                if (previous && previous != bitmap) DeleteObject(previous);
            }
            return;
        }
        // The text, copied out of the resource (it need not be aligned), cut to the buffer.
        WCHAR text[TEMPLATE_TEXT_CHARS];
        int length = 0;
        const BYTE* position = titleField;
        while (end - position >= 2 && length < TEMPLATE_TEXT_CHARS - 1) {
            WORD unit = ReadTemplateWord(position);
            if (unit == 0) break;
            text[length++] = (WCHAR)unit;
            position += 2;
        }
        text[length] = 0;
        SetDlgItemTextW(dialog, id, text);
        return;
    }
    case DLG_CLASS_LISTBOX: {
        LRESULT selected = SendDlgItemMessageW(dialog, id, LB_GETCURSEL, 0, 0);
        if (selected != LB_ERR) SendDlgItemMessageW(dialog, id, LB_SETCURSEL, (WPARAM)selected, 0);
        return;
    }
    case DLG_CLASS_COMBOBOX: {
        LRESULT selected = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
        if (selected != CB_ERR) SendDlgItemMessageW(dialog, id, CB_SETCURSEL, (WPARAM)selected, 0);
        return;
    }
    default: return; // edit, scroll bar and other numbers keep what they show
    }
}

// Moves the dialog's live controls to the rectangles of a template, all in one
// batch (centred across a dialog wider than the template), and puts back what each
// shows. Every field is read within the resource's
// size: a damaged template stops the walk where it breaks and returns FALSE.
BOOL ApplyDialogTemplateLayout(HINSTANCE instance, HWND dialog, int templateId) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(templateId), RT_DIALOG);
    if (!found) return FALSE;
    HGLOBAL loaded = LoadResource(instance, found);
    if (!loaded) return FALSE;
    const BYTE* start = (const BYTE*)LockResource(loaded);
    DWORD size = SizeofResource(instance, found);
    if (!start || size < TEMPLATE_HEADER_BYTES) return FALSE;
    const BYTE* end = start + size;

    DLGTEMPLATE header;
    std::memcpy(&header, start, sizeof header);
    const BYTE* position = start + TEMPLATE_HEADER_BYTES;
    position = SkipTemplateField(position, end); // menu
    position = SkipTemplateField(position, end); // window class
    position = SkipTemplateField(position, end); // caption
    if (position && (header.style & DS_SETFONT)) {
        position = end - position >= 2 ? position + 2 : nullptr; // point size
        position = SkipTemplateField(position, end);             // typeface
    }
    if (!position) return FALSE;

    // A template narrower than the dialog (the short shape on a landscape screen) is
    // centred across it rather than left against its left edge.
    RECT reach = {0, 0, header.cx, 0}, client = {0, 0, 0, 0};
    MapDialogRect(dialog, &reach);
    GetClientRect(dialog, &client);
    int shift = client.right > reach.right ? (client.right - reach.right) / 2 : 0;

    HDWP batch = BeginDeferWindowPos(header.cdit);
    int withoutId = 0;
    bool whole = true;
    for (int index = 0; index < header.cdit; ++index) {
        size_t offset = ((size_t)(position - start) + 3) & ~(size_t)3;
        if (offset > size || size - offset < TEMPLATE_HEADER_BYTES) {
            whole = false;
            break;
        }
        DLGITEMTEMPLATE item;
        std::memcpy(&item, start + offset, sizeof item);
        if (item.id == NO_CONTROL_ID) ++withoutId;
        const BYTE* classField = start + offset + TEMPLATE_HEADER_BYTES;
        const BYTE* titleField = SkipTemplateField(classField, end);
        const BYTE* data = SkipTemplateField(titleField, end);
        if (!data || end - data < 2) {
            whole = false;
            break;
        }
        WORD dataSize = ReadTemplateWord(data);
        // A size counts its own word; 0 means the word alone.
        size_t step = dataSize != 0 ? dataSize : 2;
        if (step < 2 || (size_t)(end - data) < step) {
            whole = false;
            break;
        }
        position = data + step;

        HWND control = GetDlgItem(dialog, item.id);
        if (!control) continue;
        RECT rect = {item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(dialog, &rect);
        batch = DeferWindowPos(batch, control, nullptr, rect.left + shift, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, SWP_NOZORDER);
        RefreshControlFromTemplate(instance, dialog, &item, classField, titleField, end);
    }
    EndDeferWindowPos(batch);
    return whole && withoutId < 2;
}
