// The process's screen and its place on the device: the screen file and the
// display, metrics and the work area, rotation, the per-device list of top-level
// windows, and the control socket through which `devicectl` and other programs
// reach this one (taps, keys, screenshots, rotation, bringing a window to the front).
// Sections: state and start-up, metrics, rotation, registry, control socket,
// requests to other processes, the idle turn.
#include "gui/user_private.h"
#include "core/core_internal.h"
#include "plat_core.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// ---- State and start-up ------------------------------------------------------------------
UserState& U() {
    static UserState* state = new UserState(); // never freed: handlers may run at exit
    return *state;
}

// The folder where the processes of one device meet: each writes "<pid>.win" (its windows) and
// "<pid>.sock" (its control socket) here, and they share the file "front".
static std::string GuiDir() { return PlatRuntimeDir() + "/gui"; }

// A simulation folder, when there is one, takes precedence over the runtime folder. Processes with
// the same answer here share one screen, and rotation works by rewriting this file.
static std::string ScreenFile() {
    if (const char* sim = PlatSimDir()) return std::string(sim) + "/screen";
    return PlatRuntimeDir() + "/screen";
}

// "W H DPI" on the first line; an optional "display desktop" or "display headless".
void UserReadScreenFile(int* width, int* height, int* dpi, bool* desktop) {
    *width = 480;
    *height = 640;
    *dpi = 192;
    *desktop = PlatSimDir() == nullptr && (getenv("DISPLAY") || getenv("WAYLAND_DISPLAY"));
    // Without the file the defaults set above stand, so callers get usable values in every case
    // and there is no failure to report.
    FILE* f = PlatOpenRegularStream(ScreenFile(), "r");
    if (!f) return;
    int w, h, d;
    // All three numbers are taken or none: "480 0 192" leaves the whole default in place. The
    // limit of 8192 keeps the pixel buffer made in SetScreen at no more than 8192 * 8192 * 4
    // bytes, 256 MiB.
    if (fscanf(f, "%d %d %d", &w, &h, &d) == 3 && w > 0 && h > 0 && d > 0 && w <= 8192 && h <= 8192) {
        *width = w;
        *height = h;
        *dpi = d;
    }
    // The width 31 leaves room for the terminating zero. The rest of the file is read as pairs of
    // words; a "display" pair overrides the guess from the environment, any value other than
    // "desktop" means headless, and the last such pair wins.
    char word[32], value[32];
    while (fscanf(f, "%31s %31s", word, value) == 2)
        if (!strcmp(word, "display")) *desktop = !strcmp(value, "desktop");
    fclose(f);
}

// Writes a temporary file and renames it over the real one, so a process reading at the same
// moment sees the old file or the new one, never half of it. The pid in the temporary name keeps
// two writers apart. The display line is written only when forced; without it each reader decides
// from its own environment.
static void WriteScreenFile(int width, int height, int dpi, bool desktop, bool forced) {
    std::string path = ScreenFile();
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    FILE* f = PlatOpenRegularStream(tmp, "w");
    if (!f) return;
    fprintf(f, "%d %d %d\n", width, height, dpi);
    if (forced) fprintf(f, "display %s\n", desktop ? "desktop" : "headless");
    fclose(f);
    rename(tmp.c_str(), path.c_str());
}

// Replaces the screen's pixels, at start-up and after each change of size. The old buffer is freed
// only after the new surface has been handed to PlatSetScreenSurface, so the registered surface
// does not point at freed memory in between. The new pixels start zeroed, hence the dirty flag.
static void SetScreen(int width, int height, int dpi) {
    UserState& u = U();
    u.width = width;
    u.height = height;
    u.dpi = dpi;
    uint32_t* old = u.screen.pixels;
    u.screen = {width, height, (uint32_t*)calloc((size_t)width * height, sizeof(uint32_t))};
    PlatSetScreenSurface(&u.screen, dpi, dpi, UserUpdateScreen);
    free(old);
    u.screenDirty = true;
}

