// The desktop display: the device's screen in an SDL window. On the real machine the
// screen is drawn at the desktop's own resolution (Xft.dpi, else the X screen's) and
// follows the window when it is resized; a simulated device keeps its screen. A whole
// zoom is only shown when asked for. Clicks are taps, the wheel scrolls, arrows are
// the navigation keys, Enter the action key, F1/F2 the soft keys, F3 rotates. The
// window is titled after the program's front window and carries its icon.
// Settings: PLAT_DPI=N, PLAT_SCREEN=WxH (device pixels), PLAT_ZOOM=N.
// SDL (and Xlib beside it) are loaded only when this display is chosen, so that
// headless programs never pay for them. Sections: loading SDL and Xlib, key table,
// the desktop's resolution, window placement, window and texture, identity,
// waiting for events.
#include "display/display.h"
#include "plat_user.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// ---- Loading SDL and Xlib -------------------------------------------------------------
// clang-format off
#define SDL_CALLS(X)                                                                              \
    X(SDL_SetHint) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetDisplayUsableBounds)         \
    X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_CreateRenderer) X(SDL_DestroyRenderer)          \
    X(SDL_GetWindowWMInfo) X(SDL_CreateTexture) X(SDL_DestroyTexture) X(SDL_SetWindowSize)         \
    X(SDL_UpdateTexture) X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderPresent)                 \
    X(SDL_PollEvent) X(SDL_RaiseWindow) X(SDL_Quit) X(SDL_GetError) X(SDL_SetWindowTitle)          \
    X(SDL_SetWindowIcon) X(SDL_CreateRGBSurfaceFrom) X(SDL_FreeSurface) X(SDL_ShowWindow)          \
    X(SDL_SetWindowMinimumSize) X(SDL_SetWindowPosition)
// clang-format on

struct SdlApi {
#define SDL_FIELD(name) decltype(&::name) name; // one entry point of the library
    SDL_CALLS(SDL_FIELD)
#undef SDL_FIELD
};
static SdlApi api;

// What SDL does not say about an X desktop: its resources, the screen's size in
// millimetres, the other windows, and the class hint.
// clang-format off
#define X11_CALLS(X)                                                                              \
    X(XResourceManagerString) X(XDisplayWidth) X(XDisplayWidthMM) X(XDefaultScreen)                \
    X(XDefaultRootWindow) X(XQueryTree) X(XGetWindowAttributes) X(XFree) X(XSetClassHint)
// clang-format on

struct X11Api {
#define X11_FIELD(name) decltype(&::name) name;
    X11_CALLS(X11_FIELD)
#undef X11_FIELD
};
static X11Api xlib;
static bool xlibLoaded = false;

static std::string loadError; // why SDL could not be had
static bool libraryMissing;   // it cannot be loaded at all (trying again will not help)

const char* PlatDesktopOpenError(bool* lasting) {
    *lasting = libraryMissing;
    return loadError.c_str();
}

static bool LoadSdl() {
    static int loaded = 0; // 0 not tried, 1 loaded, -1 missing
    if (loaded) return loaded > 0;
    loaded = -1;
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        loadError = std::string("the display library is missing: ") + (why ? why : "libSDL2-2.0.so.0 not found") +
                    "; install libsdl2-2.0-0";
        libraryMissing = true;
        return false;
    }
#define SDL_LOAD(name)                                                                                                 \
    api.name = (decltype(api.name))dlsym(lib, #name);                                                                  \
    if (!api.name) {                                                                                                   \
        loadError = std::string("the display library is too old: no ") + #name;                                        \
        libraryMissing = true;                                                                                         \
        return false;                                                                                                  \
    }
    SDL_CALLS(SDL_LOAD)
#undef SDL_LOAD
    loaded = 1;
    return true;
}

