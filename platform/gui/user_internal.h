// Inside the platform only: what the window manager offers the dialogs, the
// controls and the Today host. Never included by the programs.
// Sections: modal loops, the caption strip and full-screen windows, metrics.
#pragma once

#include "plat_types.h"
#include "plat_user.h"

// ---- Modal loops ------------------------------------------------------------------
// Called with every message the modal loop takes from the queue, before it is
// translated and dispatched; TRUE means the message was handled (IsDialogMessage).
typedef BOOL (*PlatModalFilter)(HWND modal, MSG* msg);

// Runs the message loop until PlatEndModalLoop(modal, ...) is called, `modal` is
// destroyed, or WM_QUIT arrives (it is queued again for the outer loop). `owner`
// (with its top-level window) is disabled meanwhile, so it takes no taps or keys,
// but its messages, paints and timers keep being dispatched. On return the owner
// is enabled and brought to the front again. Returns the result given to
// PlatEndModalLoop, or 0 when the loop ended otherwise. The caller destroys modal.
INT_PTR PlatRunModalLoop(HWND modal, HWND owner, PlatModalFilter filter);
// Makes the loop running for `modal` return `result` at its next turn.
void PlatEndModalLoop(HWND modal, INT_PTR result);
// Whether a modal loop runs for `modal` and has not been ended.
BOOL PlatInModalLoop(HWND modal);

// ---- Caption strip and full-screen windows ------------------------------------------
// A top-level window with WS_CAPTION has a caption strip at the top of its window
// rectangle showing its title. This puts an "ok" button at the strip's right end;
// a tap on it posts WM_COMMAND with MAKEWPARAM(IDOK, 0) and lParam 0 to the window.
// A window without WS_CAPTION shows its "ok" at the right end of the screen's title
// strip instead, while it is the front window.
void PlatSetCaptionOkButton(HWND window, BOOL show);
// Sizes a top-level window to the work area now and again after every rotation
// (the window gets WM_SIZE each time).
void PlatSetFullScreen(HWND window, BOOL fullScreen);

// ---- Metrics ------------------------------------------------------------------------
// Heights in screen pixels at the current DPI: the title strip at the top of the
// screen, the soft-key bar at the bottom, a window's caption strip; the width of
// a vertical scroll bar.
int PlatTitleStripHeight();
int PlatMenuBarHeight();
int PlatCaptionHeight();
int PlatScrollBarWidth();
// The work area (screen minus the title strip), as SPI_GETWORKAREA gives it.
RECT PlatWorkArea();