// Stays true only if the desktop display was opened without a simulation folder; ApplyScreenFile
// then ignores the size in the screen file.
static bool nativeScreen = false;     // the desktop window chose the screen
// -1 also means that this process serves no requests; UserControlPoll and UserControlFds check for
// it.
static int controlFd = -1;            // listening socket
static std::string controlPath;       // its file
static std::vector<int> openRequests; // accepted, request not read yet

// A request that was carried out and whose asker still waits. The entry owns the connection until
// UserIdleTurn passes it to Reply, which closes it.
struct PendingReply {
    int fd;           // the asking connection
    std::string what; // "ok", or "screenshot PATH" to be written first
};
static std::vector<PendingReply> pendingReplies;

// Registered with atexit. It takes this process off the device by removing its socket and window
// list; for a process that ends without running it, UserListProcesses in another process removes
// both files.
static void Shutdown() {
    if (controlFd >= 0) {
        close(controlFd);
        unlink(controlPath.c_str());
        controlFd = -1;
    }
    unlink((GuiDir() + "/" + std::to_string(getpid()) + ".win").c_str());
    UserState& u = U();
    if (u.display) u.display->close();
}

// A socket address for `path`. A path too long for an address is reached through
// its folder opened by descriptor (/proc/self/fd/N/name); *folder is that descriptor
// (-1 when none was needed), to be closed once bound or connected.
static bool SocketAddress(const std::string& path, sockaddr_un* addr, int* folder) {
    *addr = {};
    addr->sun_family = AF_UNIX;
    *folder = -1;
    std::string use = path;
    // The terminating zero must fit too, hence >=. With Linux's 108-byte sun_path a path of 107
    // characters is used directly and one of 108 goes through the folder.
    if (use.size() >= sizeof(addr->sun_path)) {
        size_t slash = path.rfind('/');
        *folder = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*folder < 0) return false;
        // Gives a short name such as "/proc/self/fd/7/1234.sock", however deep the folder lies.
        // The descriptor must stay open until bind or connect has resolved that name.
        use = "/proc/self/fd/" + std::to_string(*folder) + path.substr(slash);
        // Reached only when the file name itself is too long. The folder is closed here because
        // callers do not look at it after a failure.
        if (use.size() >= sizeof(addr->sun_path)) {
            close(*folder);
            *folder = -1;
            return false;
        }
    }
    memcpy(addr->sun_path, use.c_str(), use.size() + 1);
    return true;
}

static void OpenControlSocket() {
    std::string dir = GuiDir();
    // Fails when the folder already exists, which is the usual case, so the result is not looked
    // at.
    mkdir(dir.c_str(), 0700);
    controlPath = dir + "/" + std::to_string(getpid()) + ".sock";
    sockaddr_un addr;
    int folder;
    if (!SocketAddress(controlPath, &addr, &folder)) {
        fprintf(stderr, "platform: no control socket in %s\n", dir.c_str());
        return;
    }
    // SOCK_SEQPACKET keeps message boundaries: one send arrives as one recv, so requests and
    // answers need no length or end mark.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // A file left by an earlier process with the same pid would make bind fail with "address in
    // use".
    unlink(controlPath.c_str());
    bool ok = fd >= 0 && bind(fd, (sockaddr*)&addr, sizeof(addr)) == 0 && listen(fd, 16) == 0;
    if (folder >= 0) close(folder);
    if (!ok) {
        if (fd >= 0) close(fd);
        return;
    }
    // Set only once the socket is bound and listening. After any failure above it stays -1 and the
    // program runs on without a control socket.
    controlFd = fd;
}

