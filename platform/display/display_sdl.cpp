// The desktop display: the device's screen in an SDL window at the largest whole
// zoom that fits the desktop, with sharp pixels. Clicks are taps, arrows the
// navigation keys, Enter the action key, F1/F2 the soft keys, F3 rotates.
// SDL is loaded only when this display is chosen, so that headless programs never
// pay for it. Sections: loading SDL, key table, window and texture, waiting for events.
#include "display/display.h"
#include "plat_user.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <poll.h>
#include <string>

// ---- Loading SDL ------------------------------------------------------------------
#define SDL_CALLS(X)                                                                              \
    X(SDL_SetHint) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetDisplayUsableBounds)         \
    X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_CreateRenderer) X(SDL_DestroyRenderer)          \
    X(SDL_GetWindowWMInfo) X(SDL_CreateTexture) X(SDL_DestroyTexture) X(SDL_SetWindowSize)         \
    X(SDL_UpdateTexture) X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderPresent)                 \
    X(SDL_PollEvent) X(SDL_RaiseWindow) X(SDL_Quit) X(SDL_GetError)

struct SdlApi {
#define SDL_FIELD(name) decltype(&::name) name;  // one entry point of the library
    SDL_CALLS(SDL_FIELD)
#undef SDL_FIELD
};
static SdlApi api;

static std::string openError;  // why the last open failed
static bool libraryMissing;    // the library cannot be loaded (never will be)

const char* PlatDesktopOpenError(bool* lasting) {
    *lasting = libraryMissing;
    return openError.c_str();
}

static bool LoadSdl() {
    static int loaded = 0;  // 0 not tried, 1 loaded, -1 missing
    if (loaded) return loaded > 0;
    loaded = -1;
    libraryMissing = true;
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        openError = std::string("the display library is missing (") + (why ? why : "libSDL2-2.0.so.0") +
                    "; install libsdl2-2.0-0)";
        return false;
    }
#define SDL_LOAD(name)                                                                       \
    api.name = (decltype(api.name))dlsym(lib, #name);                                        \
    if (!api.name) {                                                                         \
        openError = "the display library libSDL2-2.0.so.0 lacks " #name " (too old a version)"; \
        return false;                                                                        \
    }
    SDL_CALLS(SDL_LOAD)
#undef SDL_LOAD
    loaded = 1;
    libraryMissing = false;
    return true;
}

// ---- Key table --------------------------------------------------------------------
struct SdlKey {
    SDL_Keycode sdl;  // desktop key
    int key;          // VK_*
};

static const SdlKey SDL_KEYS[] = {
    {SDLK_UP, VK_UP},         {SDLK_DOWN, VK_DOWN},     {SDLK_LEFT, VK_LEFT},
    {SDLK_RIGHT, VK_RIGHT},   {SDLK_RETURN, VK_RETURN}, {SDLK_KP_ENTER, VK_RETURN},
    {SDLK_F1, VK_F1},         {SDLK_F2, VK_F2},         {SDLK_BACKSPACE, VK_BACK},
    {SDLK_TAB, VK_TAB},       {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_SPACE, VK_SPACE},
    {SDLK_HOME, VK_HOME},     {SDLK_END, VK_END},       {SDLK_DELETE, VK_DELETE},
    {SDLK_PAGEUP, VK_PRIOR},  {SDLK_PAGEDOWN, VK_NEXT}, {SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, VK_SHIFT},
};

static int VirtualKey(SDL_Keycode code) {
    for (const SdlKey& k : SDL_KEYS)
        if (k.sdl == code) return k.key;
    if (code >= SDLK_a && code <= SDLK_z) return (int)(code - SDLK_a) + 'A';
    if (code >= SDLK_0 && code <= SDLK_9) return (int)(code - SDLK_0) + '0';
    return 0;
}

// ---- Window and texture -------------------------------------------------------------
struct SdlState {
    SDL_Window* window = nullptr;      // the desktop window
    SDL_Renderer* renderer = nullptr;  // software renderer: works under any X server
    SDL_Texture* texture = nullptr;    // the screen, width x height
    int width = 0;                     // screen size in device pixels
    int height = 0;
    int zoom = 1;                      // device pixel -> zoom x zoom desktop pixels
    int xfd = -1;                      // the X connection, to sleep in poll()
    bool buttonDown = false;           // a tap is in progress
};
static SdlState sdl;

static int FittingZoom(int width, int height) {
    SDL_Rect usable;
    if (api.SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    int zoom = 1;
    while (width * (zoom + 1) <= usable.w && height * (zoom + 1) <= usable.h && zoom < 8) ++zoom;
    return zoom;
}

static bool SdlOpen(int width, int height, const char* title) {
    if (!LoadSdl()) return false;
    // Only a desktop session's own window system: never a console or memory driver
    // that would "open" a window nobody sees (SDL_VIDEODRIVER still overrides).
    api.SDL_SetHint(SDL_HINT_VIDEODRIVER, getenv("WAYLAND_DISPLAY") ? "wayland,x11" : "x11");
    api.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    api.SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    api.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // a terminated program ends as usual
    api.SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");  // every click is a tap, also one that focuses
    if (api.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        openError = std::string("the desktop cannot be reached: ") + api.SDL_GetError();
        return false;
    }
    sdl.zoom = FittingZoom(width, height);
    sdl.window = api.SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  width * sdl.zoom, height * sdl.zoom, SDL_WINDOW_SHOWN);
    if (!sdl.window) {
        openError = std::string("no window: ") + api.SDL_GetError();
        api.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    sdl.renderer = api.SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    if (!sdl.renderer) {
        openError = std::string("no renderer: ") + api.SDL_GetError();
        api.SDL_DestroyWindow(sdl.window);
        sdl.window = nullptr;
        api.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (api.SDL_GetWindowWMInfo(sdl.window, &info) && info.subsystem == SDL_SYSWM_X11)
        sdl.xfd = ConnectionNumber(info.info.x11.display);
    return true;
}

static void SdlPresent(const PlatSurface* screen) {
    if (!sdl.renderer) return;
    if (!sdl.texture || screen->width != sdl.width || screen->height != sdl.height) {
        if (sdl.texture) api.SDL_DestroyTexture(sdl.texture);
        sdl.width = screen->width;
        sdl.height = screen->height;
        sdl.texture = api.SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                        sdl.width, sdl.height);
        sdl.zoom = FittingZoom(sdl.width, sdl.height);
        api.SDL_SetWindowSize(sdl.window, sdl.width * sdl.zoom, sdl.height * sdl.zoom);
    }
    if (!sdl.texture) return;
    api.SDL_UpdateTexture(sdl.texture, nullptr, screen->pixels, screen->width * 4);
    api.SDL_RenderClear(sdl.renderer);
    api.SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);
    api.SDL_RenderPresent(sdl.renderer);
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
        if (!sdl.buttonDown) return 0;  // a pen does not hover
        out->kind = PLAT_INPUT_TAP_MOVE;
        ToScreen(e.motion.x, e.motion.y, &out->x, &out->y);
        return 1;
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
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) api.SDL_RenderPresent(sdl.renderer);
        return 0;
    case SDL_QUIT:
        out->kind = PLAT_INPUT_CLOSE;
        return 1;
    default:
        return 0;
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
    api.SDL_Quit();  // also lets go of the session bus SDL opened
}

const PlatDisplay PLAT_DISPLAY_DESKTOP = {"desktop", SdlOpen, SdlPresent, SdlWait, SdlRaise, SdlClose};
