// The About dialog, opened from the viewer's command on a screen of each shape, and
// ApplyDialogTemplateLayout on small templates built here byte by byte: the choice
// of template, what a re-layout puts back, and the odd templates (no id, no font,
// creation data, a missing or damaged resource).
#include "viewer/viewer_fixture.h"
#include "viewer/dlg_script.h"
#include "platform/core/core_internal.h"
#include "platform/gui/dlg_template_builder.h"
#include "platform/gui/res_table.h"

#include <csignal>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

#ifndef ABOUT_EXPECTED_TEMPLATE
// A build for another screen shape can define its own value. Only the comparison with 105 matters
// here: any other value makes the tests expect the short-screen layout.
#define ABOUT_EXPECTED_TEMPLATE 105
#endif

namespace {

// Sends what a click on OK sends. The scripts call it last, after reading all they need from the
// dialog's windows.
void PressOk(HWND dialog) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0); }

// Where a control lies in its dialog's client area.
RECT PlaceOf(HWND dialog, int id) {
    RECT r = {};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    // A RECT is passed as two points, so both corners go from screen to client coordinates.
    MapWindowPoints(nullptr, dialog, (LPPOINT)&r, 2);
    return r;
}

// A rectangle of a template `width` units wide in this dialog's pixels: the
// template is centred across a dialog wider than it.
RECT Mapped(HWND dialog, int x, int y, int cx, int cy, int width = 137) {
    // reach is the template's full width in pixels. If it comes to 274 in a client area 300 wide,
    // everything moves right by (300 - 274) / 2 = 13; in an equal or narrower client area nothing
    // moves.
    RECT r = {x, y, x + cx, y + cy}, reach = {0, 0, width, 0}, client = {};
    MapDialogRect(dialog, &r);
    MapDialogRect(dialog, &reach);
    GetClientRect(dialog, &client);
    int shift = client.right > reach.right ? (client.right - reach.right) / 2 : 0;
    OffsetRect(&r, shift, 0);
    return r;
}

std::u16string TextOf(HWND dialog, int id) {
    // Holds 199 characters and the null; a longer text would be cut, and the longest one compared
    // here fits.
    WCHAR buf[200];
    GetDlgItemTextW(dialog, id, buf, 200);
    return (const char16_t*)buf;
}

// ---- Templates registered as resources of this program --------------------------------
const WORD ONE_WITHOUT_ID = 9001, TWO_WITHOUT_ID = 9002, NO_FONT = 9003, CREATION_DATA = 9004, UNKNOWN_ID = 9005,
           CUT_SHORT = 9006;

std::vector<TemplateBytes>& Templates() {
    static std::vector<TemplateBytes> t;
    return t;
}
// The table points into this vector, and its entries point into Templates() and cutCopy. None of
// the three may grow or be reassigned once the table is registered.
std::vector<PlatResourceEntry> entries;
PlatResourceTable table;
std::vector<BYTE> cutCopy; // an exact-size block: a read past it is caught by the sanitizer

