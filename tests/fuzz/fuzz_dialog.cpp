// Dialog templates as a damaged or hostile resource could hold them: the
// platform's template reader, the dialog and its controls made from it, and the
// viewer's own walk over the same template (moving the controls and putting
// back their texts and images).
#include "fuzz_resource_table.h"
#include "fuzz_support.h"
#include "gui/dlg_internal.h"
#include "viewer/viewer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
const WORD TEMPLATE_ID = 29001;
FuzzResources resources;
size_t templateEntry;

INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    ApplyDialogTemplateLayout(GetModuleHandleW(nullptr), dialog, TEMPLATE_ID);
    EndDialog(dialog, 1);
    return TRUE;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzDevice(FuzzFolder("kelvo-fuzz-dialog"));
    templateEntry = resources.Add(RT_DIALOG, TEMPLATE_ID);
    resources.Register();
    InitCommonControls();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, 4-byte aligned as a resource is: a read past its end is
    // caught by the address sanitizer.
    std::vector<uint32_t> aligned((size + 3) / 4);
    if (size) memcpy(aligned.data(), data, size);
    const BYTE* bytes = (const BYTE*)aligned.data();
    DlgTemplateInfo info;
    bool reads = DlgParseTemplate(size ? bytes : nullptr, size, &info);
    resources.Set(templateEntry, bytes, size);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (reads) {
        DialogBoxIndirectParamW(instance, (LPCDLGTEMPLATEW)bytes, nullptr, Proc, 0);
    }
    resources.Set(templateEntry, nullptr, 0);
    // A turn of the message loop, as a program makes between dialogs: the
    // platform frees the windows destroyed meanwhile there.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    return 0;
}
