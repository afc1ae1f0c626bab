// The dialog template reader: the 18-byte header, its menu, class, caption and font
// fields, then each control entry at the next 4-byte boundary. Every read is checked
// against the template's end, so a damaged resource fails instead of overrunning.
#include "dlg_internal.h"

#include <cstring>

namespace {

struct Reader {
    const BYTE* base; // start of the template
    size_t size;      // its size in bytes
    size_t pos;       // next byte to read
    bool ok;          // no read ran past the end

    bool Need(size_t n) {
        if (!ok || pos > size || size - pos < n) ok = false;
        return ok;
    }
    WORD Word() {
        if (!Need(2)) return 0;
        WORD w;
        std::memcpy(&w, base + pos, 2);
        pos += 2;
        return w;
    }
    void Bytes(void* dst, size_t n) {
        if (!Need(n)) {
            std::memset(dst, 0, n);
            return;
        }
        std::memcpy(dst, base + pos, n);
        pos += n;
    }
    void AlignTo4() {
        size_t aligned = (pos + 3) & ~size_t(3);
        if (aligned > size) {
            // The last entry may end flush with the resource; only a read fails.
            pos = aligned;
            return;
        }
        pos = aligned;
    }
    // One variable-length field: 0xFFFF + number, 0x0000, or a terminated string.
    void Field(DlgField* f) {
        f->isNumber = false;
        f->number = 0;
        f->text.clear();
        WORD first = Word();
        if (!ok) return;
        if (first == 0xFFFF) {
            f->isNumber = true;
            f->number = Word();
            return;
        }
        WORD unit = first;
        while (ok && unit != 0) {
            f->text.push_back(char16_t(unit));
            unit = Word();
        }
    }
    void String(std::u16string* s) {
        s->clear();
        WORD unit = Word();
        while (ok && unit != 0) {
            s->push_back(char16_t(unit));
            unit = Word();
        }
    }
};

} // namespace

bool DlgParseTemplate(const BYTE* data, size_t size, DlgTemplateInfo* out) {
    if (!data || !out) return false;
    *out = DlgTemplateInfo();
    Reader r{data, size, 0, true};
    if (size >= 4) {
        WORD w0, w1;
        std::memcpy(&w0, data, 2);
        std::memcpy(&w1, data + 2, 2);
        if (w0 == 1 && w1 == 0xFFFF) return false; // extended form: not read here
    }
    DLGTEMPLATE header;
    r.Bytes(&header, sizeof header);
    if (!r.ok) return false;
    out->style = header.style;
    out->exStyle = header.dwExtendedStyle;
    out->x = header.x;
    out->y = header.y;
    out->cx = header.cx;
    out->cy = header.cy;
    r.Field(&out->menu);
    r.Field(&out->cls);
    r.Field(&out->caption);
    if (header.style & DS_SETFONT) {
        out->pointSize = r.Word();
        r.String(&out->face);
    }
    if (!r.ok || header.cx < 0 || header.cy < 0 || out->pointSize > DLG_MAX_POINT_SIZE) return false;
    // No more entries than the bytes left could hold, whatever the count says.
    size_t room = (size - r.pos) / sizeof(DLGITEMTEMPLATE);
    out->items.reserve(header.cdit < room ? header.cdit : room);
    for (WORD i = 0; i < header.cdit; ++i) {
        r.AlignTo4();
        DLGITEMTEMPLATE item;
        r.Bytes(&item, sizeof item);
        DlgItemInfo info;
        info.style = item.style;
        info.exStyle = item.dwExtendedStyle;
        info.x = item.x;
        info.y = item.y;
        info.cx = item.cx;
        info.cy = item.cy;
        info.id = item.id;
        if (item.cx < 0 || item.cy < 0) return false;
        r.Field(&info.cls);
        r.Field(&info.title);
        size_t dataPos = r.pos;
        WORD n = r.Word();
        if (!r.ok) return false;
        if (n != 0) {
            // n counts the size word too.
            if (n < 2 || !r.Need(n - 2)) return false;
            info.data = data + dataPos;
            r.pos = dataPos + n;
        }
        out->items.push_back(info);
    }
    return r.ok;
}

LPCWSTR DlgPredefinedClassName(WORD number) {
    switch (number) {
    case DLG_CLASS_BUTTON: return WC_BUTTONW;
    case DLG_CLASS_EDIT: return WC_EDITW;
    case DLG_CLASS_STATIC: return WC_STATICW;
    case DLG_CLASS_LISTBOX: return WC_LISTBOXW;
    case DLG_CLASS_SCROLLBAR: return u"SCROLLBAR";
    case DLG_CLASS_COMBOBOX: return WC_COMBOBOXW;
    default: return nullptr;
    }
}
