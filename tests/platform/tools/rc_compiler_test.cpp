// The resource compiler's output read back through the instance handle: dialog
// templates parsed here from the standard binary layout (header, the three field
// forms, the font pair, controls at multiples of 4, creation data), the menu and
// the menu bar; and scripts with mistakes that must stop the build with a line number.
#include "platform.h"

#include <gtest/gtest.h>

#include "temp_dirs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A field: empty (0x0000), numbered (0xFFFF n) or a zero-terminated string.
struct Field {
    // The parts that form does not select stay 0 or empty, and the tests compare those too.
    enum { EMPTY, NUMBER, TEXT } form;
    WORD number;
    std::u16string text;
};

// Reads little-endian words from the front. A read past the end yields 0 and sets overrun, which
// stays set, so a parse can run through and check the flag once at the end.
struct Reader {
    const BYTE* base;
    size_t size;
    size_t at = 0;
    bool overrun = false;

    WORD U16() {
        if (at + 2 > size) {
            overrun = true;
            return 0;
        }
        WORD v = (WORD)(base[at] | (base[at + 1] << 8));
        at += 2;
        return v;
    }
    DWORD U32() {
        DWORD lo = U16();
        // The low word is read in its own statement because C++ leaves the order of the operands
        // of | open. The bytes 40 00 C0 80 give 0x0040, then 0x80C0, so 0x80C00040.
        return lo | ((DWORD)U16() << 16);
    }
    std::u16string Text() {
        std::u16string s;
        // Consumes the terminating zero as well, so the cursor ends on the field that follows.
        for (WORD u = U16(); u != 0 && !overrun; u = U16()) s.push_back((char16_t)u);
        return s;
    }
    Field ReadField() {
        WORD first = U16();
        if (first == 0) return {Field::EMPTY, 0, u""};
        if (first == 0xFFFF) return {Field::NUMBER, U16(), u""};
        // The word was already the first character of the string, so it is put back for Text() to
        // read again.
        at -= 2;
        return {Field::TEXT, 0, Text()};
    }
};

struct Item {
    // Counted from the start of the template, after the padding.
    size_t offset;
    DWORD style, exStyle;
    SHORT x, y, cx, cy;
    WORD id;
    Field cls, title;
    // The size word as stored. When it is not 0 it counts its own two bytes, so 6 means four bytes
    // of data after it.
    WORD dataSize;
};

struct Template {
    DWORD style, exStyle;
    WORD count;
    SHORT x, y, cx, cy;
    Field menu, cls;
    std::u16string caption;
    bool hasFont;
    // This and face stay 0 and empty when hasFont is false.
    WORD pointSize;
    std::u16string face;
    std::vector<Item> items;
    // Where the last control's creation data ends. The tests compare it with the resource's size
    // to catch surplus bytes.
    size_t end;
};

// Returns nullptr and leaves *size alone when there is no such resource. The bytes belong to the
// module, so callers do not free them.
const BYTE* Resource(UINT id, LPCWSTR type, DWORD* size) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return nullptr;
    *size = SizeofResource(self, found);
    return (const BYTE*)LockResource(LoadResource(self, found));
}

// Walks the template once from front to back, since each field's place depends on the lengths of
// those before it. Mismatches are recorded with EXPECT and the parse goes on, so the caller gets a
// Template even from short data.
Template ParseTemplate(const BYTE* bytes, DWORD size) {
    Reader r{bytes, size};
    Template t = {};
    t.style = r.U32();
    t.exStyle = r.U32();
    t.count = r.U16();
    t.x = (SHORT)r.U16();
    t.y = (SHORT)r.U16();
    t.cx = (SHORT)r.U16();
    t.cy = (SHORT)r.U16();
    // Two DWORDs, the count and four coordinates: 4 + 4 + 2 + 8 = 18 bytes.
    EXPECT_EQ(r.at, 18u);
    t.menu = r.ReadField();
    t.cls = r.ReadField();
    t.caption = r.Text();
    // The font pair is present only with this style bit. Reading it without the bit would take the
    // first control's bytes for a font and shift all that follows.
    t.hasFont = (t.style & 0x40) != 0;
    if (t.hasFont) {
        t.pointSize = r.U16();
        t.face = r.Text();
    }
    for (int i = 0; i < t.count; i++) {
        // Rounds up to a multiple of 4 from the template's start: 30 becomes 32, and 32 stays 32.
        size_t aligned = (r.at + 3) & ~(size_t)3;
        for (size_t k = r.at; k < aligned; k++) EXPECT_EQ(bytes[k], 0) << "padding before control " << i;
        r.at = aligned;
        Item item = {};
        item.offset = r.at;
        item.style = r.U32();
        item.exStyle = r.U32();
        item.x = (SHORT)r.U16();
        item.y = (SHORT)r.U16();
        item.cx = (SHORT)r.U16();
        item.cy = (SHORT)r.U16();
        item.id = r.U16();
        item.cls = r.ReadField();
        item.title = r.ReadField();
        size_t dataStart = r.at;
        item.dataSize = r.U16();
        // A size of 0 means no data, yet the word itself still takes two bytes. Otherwise the size
        // already includes the word, so it is added to where the word began.
        r.at = dataStart + (item.dataSize != 0 ? item.dataSize : 2);
        t.items.push_back(item);
    }
    EXPECT_FALSE(r.overrun);
    t.end = r.at;
    return t;
}