void UserInit() {
    UserState& u = U();
    if (u.ready) return;
    // Set before the work is done, so that an entry point reached during start-up that calls
    // UserInit itself returns at once instead of starting again.
    u.ready = true;
    int width, height, dpi;
    bool desktop;
    UserReadScreenFile(&width, &height, &dpi, &desktop);
    u.display = &PLAT_DISPLAY_HEADLESS;
    // On the real machine the desktop window chooses the screen: the desktop's DPI.
    nativeScreen = PlatSimDir() == nullptr;
    // The display gets pointers to the size and DPI and may change them, which is why SetScreen
    // comes after this. The open is not tried at all when the screen file or the environment says
    // headless.
    if (desktop && PLAT_DISPLAY_DESKTOP.open(&width, &height, &dpi, nativeScreen, PlatProgramName().c_str())) {
        u.display = &PLAT_DISPLAY_DESKTOP;
    } else {
        nativeScreen = false;
        // A desktop session was asked for: without the display library the program
        // cannot do its job there and ends (the display said why); a desktop that
        // cannot be reached leaves it running headless, as without one.
        bool lasting = false;
        if (desktop) PlatDesktopOpenError(&lasting);
        if (lasting) exit(1);
    }
    SetScreen(width, height, dpi);
    signal(SIGPIPE, SIG_IGN); // a devicectl that went away must not end the program
    OpenControlSocket();
    UserRegisterInternalClasses();
    // Comes after the early exit above, so that exit does not run Shutdown; at that point there is
    // no socket or window list to remove yet.
    atexit(Shutdown);
    u.registryDirty = true;
}

// ---- Metrics ---------------------------------------------------------------------------------
int PlatTitleStripHeight() {
    // UserInit must come first in each of these metrics, because UserScale depends on the DPI that
    // start-up settles. At 192 DPI the 26 units here become 52 pixels.
    UserInit();
    return UserScale(26);
}
int PlatMenuBarHeight() {
    UserInit();
    return UserScale(26);
}
int PlatCaptionHeight() {
    UserInit();
    return UserScale(24);
}
int PlatScrollBarWidth() {
    UserInit();
    return UserScale(13);
}
// The screen below the title strip. The soft-key bar is not taken off, since not every window has
// one; FitFullScreen does that per window. A 480 x 640 screen at 192 DPI gives {0, 52, 480, 640}.
RECT PlatWorkArea() {
    UserInit();
    return {0, PlatTitleStripHeight(), U().width, U().height};
}

// Sizes that follow the DPI go through UserScale or the Plat functions, while borders and edges
// stay at 1 and 2 pixels at any DPI. SM_CYFULLSCREEN leaves out the title strip but not the
// soft-key bar: 640 - 52 = 588 at 192 DPI. An index not listed gives 0.
int WINAPI GetSystemMetrics(int index) {
    UserInit();
    UserState& u = U();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return u.width;
    case SM_CYSCREEN: return u.height;
    case SM_CYFULLSCREEN: return u.height - PlatTitleStripHeight();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB: return PlatScrollBarWidth();
    case SM_CYCAPTION: return PlatCaptionHeight();
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 1;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON: return UserScale(32);
    case SM_CXSMICON:
    case SM_CYSMICON: return UserScale(16);
    case SM_CYMENU: return PlatMenuBarHeight();
    default: return 0;
    }
}

