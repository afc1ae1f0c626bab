// kelvorc: compiles a resource script into C++ data that registers itself with the
// module it is linked into. Sections: reading the script (tokens, numbers, styles),
// building each resource's bytes (strings, icons, bitmaps, menus, menu bars,
// dialogs, custom data), and writing the C++ and the dependency file.
#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- Errors and paths -------------------------------------------------------------
std::string scriptPath;
std::vector<std::string> dependencies;

[[noreturn]] void Fail(int line, const std::string& message) {
    fprintf(stderr, "%s:%d: %s\n", scriptPath.c_str(), line, message.c_str());
    exit(1);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// ---- Tokens -----------------------------------------------------------------------
enum TokenKind { TOKEN_WORD, TOKEN_TEXT, TOKEN_OPEN, TOKEN_CLOSE, TOKEN_END };

struct Token {
    TokenKind kind;
    std::string text; // word or the text's UTF-8 contents
    int line;
};

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// '#' starts a comment, except a colour: '#' and 6 or 8 hex digits, then a blank.
std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') {
            line++;
            i++;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            i++;
        } else if (c == '#') {
            size_t n = 0;
            while (i + 1 + n < s.size() && IsHex(s[i + 1 + n])) n++;
            char after = i + 1 + n < s.size() ? s[i + 1 + n] : '\n';
            bool colour =
                (n == 6 || n == 8) && (after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '}');
            if (colour) {
                tokens.push_back({TOKEN_WORD, s.substr(i, n + 1), line});
                i += n + 1;
            } else {
                while (i < s.size() && s[i] != '\n') i++;
            }
        } else if (c == '{') {
            tokens.push_back({TOKEN_OPEN, "{", line});
            i++;
        } else if (c == '}') {
            tokens.push_back({TOKEN_CLOSE, "}", line});
            i++;
        } else if (c == '"') {
            std::string text;
            int start = line;
            i++;
            while (true) {
                if (i >= s.size() || s[i] == '\n') Fail(start, "unterminated text");
                if (s[i] == '"') break;
                if (s[i] == '\\' && i + 1 < s.size()) {
                    char e = s[i + 1];
                    text.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
                    i += 2;
                    continue;
                }
                text.push_back(s[i++]);
            }
            i++;
            tokens.push_back({TOKEN_TEXT, text, start});
        } else {
            size_t start = i;
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n' && s[i] != '{' &&
                   s[i] != '}' && s[i] != '"')
                i++;
            std::string word = s.substr(start, i - start);
            // "A | B" joins into one style expression.
            if (!tokens.empty() && tokens.back().kind == TOKEN_WORD && tokens.back().line == line &&
                (word[0] == '|' || tokens.back().text.back() == '|'))
                tokens.back().text += word;
            else
                tokens.push_back({TOKEN_WORD, word, line});
        }
    }
    tokens.push_back({TOKEN_END, "", line});
    return tokens;
}

