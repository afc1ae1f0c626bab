// The resource readers over damaged bytes: a string block, an icon group with
// its images, a bitmap, and a soft-key bar with its menu. The first byte picks
// the kind, the next two split the rest where a kind takes two resources.
#include "fuzz_resource_table.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
const WORD ID = 29001; // every resource of this table
const int ICON_IMAGES = 4;
FuzzResources resources;
size_t strings, group, icons[ICON_IMAGES], bitmap, menu, bar;
HWND owner;

// Exact-size copies, so that a read past a resource's end is caught.
struct Piece {
    std::vector<uint32_t> words;
    size_t size = 0;
    void Take(const uint8_t* data, size_t n) {
        words.assign((n + 3) / 4, 0);
        if (n) memcpy(words.data(), data, n);
        size = n;
    }
    const BYTE* Bytes() const { return (const BYTE*)words.data(); }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzDevice(FuzzFolder("kelvo-fuzz-resources"));
    // String block ID holds strings (ID - 1) * 16 .. ID * 16 - 1.
    strings = resources.Add(RT_STRING, ID);
    group = resources.Add(RT_GROUP_ICON, ID);
    for (int i = 0; i < ICON_IMAGES; i++) icons[i] = resources.Add(RT_ICON, (WORD)(i + 1));
    bitmap = resources.Add(RT_BITMAP, ID);
    menu = resources.Add(RT_MENU, ID);
    bar = resources.Add(RT_RCDATA, ID);
    resources.Register();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"FuzzOwner";
    RegisterClassW(&wc);
    owner = CreateWindowExW(0, u"FuzzOwner", u"Owner", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    return owner ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    int kind = data[0] % 4;
    size_t split = ((size_t)data[1] | (size_t)data[2] << 8) % (size - 2);
    data += 3;
    size -= 3;
    Piece first, second;
    first.Take(data, split);
    second.Take(data + split, size - split);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP canvas = CreateCompatibleBitmap(dc, 64, 64);
    HGDIOBJ old = SelectObject(dc, canvas);

    switch (kind) {
    case 0: {
        resources.Set(strings, first.Bytes(), first.size);
        WCHAR buffer[40];
        for (UINT i = 0; i < 16; i++) {
            UINT id = (ID - 1) * 16 + i;
            LoadStringW(instance, id, buffer, 40);
            LoadStringW(instance, id, buffer, 1);
            const WCHAR* direct = nullptr;
            int length = LoadStringW(instance, id, (LPWSTR)&direct, 0);
            // The text stays inside the resource: touch its last unit.
            if (length > 0 && direct) buffer[0] = direct[length - 1];
        }
        break;
    }
    case 1: {
        resources.Set(group, first.Bytes(), first.size);
        for (size_t icon : icons) resources.Set(icon, second.Bytes(), second.size);
        for (int side : {0, 16, 32}) {
            HICON icon = side ? (HICON)LoadImageW(instance, MAKEINTRESOURCEW(ID), IMAGE_ICON, side, side, 0)
                              : LoadIconW(instance, MAKEINTRESOURCEW(ID));
            if (!icon) continue;
            DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
            DrawIconEx(dc, 3, 3, icon, 20, 20, 0, nullptr, DI_NORMAL);
            DestroyIcon(icon);
        }
        break;
    }
    case 2: {
        resources.Set(bitmap, first.Bytes(), first.size);
        if (HBITMAP picture = LoadBitmapW(instance, MAKEINTRESOURCEW(ID))) {
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ was = SelectObject(source, picture);
            BitBlt(dc, 0, 0, 64, 64, source, 0, 0, SRCCOPY);
            StretchBlt(dc, 0, 0, 64, 64, source, 0, 0, 8, 8, SRCCOPY);
            SelectObject(source, was);
            DeleteDC(source);
            DeleteObject(picture);
        }
        break;
    }
    default: {
        resources.Set(bar, first.Bytes(), first.size);
        resources.Set(menu, second.Bytes(), second.size);
        for (DWORD flags : {(DWORD)0, (DWORD)SHCMBF_HMENU}) {
            SHMENUBARINFO info = {};
            info.cbSize = sizeof(info);
            info.hwndParent = owner;
            info.dwFlags = flags;
            info.nToolBarId = ID;
            info.hInstRes = instance;
            if (SHCreateMenuBar(&info) && info.hwndMB) DestroyWindow(info.hwndMB);
        }
        break;
    }
    }
    for (size_t entry = 0; entry < resources.entries.size(); entry++) resources.Set(entry, nullptr, 0);
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    // A turn of the message loop, as a program makes between dialogs: the
    // platform frees the windows destroyed meanwhile there.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    return 0;
}