// The first call builds and registers everything; the flag makes later calls from other tests do
// nothing, which also keeps the registered pointers valid.
void RegisterTestTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    auto font = [](TemplateBytes& t) { t.Font(9, u"Tahoma"); };
    TemplateBytes one;
    // The count given to Header must equal the number of Control calls that follow. DS_SETFONT
    // announces the font fields, so it goes together with the font() call; noFont leaves out both.
    one.Header(WS_POPUP | DS_SETFONT, 2, 100, 100);
    font(one);
    one.Control(DLG_CLASS_STATIC, 0xFFFF, SS_LEFT, 1, 1, 5, 5, u"x");
    one.Control(DLG_CLASS_STATIC, 1019, SS_CENTER, 10, 11, 50, 12, u"One");
    TemplateBytes two;
    two.Header(WS_POPUP | DS_SETFONT, 3, 100, 100);
    font(two);
    two.Control(DLG_CLASS_STATIC, 0xFFFF, SS_LEFT, 1, 1, 5, 5, u"x");
    two.Control(DLG_CLASS_STATIC, 0xFFFF, SS_LEFT, 2, 2, 5, 5, u"y");
    two.Control(DLG_CLASS_STATIC, 1019, SS_CENTER, 12, 13, 50, 12, u"Two");
    TemplateBytes noFont;
    noFont.Header(WS_POPUP, 1, 100, 100, u"No font");
    noFont.Control(DLG_CLASS_STATIC, 1019, SS_CENTER, 20, 21, 40, 10, u"NoFont");
    TemplateBytes data;
    data.Header(WS_POPUP | DS_SETFONT, 2, 100, 100);
    font(data);
    // Control 1019 comes after the one with creation data, so it is found at its place only if
    // those bytes are skipped correctly.
    data.Control(DLG_CLASS_STATIC, 1011, SS_CENTER, 3, 30, 90, 20, u"Data", 0, 6);
    data.Control(DLG_CLASS_STATIC, 1019, SS_CENTER, 30, 31, 40, 10, u"AfterData");
    TemplateBytes unknown;
    unknown.Header(WS_POPUP | DS_SETFONT, 2, 100, 100);
    font(unknown);
    unknown.Control(DLG_CLASS_STATIC, 4242, SS_LEFT, 1, 1, 5, 5, u"nobody");
    unknown.Control(DLG_CLASS_STATIC, 1019, SS_CENTER, 40, 41, 40, 10, u"Known");
    TemplateBytes cut;
    cut.Header(WS_POPUP | DS_SETFONT, 2, 100, 100);
    font(cut);
    cut.Control(DLG_CLASS_STATIC, 1019, SS_CENTER, 50, 51, 40, 10, u"Whole");
    // Marks where the first control ends. The cut falls beyond it, so 1019 is still whole and can
    // be laid out although the template as a whole is damaged.
    size_t firstEnd = cut.bytes.size();
    cut.Control(DLG_CLASS_STATIC, 1011, SS_CENTER, 60, 61, 40, 10, u"Broken text");
    cutCopy.assign(cut.bytes.begin(), cut.bytes.begin() + (long)(firstEnd + 30)); // inside the second title

    // The local templates are copied into lasting storage before any pointer to their bytes is
    // taken.
    Templates() = {one, two, noFont, data, unknown};
    // In the same order as the list above, because the loop pairs the two by index.
    const WORD ids[] = {ONE_WITHOUT_ID, TWO_WITHOUT_ID, NO_FONT, CREATION_DATA, UNKNOWN_ID};
    for (size_t i = 0; i < Templates().size(); ++i)
        entries.push_back(
            {nullptr, 5, nullptr, ids[i], Templates()[i].bytes.data(), (DWORD)Templates()[i].bytes.size()});
    entries.push_back({nullptr, 5, nullptr, CUT_SHORT, cutCopy.data(), (DWORD)cutCopy.size()});
    // Taken only after the last push_back, which may have moved the entries.
    table.entries = entries.data();
    table.count = (int)entries.size();
    PlatRegisterModuleResources((const void*)&RegisterTestTemplates, &table);
}

class AboutDialogTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        RegisterTestTemplates();
    }
    // The script runs with the dialog's handle while the dialog is open. The tests copy results
    // into outer variables there and check them after it has closed.
    void OpenAbout(std::function<void(HWND)> script) { RunViewerDialog(IDM_ABOUT, std::move(script)); }
};