// ---- Numbers and styles ----------------------------------------------------------------
const std::map<std::string, uint32_t>& StyleNames() {
    static const std::map<std::string, uint32_t> names = {
        // windows
        {"WS_OVERLAPPED", 0},
        {"WS_POPUP", 0x80000000u},
        {"WS_CHILD", 0x40000000},
        {"WS_MINIMIZE", 0x20000000},
        {"WS_VISIBLE", 0x10000000},
        {"WS_DISABLED", 0x08000000},
        {"WS_CLIPSIBLINGS", 0x04000000},
        {"WS_CLIPCHILDREN", 0x02000000},
        {"WS_MAXIMIZE", 0x01000000},
        {"WS_CAPTION", 0x00C00000},
        {"WS_BORDER", 0x00800000},
        {"WS_DLGFRAME", 0x00400000},
        {"WS_VSCROLL", 0x00200000},
        {"WS_HSCROLL", 0x00100000},
        {"WS_SYSMENU", 0x00080000},
        {"WS_THICKFRAME", 0x00040000},
        {"WS_GROUP", 0x00020000},
        {"WS_TABSTOP", 0x00010000},
        {"WS_MINIMIZEBOX", 0x00020000},
        {"WS_MAXIMIZEBOX", 0x00010000},
        {"WS_EX_DLGMODALFRAME", 0x1},
        {"WS_EX_TOPMOST", 0x8},
        {"WS_EX_TRANSPARENT", 0x20},
        {"WS_EX_WINDOWEDGE", 0x100},
        {"WS_EX_CLIENTEDGE", 0x200},
        {"WS_EX_CONTEXTHELP", 0x400},
        {"WS_EX_STATICEDGE", 0x20000},
        {"WS_EX_NODRAG", 0x40000000},
        {"WS_EX_CAPTIONOKBTN", 0x80000000u},
        // dialogs
        {"DS_ABSALIGN", 0x1},
        {"DS_SYSMODAL", 0x2},
        {"DS_3DLOOK", 0x4},
        {"DS_FIXEDSYS", 0x8},
        {"DS_LOCALEDIT", 0x20},
        {"DS_SETFONT", 0x40},
        {"DS_MODALFRAME", 0x80},
        {"DS_NOIDLEMSG", 0x100},
        {"DS_SETFOREGROUND", 0x200},
        {"DS_CONTROL", 0x400},
        {"DS_CENTER", 0x800},
        {"DS_CENTERMOUSE", 0x1000},
        // statics
        {"SS_LEFT", 0x0},
        {"SS_CENTER", 0x1},
        {"SS_RIGHT", 0x2},
        {"SS_ICON", 0x3},
        {"SS_BLACKRECT", 0x4},
        {"SS_GRAYRECT", 0x5},
        {"SS_WHITERECT", 0x6},
        {"SS_BLACKFRAME", 0x7},
        {"SS_GRAYFRAME", 0x8},
        {"SS_WHITEFRAME", 0x9},
        {"SS_LEFTNOWORDWRAP", 0xC},
        {"SS_BITMAP", 0xE},
        {"SS_NOPREFIX", 0x80},
        {"SS_NOTIFY", 0x100},
        {"SS_CENTERIMAGE", 0x200},
        {"SS_REALSIZEIMAGE", 0x800},
        {"SS_SUNKEN", 0x1000},
        // buttons
        {"BS_PUSHBUTTON", 0x0},
        {"BS_DEFPUSHBUTTON", 0x1},
        {"BS_CHECKBOX", 0x2},
        {"BS_AUTOCHECKBOX", 0x3},
        {"BS_RADIOBUTTON", 0x4},
        {"BS_3STATE", 0x5},
        {"BS_AUTO3STATE", 0x6},
        {"BS_GROUPBOX", 0x7},
        {"BS_USERBUTTON", 0x8},
        {"BS_AUTORADIOBUTTON", 0x9},
        {"BS_OWNERDRAW", 0xB},
        {"BS_LEFTTEXT", 0x20},
        {"BS_LEFT", 0x100},
        {"BS_RIGHT", 0x200},
        {"BS_CENTER", 0x300},
        {"BS_TOP", 0x400},
        {"BS_BOTTOM", 0x800},
        {"BS_VCENTER", 0xC00},
        {"BS_PUSHLIKE", 0x1000},
        {"BS_MULTILINE", 0x2000},
        {"BS_NOTIFY", 0x4000},
        {"BS_FLAT", 0x8000},
        // edits
        {"ES_LEFT", 0x0},
        {"ES_CENTER", 0x1},
        {"ES_RIGHT", 0x2},
        {"ES_MULTILINE", 0x4},
        {"ES_UPPERCASE", 0x8},
        {"ES_LOWERCASE", 0x10},
        {"ES_PASSWORD", 0x20},
        {"ES_AUTOVSCROLL", 0x40},
        {"ES_AUTOHSCROLL", 0x80},
        {"ES_NOHIDESEL", 0x100},
        {"ES_READONLY", 0x800},
        {"ES_WANTRETURN", 0x1000},
        {"ES_NUMBER", 0x2000},
        // list boxes, combo boxes, scroll bars
        {"LBS_NOTIFY", 0x1},
        {"LBS_SORT", 0x2},
        {"LBS_NOREDRAW", 0x4},
        {"LBS_MULTIPLESEL", 0x8},
        {"LBS_HASSTRINGS", 0x40},
        {"LBS_USETABSTOPS", 0x80},
        {"LBS_NOINTEGRALHEIGHT", 0x100},
        {"LBS_WANTKEYBOARDINPUT", 0x400},
        {"LBS_EXTENDEDSEL", 0x800},
        {"LBS_DISABLENOSCROLL", 0x1000},
        {"LBS_STANDARD", 0x00A00003},
        {"CBS_SIMPLE", 0x1},
        {"CBS_DROPDOWN", 0x2},
        {"CBS_DROPDOWNLIST", 0x3},
        {"CBS_AUTOHSCROLL", 0x40},
        {"CBS_OEMCONVERT", 0x80},
        {"CBS_SORT", 0x100},
        {"CBS_HASSTRINGS", 0x200},
        {"CBS_NOINTEGRALHEIGHT", 0x400},
        {"CBS_DISABLENOSCROLL", 0x800},
        {"CBS_UPPERCASE", 0x2000},
        {"CBS_LOWERCASE", 0x4000},
        {"SBS_HORZ", 0x0},
        {"SBS_VERT", 0x1},
        // list views
        {"LVS_ICON", 0x0},
        {"LVS_REPORT", 0x1},
        {"LVS_SMALLICON", 0x2},
        {"LVS_LIST", 0x3},
        {"LVS_SINGLESEL", 0x4},
        {"LVS_SHOWSELALWAYS", 0x8},
        {"LVS_SORTASCENDING", 0x10},
        {"LVS_SORTDESCENDING", 0x20},
        {"LVS_SHAREIMAGELISTS", 0x40},
        {"LVS_NOLABELWRAP", 0x80},
        {"LVS_AUTOARRANGE", 0x100},
        {"LVS_EDITLABELS", 0x200},
        {"LVS_OWNERDRAWFIXED", 0x400},
        {"LVS_ALIGNLEFT", 0x800},
        {"LVS_OWNERDATA", 0x1000},
        {"LVS_NOSCROLL", 0x2000},
        {"LVS_NOCOLUMNHEADER", 0x4000},
        {"LVS_NOSORTHEADER", 0x8000},
        // menus
        {"MF_GRAYED", 0x1},
        {"MF_DISABLED", 0x2},
        {"MF_CHECKED", 0x8},
        {"MF_MENUBARBREAK", 0x20},
        {"MF_MENUBREAK", 0x40},
        {"GRAYED", 0x1},
        {"INACTIVE", 0x2},
        {"CHECKED", 0x8},
    };
    return names;
}

