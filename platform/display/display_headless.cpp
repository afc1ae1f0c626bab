// The headless display: the screen lives only in memory (screenshots are taken
// from it); input comes through the program's control socket as `devicectl` words.
// Sections: key words, the contract.
#include "display/display.h"
#include "plat_user.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>

// ---- Key words ------------------------------------------------------------------
struct KeyWord {
    const char* name; // as `devicectl key` takes it
    int key;          // VK_*
};

static const KeyWord KEY_WORDS[] = {
    {"up", VK_UP},
    {"down", VK_DOWN},
    {"left", VK_LEFT},
    {"right", VK_RIGHT},
    {"action", VK_RETURN},
    {"enter", VK_RETURN},
    {"soft1", VK_F1},
    {"soft2", VK_F2},
    {"back", VK_BACK},
    {"tab", VK_TAB},
    {"shift+tab", VK_TAB | PLAT_KEY_SHIFT},
    {"escape", VK_ESCAPE},
    {"space", VK_SPACE},
    {"home", VK_HOME},
    {"end", VK_END},
    {"pageup", VK_PRIOR},
    {"pagedown", VK_NEXT},
    {"delete", VK_DELETE},
};

const char* PlatKeyNames() {
    static std::string names;
    if (names.empty()) {
        for (const KeyWord& k : KEY_WORDS) names += std::string(names.empty() ? "" : "|") + k.name;
        names += "|a..z|0..9";
    }
    return names.c_str();
}

int PlatKeyFromName(const char* name) {
    for (const KeyWord& k : KEY_WORDS)
        if (!strcmp(k.name, name)) return k.key;
    // One letter or digit stands for its own key.
    if (name[0] && !name[1]) {
        char c = name[0];
        if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    }
    return 0;
}

// ---- The contract ---------------------------------------------------------------
static bool HeadlessOpen(int*, int*, int*, bool, const char*) { return true; }

static void HeadlessIdentify(const char*, const PlatSurface*) {}

static void HeadlessPresent(const PlatSurface*) {}

static int HeadlessWait(const int* fds, int fdCount, int timeoutMs, PlatInputEvent*, int) {
    struct pollfd set[64];
    int n = fdCount < 64 ? fdCount : 64;
    for (int i = 0; i < n; ++i) set[i] = {fds[i], POLLIN, 0};
    while (poll(set, n, timeoutMs) < 0 && errno == EINTR) {
    }
    return 0;
}

static void HeadlessRaise() {}
static void HeadlessClose() {}

const PlatDisplay PLAT_DISPLAY_HEADLESS = {"headless",   HeadlessOpen,  HeadlessIdentify, HeadlessPresent,
                                           HeadlessWait, HeadlessRaise, HeadlessClose};