TEST(ResourceCompiler, DialogWithFontReadsBackFromTheStandardLayout) {
    DWORD size = 0;
    const BYTE* bytes = Resource(201, RT_DIALOG, &size);
    ASSERT_NE(bytes, nullptr);
    Template t = ParseTemplate(bytes, size);
    EXPECT_EQ(t.style, 0x80C00040u);
    EXPECT_EQ(t.exStyle, 0x80000000u);
    EXPECT_EQ(t.x, 1);
    EXPECT_EQ(t.y, 2);
    EXPECT_EQ(t.cx, 137);
    // A negative height shows that the sign survives: it is stored as 0xFFFB and the cast to SHORT
    // makes it -5 again.
    EXPECT_EQ(t.cy, -5);
    EXPECT_EQ(t.menu.form, Field::NUMBER);
    EXPECT_EQ(t.menu.number, 104);
    EXPECT_EQ(t.cls.form, Field::TEXT);
    EXPECT_TRUE(t.cls.text == u"KelvoDialog");
    EXPECT_TRUE(t.caption == u"Options");
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_TRUE(t.face == u"Tahoma");
    // Must stop the test on a mismatch, because the loop below indexes eight items.
    ASSERT_EQ(t.count, 8);
    EXPECT_EQ(t.end, size);

    // One row for each control, in the order they have in the template. The form, number and text
    // of a field are all compared, so a number stored as a string would fail.
    struct Expected {
        WORD id;
        DWORD style, exStyle;
        SHORT x, y, cx, cy;
        int clsForm;
        WORD clsNumber;
        const char16_t* clsText;
        int titleForm;
        WORD titleNumber;
        const char16_t* titleText;
        WORD dataSize;
    } expected[] = {
        {1020, 0x50000003, 0, 18, 9, 20, 20, Field::NUMBER, 0x82, u"", Field::NUMBER, 108, u"", 0},
        {0xFFFF, 0x50000000, 0, 102, 93, 20, 10, Field::NUMBER, 0x82, u"", Field::TEXT, 0, u"MB", 6},
        {1000, 0x50000001, 0x200, 4, 12, 129, 50, Field::TEXT, 0, u"SysListView32", Field::EMPTY, 0, u"", 0},
        {1002, 0x50000003, 0, 75, 71, 48, 60, Field::NUMBER, 0x85, u"", Field::EMPTY, 0, u"", 0},
        {1007, 0x50002000, 0, 75, 92, 25, 11, Field::NUMBER, 0x81, u"", Field::TEXT, 0, u"9999", 8},
        {1, 0x50000001, 0, 0, 0, 30, 12, Field::NUMBER, 0x80, u"", Field::TEXT, 0, u"OK", 0},
        {2, 0x40A00003, 0, 0, 20, 30, 40, Field::NUMBER, 0x83, u"", Field::EMPTY, 0, u"", 0},
        {3, 0x40000001, 0, 40, 20, 8, 40, Field::NUMBER, 0x84, u"", Field::EMPTY, 0, u"", 0},
    };
    for (int i = 0; i < 8; i++) {
        const Item& item = t.items[i];
        const Expected& e = expected[i];
        EXPECT_EQ(item.offset % 4, 0u) << i;
        EXPECT_EQ(item.id, e.id) << i;
        EXPECT_EQ(item.style, e.style) << i;
        EXPECT_EQ(item.exStyle, e.exStyle) << i;
        EXPECT_EQ(item.x, e.x) << i;
        EXPECT_EQ(item.y, e.y) << i;
        EXPECT_EQ(item.cx, e.cx) << i;
        EXPECT_EQ(item.cy, e.cy) << i;
        EXPECT_EQ(item.cls.form, e.clsForm) << i;
        EXPECT_EQ(item.cls.number, e.clsNumber) << i;
        EXPECT_TRUE(item.cls.text == e.clsText) << i;
        EXPECT_EQ(item.title.form, e.titleForm) << i;
        EXPECT_EQ(item.title.number, e.titleNumber) << i;
        EXPECT_TRUE(item.title.text == e.titleText) << i;
        EXPECT_EQ(item.dataSize, e.dataSize) << i;
    }
    // Creation data of size 6: the next control starts at the first multiple of 4
    // at or after 6 bytes past the size word.
    size_t sizeWordAt = t.items[1].offset + 18 + 4 /* class */ + 6 /* "MB" */;
    // The size word lies 28 bytes into a control that starts at a multiple of 4. Its 6 bytes end
    // at 34, so the next control starts 36 bytes after this one.
    EXPECT_EQ(t.items[2].offset, (sizeWordAt + 6 + 3) & ~(size_t)3);
}