TEST_F(AboutDialogTest, TheScreenShapeChoosesTheTemplate) {
    const bool tall = ABOUT_EXPECTED_TEMPLATE == 105;
    // Checks first that the running screen has the shape this build expects; otherwise the
    // positions below would be compared with the wrong template.
    EXPECT_EQ(IsShortScreen(), !tall) << "screen " << GetSystemMetrics(SM_CXSCREEN) << "x"
                                      << GetSystemMetrics(SM_CYSCREEN) << " at " << viewerState.dpiY;
    RECT icon = {}, name = {}, disclaimer = {}, wantIcon = {}, wantName = {}, wantDisclaimer = {};
    RECT dialogRect = {}, work = {};
    OpenAbout([&](HWND d) {
        icon = PlaceOf(d, 1020);
        name = PlaceOf(d, 1019);
        disclaimer = PlaceOf(d, 1011);
        // The two templates differ in vertical places: the icon starts at unit 9 on a tall screen
        // and at 4 on a short one, the disclaimer at 118 and 74.
        wantIcon = tall ? Mapped(d, 18, 9, 20, 20) : Mapped(d, 18, 4, 20, 20);
        wantName = tall ? Mapped(d, 45, 9, 75, 15) : Mapped(d, 45, 4, 75, 10);
        wantDisclaimer = tall ? Mapped(d, 4, 118, 129, 25) : Mapped(d, 4, 74, 129, 25);
        GetWindowRect(d, &dialogRect);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        PressOk(d);
    });
    EXPECT_TRUE(EqualRect(&icon, &wantIcon));
    EXPECT_TRUE(EqualRect(&name, &wantName))
        << name.left << "," << name.top << " want " << wantName.left << "," << wantName.top;
    EXPECT_TRUE(EqualRect(&disclaimer, &wantDisclaimer));
    // Full screen: the work area, not the template's own size.
    EXPECT_EQ(dialogRect.left, work.left);
    EXPECT_EQ(dialogRect.top, work.top);
    EXPECT_EQ(dialogRect.right, work.right);
}