bool ParseNumber(const std::string& word, int64_t* value) {
    if (word.empty()) return false;
    const char* s = word.c_str();
    bool negative = *s == '-';
    if (negative) s++;
    char* end = nullptr;
    errno = 0;
    unsigned long long v =
        (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? strtoull(s + 2, &end, 16) : strtoull(s, &end, 10);
    if (end == s || *end != 0 || errno != 0 || (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && end == s + 2))
        return false;
    *value = negative ? -(int64_t)v : (int64_t)v;
    return true;
}

int64_t Number(const Token& t) {
    int64_t v;
    if (t.kind != TOKEN_WORD || !ParseNumber(t.text, &v)) Fail(t.line, "number expected, found '" + t.text + "'");
    return v;
}

// "WS_CHILD|WS_VISIBLE|0x10": names or numbers joined by '|'.
uint32_t Style(const Token& t) {
    if (t.kind != TOKEN_WORD) Fail(t.line, "style expected");
    uint32_t value = 0;
    size_t start = 0;
    while (start <= t.text.size()) {
        size_t bar = t.text.find('|', start);
        std::string part = t.text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part.empty()) Fail(t.line, "empty part in style '" + t.text + "'");
        int64_t n;
        if (ParseNumber(part, &n)) {
            value |= (uint32_t)n;
        } else {
            auto it = StyleNames().find(part);
            if (it == StyleNames().end()) Fail(t.line, "unknown style name '" + part + "'");
            value |= it->second;
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return value;
}

// UTF-8 to UTF-16 units.
std::vector<uint16_t> Utf16(const std::string& s, int line) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        uint32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            Fail(line, "text is not UTF-8");
        }
        if (i + n > s.size()) Fail(line, "text is not UTF-8");
        for (int k = 1; k < n; k++) cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back((uint16_t)(0xD800 + (cp >> 10)));
            out.push_back((uint16_t)(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back((uint16_t)cp);
        }
        i += n;
    }
    return out;
}

uint32_t Colour(const Token& t) {
    if (t.kind != TOKEN_WORD || t.text.size() < 7 || t.text[0] != '#') Fail(t.line, "colour #RRGGBB expected");
    unsigned long v = strtoul(t.text.c_str() + 1, nullptr, 16);
    // 0xAARRGGBB; #RRGGBBAA carries its own alpha.
    if (t.text.size() == 9) return (uint32_t)(((v & 0xFF) << 24) | (v >> 8));
    return 0xFF000000u | (uint32_t)v;
}