// SDL has loaded the library already for its X11 driver; this only finds it.
static bool LoadXlib() {
    if (xlibLoaded) return true;
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
#define X11_LOAD(name)                                                                                                 \
    xlib.name = (decltype(xlib.name))dlsym(lib, #name);                                                                \
    if (!xlib.name) return false;
    X11_CALLS(X11_LOAD)
#undef X11_LOAD
    xlibLoaded = true;
    return true;
}

// ---- Key table --------------------------------------------------------------------
struct SdlKey {
    SDL_Keycode sdl; // desktop key
    int key;         // VK_*
};

static const SdlKey SDL_KEYS[] = {
    {SDLK_UP, VK_UP},          {SDLK_DOWN, VK_DOWN},       {SDLK_LEFT, VK_LEFT},     {SDLK_RIGHT, VK_RIGHT},
    {SDLK_RETURN, VK_RETURN},  {SDLK_KP_ENTER, VK_RETURN}, {SDLK_F1, VK_F1},         {SDLK_F2, VK_F2},
    {SDLK_BACKSPACE, VK_BACK}, {SDLK_TAB, VK_TAB},         {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_SPACE, VK_SPACE},
    {SDLK_HOME, VK_HOME},      {SDLK_END, VK_END},         {SDLK_DELETE, VK_DELETE}, {SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, VK_NEXT},  {SDLK_LSHIFT, VK_SHIFT},    {SDLK_RSHIFT, VK_SHIFT},
};

static int VirtualKey(SDL_Keycode code) {
    for (const SdlKey& k : SDL_KEYS)
        if (k.sdl == code) return k.key;
    if (code >= SDLK_a && code <= SDLK_z) return (int)(code - SDLK_a) + 'A';
    if (code >= SDLK_0 && code <= SDLK_9) return (int)(code - SDLK_0) + '0';
    return 0;
}

// ---- State ---------------------------------------------------------------------------
struct SdlState {
    SDL_Window* window = nullptr;     // the desktop window
    SDL_Renderer* renderer = nullptr; // software renderer: works under any X server
    SDL_Texture* texture = nullptr;   // the screen, width x height
    int width = 0;                    // screen size in device pixels
    int height = 0;
    int zoom = 1;          // device pixel -> zoom x zoom desktop pixels
    bool follows = false;  // the screen follows the window's size
    int reportedWidth = 0; // the last size the window reported (device pixels)
    int reportedHeight = 0;
    bool shown = false;                  // mapped, once its identity is known
    SDL_Rect usable = {0, 0, 1024, 768}; // the desktop less its panels
    Display* xdisplay = nullptr;         // X11 only
    Window xwindow = 0;
    int xfd = -1;               // the X connection, to sleep in poll()
    bool buttonDown = false;    // a tap is in progress
    std::string program;        // the program's file name
    std::string title;          // as shown
    std::vector<uint32_t> icon; // as shown, 0xAARRGGBB
};
static SdlState sdl;

static int EnvNumber(const char* name, int low, int high) {
    const char* text = getenv(name);
    if (!text || !*text) return 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (*end || v < low || v > high) {
        fprintf(stderr, "%s: %s=%s is not a number from %d to %d; not used\n", sdl.program.c_str(), name, text, low,
                high);
        return 0;
    }
    return (int)v;
}

// ---- The desktop's resolution ---------------------------------------------------------
// Xft.dpi as the desktop's settings give it to every program, else the X screen's
// size in pixels against its size in millimetres; 96 where neither says.
static int DesktopDpi() {
    if (!sdl.xdisplay || !LoadXlib()) return 96;
    if (const char* resources = xlib.XResourceManagerString(sdl.xdisplay)) {
        for (const char* line = resources; line && *line;) {
            if (!strncmp(line, "Xft.dpi:", 8)) {
                double dpi = atof(line + 8);
                if (dpi >= 24 && dpi <= 960) return (int)std::lround(dpi);
            }
            line = strchr(line, '\n');
            if (line) ++line;
        }
    }
    int screen = xlib.XDefaultScreen(sdl.xdisplay);
    int pixels = xlib.XDisplayWidth(sdl.xdisplay, screen);
    int mm = xlib.XDisplayWidthMM(sdl.xdisplay, screen);
    if (pixels > 0 && mm > 0) {
        int dpi = (int)std::lround(pixels * 25.4 / mm);
        if (dpi >= 24 && dpi <= 960) return dpi;
    }
    return 96;
}

// ---- Window placement -------------------------------------------------------------------
struct Box {
    int x, y, w, h;
};

static bool Overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The windows already shown on the desktop (a window manager's frames included).
static std::vector<Box> DesktopWindows() {
    std::vector<Box> out;
    if (!sdl.xdisplay || !LoadXlib()) return out;
    Window root = xlib.XDefaultRootWindow(sdl.xdisplay), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!xlib.XQueryTree(sdl.xdisplay, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (children[i] == sdl.xwindow || !xlib.XGetWindowAttributes(sdl.xdisplay, children[i], &a)) continue;
        if (a.map_state != IsViewable || a.override_redirect || a.c_class == InputOnly) continue;
        out.push_back({a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width});
    }
    if (children) xlib.XFree(children);
    return out;
}

// Centred when that covers nothing; else in a corner of the desktop or beside one
// of the windows already there (right, left, below, above), where that fits on the
// desktop and covers nothing; else a step down and right of the centre.
static void Place(int width, int height) {
    const SDL_Rect& usable = sdl.usable;
    Box centre = {usable.x + (usable.w - width) / 2, usable.y + (usable.h - height) / 2, width, height};
    if (centre.x < usable.x) centre.x = usable.x;
    if (centre.y < usable.y) centre.y = usable.y;
    std::vector<Box> others = DesktopWindows();
    auto free = [&](const Box& b) {
        if (b.x < usable.x || b.y < usable.y || b.x + b.w > usable.x + usable.w || b.y + b.h > usable.y + usable.h)
            return false;
        for (const Box& o : others)
            if (Overlap(b, o)) return false;
        return true;
    };
    std::vector<Box> candidates = {centre};
    const int gap = 8;
    // The desktop's corners, then the places beside each window.
    candidates.push_back({usable.x, usable.y, width, height});
    candidates.push_back({usable.x + usable.w - width, usable.y, width, height});
    candidates.push_back({usable.x, usable.y + usable.h - height, width, height});
    candidates.push_back({usable.x + usable.w - width, usable.y + usable.h - height, width, height});
    for (const Box& o : others) {
        candidates.push_back({o.x + o.w + gap, o.y, width, height});
        candidates.push_back({o.x - gap - width, o.y, width, height});
        candidates.push_back({o.x, o.y + o.h + gap, width, height});
        candidates.push_back({o.x, o.y - gap - height, width, height});
    }
    for (const Box& c : candidates)
        if (free(c)) {
            api.SDL_SetWindowPosition(sdl.window, c.x, c.y);
            return;
        }
    int step = others.empty() ? 0 : 48;
    api.SDL_SetWindowPosition(sdl.window, centre.x + step, centre.y + step);
}

// ---- Window and texture -------------------------------------------------------------
// A program without a session bus must not start one that outlives it: SDL would
// have libdbus launch a session bus of the X display. The bus is looked for where
// libdbus looks; without one, SDL is pointed at a bus that is not there while it
// starts, and the program's own environment is left as it was.
static bool NoSessionBus() {
    if (getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    return !(runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
}

static bool Fail(const std::string& why) {
    fprintf(stderr, "%s: no desktop window (%s); running headless\n", sdl.program.c_str(), why.c_str());
    return false;
}

static bool SdlOpen(int* width, int* height, int* dpi, bool native, const char* program) {
    sdl.program = program;
    if (!LoadSdl()) {
        fprintf(stderr, "%s: no desktop window (%s)\n", program, loadError.c_str());
        return false;
    }
    api.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    api.SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    api.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");       // a terminated program ends as usual
    api.SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1"); // every click is a tap, also one that focuses
    api.SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", program);   // the application id: the program's file name
    api.SDL_SetHint("SDL_VIDEO_X11_WMCLASS", program);
    // Only the desktop that the session names: SDL would otherwise go on to a
    // console or an off-screen driver and show nothing anyone sees.
    if (!getenv("SDL_VIDEODRIVER")) {
        std::string drivers = getenv("DISPLAY") ? "x11" : "";
        if (getenv("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
        api.SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    bool busless = NoSessionBus();
    if (busless) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-session-bus", 1);
    bool ready = api.SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    std::string why = ready ? "" : api.SDL_GetError();
    SDL_Rect& usable = sdl.usable;
    if (ready && api.SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 1024, 768};
    int zoom = EnvNumber("PLAT_ZOOM", 1, 8);
    sdl.follows = native && !zoom;
    sdl.zoom = zoom ? zoom : 1;
    if (ready) {
        Uint32 flags = SDL_WINDOW_HIDDEN | (sdl.follows ? SDL_WINDOW_RESIZABLE : 0);
        sdl.window = api.SDL_CreateWindow(program, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, *width * sdl.zoom,
                                          *height * sdl.zoom, flags);
        if (!sdl.window) why = api.SDL_GetError();
    }
    if (sdl.window) {
        sdl.renderer = api.SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
        if (!sdl.renderer) {
            why = api.SDL_GetError();
            api.SDL_DestroyWindow(sdl.window);
            sdl.window = nullptr;
        }
    }
    if (busless) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!sdl.window) {
        if (ready) api.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        api.SDL_Quit();
        return Fail(why.empty() ? "SDL could not start its video" : why);
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (api.SDL_GetWindowWMInfo(sdl.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        sdl.xdisplay = info.info.x11.display;
        sdl.xwindow = info.info.x11.window;
        sdl.xfd = ConnectionNumber(sdl.xdisplay);
    }
    if (sdl.follows) {
        // The device takes the desktop's resolution, with the physical size of the
        // screen it was given (or the size asked for), within the desktop.
        int desktopDpi = EnvNumber("PLAT_DPI", 24, 960);
        if (!desktopDpi) desktopDpi = DesktopDpi();
        int w = (int)std::lround((double)*width * desktopDpi / *dpi);
        int h = (int)std::lround((double)*height * desktopDpi / *dpi);
        if (const char* size = getenv("PLAT_SCREEN")) {
            int sw = 0, sh = 0;
            if (sscanf(size, "%dx%d", &sw, &sh) == 2 && sw >= 64 && sh >= 64 && sw <= 8192 && sh <= 8192) {
                w = sw;
                h = sh;
            } else {
                fprintf(stderr, "%s: PLAT_SCREEN=%s is not WIDTHxHEIGHT; not used\n", program, size);
            }
        }
        if (w > usable.w) w = usable.w;
        if (h > usable.h) h = usable.h;
        *width = w;
        *height = h;
        *dpi = desktopDpi;
        api.SDL_SetWindowMinimumSize(sdl.window, 64, 64);
    }
    sdl.width = *width;
    sdl.height = *height;
    sdl.reportedWidth = sdl.width;
    sdl.reportedHeight = sdl.height;
    api.SDL_SetWindowSize(sdl.window, sdl.width * sdl.zoom, sdl.height * sdl.zoom);
    return true;
}

// Maps the window once the program has said who it is.
static void Show() {
    if (sdl.shown || !sdl.window) return;
    sdl.shown = true;
    if (sdl.xdisplay && LoadXlib()) {
        // Instance: the program's file; class: its title, as its desktop entry names it.
        std::string name = sdl.program, cls = sdl.title.empty() ? sdl.program : sdl.title;
        XClassHint hint = {&name[0], &cls[0]};
        xlib.XSetClassHint(sdl.xdisplay, sdl.xwindow, &hint);
    }
    Place(sdl.width * sdl.zoom, sdl.height * sdl.zoom);
    api.SDL_ShowWindow(sdl.window);
}

static void SdlPresent(const PlatSurface* screen) {
    if (!sdl.renderer) return;
    if (!sdl.texture || screen->width != sdl.width || screen->height != sdl.height) {
        if (sdl.texture) api.SDL_DestroyTexture(sdl.texture);
        sdl.width = screen->width;
        sdl.height = screen->height;
        sdl.texture = api.SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                            sdl.width, sdl.height);
        // A screen that took the window's new size keeps it; a rotation turns the window.
        if (sdl.width != sdl.reportedWidth || sdl.height != sdl.reportedHeight) {
            sdl.reportedWidth = sdl.width;
            sdl.reportedHeight = sdl.height;
            api.SDL_SetWindowSize(sdl.window, sdl.width * sdl.zoom, sdl.height * sdl.zoom);
        }
    }
    if (!sdl.texture) return;
    api.SDL_UpdateTexture(sdl.texture, nullptr, screen->pixels, screen->width * 4);
    api.SDL_RenderClear(sdl.renderer);
    api.SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);
    api.SDL_RenderPresent(sdl.renderer);
}

// ---- Identity ---------------------------------------------------------------------------
static void SdlIdentify(const char* title, const PlatSurface* icon) {
    if (!sdl.window) return;
    if (title && sdl.title != title) {
        sdl.title = title;
        api.SDL_SetWindowTitle(sdl.window, title);
    }
    if (icon && icon->width > 0 && icon->height > 0 &&
        (sdl.icon.size() != (size_t)icon->width * icon->height ||
         memcmp(sdl.icon.data(), icon->pixels, sdl.icon.size() * 4) != 0)) {
        sdl.icon.assign(icon->pixels, icon->pixels + (size_t)icon->width * icon->height);
        SDL_Surface* s = api.SDL_CreateRGBSurfaceFrom(sdl.icon.data(), icon->width, icon->height, 32, icon->width * 4,
                                                      0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u);
        if (s) {
            api.SDL_SetWindowIcon(sdl.window, s);
            api.SDL_FreeSurface(s);
        }
    }
    Show();
}

// ---- Waiting for events ---------------------------------------------------------------
// Device pixel under a desktop position. The zoom asked for is what the window
// shows: SDL learns a new window size only when the server confirms it, and a tap
// right after a rotation must not be mapped with the old size.
static void ToScreen(int wx, int wy, int* x, int* y) {
    *x = wx / sdl.zoom;
    *y = wy / sdl.zoom;
}

static int Translate(const SDL_Event& e, PlatInputEvent* out) {
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT) return 0;
        out->kind = e.type == SDL_MOUSEBUTTONDOWN ? PLAT_INPUT_TAP_DOWN : PLAT_INPUT_TAP_UP;
        sdl.buttonDown = e.type == SDL_MOUSEBUTTONDOWN;
        ToScreen(e.button.x, e.button.y, &out->x, &out->y);
        return 1;
    case SDL_MOUSEMOTION:
        if (!sdl.buttonDown) return 0; // a pen does not hover
        out->kind = PLAT_INPUT_TAP_MOVE;
        ToScreen(e.motion.x, e.motion.y, &out->x, &out->y);
        return 1;
    case SDL_MOUSEWHEEL: {
        int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (!notches) return 0;
        out->kind = PLAT_INPUT_WHEEL;
        out->key = notches;
        ToScreen(e.wheel.mouseX, e.wheel.mouseY, &out->x, &out->y);
        return 1;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (e.key.keysym.sym == SDLK_F3) {
            if (e.type != SDL_KEYDOWN || e.key.repeat) return 0;
            out->kind = PLAT_INPUT_ROTATE;
            return 1;
        }
        out->key = VirtualKey(e.key.keysym.sym);
        if (!out->key) return 0;
        out->kind = e.type == SDL_KEYDOWN ? PLAT_INPUT_KEY_DOWN : PLAT_INPUT_KEY_UP;
        return 1;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
            out->kind = PLAT_INPUT_MINIMIZE;
            return 1;
        }
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            out->kind = PLAT_INPUT_CLOSE;
            return 1;
        }
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && sdl.follows) {
            int w = e.window.data1, h = e.window.data2;
            if (w < 1 || h < 1 || (w == sdl.reportedWidth && h == sdl.reportedHeight)) return 0;
            sdl.reportedWidth = w;
            sdl.reportedHeight = h;
            if (w == sdl.width && h == sdl.height) return 0;
            out->kind = PLAT_INPUT_RESIZE;
            out->x = w;
            out->y = h;
            return 1;
        }
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) api.SDL_RenderPresent(sdl.renderer);
        return 0;
    case SDL_QUIT: out->kind = PLAT_INPUT_CLOSE; return 1;
    default: return 0;
    }
}

static int Drain(PlatInputEvent* events, int maxEvents) {
    int n = 0;
    SDL_Event e;
    while (n < maxEvents && api.SDL_PollEvent(&e)) {
        PlatInputEvent in = {};
        if (Translate(e, &in)) events[n++] = in;
    }
    return n;
}

static int SdlWait(const int* fds, int fdCount, int timeoutMs, PlatInputEvent* events, int maxEvents) {
    int n = Drain(events, maxEvents);
    if (n > 0 || timeoutMs == 0) return n;
    struct pollfd set[65];
    int count = fdCount < 64 ? fdCount : 64;
    for (int i = 0; i < count; ++i) set[i] = {fds[i], POLLIN, 0};
    // Without the X connection's descriptor, look at the desktop every 20 ms.
    int wait = timeoutMs;
    if (sdl.xfd >= 0)
        set[count++] = {sdl.xfd, POLLIN, 0};
    else if (wait < 0 || wait > 20)
        wait = 20;
    while (poll(set, count, wait) < 0 && errno == EINTR) {
    }
    return Drain(events, maxEvents);
}

static void SdlRaise() {
    if (sdl.window) api.SDL_RaiseWindow(sdl.window);
}

static void SdlClose() {
    if (!sdl.window) return;
    if (sdl.texture) api.SDL_DestroyTexture(sdl.texture);
    if (sdl.renderer) api.SDL_DestroyRenderer(sdl.renderer);
    if (sdl.window) api.SDL_DestroyWindow(sdl.window);
    sdl = SdlState();
    api.SDL_Quit(); // also lets go of the session bus SDL opened
}

const PlatDisplay PLAT_DISPLAY_DESKTOP = {"desktop", SdlOpen, SdlIdentify, SdlPresent, SdlWait, SdlRaise, SdlClose};