// Answers SPI_GETWORKAREA only. Every other action, and a null param, fails with
// ERROR_INVALID_PARAMETER and writes nothing.
BOOL WINAPI SystemParametersInfoW(UINT action, UINT, PVOID param, UINT) {
    if (action == SPI_GETWORKAREA && param) {
        *(RECT*)param = PlatWorkArea();
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Makes no sound but reports success.
BOOL WINAPI MessageBeep(UINT) { return TRUE; }

// ---- Rotation --------------------------------------------------------------------------------------
static void FitFullScreen(UserWindow* w) {
    // With a soft-key bar at 480 x 640 and 192 DPI the bottom goes from 640 to 588, so the window
    // gets y = 52 and a height of 536.
    RECT r = PlatWorkArea();
    if (SHFindMenuBar(w->handle)) r.bottom -= PlatMenuBarHeight();
    SetWindowPos(w->handle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Child windows and unknown handles are ignored. Turning the mode off only clears the flag: the
// window keeps its present size and is no longer refitted when the screen or its bar changes.
void PlatSetFullScreen(HWND window, BOOL fullScreen) {
    UserWindow* w = UserFind(window);
    if (!w || w->parent) return;
    w->fullScreen = fullScreen != FALSE;
    if (w->fullScreen) FitFullScreen(w);
}

void UserRefitFullScreen(HWND window) {
    if (UserWindow* w = UserFind(window))
        if (w->fullScreen) FitFullScreen(w);
}

void UserApplyScreen(int width, int height, int dpi) {
    UserInit();
    UserState& u = U();
    // A process may be told to reread a screen it already has. Stopping here spares it the new
    // buffer, the closed popups and the WM_SETTINGCHANGE messages.
    if (width == u.width && height == u.height && dpi == u.dpi) return;
    SetScreen(width, height, dpi);
    UserClosePopups();
    UserPlaceBars();
    // Moving a window and sending it messages runs program code that can destroy or reorder
    // windows. So the loops below walk a copy of the handles, and UserFind drops those that are
    // gone by their turn.
    std::vector<HWND> tops;
    for (UserWindow* t : u.topLevels) tops.push_back(t->handle);
    for (HWND h : tops) UserRefitFullScreen(h);
    // A second pass, so that every full-screen window already has its new size when the first
    // handler runs. Soft-key bars and popup menus get no message.
    for (HWND h : tops) {
        UserWindow* t = UserFind(h);
        if (t && (t->kind == USER_KIND_NORMAL || t->kind == USER_KIND_MSGBOX))
            UserCall(t, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
    }
    u.screenDirty = true;
}

static void ApplyScreenFile() {
    int width, height, dpi;
    bool desktop;
    UserReadScreenFile(&width, &height, &dpi, &desktop);
    UserState& u = U();
    // A screen of the window's own keeps its size and DPI; it only takes the turn.
    if (nativeScreen) {
        // Only the orientation counts, and a square screen counts as upright. A window of 800 x
        // 600 with a file saying 480 x 640 becomes 600 x 800; if the file then says 640 x 480 it
        // turns back to 800 x 600.
        if ((width > height) != (u.width > u.height)) UserApplyScreen(u.height, u.width, u.dpi);
        return;
    }
    UserApplyScreen(width, height, dpi);
}

// Only changes the file; processes take up the turn when they run ApplyScreenFile. With no file
// yet, the defaults are swapped and a file saying 640 x 480 is made. The result is 0 in every
// case.
int UserRotateScreenFile() {
    int width, height, dpi;
    bool desktop;
    UserReadScreenFile(&width, &height, &dpi, &desktop);
    // Keep a forced display choice.
    bool forced = false;
    // The flag from UserReadScreenFile does not tell whether it came from the file or from the
    // environment, so the file is searched again. Writing a guess as a forced choice would fix it
    // for every later program.
    if (FILE* f = PlatOpenRegularStream(ScreenFile(), "r")) {
        char line[128];
        while (fgets(line, sizeof(line), f))
            if (!strncmp(line, "display", 7)) forced = true;
        fclose(f);
    }
    WriteScreenFile(height, width, dpi, desktop, forced);
    return 0;
}

// The file must be rewritten first, because this process and all the others read the new screen
// from it. The others are told one after another, each with up to two seconds to answer, and their
// answers are not looked at.
void UserRotateDevice() {
    UserRotateScreenFile();
    ApplyScreenFile();
    std::vector<UserProcessInfo> list;
    UserListProcesses(&list);
    for (const UserProcessInfo& p : list) {
        // This process has already turned. Asking itself would only wait until the timeout, since
        // the answer is sent from its own idle turn.
        if (p.pid == getpid()) continue;
        std::string reply;
        UserControlRequest(p.pid, "rotate", &reply, 2000);
    }
}

// ---- Registry --------------------------------------------------------------------------------------
static std::string Hex(HWND h) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%llx", (unsigned long long)(uintptr_t)h);
    return buf;
}

// Tabs separate the fields of the window list and line ends its records, so each of them inside a
// name or title becomes a space.
static std::string Clean(const std::u16string& text) {
    std::string s = PlatUtf16ToUtf8(text.c_str(), (int)text.size());
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

// Writes one "program" line, then one "window" line per top-level window, front first: handle in
// hex, 1 or 0 for visible, class, title. Hidden windows are listed too; soft-key bars and popup
// menus are not.
void UserRegistryWrite() {
    UserState& u = U();
    u.registryDirty = false;
    std::string dir = GuiDir();
    mkdir(dir.c_str(), 0700);
    std::string path = dir + "/" + std::to_string(getpid()) + ".win";
    // The name ends in ".tmp", so UserListProcesses passes over the file until the rename puts the
    // complete list in place.
    std::string tmp = path + ".tmp";
    FILE* f = PlatOpenRegularStream(tmp, "w");
    if (!f) return;
    fprintf(f, "program\t%s\n", PlatProgramName().c_str());
    for (UserWindow* t : u.topLevels) {
        if (t->kind != USER_KIND_NORMAL && t->kind != USER_KIND_MSGBOX) continue;
        fprintf(f, "window\t%s\t%d\t%s\t%s\n", Hex(t->handle).c_str(), t->visible ? 1 : 0, Clean(t->cls->name).c_str(),
                Clean(t->text).c_str());
    }
    fclose(f);
    rename(tmp.c_str(), path.c_str());
}

HWND UserReadDeviceFront();

void UserSetDeviceFront(HWND window) {
    // Another program may have taken the front since this one last wrote it.
    if (UserReadDeviceFront() == window) return;
    std::string path = GuiDir() + "/front";
    // All processes write the same "front" file, so the temporary name carries the pid.
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    mkdir(GuiDir().c_str(), 0700);
    FILE* f = PlatOpenRegularStream(tmp, "w");
    if (!f) return;
    fprintf(f, "%s\n", Hex(window).c_str());
    fclose(f);
    rename(tmp.c_str(), path.c_str());
}

HWND UserReadDeviceFront() {
    FILE* f = PlatOpenRegularStream(GuiDir() + "/front", "r");
    if (!f) return nullptr;
    unsigned long long v = 0;
    // An empty or unreadable file counts as no front window, the same as a missing one.
    if (fscanf(f, "%llx", &v) != 1) v = 0;
    fclose(f);
    return (HWND)(uintptr_t)v;
}

// Signal 0 is not delivered; kill only checks the target. EPERM means the process exists but
// belongs to another user, so it counts as alive.
static bool Alive(int pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Rebuilds the list from the ".win" files on every call and keeps nothing between calls. It
// returns false, with an empty list, only when the folder cannot be opened; a single file that
// cannot be opened is left out.
bool UserListProcesses(std::vector<UserProcessInfo>* out) {
    out->clear();
    std::string dir = GuiDir();
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".win") != 0) continue;
        // atoi stops at the dot, so "1234.win" gives 1234. A name that does not start with a
        // number gives 0 and is skipped.
        int pid = atoi(name.c_str());
        if (pid <= 0) continue;
        if (!Alive(pid)) {
            // The process ended without running Shutdown, so whoever lists next clears away its
            // files.
            unlink((dir + "/" + name).c_str());
            unlink((dir + "/" + std::to_string(pid) + ".sock").c_str());
            continue;
        }
        FILE* f = PlatOpenRegularStream(dir + "/" + name, "r");
        if (!f) continue;
        UserProcessInfo info;
        info.pid = pid;
        char line[2048];
        while (fgets(line, sizeof(line), f)) {
            std::string s = line;
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
            std::vector<std::string> parts;
            size_t at = 0;
            // Splits at every tab and keeps empty fields. A window without a title, "window",
            // "1a", "1", "Edit" and then nothing, still gives five parts and passes the test
            // below.
            for (;;) {
                size_t tab = s.find('\t', at);
                parts.push_back(s.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
                if (tab == std::string::npos) break;
                at = tab + 1;
            }
            if (parts.size() >= 2 && parts[0] == "program") info.program = parts[1];
            if (parts.size() >= 5 && parts[0] == "window") {
                UserRegistryWindow w;
                w.handle = (HWND)(uintptr_t)strtoull(parts[1].c_str(), nullptr, 16);
                w.visible = parts[2] == "1";
                w.cls = parts[3];
                w.title = parts[4];
                info.windows.push_back(w);
            }
        }
        fclose(f);
        out->push_back(info);
    }
    closedir(d);
    // The folder is read in no particular order. Sorting makes a search with several matches, as
    // in UserFindRemoteWindow, settle on the lowest pid.
    std::sort(out->begin(), out->end(),
              [](const UserProcessInfo& a, const UserProcessInfo& b) { return a.pid < b.pid; });
    return true;
}

// Class names match without regard to case, byte by byte in UTF-8. Titles are compared exactly by
// the caller.
static bool SameClass(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    return true;
}

// A null class or title matches anything. The first match wins: lowest pid, then the front-most
// window of that process. This process's own windows are passed over, so null also means that no
// other process has a match.
HWND UserFindRemoteWindow(LPCWSTR className, LPCWSTR title) {
    std::vector<UserProcessInfo> list;
    UserListProcesses(&list);
    std::string cls = className ? PlatUtf16ToUtf8(className) : std::string();
    std::string name = title ? PlatUtf16ToUtf8(title) : std::string();
    for (const UserProcessInfo& p : list) {
        if (p.pid == getpid()) continue;
        for (const UserRegistryWindow& w : p.windows) {
            if (className && !SameClass(w.cls, cls)) continue;
            if (title && w.title != name) continue;
            return w.handle;
        }
    }
    return nullptr;
}

// Goes by the written window lists, this process's included, so a window is found only after its
// process has written its list.
bool UserRemoteIsWindow(HWND window) {
    std::vector<UserProcessInfo> list;
    UserListProcesses(&list);
    for (const UserProcessInfo& p : list)
        for (const UserRegistryWindow& w : p.windows)
            if (w.handle == window) return true;
    return false;
}

// ---- Control socket -------------------------------------------------------------------------------
// Whether the other end of a connected socket runs as this process's user.
static bool SameUserPeer(int fd) {
    // The kernel supplies these credentials, not the other end. The check is used in both
    // directions: on accepted connections and before a request is sent to another process.
    ucred peer = {};
    socklen_t size = sizeof(peer);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) && peer.uid == geteuid();
}

// Accepted connections are included because a request may arrive some time after its connection;
// waiting on the listening socket alone would not wake the loop for it.
void UserControlFds(std::vector<int>* fds) {
    if (controlFd >= 0) fds->push_back(controlFd);
    for (int fd : openRequests) fds->push_back(fd);
}

// Ends the connection: fd must not be used after this. A failed send is ignored, since the asker
// may have gone.
static void Reply(int fd, const std::string& text) {
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    close(fd);
}

static void Inject(int kind, int x, int y, int key) {
    PlatInputEvent e = {kind, x, y, key};
    UserInjectInput(e);
}

// Carries out one request; the answer waits for the idle turn unless it is an error.
static void Serve(int fd, const std::string& request) {
    char word[32] = {};
    sscanf(request.c_str(), "%31s", word);
    // "key F1" gives the word "key" and the rest "F1". The size test covers a request without
    // arguments, where substr would start past the end and throw.
    std::string rest = request.size() > strlen(word) ? request.substr(strlen(word) + 1) : std::string();
    UserState& u = U();
    int x = 0, y = 0, x2 = 0, y2 = 0, steps = 0;
    // A known word with missing or malformed numbers matches none of these branches and ends as an
    // unknown request at the bottom.
    if (!strcmp(word, "tap") && sscanf(rest.c_str(), "%d %d", &x, &y) == 2) {
        Inject(PLAT_INPUT_TAP_DOWN, x, y, 0);
        Inject(PLAT_INPUT_TAP_UP, x, y, 0);
    } else if ((!strcmp(word, "down") || !strcmp(word, "move") || !strcmp(word, "up")) &&
               sscanf(rest.c_str(), "%d %d", &x, &y) == 2) {
        Inject(!strcmp(word, "down")   ? PLAT_INPUT_TAP_DOWN
               : !strcmp(word, "move") ? PLAT_INPUT_TAP_MOVE
                                       : PLAT_INPUT_TAP_UP,
               x, y, 0);
    } else if (!strcmp(word, "drag") && sscanf(rest.c_str(), "%d %d %d %d %d", &x, &y, &x2, &y2, &steps) >= 4) {
        // The step count is optional; when it is absent or below 1, eight moves are made.
        if (steps < 1) steps = 8;
        Inject(PLAT_INPUT_TAP_DOWN, x, y, 0);
        // Multiplying before dividing keeps the points even and puts the last move exactly on the
        // end point. From 0 to 100 in 8 steps x runs 12, 25, 37, 50, 62, 75, 87, 100.
        for (int i = 1; i <= steps; ++i)
            Inject(PLAT_INPUT_TAP_MOVE, x + (x2 - x) * i / steps, y + (y2 - y) * i / steps, 0);
        Inject(PLAT_INPUT_TAP_UP, x2, y2, 0);
    } else if (!strcmp(word, "key")) {
        int key = PlatKeyFromName(rest.c_str());
        if (!key) {
            Reply(fd, "error unknown key \"" + rest + "\"");
            return;
        }
        // Shift arrives as a flag within the key code. It is taken out and sent as key events of
        // its own around the key, as a keyboard would do.
        bool shift = (key & PLAT_KEY_SHIFT) != 0;
        key &= ~PLAT_KEY_SHIFT;
        if (shift) Inject(PLAT_INPUT_KEY_DOWN, 0, 0, VK_SHIFT);
        Inject(PLAT_INPUT_KEY_DOWN, 0, 0, key);
        Inject(PLAT_INPUT_KEY_UP, 0, 0, key);
        if (shift) Inject(PLAT_INPUT_KEY_UP, 0, 0, VK_SHIFT);
    } else if (!strcmp(word, "wheel") && sscanf(rest.c_str(), "%d %d %d", &x, &y, &steps) == 3) {
        Inject(PLAT_INPUT_WHEEL, x, y, steps);
    } else if (!strcmp(word, "rotate")) {
        // Only rereads the screen file. The asker has rewritten it already, and swapping here as
        // well would turn the screen back.
        ApplyScreenFile();
    } else if (!strcmp(word, "close")) {
        Inject(PLAT_INPUT_CLOSE, 0, 0, 0);
    } else if (!strcmp(word, "minimize")) {
        Inject(PLAT_INPUT_MINIMIZE, 0, 0, 0);
    } else if (!strcmp(word, "front")) {
        HWND h = (HWND)(uintptr_t)strtoull(rest.c_str(), nullptr, 16);
        UserWindow* w = UserTopLevel(UserFind(h));
        if (!w) {
            Reply(fd, "error no such window");
            return;
        }
        UserActivate(w);
        if (u.display) u.display->raise();
    } else if (!strcmp(word, "screenshot") && !rest.empty()) {
        // The picture is taken in the idle turn, so it shows the effect of input sent before it.
        // Returning here keeps the connection from getting an "ok" entry as well.
        pendingReplies.push_back({fd, "screenshot " + rest});
        return;
    } else if (strcmp(word, "ping") != 0) {
        Reply(fd, "error unknown request \"" + request + "\"");
        return;
    }
    // Reached by "ping" and by every request carried out above. Input has only been injected so
    // far; the "ok" goes out in UserIdleTurn, which lets an asker use it as the sign that the
    // program is idle again.
    pendingReplies.push_back({fd, "ok"});
}

void UserControlPoll() {
    if (controlFd < 0) return;
    // A failing accept still makes and drops a socket in the kernel: ask first.
    pollfd waiting = {controlFd, POLLIN, 0};
    while (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN)) {
        int fd = accept4(controlFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (!SameUserPeer(fd)) { // taps, keys and screenshot paths come only from our own user
            close(fd);
            continue;
        }
        openRequests.push_back(fd);
    }
    // The index moves on only past connections that have sent nothing yet; after an erase the next
    // one has taken the same place.
    for (size_t i = 0; i < openRequests.size();) {
        int fd = openRequests[i];
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof(buf) - 1, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            ++i;
            continue;
        }
        // Removed before Serve, which hands the descriptor to Reply or pendingReplies. Left here,
        // it would be read again or waited on after it was closed. Each connection therefore
        // carries one request.
        openRequests.erase(openRequests.begin() + i);
        if (n <= 0) {
            close(fd);
            continue;
        }
        buf[n] = 0;
        Serve(fd, std::string(buf, (size_t)n));
    }
}

// ---- Requests to other processes --------------------------------------------------------------------
int UserControlRequest(int pid, const std::string& request, std::string* reply, int timeoutMs) {
    reply->clear();
    std::string path = GuiDir() + "/" + std::to_string(pid) + ".sock";
    sockaddr_un addr;
    int folder;
    if (!SocketAddress(path, &addr, &folder)) return -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // The owner is checked before anything is sent, so a socket run by another user under this
    // name gets no request.
    bool ok = fd >= 0 && connect(fd, (sockaddr*)&addr, sizeof(addr)) == 0 && SameUserPeer(fd);
    if (folder >= 0) close(folder);
    if (!ok || send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    pollfd p = {fd, POLLIN, 0};
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Worked out afresh each round, so signals do not lengthen the wait: with 2000 ms allowed
        // and an interruption after 500, the next poll gets 1500. A poll that runs out comes back
        // here and ends with -2.
        int left = timeoutMs -
                   (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                       .count();
        if (left <= 0) {
            close(fd);
            return -2; // no answer in time
        }
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        break;
    }
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    close(fd);
    if (n < 0) return -1;
    reply->assign(buf, (size_t)n); // empty: the program ended before answering
    return 0;
}

bool UserRemoteForeground(HWND window) {
    // The upper 32 bits of a handle hold the pid of its process: 0x4D200000001 belongs to process
    // 0x4D2, which is 1234.
    int pid = (int)((uintptr_t)window >> 32);
    std::string reply;
    char request[64];
    snprintf(request, sizeof(request), "front %llx", (unsigned long long)(uintptr_t)window);
    // The answer comes only when the other program goes idle, hence the ten seconds. An "error"
    // answer, an empty one and a timeout all count as failure.
    return UserControlRequest(pid, request, &reply, 10000) == 0 && reply == "ok";
}

// ---- The idle turn --------------------------------------------------------------------------------------
void UserIdleTurn() {
    UserState& u = U();
    // A headless screen shows no identity and is composed only when its pixels are read.
    bool shown = u.display != &PLAT_DISPLAY_HEADLESS;
    // Must come before UserRegistryWrite, which clears registryDirty, and before UserUpdateScreen:
    // both flags are still needed here to tell whether anything changed.
    if (shown && (u.registryDirty || u.screenDirty)) UserShowIdentity();
    if (u.registryDirty) UserRegistryWrite();
    if (shown) UserUpdateScreen();
    std::vector<PendingReply> replies;
    // Takes the whole list first. An entry added while these are answered waits for the next turn
    // and does not disturb the loop.
    replies.swap(pendingReplies);
    for (const PendingReply& r : replies) {
        if (r.what.compare(0, 11, "screenshot ") == 0) {
            std::string path = r.what.substr(11);
            // Needed above all on a headless screen, which was not composed earlier in this turn.
            UserUpdateScreen();
            if (PlatWritePng(path.c_str(), &u.screen))
                Reply(r.fd, "ok");
            else
                Reply(r.fd, std::string("error cannot write ") + path + ": " + strerror(errno));
        } else {
            Reply(r.fd, r.what);
        }
    }
}
