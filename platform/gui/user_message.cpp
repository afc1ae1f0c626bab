// Messages and the queue: sending and posting, the one fetch that every message
// loop goes through (posted messages, then taps and keys, then timers, then
// paints, then sleep), routing of taps and keys, timers, and modal loops.
// Sections: sending and posting, routing input, timers, fetching, the loop calls,
// modal loops.
#include "gui/user_private.h"
#include "core/core_internal.h"
#include "plat_core.h"

#include <algorithm>
#include <cstring>

// Keeps the message queue and feeds it from raw input, timers and invalid windows. UserFetch is
// the centre: GetMessageW, PeekMessageW, WaitMessage and PlatRunModalLoop all go through it. It
// takes one input event at a time, lets RouteInput post messages for it and starts over, so those
// are handed out before the next event is looked at. DispatchMessageW passes a message on to the
// window or timer procedure. The queue, timers, capture and modal entries live in the shared
// UserState, and handlers may change them during a dispatch, so windows are looked up again by
// handle afterwards.
static DWORD NowTick() { return (DWORD)PlatDeviceTickMs(); }

// ---- Sending and posting ----------------------------------------------------------------------
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Calls the window procedure directly and returns its result; the queue is not involved, so
    // posted messages can still be waiting. An unknown window gives 0.
    UserWindow* w = UserFind(window);
    if (!w) return 0;
    return UserCall(w, message, wParam, lParam);
}

// Stamps the message with the present tick and the last tap position. It doesn't check the window,
// which PostMessageW does for its callers.
static void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UserState& u = U();
    MSG m = {window, message, wParam, lParam, NowTick(), u.lastTap};
    u.posted.push_back(m);
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !UserFind(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Post(window, message, wParam, lParam);
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    // Quitting is a flag and not a queue entry: UserFetch turns it into WM_QUIT once no posted
    // message is left for the call.
    U().quit = true;
    U().quitCode = exitCode;
}

void UserDropWindowMessages(HWND window) {
    auto& q = U().posted;
    q.erase(std::remove_if(q.begin(), q.end(), [&](const MSG& m) { return m.hwnd == window; }), q.end());
}

LONG WINAPI GetMessageTime(void) { return (LONG)U().messageTime; }

// ---- Routing input ------------------------------------------------------------------------------
void UserInjectInput(const PlatInputEvent& event) { U().input.push_back(event); }

// Tapping a menu bar or popup doesn't activate it, so the program's window stays active beneath.
static bool Activatable(const UserWindow* t) { return t->kind == USER_KIND_NORMAL || t->kind == USER_KIND_MSGBOX; }

static bool InsideWindow(const UserWindow* w, POINT p) {
    RECT r;
    GetWindowRect(w->handle, &r);
    return PtInRect(&r, p);
}

// Non-client messages carry screen coordinates and the hit code, client messages coordinates
// relative to the client area. A tap at (50, 80) in a window whose client origin is (10, 30)
// arrives as (40, 50).
static void PostTap(UserWindow* w, UINT clientMessage, UINT ncMessage, POINT p, bool nonClient, int hit) {
    if (nonClient) {
        Post(w->handle, ncMessage, (WPARAM)hit, MAKELPARAM(p.x, p.y));
    } else {
        POINT o = UserClientOrigin(w);
        Post(w->handle, clientMessage, clientMessage == WM_LBUTTONUP ? 0 : MK_LBUTTON,
             MAKELPARAM(p.x - o.x, p.y - o.y));
    }
}

// The window that takes keys: the focus window, else the active one; none while
// it is disabled (an owner under a modal window).
static UserWindow* KeyTarget() {
    UserState& u = U();
    UserWindow* w = UserFind(u.focus);
    // The focus window is passed over if it is gone, not shown, or belongs to another top-level
    // window than the active one.
    if (!w || !UserShownChain(w) || UserTopLevel(w)->handle != u.active) w = UserFind(u.active);
    if (!w || !UserEnabledChain(w)) return nullptr;
    return w;
}