TEST(ResourceCompiler, DialogWithoutFontHasNoFontFields) {
    DWORD size = 0;
    const BYTE* bytes = Resource(202, RT_DIALOG, &size);
    ASSERT_NE(bytes, nullptr);
    Template t = ParseTemplate(bytes, size);
    // Bit 0x40 is clear here, so the parser goes straight from the caption to the controls.
    EXPECT_EQ(t.style, 0x80000004u);
    EXPECT_EQ(t.menu.form, Field::EMPTY);
    EXPECT_EQ(t.cls.form, Field::EMPTY);
    EXPECT_TRUE(t.caption == u"Abc");
    ASSERT_EQ(t.count, 2);
    // 18 + 2 + 2 + 8 = 30: the first control starts at 32.
    EXPECT_EQ(t.items[0].offset, 32u);
    EXPECT_EQ(t.items[0].id, 7);
    EXPECT_TRUE(t.items[1].title.text == u"yz");
    EXPECT_EQ(t.items[1].x, 5);
    // Font fields written by mistake would move the controls and break this match.
    EXPECT_EQ(t.end, size);
}

// One entry of a menu. A popup has no id in the layout, so its id is 0 here and its entries are in
// children.
struct MenuItem {
    WORD flags;
    WORD id;
    std::u16string text;
    std::vector<MenuItem> children;
};

// Reads entries up to and including the one marked last (0x80), then leaves the cursor on what
// follows, which belongs to the level above. The loop's own condition ends it on data that lacks
// the mark.
std::vector<MenuItem> ReadMenuLevel(Reader& r) {
    std::vector<MenuItem> level;
    while (!r.overrun && r.at < r.size) {
        MenuItem item;
        item.flags = r.U16();
        // Reading an id for a popup would swallow the first character of its text.
        item.id = (item.flags & 0x10) ? 0 : r.U16();
        item.text = r.Text();
        // The children come before the check for the last entry, because a popup can be the last
        // one itself: flags 0x90 are 0x10 and 0x80 together, and its entries still follow in the
        // data.
        if (item.flags & 0x10) item.children = ReadMenuLevel(r);
        level.push_back(item);
        if (item.flags & 0x80) break;
    }
    return level;
}

TEST(ResourceCompiler, MenuInTheStandardLayout) {
    DWORD size = 0;
    const BYTE* bytes = Resource(101, RT_MENU, &size);
    ASSERT_NE(bytes, nullptr);
    Reader r{bytes, size};
    EXPECT_EQ(r.U16(), 0);
    EXPECT_EQ(r.U16(), 0);
    std::vector<MenuItem> top = ReadMenuLevel(r);
    // Both levels have to end exactly at the end of the resource.
    EXPECT_EQ(r.at, size);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_TRUE(top[0].text == u"Done");
    EXPECT_EQ(top[0].flags, 0x10);
    // The empty popup ends with one separator marked as the last item.
    ASSERT_EQ(top[0].children.size(), 1u);
    // 0x800 for the separator plus 0x80 for the last entry.
    EXPECT_EQ(top[0].children[0].flags, 0x880);
    EXPECT_TRUE(top[1].text == u"Menu");
    EXPECT_EQ(top[1].flags, 0x90);
    ASSERT_EQ(top[1].children.size(), 3u);
    EXPECT_EQ(top[1].children[0].id, 40013);
    EXPECT_TRUE(top[1].children[0].text == u"Reset");
    EXPECT_EQ(top[1].children[1].flags, 0x800);
    EXPECT_EQ(top[1].children[2].flags, 0x81); // grayed, last
    EXPECT_EQ(top[1].children[2].id, 40005);
}