// ---- Resource bytes --------------------------------------------------------------------
struct Bytes {
    std::vector<uint8_t> data;
    void U8(uint32_t v) { data.push_back((uint8_t)v); }
    void U16(uint32_t v) {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Units(const std::vector<uint16_t>& units, bool terminate) {
        for (uint16_t u : units) U16(u);
        if (terminate) U16(0);
    }
    void Align4() {
        while (data.size() % 4 != 0) U8(0);
    }
};

struct Name {
    bool numbered;
    uint32_t id;
    std::string text;
};

struct Resource {
    Name type;
    Name name;
    std::vector<uint8_t> bytes;
    int line;
};

std::vector<Resource> resources;
std::map<uint32_t, std::map<uint32_t, std::vector<uint16_t>>> stringBlocks; // block -> index -> text

Name NumberName(uint32_t id) { return {true, id, ""}; }

Name NameOf(const Token& t) {
    if (t.kind == TOKEN_TEXT) return {false, 0, t.text};
    int64_t v = Number(t);
    if (v < 1 || v > 0xFFFF) Fail(t.line, "resource number out of range");
    return NumberName((uint32_t)v);
}

void Add(Name type, Name name, std::vector<uint8_t> bytes, int line) {
    for (const Resource& r : resources)
        if (r.type.numbered == type.numbered && r.type.id == type.id && r.type.text == type.text &&
            r.name.numbered == name.numbered && r.name.id == name.id && r.name.text == name.text)
            Fail(line, "resource defined twice (first at line " + std::to_string(r.line) + ")");
    resources.push_back({type, name, std::move(bytes), line});
}

const uint32_t RT_BITMAP = 2, RT_MENU = 4, RT_DIALOG = 5, RT_STRING = 6, RT_RCDATA = 10, RT_GROUP_ICON = 14;

struct Parser {
    std::vector<Token> tokens;
    size_t at = 0;

    const Token& Peek() { return tokens[at]; }
    const Token& Next() {
        const Token& t = tokens[at];
        if (t.kind != TOKEN_END) at++;
        return t;
    }
    const Token& Expect(TokenKind kind, const char* what) {
        const Token& t = Next();
        if (t.kind != kind) Fail(t.line, std::string(what) + " expected, found '" + t.text + "'");
        return t;
    }
    void ExpectWord(const char* word) {
        const Token& t = Next();
        if (t.kind != TOKEN_WORD || t.text != word)
            Fail(t.line, std::string("'") + word + "' expected, found '" + t.text + "'");
    }
    bool PeekWord(const char* word) { return Peek().kind == TOKEN_WORD && Peek().text == word; }
};

// ---- Images ------------------------------------------------------------------------------
struct Image {
    int width;
    int height;
    std::vector<uint32_t> argb; // rows top-down
};

Image ReadPng(const std::string& relative, int line) {
    std::string path = relative[0] == '/' ? relative : FolderOf(scriptPath) + "/" + relative;
    dependencies.push_back(path);
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) Fail(line, "cannot read PNG " + relative);
    image.format = PNG_FORMAT_BGRA; // little-endian 0xAARRGGBB words
    std::vector<uint32_t> pixels((size_t)image.width * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) Fail(line, "cannot decode PNG " + relative);
    return {(int)image.width, (int)image.height, pixels};
}

// size W H; colour C #RRGGBB; row "...": one character per pixel, '.' transparent.
Image ReadPixelArt(Parser& p, int line) {
    Image image = {0, 0, {}};
    std::map<char, uint32_t> palette = {{'.', 0}};
    std::vector<Token> rows;
    while (p.Peek().kind != TOKEN_CLOSE) {
        const Token& key = p.Expect(TOKEN_WORD, "size, colour or row");
        if (key.text == "size") {
            image.width = (int)Number(p.Next());
            image.height = (int)Number(p.Next());
        } else if (key.text == "colour" || key.text == "color") {
            const Token& c = p.Expect(TOKEN_WORD, "palette character");
            if (c.text.size() != 1) Fail(c.line, "a palette entry is one character");
            palette[c.text[0]] = Colour(p.Next());
        } else if (key.text == "row") {
            rows.push_back(p.Expect(TOKEN_TEXT, "row text"));
        } else {
            Fail(key.line, "unknown icon statement '" + key.text + "'");
        }
    }
    p.Next();
    if (image.width <= 0 || image.height <= 0 || image.width > 256 || image.height > 256)
        Fail(line, "icon needs a size from 1x1 to 256x256");
    if ((int)rows.size() != image.height)
        Fail(line, "icon has " + std::to_string(rows.size()) + " rows, size says " + std::to_string(image.height));
    for (const Token& row : rows) {
        if ((int)row.text.size() != image.width)
            Fail(row.line, "row \"" + row.text + "\" is not " + std::to_string(image.width) + " pixels wide");
        for (char c : row.text) {
            auto it = palette.find(c);
            if (it == palette.end()) Fail(row.line, std::string("character '") + c + "' is not in the palette");
            image.argb.push_back(it->second);
        }
    }
    return image;
}