// The title strip takes its own taps: only its "ok" does something.
static HWND stripOkPressed = nullptr;

static bool OnStripOk(POINT p) {
    RECT ok = UserStripOkRect();
    return UserStripOk(UserFrontWindow()) && PtInRect(&ok, p);
}

static void RouteInput(const PlatInputEvent& e) {
    UserState& u = U();
    POINT p = {e.x, e.y};
    switch (e.kind) {
    case PLAT_INPUT_TAP_DOWN: {
        u.keyDown[VK_LBUTTON] = true;
        u.lastTap = p;
        // With a popup open, a tap on the strip goes on to the check below, which closes the
        // popup.
        if (p.y < PlatTitleStripHeight() && !UserOpenPopup()) {
            UserWindow* front = UserFrontWindow();
            // Remembers the window whose "ok" was hit, so the release can check that it is still
            // in front. Other taps on the strip are swallowed.
            stripOkPressed = (OnStripOk(p) && UserEnabledChain(front)) ? front->handle : nullptr;
            return;
        }
        UserWindow* popup = UserOpenPopup();
        if (popup && !InsideWindow(popup, p)) {
            UserClosePopups(); // the tap that closes a menu does nothing else
            return;
        }
        UserWindow* w = UserFind(WindowFromPoint(p));
        if (!w) return;
        UserWindow* top = UserTopLevel(w);
        if (!UserEnabledChain(w)) return;
        if (Activatable(top) && u.active != top->handle) UserActivate(top);
        // Activation can run handlers that destroy the window, so it is looked up again before the
        // tap goes to it.
        if (!(w = UserFind(w->handle))) return;
        int hit = UserHitTest(w, p);
        bool nonClient = hit != USER_HT_CLIENT;
        // The implicit capture keeps moves and the release with the window where the tap began,
        // even when the finger leaves it. captureNonClient makes them the same sort of message as
        // the tap down.
        u.capture = w->handle;
        u.captureImplicit = true;
        u.captureNonClient = nonClient;
        PostTap(w, WM_LBUTTONDOWN, USER_NC_TAPDOWN, p, nonClient, hit);
        return;
    }
    case PLAT_INPUT_TAP_MOVE: {
        u.lastTap = p;
        UserWindow* c = UserFind(u.capture);
        // Moves are passed on during a capture and dropped otherwise.
        if (c) PostTap(c, WM_MOUSEMOVE, USER_NC_TAPMOVE, p, u.captureNonClient, 0);
        return;
    }
    case PLAT_INPUT_TAP_UP: {
        u.keyDown[VK_LBUTTON] = false;
        u.lastTap = p;
        // A press that began on the strip's "ok" ends here either way. The command is posted if
        // the same window is still in front and the release is on the button too.
        if (HWND pressed = stripOkPressed) {
            stripOkPressed = nullptr;
            UserWindow* front = UserFrontWindow();
            if (front && front->handle == pressed && OnStripOk(p)) Post(pressed, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
            return;
        }
        UserWindow* c = UserFind(u.capture);
        if (c) {
            PostTap(c, WM_LBUTTONUP, USER_NC_TAPUP, p, u.captureNonClient, 0);
            // Only a capture made by the tap itself ends with the release; one that isn't marked
            // implicit stays.
            if (u.captureImplicit) {
                u.capture = nullptr;
                u.captureImplicit = false;
                u.captureNonClient = false;
            }
            return;
        }
        // Without a capture the release goes to the window under it, provided that is enabled and
        // hit in its client area.
        UserWindow* w = UserFind(WindowFromPoint(p));
        if (w && UserEnabledChain(w) && UserHitTest(w, p) == USER_HT_CLIENT)
            PostTap(w, WM_LBUTTONUP, USER_NC_TAPUP, p, false, 0);
        return;
    }
    case PLAT_INPUT_KEY_DOWN:
    case PLAT_INPUT_KEY_UP: {
        bool down = e.kind == PLAT_INPUT_KEY_DOWN;
        // Keeps the index within 1 to 255; the message is posted for other key values too.
        if (e.key > 0 && e.key < 256) u.keyDown[e.key] = down;
        UINT message = down ? WM_KEYDOWN : WM_KEYUP;
        // The low bits hold a repeat count of 1. A key up also sets bits 30 and 31, the
        // previous-state and transition bits of the standard key message.
        LPARAM flags = down ? 1 : (LPARAM)0xC0000001u;
        // An open popup takes all keys, then the bar in front takes the two soft keys, and the
        // rest go to the key target. F1 and F2 reach the program's window when it has no visible
        // bar.
        if (UserWindow* popup = UserOpenPopup()) {
            Post(popup->handle, message, (WPARAM)e.key, flags);
            return;
        }
        if (e.key == VK_F1 || e.key == VK_F2) {
            if (UserWindow* bar = UserCurrentBar()) {
                Post(bar->handle, message, (WPARAM)e.key, flags);
                return;
            }
        }
        if (UserWindow* w = KeyTarget()) Post(w->handle, message, (WPARAM)e.key, flags);
        return;
    }
    case PLAT_INPUT_WHEEL: {
        // To the window under the pointer, as taps go; an open menu takes none.
        if (UserOpenPopup()) return;
        UserWindow* w = UserFind(WindowFromPoint(p));
        if (!w || !UserEnabledChain(w)) return;
        // The high word holds the signed distance: an e.key of -1 becomes -120. The position stays
        // in screen coordinates, as is usual for this message.
        Post(w->handle, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)(e.key * WHEEL_DELTA)), MAKELPARAM(p.x, p.y));
        return;
    }
    case PLAT_INPUT_RESIZE: UserApplyScreen(e.x, e.y, u.dpi); return;
    case PLAT_INPUT_ROTATE: UserRotateDevice(); return;
    case PLAT_INPUT_MINIMIZE:
        // Just tells the window; nothing here changes its size or hides it.
        if (UserWindow* f = UserFrontWindow()) Post(f->handle, WM_SIZE, SIZE_MINIMIZED, 0);
        return;
    case PLAT_INPUT_CLOSE:
        if (UserWindow* f = UserFrontWindow()) Post(f->handle, WM_CLOSE, 0, 0);
        return;
    }
}

