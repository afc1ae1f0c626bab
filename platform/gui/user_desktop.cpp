// What a desktop window shows of its program besides the screen: the title of the
// window in front and the icon of its class (or of the program's first window that
// has one), handed to the display when windows or their titles changed.
#include "gui/user_private.h"
#include "gui/gdi_private.h"
#include "core/core_internal.h"

static HICON ClassIcon(const UserWindow* w) { return w && w->cls ? w->cls->wc.hIcon : nullptr; }

void UserShowIdentity() {
    UserState& u = U();
    UserWindow* front = UserFrontWindow();
    if (!front || !u.display) return;
    // A window without a title (or a class icon) stands for its program with the
    // first window that has one.
    const UserWindow* titled = front->text.empty() ? nullptr : front;
    HICON icon = ClassIcon(front);
    for (const UserWindow* t : u.topLevels) {
        if (t->kind != USER_KIND_NORMAL) continue;
        if (!titled && t->visible && !t->text.empty()) titled = t;
        if (!icon) icon = ClassIcon(t);
    }
    std::string title = titled ? PlatUtf16ToUtf8(titled->text.c_str(), (int)titled->text.size()) : std::string();
    PlatSurface surface = {0, 0, nullptr};
    if (GdiIcon* i = icon ? GdiLookupIcon(icon) : nullptr) surface = {i->width, i->height, i->argb.data()};
    u.display->identify(title.c_str(), surface.pixels ? &surface : nullptr);
}
