// Drawing the item and noticing new figures: the composition in an off-screen bitmap
// (paint and refresh modes), the Today background behind the item, the reread of
// both data files, and the refresh test on their last-write times.
#include "todayplugin/plugin.h"
#include "shared/text.h"

namespace {

// Takes the last-write time of a data file. False when the file cannot be opened
// (missing, or held by another program) or its time cannot be read.
bool ReadLastWriteTime(const WCHAR* path, FILETIME* time) {
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    BOOL ok = GetFileTime(file, NULL, NULL, time);
    CloseHandle(file);
    return ok != FALSE;
}

// One step of the change test: true, with the new time stored, when the file's
// last-write time differs from the one seen last.
bool FileChanged(const WCHAR* path, FILETIME* seen) {
    FILETIME now = {0, 0};
    if (!ReadLastWriteTime(path, &now)) return false;
    if (CompareFileTime(&now, seen) == 0) return false;
    *seen = now;
    return true;
}

// The item's font: the system font with our height and weight; its face and the rest
// stay. Its glyphs are asked for without smoothing: in paint mode they lie on the key
// colour, and an edge blended with it would survive the keyed copy as a grey fringe.
// A line wider than `room` (figures of tens of gigabytes against a seven-digit
// volume) gets the font one 96-DPI pixel smaller at a time, down to
// ITEM_FONT_MIN_HEIGHT, rather than lose its end at the item's edge. The font comes
// back selected into dc.
HFONT SelectItemFont(HDC dc, const WCHAR* line, int room, HGDIOBJ* previous) {
    LOGFONTW logFont = {}; // a failed GetObjectW still leaves a terminated face name
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(logFont), &logFont);
    logFont.lfWeight = FW_NORMAL;
    logFont.lfQuality = NONANTIALIASED_QUALITY;
    int length = 0;
    while (line[length] != 0) length++;
    *previous = NULL;
    for (int height = ITEM_FONT_HEIGHT;; height++) {
        logFont.lfHeight = ScaleToDpi(height, g_plugin.dpiY);
        HFONT font = CreateFontIndirectW(&logFont);
        HGDIOBJ old = SelectObject(dc, font);
        if (*previous == NULL) *previous = old;
        SIZE size = {0, 0};
        if (height >= ITEM_FONT_MIN_HEIGHT || font == NULL || !GetTextExtentPoint32W(dc, line, length, &size) ||
            size.cx <= room) {
            return font;
        }
        SelectObject(dc, *previous);
        DeleteObject(font);
    }
}

} // namespace

void DrawItemBackground(HWND window, HDC dc) {
    TODAYDRAWWATERMARKINFO info;
    info.hdc = dc;
    GetClientRect(window, &info.rc);
    info.hwnd = window;
    SendMessageW(GetParent(window), TODAYM_DRAWWATERMARK, 0, (LPARAM)&info);
}

void ComposeItem(HWND window, HDC target, ComposeMode mode) {
    RECT windowRect;
    GetWindowRect(window, &windowRect);
    int w = windowRect.right - windowRect.left + 1;
    int h = windowRect.bottom - windowRect.top + 1;
    RECT whole = {0, 0, w, h};

    SetBkMode(target, TRANSPARENT);
    HDC memory = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    SetBkMode(memory, TRANSPARENT);

    if (g_plugin.selected) {
        SetTextColor(memory, GetSysColor(COLOR_HIGHLIGHTTEXT));
        HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
        FillRect(memory, &whole, brush);
        DeleteObject(brush);
    } else {
        SetTextColor(memory, (COLORREF)SendMessageW(GetParent(window), TODAYM_GETCOLOR, TODAYCOLOR_TEXT, 0));
        if (mode == COMPOSE_PAINT) {
            HBRUSH brush = CreateSolidBrush(ITEM_KEY_COLOUR);
            FillRect(memory, &whole, brush);
            DeleteObject(brush);
        } else {
            DrawItemBackground(window, memory);
        }
    }

    if (g_plugin.icon != NULL) {
        DrawIconEx(memory, ScaleToDpi(ITEM_ICON_LEFT, g_plugin.dpiX), ScaleToDpi(ITEM_ICON_TOP, g_plugin.dpiY),
                   g_plugin.icon, ScaleToDpi(ITEM_ICON_SIZE, g_plugin.dpiX), ScaleToDpi(ITEM_ICON_SIZE, g_plugin.dpiY),
                   0, NULL, DI_NORMAL);
    }

    SYSTEMTIME now;
    GetLocalTime(&now);
    WCHAR dayLabel[LABEL_BUFFER_CHARS] = {0};
    WCHAR monthLabel[LABEL_BUFFER_CHARS] = {0};
    LoadStringW(g_plugin.instance, IDS_DAY_LABEL, dayLabel, LABEL_BUFFER_CHARS);
    LoadStringW(g_plugin.instance, IDS_MONTH_LABEL, monthLabel, LABEL_BUFFER_CHARS);
    WCHAR line[ITEM_LINE_CHARS];
    FormatItemLine(&g_plugin.tail, &g_plugin.options, now.wDay, dayLabel, monthLabel, line);

    RECT textRect = whole;
    textRect.left += ScaleToDpi(ITEM_TEXT_LEFT, g_plugin.dpiX);
    textRect.top += ScaleToDpi(ITEM_TEXT_TOP, g_plugin.dpiY);
    HGDIOBJ oldFont = NULL;
    const int room = (windowRect.right - windowRect.left) - ScaleToDpi(ITEM_TEXT_LEFT, g_plugin.dpiX);
    HFONT font = SelectItemFont(memory, line, room, &oldFont);
    DrawTextW(memory, line, -1, &textRect, 0);

    if (mode == COMPOSE_PAINT) {
        TransparentImage(target, 0, 0, w, h, memory, 0, 0, w, h, ITEM_KEY_COLOUR);
    } else {
        BitBlt(target, 0, 0, w, h, memory, 0, 0, SRCCOPY);
    }

    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

void ReloadItemData() {
    ReadOptionsFile(g_plugin.optionsPath, &g_plugin.options, 1);
    ReadTrafficFileWithTail(g_plugin.trafficPath, &g_plugin.traffic, &g_plugin.tail, 1);
}

BOOL QueryRefreshCache(HWND window, TODAYLISTITEM* item) {
    if (item == NULL) return TRUE;
    if (item->cyp == 0) {
        item->cyp = (DWORD)ScaleToDpi(ITEM_HEIGHT, g_plugin.dpiY);
        return TRUE;
    }
    // The options file is looked at only when the traffic file shows no change, so
    // one query takes at most one new time.
    if (!FileChanged(g_plugin.trafficPath, &g_plugin.seenTrafficTime) &&
        !FileChanged(g_plugin.optionsPath, &g_plugin.seenOptionsTime)) {
        return FALSE;
    }
    ReloadItemData();
    HDC dc = GetDC(window);
    ComposeItem(window, dc, COMPOSE_REFRESH);
    ReleaseDC(window, dc);
    return FALSE;
}