// ---- Timers ---------------------------------------------------------------------------------------
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    UserInit();
    UserState& u = U();
    if (window && !UserFind(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A period of 0 would leave the timer due again at once, so the shortest is 1 ms.
    if (elapse < 1) elapse = 1;
    if (!window) {
        // Thread timers get an id of their own unless an existing one is restarted.
        bool known = false;
        for (const UserTimer& t : u.timers)
            if (!t.window && t.id == id) known = true;
        // An id that names no running thread timer is replaced, so callers must keep the returned
        // one for KillTimer.
        if (!known) id = u.nextThreadTimer++;
    }
    int64_t now = PlatDeviceTickMs();
    // Setting an existing timer again restarts it in place with the new period and procedure. A
    // WM_TIMER already queued for it stays queued.
    for (UserTimer& t : u.timers)
        if (t.window == window && t.id == id) {
            t.elapse = elapse;
            t.due = now + elapse;
            t.proc = proc;
            return window ? (id ? id : 1) : id;
        }
    u.timers.push_back({window, id, elapse, now + elapse, proc, false});
    // A window timer may have id 0, but a return of 0 means failure, so 1 is returned for it. The
    // stored id stays 0, and that is what WM_TIMER carries.
    return window ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    UserState& u = U();
    size_t before = u.timers.size();
    u.timers.erase(std::remove_if(u.timers.begin(), u.timers.end(),
                                  [&](const UserTimer& t) { return t.window == window && t.id == id; }),
                   u.timers.end());
    // A WM_TIMER already queued for it is not delivered any more.
    auto& q = u.posted;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == window && m.wParam == id; }),
            q.end());
    // TRUE if a timer was removed; dropping a queued message alone doesn't count.
    return u.timers.size() != before;
}