// Icon group: u16 count, then per image u16 width, u16 height, width*height u32 0xAARRGGBB.
void EmitIcon(const Name& name, const std::vector<Image>& images, int line) {
    Bytes b;
    b.U16((uint32_t)images.size());
    for (const Image& image : images) {
        b.U16(image.width);
        b.U16(image.height);
        for (uint32_t px : image.argb) b.U32(px);
    }
    Add(NumberName(RT_GROUP_ICON), name, b.data, line);
}

// A packed DIB: BITMAPINFOHEADER and bottom-up rows, 24-bit, or 32-bit when it has alpha.
void EmitBitmap(const Name& name, const Image& image, int line) {
    bool alpha = false;
    for (uint32_t px : image.argb) alpha = alpha || (px >> 24) != 0xFF;
    int bits = alpha ? 32 : 24;
    uint32_t stride = (((uint32_t)image.width * bits / 8) + 3) & ~3u;
    Bytes b;
    b.U32(40);
    b.U32(image.width);
    b.U32(image.height);
    b.U16(1);
    b.U16(bits);
    b.U32(0); // BI_RGB
    b.U32(stride * image.height);
    b.U32(3780); // 96 DPI in pixels per metre
    b.U32(3780);
    b.U32(0);
    b.U32(0);
    for (int y = image.height - 1; y >= 0; y--) {
        size_t rowStart = b.data.size();
        for (int x = 0; x < image.width; x++) {
            uint32_t px = image.argb[(size_t)y * image.width + x];
            b.U8(px & 0xFF);
            b.U8((px >> 8) & 0xFF);
            b.U8((px >> 16) & 0xFF);
            if (bits == 32) b.U8(px >> 24);
        }
        while (b.data.size() - rowStart < stride) b.U8(0);
    }
    Add(NumberName(RT_BITMAP), name, b.data, line);
}

// ---- Statements ------------------------------------------------------------------------------
void ParseString(Parser& p, int line) {
    int64_t id = Number(p.Next());
    if (id < 0 || id > 0xFFFF) Fail(line, "string number out of range");
    const Token& text = p.Expect(TOKEN_TEXT, "string text");
    uint32_t block = (uint32_t)(id >> 4) + 1, index = (uint32_t)(id & 15);
    if (stringBlocks[block].count(index)) Fail(line, "string " + std::to_string(id) + " defined twice");
    stringBlocks[block][index] = Utf16(text.text, text.line);
}

void ParseIcon(Parser& p, int line) {
    Name name = NameOf(p.Next());
    std::vector<Image> images;
    if (p.Peek().kind == TOKEN_OPEN) {
        p.Next();
        images.push_back(ReadPixelArt(p, line));
    } else {
        while (p.Peek().kind == TOKEN_TEXT) images.push_back(ReadPng(p.Next().text, line));
    }
    if (images.empty()) Fail(line, "icon needs pixel art or PNG files");
    EmitIcon(name, images, line);
}

void ParseBitmap(Parser& p, int line) {
    Name name = NameOf(p.Next());
    if (p.PeekWord("gradient")) {
        p.Next();
        int w = (int)Number(p.Next()), h = (int)Number(p.Next());
        uint32_t from = Colour(p.Next()), to = Colour(p.Next());
        if (w <= 0 || h <= 0 || w > 4096 || h > 4096) Fail(line, "gradient size out of range");
        Image image = {w, h, std::vector<uint32_t>((size_t)w * h)};
        for (int x = 0; x < w; x++) {
            uint32_t px = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                int a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
                int v = w == 1 ? a : a + (int)((double)(b - a) * x / (w - 1) + (b >= a ? 0.5 : -0.5));
                px |= (uint32_t)v << shift;
            }
            for (int y = 0; y < h; y++) image.argb[(size_t)y * w + x] = px;
        }
        EmitBitmap(name, image, line);
    } else {
        EmitBitmap(name, ReadPng(p.Expect(TOKEN_TEXT, "PNG file or gradient").text, line), line);
    }
}

void ParseCustom(Parser& p, int line) {
    Name type = NameOf(p.Next());
    Name name = NameOf(p.Next());
    Bytes b;
    while (p.Peek().kind == TOKEN_WORD && (p.PeekWord("u8") || p.PeekWord("u16") || p.PeekWord("u32"))) {
        std::string width = p.Next().text;
        int64_t v = Number(p.Next());
        if (width == "u8")
            b.U8((uint32_t)v);
        else if (width == "u16")
            b.U16((uint32_t)v);
        else
            b.U32((uint32_t)v);
    }
    Add(type, name, b.data, line);
}

