// What the viewer's two full-screen dialogs share when they open: the platform's
// full-screen sizing with the OK button in the title bar, the soft-key bar, the caption.
#include "viewer/viewer.h"

#include <cstring>

#define CAPTION_CHARS 100

// Shows one of the dialogs' failure messages and ends the dialog.
static BOOL FailDialog(HWND dialog, LPCWSTR text) {
    viewerMessageBox(dialog, text, viewerState.title, MB_ICONERROR | MB_OK);
    EndDialog(dialog, 0);
    return FALSE;
}

BOOL OpenFullScreenDialog(HWND dialog, int menuBarId, UINT captionId) {
    SHINITDLGINFO init;
    std::memset(&init, 0, sizeof init);
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = dialog;
    init.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    if (!SHInitDialog(&init)) return FailDialog(dialog, u"Failed to initialize dialog");

    SHMENUBARINFO bar;
    std::memset(&bar, 0, sizeof bar);
    bar.cbSize = SHMENUBARINFO_DEVICE_SIZE;
    bar.hwndParent = dialog;
    bar.nToolBarId = menuBarId;
    bar.hInstRes = viewerState.instance;
    if (!SHCreateMenuBar(&bar)) return FailDialog(dialog, u"Failed to create menu bar");

    WCHAR caption[CAPTION_CHARS];
    LoadViewerString(captionId, caption, CAPTION_CHARS);
    SetWindowTextW(dialog, caption);
    return TRUE;
}