// Queues WM_TIMER for each timer that is due; true if any was queued.
static bool QueueDueTimers() {
    UserState& u = U();
    if (u.timers.empty()) return false;
    int64_t now = PlatDeviceTickMs();
    bool any = false;
    for (UserTimer& t : u.timers) {
        // While pending is set the timer has a WM_TIMER in the queue, so a slow program doesn't
        // pile them up.
        if (t.due > now || t.pending) continue;
        Post(t.window, WM_TIMER, t.id, (LPARAM)t.proc);
        t.pending = true;
        // Counts from the due time and not from now, so small delays don't add up. With a period
        // of 100 due at 1000, a check at 1030 makes it due next at 1100; a check at 1250 finds
        // 1100 past and sets 1350.
        t.due += t.elapse;
        if (t.due <= now) t.due = now + t.elapse; // missed periods are not made up for
        any = true;
    }
    return any;
}

static void TimerTaken(const MSG& m) {
    // Without this reset QueueDueTimers would skip the timer from then on.
    for (UserTimer& t : U().timers)
        if (t.window == m.hwnd && t.id == m.wParam) t.pending = false;
}

// Real milliseconds until the next timer is due (-1: none).
static int NextTimerWait() {
    UserState& u = U();
    int64_t next = INT64_MAX;
    // Pending timers are left out: they can't be queued again yet, and one that is overdue would
    // make the wait 0 over and over.
    for (const UserTimer& t : u.timers)
        if (!t.pending) next = std::min(next, t.due);
    if (next == INT64_MAX) return -1;
    int64_t span = next - PlatDeviceTickMs();
    if (span <= 0) return 0;
    // Timers run on the device clock but the display waits in real time, so the span is converted.
    // A result below 1 is raised to 1 to keep the loop from spinning, and waits are cut to a
    // minute, after which UserFetch simply goes round again.
    int64_t real = PlatDeviceSpanToRealMs(span);
    if (real < 1) real = 1;
    return real > 60000 ? 60000 : (int)real;
}

// ---- Fetching ----------------------------------------------------------------------------------------
static bool Matches(const MSG& m, HWND filter, UINT minMsg, UINT maxMsg) {
    // A window filter lets through messages for its children as well.
    if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
    // Both limits at 0 mean no limit on the message number.
    if ((minMsg || maxMsg) && (m.message < minMsg || m.message > maxMsg)) return false;
    return true;
}

// The first invalid window, parents before their children, front windows first.
static UserWindow* FindInvalid(UserWindow* w) {
    // An invisible window ends the search for its whole subtree, since its children can't be seen
    // either.
    if (!w->visible) return nullptr;
    if (w->invalid) return w;
    for (UserWindow* c : w->children)
        if (UserWindow* found = FindInvalid(c)) return found;
    return nullptr;
}

static void PaintNonClientAll(UserWindow* w) {
    if (!w->visible) return;
    if (w->ncDirty) UserPaintNonClient(w);
    for (UserWindow* c : w->children) PaintNonClientAll(c);
}