// Standard menu layout: a 4-byte header of zeros, then items. A popup is flags
// (MF_POPUP, MF_END on the last of its level) and text, followed by its items; a
// command item is flags, id and text; a separator has MF_SEPARATOR, id 0, no text.
// An empty popup holds one separator marked MF_END so that readers know where it ends.
const uint32_t MF_POPUP = 0x10, MF_END = 0x80, MF_SEPARATOR = 0x800;

void ParseMenuItems(Parser& p, Bytes* b) {
    p.Expect(TOKEN_OPEN, "'{'");
    struct Pending {
        size_t flagsAt;
    };
    std::vector<Pending> items;
    while (p.Peek().kind != TOKEN_CLOSE) {
        const Token& key = p.Expect(TOKEN_WORD, "popup, item or separator");
        items.push_back({b->data.size()});
        if (key.text == "popup") {
            const Token& text = p.Expect(TOKEN_TEXT, "popup text");
            b->U16(MF_POPUP);
            b->Units(Utf16(text.text, text.line), true);
            ParseMenuItems(p, b);
        } else if (key.text == "item") {
            const Token& text = p.Expect(TOKEN_TEXT, "item text");
            int64_t id = Number(p.Next());
            if (id < 0 || id > 0xFFFF) Fail(text.line, "menu item id out of range");
            uint32_t flags = 0;
            if (p.Peek().kind == TOKEN_WORD && !p.PeekWord("popup") && !p.PeekWord("item") && !p.PeekWord("separator"))
                flags = Style(p.Next());
            b->U16(flags);
            b->U16((uint32_t)id);
            b->Units(Utf16(text.text, text.line), true);
        } else if (key.text == "separator") {
            b->U16(MF_SEPARATOR);
            b->U16(0);
            b->U16(0);
        } else {
            Fail(key.line, "unknown menu statement '" + key.text + "'");
        }
    }
    p.Next();
    if (items.empty()) {
        b->U16(MF_SEPARATOR | MF_END);
        b->U16(0);
        b->U16(0);
        return;
    }
    size_t at = items.back().flagsAt;
    b->data[at] |= MF_END;
}

void ParseMenu(Parser& p, int line) {
    Name name = NameOf(p.Next());
    Bytes b;
    b.U16(0);
    b.U16(0);
    ParseMenuItems(p, &b);
    Add(NumberName(RT_MENU), name, b.data, line);
}

// Menu bar (RT_RCDATA of the bar's number): u16 menu number, u16 button count, then
// per button u16 kind (0 command, 1 popup), u16 command or popup index, u16 caption
// string number (0: none).
void ParseMenuBar(Parser& p, int line) {
    Name name = NameOf(p.Next());
    p.ExpectWord("menu");
    int64_t menu = Number(p.Next());
    p.Expect(TOKEN_OPEN, "'{'");
    std::vector<uint32_t> buttons;
    while (p.Peek().kind != TOKEN_CLOSE) {
        p.ExpectWord("button");
        const Token& kind = p.Expect(TOKEN_WORD, "command or popup");
        if (kind.text != "command" && kind.text != "popup") Fail(kind.line, "button is 'command N' or 'popup N'");
        int64_t value = Number(p.Next());
        int64_t caption = 0;
        if (p.PeekWord("text")) {
            p.Next();
            caption = Number(p.Next());
        }
        buttons.push_back(kind.text == "popup" ? 1 : 0);
        buttons.push_back((uint32_t)value);
        buttons.push_back((uint32_t)caption);
    }
    p.Next();
    Bytes b;
    b.U16((uint32_t)menu);
    b.U16((uint32_t)(buttons.size() / 3));
    for (uint32_t v : buttons) b.U16(v);
    Add(NumberName(RT_RCDATA), name, b.data, line);
}

// A variable field: "text" (zero-terminated), "" (one zero unit), or a number (0xFFFF, n).
void Field(Bytes* b, const Token& t) {
    if (t.kind == TOKEN_TEXT) {
        b->Units(Utf16(t.text, t.line), true);
    } else {
        b->U16(0xFFFF);
        b->U16((uint32_t)Number(t));
    }
}

struct Control {
    uint32_t style;
    uint32_t exStyle;
    int x, y, cx, cy;
    uint32_t id;
    Token classToken; // word (predefined class) or text
    Token titleToken; // text or number
    bool titleNumbered;
    int dataSize; // the creation data's size word (0: none)
};