TEST(ResourceCompiler, MenuBarLayout) {
    DWORD size = 0;
    // The menu has the id 101 too; the resource type tells the two apart.
    const BYTE* bytes = Resource(101, RT_RCDATA, &size);
    ASSERT_NE(bytes, nullptr);
    Reader r{bytes, size};
    const WORD expected[] = {101, 2, 0, 40011, 40012, 1, 1, 40004};
    // Checked first, so that the loop reads exactly the words that are there.
    ASSERT_EQ(size, sizeof expected);
    for (WORD w : expected) EXPECT_EQ(r.U16(), w);
}

// ---- Mistakes in scripts ---------------------------------------------------------------
struct CompileRun {
    // The compiler's exit code, or -1 when it did not exit normally, for instance after a signal.
    int status;
    std::string output;
};

// Writes the script to a new folder, runs the compiler on it there and removes the folder again,
// so runs share no files.
CompileRun Compile(const std::string& script) {
    std::string folder = testtmp::NewFolder("rc_test");
    EXPECT_FALSE(folder.empty());
    // MistakesStopWithTheirLine looks for this file name in the messages.
    std::string path = folder + "/bad.rc";
    FILE* f = fopen(path.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    // popen passes on standard output alone, so the error messages are redirected into it.
    std::string command = std::string(KELVO_TEST_BIN_DIR) + "/kelvorc " + path + " " + folder + "/out.cpp 2>&1";
    CompileRun run = {0, ""};
    FILE* p = popen(command.c_str(), "r");
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p) != nullptr) run.output += buffer;
    // Called after the output has been read to its end, so the compiler is not cut off while
    // writing. The result is a wait status and needs the macros below to give the exit code.
    int status = pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string cleanup = "rm -rf " + folder;
    EXPECT_EQ(system(cleanup.c_str()), 0);
    return run;
}

TEST(ResourceCompiler, MistakesStopWithTheirLine) {
    struct Case {
        const char* script;
        int line;
        const char* says;
    } cases[] = {
        {"string 1 \"a\"\nbogus 2\n", 2, "unknown statement"},
        {"string 1 \"a\"\n\nstring 1 \"b\"\n", 3, "defined twice"},
        {"dialog 5 {\n style WS_CHILD|WS_NOPE\n}\n", 2, "WS_NOPE"},
        {"dialog 5 {\n style DS_SETFONT\n}\n", 1, "font"},
        {"icon 3 {\n size 2 1\n row \"..\"\n row \"..\"\n}\n", 1, "rows"},
        {"icon 3 {\n size 3 1\n row \"..\"\n}\n", 3, "wide"},
        {"icon 3 {\n size 1 1\n row \"x\"\n}\n", 3, "palette"},
        {"icon 3 \"missing.png\"\n", 1, "missing.png"},
        {"string 4 \"open\n", 1, "unterminated"},
        {"dialog 5 {\n control 1 frame \"\" WS_CHILD 0 0 1 1\n}\n", 2, "frame"},
        {"menubar 9 menu 9 {\n button jump 1\n}\n", 2, "command"},
        {"dialog 5 {\n control 70000 static \"\" WS_CHILD 0 0 1 1\n}\n", 2, "out of range"},
        {"dialog 5 {\n rect 0 0 10 10\n", 3, "expected"},
    };
    for (const Case& k : cases) {
        CompileRun run = Compile(k.script);
        // Exactly 1, so a crash, which gives -1, does not pass for a reported mistake.
        EXPECT_EQ(run.status, 1) << k.script;
        EXPECT_NE(run.output.find("bad.rc:" + std::to_string(k.line) + ":"), std::string::npos) << k.script << "\n"
                                                                                                << run.output;
        EXPECT_NE(run.output.find(k.says), std::string::npos) << k.script << "\n" << run.output;
    }
    // A colour is not a comment, a comment is.
    CompileRun good = Compile("# only a comment\nbitmap 1 gradient 2 1 #000000 #FFFFFF # end\n");
    EXPECT_EQ(good.status, 0) << good.output;
}

} // namespace