// Fills msg and returns true, or returns false when nothing is at hand and wait is off. With wait
// on, it returns only with a message.
bool UserFetch(MSG* msg, HWND window, UINT minMsg, UINT maxMsg, bool remove, bool wait) {
    UserInit();
    UserState& u = U();
    bool unfiltered = !window && !minMsg && !maxMsg;
    for (;;) {
        // Destroyed windows are freed here once no window procedure is running, because callers
        // further up the stack may still hold pointers to them.
        if (u.depth == 0 && !u.graveyard.empty()) {
            for (UserWindow* w : u.graveyard) delete w;
            u.graveyard.clear();
        }
        for (auto it = u.posted.begin(); it != u.posted.end(); ++it) {
            if (!Matches(*it, window, minMsg, maxMsg)) continue;
            *msg = *it;
            // A look without removal leaves the message in place, and its timer stays pending.
            if (remove) {
                u.posted.erase(it);
                if (msg->message == WM_TIMER) TimerTaken(*msg);
            }
            return true;
        }
        // WM_QUIT goes to unfiltered calls alone, so a loop that fetches for one window can't
        // swallow it. The flag stays up until a call removes the message.
        if (u.quit && unfiltered) {
            *msg = {nullptr, WM_QUIT, (WPARAM)u.quitCode, 0, NowTick(), u.lastTap};
            if (remove) u.quit = false;
            return true;
        }
        if (!u.input.empty()) {
            PlatInputEvent e = u.input.front();
            u.input.pop_front();
            RouteInput(e);
            // Starts over after each event, so the program handles its messages before the next
            // one is routed; focus, activation and popups are then up to date.
            continue;
        }
        if (QueueDueTimers()) continue;
        // Walks a copy, so a change to topLevels during the painting doesn't upset the loop.
        std::vector<UserWindow*> tops = u.topLevels;
        for (UserWindow* t : tops) PaintNonClientAll(t);
        for (UserWindow* t : u.topLevels) {
            UserWindow* w = FindInvalid(t);
            if (!w) continue;
            // Paint messages are made up on the spot and not queued. The window stays invalid
            // until it is validated, so the remove flag makes no difference here.
            MSG m = {w->handle, WM_PAINT, 0, 0, NowTick(), u.lastTap};
            if (!Matches(m, window, minMsg, maxMsg)) continue;
            *msg = m;
            return true;
        }
        // Idle: serve devicectl, show the screen, answer those waiting for it. Only
        // new input or a message this call takes keeps it from sleeping.
        auto takeable = [&] {
            if (!u.input.empty()) return true;
            for (const MSG& m : u.posted)
                if (Matches(m, window, minMsg, maxMsg)) return true;
            return false;
        };
        UserControlPoll();
        // The poll and the idle turn can each bring in new work, so both are followed by a check
        // before the loop goes to sleep.
        if (takeable()) continue;
        UserIdleTurn();
        if (takeable()) continue;
        // PeekMessageW leaves here, after the idle work is done, so a program that polls all the
        // time still gets its screen shown.
        if (!wait) return false;
        std::vector<int> fds;
        UserControlFds(&fds);
        PlatInputEvent events[32];
        // Sleeps until input arrives, a control descriptor has something or the next timer is due.
        // At most 32 events come back at a time.
        int n = u.display->wait(fds.data(), (int)fds.size(), NextTimerWait(), events, 32);
        for (int i = 0; i < n; ++i) u.input.push_back(events[i]);
        UserControlPoll();
    }
}

// ---- The loop calls ----------------------------------------------------------------------------------
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg || (filterMax && filterMin > filterMax)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // The error value -1 is not zero, so a loop that tests just for FALSE takes it as a
        // message.
        return -1;
    }
    UserFetch(msg, window, filterMin, filterMax, true, true);
    return msg->message != WM_QUIT;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    // Unlike GetMessageW, this returns TRUE for WM_QUIT too, so callers have to look at the
    // message itself.
    return UserFetch(msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false);
}