void ParseDialog(Parser& p, int line) {
    Name name = NameOf(p.Next());
    p.Expect(TOKEN_OPEN, "'{'");
    uint32_t style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    bool hasFont = false;
    int pointSize = 0;
    std::string face;
    Token menu = {TOKEN_END, "", 0}, cls = {TOKEN_END, "", 0};
    std::string caption;
    std::vector<Control> controls;
    static const std::map<std::string, uint32_t> classes = {{"button", 0x80},  {"edit", 0x81},      {"static", 0x82},
                                                            {"listbox", 0x83}, {"scrollbar", 0x84}, {"combobox", 0x85}};
    while (p.Peek().kind != TOKEN_CLOSE) {
        const Token& key = p.Expect(TOKEN_WORD, "dialog statement");
        if (key.text == "style") {
            style = Style(p.Next());
        } else if (key.text == "exstyle") {
            exStyle = Style(p.Next());
        } else if (key.text == "rect") {
            x = (int)Number(p.Next());
            y = (int)Number(p.Next());
            cx = (int)Number(p.Next());
            cy = (int)Number(p.Next());
        } else if (key.text == "font") {
            hasFont = true;
            pointSize = (int)Number(p.Next());
            face = p.Expect(TOKEN_TEXT, "typeface").text;
        } else if (key.text == "caption") {
            caption = p.Expect(TOKEN_TEXT, "caption").text;
        } else if (key.text == "menu") {
            menu = p.Next();
        } else if (key.text == "class") {
            cls = p.Next();
        } else if (key.text == "control") {
            Control c = {};
            const Token& idToken = p.Next();
            int64_t id = Number(idToken);
            if (id < -1 || id > 0xFFFF) Fail(idToken.line, "control id out of range (-1 for none, else 0 to 65535)");
            c.id = id == -1 ? 0xFFFF : (uint32_t)id;
            c.classToken = p.Next();
            if (c.classToken.kind == TOKEN_WORD && !classes.count(c.classToken.text))
                Fail(c.classToken.line, "unknown control class '" + c.classToken.text + "'");
            if (p.PeekWord("icon") || p.PeekWord("resource") || p.PeekWord("bitmap")) {
                p.Next();
                c.titleToken = p.Next();
                Number(c.titleToken);
                c.titleNumbered = true;
            } else {
                c.titleToken = p.Expect(TOKEN_TEXT, "control text");
            }
            c.style = Style(p.Next());
            c.x = (int)Number(p.Next());
            c.y = (int)Number(p.Next());
            c.cx = (int)Number(p.Next());
            c.cy = (int)Number(p.Next());
            while (p.PeekWord("data") || p.PeekWord("exstyle")) {
                std::string what = p.Next().text;
                if (what == "data") {
                    c.dataSize = (int)Number(p.Next());
                    if (c.dataSize == 1 || c.dataSize < 0 || c.dataSize > 0xFFFF)
                        Fail(key.line, "creation data size counts its own 2-byte word");
                } else {
                    c.exStyle = Style(p.Next());
                }
            }
            controls.push_back(c);
        } else {
            Fail(key.line, "unknown dialog statement '" + key.text + "'");
        }
    }
    p.Next();
    if (hasFont)
        style |= 0x40; // DS_SETFONT goes with a font
    else if (style & 0x40)
        Fail(line, "DS_SETFONT needs a font statement");

    Bytes b;
    b.U32(style);
    b.U32(exStyle);
    b.U16((uint32_t)controls.size());
    b.U16((uint32_t)(int16_t)x);
    b.U16((uint32_t)(int16_t)y);
    b.U16((uint32_t)(int16_t)cx);
    b.U16((uint32_t)(int16_t)cy);
    if (menu.kind == TOKEN_END)
        b.U16(0);
    else
        Field(&b, menu);
    if (cls.kind == TOKEN_END)
        b.U16(0);
    else
        Field(&b, cls);
    b.Units(Utf16(caption, line), true);
    if (hasFont) {
        b.U16((uint32_t)pointSize);
        b.Units(Utf16(face, line), true);
    }
    for (const Control& c : controls) {
        b.Align4();
        b.U32(c.style);
        b.U32(c.exStyle);
        b.U16((uint32_t)(int16_t)c.x);
        b.U16((uint32_t)(int16_t)c.y);
        b.U16((uint32_t)(int16_t)c.cx);
        b.U16((uint32_t)(int16_t)c.cy);
        b.U16(c.id);
        if (c.classToken.kind == TOKEN_WORD) {
            b.U16(0xFFFF);
            b.U16(classes.at(c.classToken.text));
        } else {
            Field(&b, c.classToken);
        }
        Field(&b, c.titleToken);
        b.U16((uint32_t)c.dataSize);
        for (int i = 2; i < c.dataSize; i++) b.U8(0);
    }
    Add(NumberName(RT_DIALOG), name, b.data, line);
}

