// Inside the platform only: the dialog manager's template reader and what the
// controls share with it (registration, the dialog's focus moves, drawing helpers).
// Sections: templates, control classes, shared drawing.
#pragma once

#include "plat_types.h"
#include "plat_ctrl.h"

#include <cstddef>
#include <string>
#include <vector>

// ---- Templates ----------------------------------------------------------------
// A variable-length field: absent (empty), a number (0xFFFF form) or a string.
struct DlgField {
    bool isNumber = false; // 0xFFFF form
    WORD number = 0;       // its value
    std::u16string text;   // the string form (empty for the empty field)
};

struct DlgItemInfo {
    DWORD style = 0;            // item style bits
    DWORD exStyle = 0;          // extended style bits
    short x = 0, y = 0;         // dialog units
    short cx = 0, cy = 0;       // dialog units
    WORD id = 0;                // 0xFFFF for none
    DlgField cls;               // class: number 0x80..0x85 or a name
    DlgField title;             // text, or resource number
    const BYTE* data = nullptr; // creation data with its size word, or nullptr
};

struct DlgTemplateInfo {
    DWORD style = 0;                // dialog style bits
    DWORD exStyle = 0;              // extended style bits
    short x = 0, y = 0;             // dialog units
    short cx = 0, cy = 0;           // dialog units
    DlgField menu;                  // menu field
    DlgField cls;                   // window class field
    DlgField caption;               // caption
    WORD pointSize = 0;             // only with DS_SETFONT
    std::u16string face;            // only with DS_SETFONT
    std::vector<DlgItemInfo> items; // in template order
};

// What no screen holds: a side of more pixels than this (the screen's own
// bound), a dialog font of more points. A template asking for more is refused
// (font, negative sizes) or its sizes are clamped, before anything is allocated.
#define DLG_MAX_PIXELS 8192
#define DLG_MAX_POINT_SIZE 1000

// Reads a standard (not extended) template of `size` bytes; false when it is
// extended, a field runs past its end, a size is negative or the font is larger
// than DLG_MAX_POINT_SIZE. Never reads beyond data + size.
bool DlgParseTemplate(const BYTE* data, size_t size, DlgTemplateInfo* out);

// The predefined class name of a numbered class field (nullptr if unknown).
LPCWSTR DlgPredefinedClassName(WORD number);

// ---- Control classes ----------------------------------------------------------
// Registers static, button, edit, combo box and list box (once per process).
void CtrlRegisterStandardClasses();
// Registers the list view (InitCommonControls).
void CtrlRegisterListView();

// A control that cannot use an up/down key passes it to its dialog: focus moves to
// the next (down) or previous (up) tab-stop control.
void CtrlPassNavigationKey(HWND control, WPARAM key);

// ---- Shared drawing -------------------------------------------------------------
// Colours of the controls.
#define CTRL_COLOR_FACE RGB(255, 255, 255)
#define CTRL_COLOR_TEXT RGB(0, 0, 0)
#define CTRL_COLOR_FRAME RGB(0, 0, 0)
#define CTRL_COLOR_GRAY RGB(128, 128, 128)
#define CTRL_COLOR_HILITE RGB(0, 96, 200)
#define CTRL_COLOR_HILITE_TEXT RGB(255, 255, 255)
#define CTRL_COLOR_BUTTON RGB(220, 220, 220)

void CtrlFill(HDC dc, const RECT& r, COLORREF colour);
// A frame `width` pixels wide just inside r.
void CtrlFrame(HDC dc, const RECT& r, COLORREF colour, int width);
// Pixels per dialog-unit-ish: 1 at 96 DPI, 2 at 192 (frame widths, check box sizes).
int CtrlScale(int pixels96);
// The control's font (WM_SETFONT), selected into dc; returns the previous one.
HGDIOBJ CtrlSelectFont(HDC dc, HFONT font);
// The height of a line in the font as the control draws it (tmHeight).
int CtrlFontHeight(HWND window, HFONT font);

// ---- Per-window state of a control ----------------------------------------------
#include <map>
#include <type_traits>

// The fields every control's state begins with; the shared messages work on these.
struct CtrlCommon {
    HFONT font = nullptr; // WM_SETFONT
    bool focused = false; // has the keyboard focus
};

// What the shared messages need of a class's state table.
struct CtrlStateTable {
    virtual ~CtrlStateTable() = default;
    virtual CtrlCommon* Find(HWND w) = 0;
    virtual void Add(HWND w) = 0;
    virtual void Remove(HWND w) = 0;
};

template <class T> struct CtrlStates : CtrlStateTable {
    static_assert(std::is_base_of<CtrlCommon, T>::value, "a control state is a CtrlCommon");
    std::map<HWND, T*> windows; // live controls of one class
    T* Get(HWND w) {
        auto it = windows.find(w);
        return it == windows.end() ? nullptr : it->second;
    }
    T* Create(HWND w) {
        T* s = Get(w);
        if (!s) windows[w] = s = new T();
        return s;
    }
    void Destroy(HWND w) {
        auto it = windows.find(w);
        if (it == windows.end()) return;
        delete it->second;
        windows.erase(it);
    }
    CtrlCommon* Find(HWND w) override { return Get(w); }
    void Add(HWND w) override { Create(w); }
    void Remove(HWND w) override { Destroy(w); }
};

// What CtrlCommonMessage does beyond the state's life, the background and the font.
#define CTRL_COMMON_TEXT 0x1  // WM_SETTEXT repaints (the control shows its text)
#define CTRL_COMMON_FOCUS 0x2 // WM_SETFOCUS / WM_KILLFOCUS set `focused` and repaint

// The messages every control answers alike: WM_NCCREATE / WM_NCDESTROY make and drop
// its state, WM_ERASEBKGND is skipped (the paint covers it), WM_SETFONT / WM_GETFONT
// keep the font, and what `flags` asks for. A control calls it for the messages it
// does not answer itself; true when it answered, with the result in *result.
bool CtrlCommonMessage(CtrlStateTable& table, HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                       LRESULT* result);

// The text a window holds (kept by the window manager).
std::u16string CtrlWindowText(HWND window);
// Sends WM_COMMAND with a notification code to the control's parent.
void CtrlNotifyParent(HWND control, WORD code);

// ---- Scroll strip of the lists ----------------------------------------------------
// The list box, the combo box's drop-down and the list view draw their own strip at
// the right edge when the rows do not fit: an arrow box at each end, the thumb
// between. A tap on an arrow scrolls one row, above or below the thumb one page.
int CtrlStripWidth();
void CtrlDrawStrip(HDC dc, const RECT& strip, int top, int visible, int total);
// The new top row after a tap at p inside the strip.
int CtrlStripTap(const RECT& strip, POINT p, int top, int visible, int total);
// Keeps top within 0 .. total - visible.
int CtrlClampTop(int top, int visible, int total);
// The top row that brings `row` into view (top unchanged for no row, row < 0).
int CtrlTopShowing(int top, int row, int visible, int total);
// Rows that a WM_MOUSEWHEEL turn moves the list by: three a notch, up positive.
int CtrlWheelRows(WPARAM wParam);

// ---- The combo box's drop-down -----------------------------------------------------
// The drop-down list is a list box popup; it reports back to its combo box with these.
#define CTRL_DROPDOWN_PICK (WM_USER + 0x7F0)   // wParam: the row tapped
#define CTRL_DROPDOWN_CANCEL (WM_USER + 0x7F1) // tapped outside
#define CTRL_COMBOLIST_CLASS u"ComboLBox"
void CtrlRegisterComboList();