BOOL WINAPI WaitMessage(void) {
    MSG m;
    // Waits for a message without removing it, so the caller's next fetch can take it.
    UserFetch(&m, nullptr, 0, 0, false, true);
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    int key = (int)msg->wParam;
    WCHAR c = 0;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (key >= 'A' && key <= 'Z')
        c = (WCHAR)(shift ? key : key + 32);
    else if (key >= '0' && key <= '9')
        c = (WCHAR)key;
    else if (key == VK_SPACE)
        c = u' ';
    else if (key == VK_RETURN)
        c = u'\r';
    else if (key == VK_BACK)
        c = 8;
    else if (key == VK_TAB)
        c = 9;
    else if (key == VK_ESCAPE)
        c = 27;
    if (!c) return FALSE;
    UserState& u = U();
    MSG m = {msg->hwnd, WM_CHAR, (WPARAM)c, msg->lParam, NowTick(), u.lastTap};
    u.posted.push_front(m); // the character comes before anything queued after its key
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    UserState& u = U();
    // GetMessageTime returns this value until the next dispatch.
    u.messageTime = msg->time;
    // A timer with a procedure calls it, thread timers (no window) included.
    if (msg->message == WM_TIMER && msg->lParam) {
        // A timer procedure isn't called for a window that no longer exists.
        if (msg->hwnd && !UserFind(msg->hwnd)) return 0;
        ((TIMERPROC)msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, NowTick());
        return 0;
    }
    UserWindow* w = UserFind(msg->hwnd);
    if (!w) return 0;
    LRESULT r = UserCall(w, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT) {
        // A handler that did not validate would be asked again at once, forever.
        if ((w = UserFind(msg->hwnd)) && w->invalid) ValidateRect(msg->hwnd, nullptr);
        UserAfterPaint(msg->hwnd);
    }
    return r;
}

// ---- Modal loops ------------------------------------------------------------------------------------------
static UserModal* FindModal(HWND modal) {
    // Searches from the newest entry, so with several loops the innermost one for this window is
    // found.
    auto& list = U().modals;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->window == modal) return &*it;
    return nullptr;
}

INT_PTR PlatRunModalLoop(HWND modal, HWND owner, PlatModalFilter filter) {
    UserInit();
    UserState& u = U();
    u.modals.push_back({modal, false, 0});
    UserWindow* o = UserTopLevel(UserFind(owner));
    HWND ownerTop = o ? o->handle : nullptr;
    // EnableWindow returns nonzero if the window was already disabled. disabled is thus true only
    // if this call did it, and a nested loop won't enable an owner that an outer loop still holds
    // disabled.
    bool disabled = ownerTop && !EnableWindow(ownerTop, FALSE);
    INT_PTR result = 0;
    MSG m;
    for (;;) {
        // Looked up again each turn, because handlers may start nested loops that add and remove
        // entries and so move this one.
        UserModal* entry = FindModal(modal);
        if (!entry) break;
        // Checked before the next fetch, so a result set by a handler ends the loop without
        // waiting for another message.
        if (entry->ended) {
            result = entry->result;
            break;
        }
        if (!UserFind(modal)) break;
        UserFetch(&m, nullptr, 0, 0, true, true);
        if (m.message == WM_QUIT) {
            PostQuitMessage((int)m.wParam); // for the loop outside
            break;
        }
        // A message the filter has handled is neither translated nor dispatched.
        if (filter && filter(modal, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    for (size_t i = u.modals.size(); i-- > 0;)
        if (u.modals[i].window == modal) {
            u.modals.erase(u.modals.begin() + i);
            break;
        }
    // The owner is enabled before the modal window is hidden; otherwise activation could pass to
    // some other window while the owner can't take it.
    if (disabled && UserFind(ownerTop)) EnableWindow(ownerTop, TRUE);
    if (UserFind(modal)) ShowWindow(modal, SW_HIDE);
    if (UserWindow* ot = UserFind(ownerTop))
        if (ot->visible) UserActivate(ot);
    return result;
}

void PlatEndModalLoop(HWND modal, INT_PTR result) {
    // Just marks the entry; the window stays up until the loop's next turn. Without a running loop
    // for modal nothing happens, and of several calls the last result counts.
    if (UserModal* entry = FindModal(modal)) {
        entry->ended = true;
        entry->result = result;
    }
}

BOOL PlatInModalLoop(HWND modal) {
    UserModal* entry = FindModal(modal);
    // Already FALSE between PlatEndModalLoop and the loop's actual return, while the entry is
    // still in the list.
    return entry && !entry->ended;
}