void ParseScript(const std::string& text) {
    Parser p;
    p.tokens = Tokenize(text);
    while (p.Peek().kind != TOKEN_END) {
        const Token& key = p.Expect(TOKEN_WORD, "statement");
        int line = key.line;
        if (key.text == "string")
            ParseString(p, line);
        else if (key.text == "icon")
            ParseIcon(p, line);
        else if (key.text == "bitmap")
            ParseBitmap(p, line);
        else if (key.text == "custom")
            ParseCustom(p, line);
        else if (key.text == "menu")
            ParseMenu(p, line);
        else if (key.text == "menubar")
            ParseMenuBar(p, line);
        else if (key.text == "dialog")
            ParseDialog(p, line);
        else
            Fail(line, "unknown statement '" + key.text + "'");
    }
    // String tables: blocks of 16 counted strings.
    for (const auto& block : stringBlocks) {
        Bytes b;
        for (uint32_t i = 0; i < 16; i++) {
            auto it = block.second.find(i);
            if (it == block.second.end()) {
                b.U16(0);
            } else {
                b.U16((uint32_t)it->second.size());
                b.Units(it->second, false);
            }
        }
        Add(NumberName(RT_STRING), NumberName(block.first), b.data, 0);
    }
}

// ---- Output ------------------------------------------------------------------------------
std::string Units(const std::string& text) {
    std::string out = "{";
    for (uint16_t u : Utf16(text, 0)) out += std::to_string(u) + ", ";
    return out + "0}";
}

bool WriteFile(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

std::string Generate(const std::string& scriptName) {
    std::string out;
    out += "// Generated by kelvorc from " + scriptName + "; do not edit.\n";
    out += "#include \"res_table.h\"\n#include \"core_internal.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < resources.size(); i++) {
        const Resource& r = resources[i];
        out += "const BYTE data" + std::to_string(i) + "[] = {";
        if (r.bytes.empty()) out += "0";
        for (size_t k = 0; k < r.bytes.size(); k++) {
            if (k % 24 == 0) out += "\n    ";
            out += std::to_string(r.bytes[k]) + ",";
        }
        out += "\n};\n";
        if (!r.type.numbered) out += "const WCHAR type" + std::to_string(i) + "[] = " + Units(r.type.text) + ";\n";
        if (!r.name.numbered) out += "const WCHAR name" + std::to_string(i) + "[] = " + Units(r.name.text) + ";\n";
    }
    out += "\nconst PlatResourceEntry entries[] = {\n";
    for (size_t i = 0; i < resources.size(); i++) {
        const Resource& r = resources[i];
        std::string n = std::to_string(i);
        out += "    {" + (r.type.numbered ? std::string("nullptr") : "type" + n) + ", " +
               std::to_string(r.type.numbered ? r.type.id : 0) + ", " +
               (r.name.numbered ? std::string("nullptr") : "name" + n) + ", " +
               std::to_string(r.name.numbered ? r.name.id : 0) + ", data" + n + ", " + std::to_string(r.bytes.size()) +
               "},\n";
    }
    if (resources.empty()) out += "    {nullptr, 0, nullptr, 0, nullptr, 0},\n";
    out += "};\n\nconst PlatResourceTable table = {entries, " + std::to_string(resources.size()) + "};\n\n";
    out += "// Registered with the module the table lies in, before the program starts.\n";
    out += "struct Registration {\n    Registration() { PlatRegisterModuleResources(&table, &table); }\n};\n";
    out += "Registration registration;\n\n}  // namespace\n";
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::string depfile;
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--depfile") == 0 && i + 1 < argc)
            depfile = argv[++i];
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        fprintf(stderr, "usage: kelvorc SCRIPT OUT.cpp [--depfile OUT.d]\n");
        return 2;
    }
    scriptPath = args[0];
    FILE* f = fopen(scriptPath.c_str(), "rb");
    if (f == nullptr) {
        fprintf(stderr, "kelvorc: cannot open %s: %s\n", scriptPath.c_str(), strerror(errno));
        return 1;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    ParseScript(text);
    std::string scriptName = scriptPath.substr(scriptPath.find_last_of('/') + 1);
    if (!WriteFile(args[1], Generate(scriptName))) {
        fprintf(stderr, "kelvorc: cannot write %s\n", args[1].c_str());
        return 1;
    }
    if (!depfile.empty()) {
        std::string deps = args[1] + ":";
        for (const std::string& d : dependencies) deps += " " + d;
        if (!WriteFile(depfile, deps + "\n")) {
            fprintf(stderr, "kelvorc: cannot write %s\n", depfile.c_str());
            return 1;
        }
    }
    return 0;
}