TEST_F(AboutDialogTest, ARelayoutPutsBackTextsAndTheIconAndKeepsTheFont) {
    std::u16string nameBefore, nameAfter, disclaimerAfter, caption;
    LRESULT fontBefore = 0, fontAfter = 0, dialogFont = 0, iconBefore = 0, iconAfter = 0;
    OpenAbout([&](HWND d) {
        WCHAR buf[40];
        GetWindowTextW(d, buf, 40);
        caption = (const char16_t*)buf;
        nameBefore = TextOf(d, 1019);
        fontBefore = SendDlgItemMessageW(d, 1011, WM_GETFONT, 0, 0);
        dialogFont = SendMessageW(d, WM_GETFONT, 0, 0);
        iconBefore = SendDlgItemMessageW(d, 1020, STM_GETIMAGE, IMAGE_ICON, 0);
        // Both texts are changed first, so finding the original ones afterwards shows that the
        // re-layout wrote them again.
        SetDlgItemTextW(d, 1019, u"changed at run time");
        SetDlgItemTextW(d, 1011, u"");
        RECT c;
        GetClientRect(d, &c);
        // Repeats the present client size: the message alone has to bring about the re-layout,
        // with no real change of size.
        SendMessageW(d, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
        nameAfter = TextOf(d, 1019);
        disclaimerAfter = TextOf(d, 1011);
        fontAfter = SendDlgItemMessageW(d, 1011, WM_GETFONT, 0, 0);
        iconAfter = SendDlgItemMessageW(d, 1020, STM_GETIMAGE, IMAGE_ICON, 0);
        PressOk(d);
    });
    EXPECT_EQ(caption, u"About");
    EXPECT_EQ(nameBefore, u"Bytora v1.1");
    EXPECT_EQ(nameAfter, u"Bytora v1.1");
    EXPECT_EQ(
        disclaimerAfter,
        u"The author disclaims any and all liability for consequences resulting from the use of this application.");
    EXPECT_NE(fontAfter, 0);
    EXPECT_EQ(fontAfter, fontBefore);
    // The disclaimer has a font of its own. Were it the dialog's font, a re-layout that wrongly
    // reset it could pass unnoticed.
    EXPECT_NE(fontAfter, dialogFont);
    EXPECT_NE(iconBefore, 0);
    EXPECT_NE(iconAfter, 0);
    EXPECT_NE(iconAfter, iconBefore); // a fresh icon, the old one released
}

TEST_F(AboutDialogTest, LayoutOfOddTemplates) {
    // FALSE does not mean that nothing happened: TWO_WITHOUT_ID and CUT_SHORT answer FALSE and
    // still place 1019. Only the missing template 31000 leaves it alone. The rectangles hold
    // corners, so x 10, y 11, width 50, height 12 becomes {10, 11, 60, 23}.
    struct Case {
        int id;               // template resource
        BOOL result;          // ApplyDialogTemplateLayout's answer
        bool moves;           // 1019 goes to the rectangle below
        RECT at;              // in dialog units
        const char16_t* text; // what 1019 shows afterwards (nullptr: unchanged)
    } cases[] = {
        {ONE_WITHOUT_ID, TRUE, true, {10, 11, 60, 23}, u"One"},
        {TWO_WITHOUT_ID, FALSE, true, {12, 13, 62, 25}, u"Two"},
        {NO_FONT, TRUE, true, {20, 21, 60, 31}, u"NoFont"},
        {CREATION_DATA, TRUE, true, {30, 31, 70, 41}, u"AfterData"},
        {UNKNOWN_ID, TRUE, true, {40, 41, 80, 51}, u"Known"},
        {CUT_SHORT, FALSE, true, {50, 51, 90, 61}, u"Whole"},
        {31000, FALSE, false, {}, nullptr}, // no such template
    };
    for (const Case& c : cases) {
        // Neither TRUE nor FALSE, so a script that never ran cannot match an expected answer.
        BOOL result = -1;
        RECT before = {}, after = {}, want = {};
        std::u16string text;
        // Every case opens a new dialog, so no layout carries over into the next.
        OpenAbout([&](HWND d) {
            // A text found in none of the templates: if it survives, the layout did not touch the
            // control.
            SetDlgItemTextW(d, 1019, u"marker");
            before = PlaceOf(d, 1019);
            result = ApplyDialogTemplateLayout(viewerState.instance, d, c.id);
            after = PlaceOf(d, 1019);
            // The templates built here are 100 units wide, not the default 137, which changes the
            // centring shift.
            want = Mapped(d, c.at.left, c.at.top, c.at.right - c.at.left, c.at.bottom - c.at.top, 100);
            text = TextOf(d, 1019);
            PressOk(d);
        });
        EXPECT_EQ(result, c.result) << "template " << c.id;
        if (c.moves)
            EXPECT_TRUE(EqualRect(&after, &want)) << "template " << c.id;
        else
            EXPECT_TRUE(EqualRect(&after, &before)) << "template " << c.id;
        EXPECT_EQ(text, c.text ? c.text : u"marker") << "template " << c.id;
    }
}

TEST(TemplateFields, SkipEachFormAndStopAtTheEnd) {
    // A field starting with 0xFFFF is a number and takes 4 bytes, a lone zero word is an empty
    // string of 2, and anything else is UTF-16 text up to its null: "Hi" takes 3 * 2 = 6. The 0xAA
    // behind each shows that the skip stops at the field's end, not the buffer's.
    const BYTE number[] = {0xFF, 0xFF, 0x6C, 0x00, 0xAA};
    const BYTE empty[] = {0x00, 0x00, 0xAA};
    const BYTE text[] = {'H', 0, 'i', 0, 0, 0, 0xAA};
    const BYTE unterminated[] = {'H', 0, 'i', 0};
    // Three bytes, one short of the four a number needs, so the result must be nullptr rather than
    // a pointer past the end.
    const BYTE halfNumber[] = {0xFF, 0xFF, 0x6C};
    EXPECT_EQ(SkipTemplateField(number, number + sizeof number), number + 4);
    EXPECT_EQ(SkipTemplateField(empty, empty + sizeof empty), empty + 2);
    EXPECT_EQ(SkipTemplateField(text, text + sizeof text), text + 6);
    EXPECT_EQ(SkipTemplateField(unterminated, unterminated + sizeof unterminated), nullptr);
    EXPECT_EQ(SkipTemplateField(halfNumber, halfNumber + sizeof halfNumber), nullptr);
    EXPECT_EQ(SkipTemplateField(empty, empty + 1), nullptr);
    // A null position stays null, so a failed skip can be passed on to the next one and checked
    // afterwards.
    EXPECT_EQ(SkipTemplateField(nullptr, empty), nullptr);
}

} // namespace
