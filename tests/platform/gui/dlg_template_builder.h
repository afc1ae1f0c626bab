// Small dialog templates built byte by byte in a test: the header, its fields, and
// control entries at 4-byte boundaries, so that each case shows exactly the layout
// it is about. Also a simulated device of the test's own for the window manager.
#pragma once

#include "platform.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "temp_dirs.h"

struct TemplateBytes {
    std::vector<BYTE> bytes; // the template so far

    void Word(WORD w) {
        bytes.push_back((BYTE)(w & 0xFF));
        bytes.push_back((BYTE)(w >> 8));
    }
    void Dword(DWORD d) {
        Word((WORD)(d & 0xFFFF));
        Word((WORD)(d >> 16));
    }
    void Text(const char16_t* s) {
        for (; *s; ++s) Word((WORD)*s);
        Word(0);
    }
    void Number(WORD n) {
        Word(0xFFFF);
        Word(n);
    }
    void Empty() { Word(0); }
    void Align4() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    // The header and the empty menu and class fields; then the caption.
    void Header(DWORD style, WORD count, short cx, short cy, const char16_t* caption = u"") {
        Dword(style);
        Dword(0);
        Word(count);
        Word(0);
        Word(0);
        Word((WORD)cx);
        Word((WORD)cy);
        Empty();
        Empty();
        Text(caption);
    }
    void Font(WORD points, const char16_t* face) {
        Word(points);
        Text(face);
    }
    // One control entry with a numbered class; the title is a text, or a resource
    // number when titleNumber is not 0; dataSize 0 is the lone size word.
    void Control(WORD classNumber, WORD id, DWORD style, short x, short y, short cx, short cy, const char16_t* title,
                 WORD titleNumber = 0, WORD dataSize = 0) {
        Align4();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word((WORD)x);
        Word((WORD)y);
        Word((WORD)cx);
        Word((WORD)cy);
        Word(id);
        Number(classNumber);
        if (titleNumber)
            Number(titleNumber);
        else
            Text(title);
        Word(dataSize);
        for (int i = 2; i < dataSize; ++i) bytes.push_back((BYTE)(0xA0 + i)); // size counts its own word
    }
    void NamedControl(const char16_t* className, WORD id, DWORD style, short x, short y, short cx, short cy) {
        Align4();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word((WORD)x);
        Word((WORD)y);
        Word((WORD)cx);
        Word((WORD)cy);
        Word(id);
        Text(className);
        Empty();
        Word(0);
    }
    LPCDLGTEMPLATEW Get() const { return (LPCDLGTEMPLATEW)bytes.data(); }
};

// A simulated device for the test process (SIM_DEVICE), made once.
inline const std::string& DialogTestDevice(const char* screen = "240x320@96") {
    static std::string dir;
    if (!dir.empty()) return dir;
    std::string pattern = testtmp::NewFolderRemovedAtExit("kelvo-dlg");
    if (pattern.empty()) return dir;
    std::string device = pattern + "/device";
    std::string cmd =
        std::string(KELVO_TEST_BIN_DIR) + "/devicectl init '" + device + "' --screen " + screen + " >/dev/null";
    int rc = std::system(cmd.c_str());
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) return dir;
    setenv("SIM_DEVICE", device.c_str(), 1);
    dir = device;
    return dir;
}

// Runs a dialog from the template with a procedure that answers nothing itself and
// runs `script` once inside the modal loop; the script ends the dialog.
inline std::function<void(HWND)>& DialogScript() {
    static std::function<void(HWND)> script;
    return script;
}
// WM_COMMAND wParams the scripted dialog received (notifications of its controls).
inline std::vector<WPARAM>& DialogCommands() {
    static std::vector<WPARAM> commands;
    return commands;
}
inline INT_PTR CALLBACK ScriptOnlyProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    const UINT runScript = WM_APP + 0x50;
    if (message == WM_COMMAND) {
        DialogCommands().push_back(wParam);
        return TRUE;
    }
    if (message == WM_INITDIALOG) {
        PostMessageW(dialog, runScript, 0, 0);
        return TRUE;
    }
    if (message == runScript) {
        auto script = DialogScript();
        if (script)
            script(dialog);
        else
            EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}
// A dialog that never ends would hang the test: after 60 s the process gives up loudly.
inline void ArmDialogAlarm() {
    signal(SIGALRM, [](int) {
        static const char text[] = "dialog test: no progress for 60 s, giving up\n";
        if (write(2, text, sizeof text - 1) < 0) {
        }
        _exit(1);
    });
    alarm(60);
}
inline INT_PTR RunScriptedDialog(const TemplateBytes& t, HWND owner, std::function<void(HWND)> script) {
    DialogScript() = std::move(script);
    DialogCommands().clear();
    ArmDialogAlarm();
    INT_PTR r = DialogBoxIndirectParamW(nullptr, t.Get(), owner, ScriptOnlyProc, 0);
    alarm(0);
    DialogScript() = nullptr;
    return r;
}

// A tap (down and up) at a point of a window's client area, as the window manager
// delivers it to the window under the finger.
inline void TapAt(HWND window, int x, int y) {
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}
inline void Key(HWND window, WPARAM key) { SendMessageW(window, WM_KEYDOWN, key, 0); }
inline void Type(HWND window, const char16_t* text) {
    for (; *text; ++text) SendMessageW(window, WM_CHAR, (WPARAM)*text, 0);
}
// Dispatches what is queued (posted notifications, paints).
inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
