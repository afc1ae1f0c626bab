// Fonts behind two calls, measure and draw: faces found by fontconfig and opened with
// FreeType, each font file opened once and sized once per (em size, synthetic bold),
// glyph advances and anti-aliased coverage cached per size. Sections: matching, faces,
// glyphs, drawing.
#include "gdi_private.h"

#include "core/core_internal.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

struct Glyph {
    bool measured; // advance known
    bool rendered; // coverage known
    int advance;   // pixels
    int left;      // bitmap offset from the pen position
    int top;       // bitmap top above the baseline
    int width;
    int height;
    std::vector<uint8_t> coverage; // width * height, 0..255
    // The same glyph hinted and rendered for two levels (no smoothing asked).
    bool monoRendered;
    int monoLeft, monoTop, monoWidth, monoHeight;
    std::vector<uint8_t> mono; // monoWidth * monoHeight, 0 or 255
};

struct FontFace {
    FT_Face face; // the file's face, shared by all its sizes
    FT_Size size; // this one's size of it, made active before each glyph
    int emPixels;
    bool embolden; // bold asked, but the face found is not bold
    bool oblique;  // italic asked, but the face found is upright
    bool thicken;  // a bold file whose outlines carry the regular stems
    FontMetrics metrics;
    Glyph ascii[128];
    std::unordered_map<uint32_t, Glyph> others;
};

namespace {

FT_Library library = nullptr;
bool fontconfigReady = false;
unsigned generation = 1;

struct Match {
    std::string file; // empty when nothing was found
    int index;
    bool boldFace; // the file itself is bold
    int unitsPerEm;
    int ascender;    // font units
    int descender;   // font units, negative
    bool italicFace; // the file itself is italic or oblique
};

// The caches live on the heap and are let go at exit, together with FreeType and
// fontconfig, after every static of the process that might still draw.
struct FontCaches {
    std::map<std::pair<std::string, int>, Match> matches;
    std::map<std::pair<std::string, int>, FT_Face> files; // (file, index): opened once
    std::map<std::tuple<std::string, int, int, int>, std::unique_ptr<FontFace>> faces;
};
FontCaches* caches = nullptr;

void DropFaces() {
    if (caches == nullptr) return;
    caches->faces.clear(); // their sizes go with the file's face
    for (auto& entry : caches->files) FT_Done_Face(entry.second);
    caches->files.clear();
    caches->matches.clear();
    generation++; // fonts that point at a dropped face look it up again
}

void ReleaseLibraries() {
    DropFaces();
    delete caches;
    caches = nullptr;
    if (library != nullptr) FT_Done_FreeType(library);
    library = nullptr;
    if (fontconfigReady) FcFini();
    fontconfigReady = false;
}

FontCaches& Caches() {
    if (caches == nullptr) {
        caches = new FontCaches();
        atexit(ReleaseLibraries);
    }
    return *caches;
}

std::map<std::pair<std::string, int>, Match>& Matches() { return Caches().matches; }

std::map<std::tuple<std::string, int, int, int>, std::unique_ptr<FontFace>>& Faces() { return Caches().faces; }

bool InitFreeType() {
    Caches();
    if (library == nullptr && FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        return false;
    }
    return true;
}

// A Tahoma made to Tahoma's metrics, which the layouts and dialog templates were
// drawn for, lies outside fontconfig's folders; it is added for this process only.
// Only its two files: the folder's other faces would stand in for families asked by name.
#define TAHOMA_METRIC_DIR "/usr/share/wine/fonts"

// Its bold file carries bold widths and bold bitmaps for the small sizes, but the
// regular outlines: drawn from outlines, its stems are thickened in place.
bool HasRegularOutlines(const std::string& file) { return file == TAHOMA_METRIC_DIR "/tahomabd.ttf"; }

void AddMetricCompatibleFaces() {
    for (const char* file : {TAHOMA_METRIC_DIR "/tahoma.ttf", TAHOMA_METRIC_DIR "/tahomabd.ttf"})
        if (access(file, R_OK) == 0) FcConfigAppFontAddFile(nullptr, (const FcChar8*)file);
}

// Loading fontconfig's configuration costs milliseconds at every start, so matches
// are remembered per device in the runtime folder: a first line that stamps the
// font set (times of the font and configuration folders), then "style TAB family TAB
// file TAB index TAB boldFace TAB italicFace" lines, style = bold 1 + italic 2. Another stamp, or a file that no longer
// opens, sends the match back to fontconfig.
std::string RememberedPath() { return PlatRuntimeDir() + "/font-matches"; }

std::string FontSetStamp() {
    std::string stamp = "fonts 4";
    const char* home = getenv("HOME");
    std::string userFonts = std::string(home ? home : "") + "/.local/share/fonts";
    for (const char* path : {"/etc/fonts", "/etc/fonts/conf.d", "/var/cache/fontconfig", "/usr/share/fonts",
                             "/usr/local/share/fonts", userFonts.c_str(), TAHOMA_METRIC_DIR}) {
        struct stat st;
        if (stat(path, &st) == 0)
            stamp += " " + std::to_string((long long)st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        else
            stamp += " -";
    }
    return stamp;
}

bool rememberedCurrent = false; // the file carries today's stamp

std::map<std::pair<std::string, int>, Match>& Remembered() {
    static std::map<std::pair<std::string, int>, Match>* remembered = nullptr;
    if (remembered == nullptr) {
        remembered = new std::map<std::pair<std::string, int>, Match>();
        FILE* f = PlatOpenRegularStream(RememberedPath(), "r");
        char line[1200];
        rememberedCurrent = f != nullptr && fgets(line, sizeof line, f) != nullptr && line == FontSetStamp() + "\n";
        while (rememberedCurrent && fgets(line, sizeof line, f) != nullptr) {
            char* fields[6];
            int n = 0;
            fields[n++] = line;
            for (char* c = line; *c != 0 && n < 6; c++)
                if (*c == '\t') {
                    *c = 0;
                    fields[n++] = c + 1;
                }
            if (n != 6) continue;
            Match m = {fields[2], atoi(fields[3]), atoi(fields[4]) != 0, 2048, 1900, -480, atoi(fields[5]) != 0};
            remembered->emplace(std::make_pair(std::string(fields[1]), atoi(fields[0])), m);
        }
        if (f != nullptr) fclose(f);
    }
    return *remembered;
}

void Remember(const std::string& family, int style, const Match& m) {
    if (family.find('\t') != std::string::npos || family.find('\n') != std::string::npos ||
        m.file.find('\t') != std::string::npos || m.file.find('\n') != std::string::npos)
        return;
    Remembered();
    // A stale file is started again under the current stamp.
    FILE* f = PlatOpenRegularStream(RememberedPath(), rememberedCurrent ? "a" : "w");
    if (f == nullptr) return;
    if (!rememberedCurrent) fprintf(f, "%s\n", FontSetStamp().c_str());
    rememberedCurrent = true;
    fprintf(f, "%d\t%s\t%s\t%d\t%d\t%d\n", style, family.c_str(), m.file.c_str(), m.index, m.boldFace ? 1 : 0,
            m.italicFace ? 1 : 0);
    fclose(f);
    Remembered()[std::make_pair(family, style)] = m;
}

// The face of a font file, opened at its first use and kept; nullptr when it does not open.
FT_Face FileFace(const std::string& file, int index) {
    auto key = std::make_pair(file, index);
    auto it = Caches().files.find(key);
    if (it != Caches().files.end()) return it->second;
    FT_Face face;
    if (file.empty() || FT_New_Face(library, file.c_str(), index, &face) != 0) return nullptr;
    Caches().files.emplace(key, face);
    return face;
}

// The design cell in font units, as the device measures it: the face's Windows
// ascent and descent where it has them (the typographic ones may be smaller).
void DesignCell(FT_Face face, int* ascender, int* descender) {
    *ascender = face->ascender;
    *descender = face->descender;
    const TT_OS2* os2 = (const TT_OS2*)FT_Get_Sfnt_Table(face, FT_SFNT_OS2);
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascender = os2->usWinAscent;
        *descender = -(int)os2->usWinDescent;
    }
}

// The match's design metrics from its file; false when the file does not open.
bool ProbeFace(Match* m) {
    FT_Face probe = FileFace(m->file, m->index);
    if (probe == nullptr) return false;
    m->unitsPerEm = probe->units_per_EM ? probe->units_per_EM : 2048;
    DesignCell(probe, &m->ascender, &m->descender);
    return true;
}

// The face file for a family and weight; fontconfig substitutes the system's
// sans-serif for a family that is not installed.
Match AskFontconfig(const std::string& family, int style) {
    bool bold = (style & 1) != 0, italic = (style & 2) != 0;
    Match m = {"", 0, false, 2048, 1900, -480, false};
    if (!fontconfigReady) {
        fontconfigReady = FcInit() == FcTrue;
        if (fontconfigReady) AddMetricCompatibleFaces();
    }
    if (!fontconfigReady) return m;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)(family.empty() ? "Tahoma" : family.c_str()));
    // Where Tahoma is missing, a condensed sans comes closest to its narrow letters
    // (dialog units follow the font's mean width); then the system's sans-serif.
    if (family.empty() || strcasecmp(family.c_str(), "Tahoma") == 0)
        FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)"DejaVu Sans Condensed");
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)"sans-serif");
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    if (found != nullptr) {
        FcChar8* file = nullptr;
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
            m.file = (const char*)file;
            FcPatternGetInteger(found, FC_INDEX, 0, &index);
            FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
            m.index = index;
            m.boldFace = weight >= FC_WEIGHT_DEMIBOLD;
            FcPatternGetInteger(found, FC_SLANT, 0, &slant);
            m.italicFace = slant != FC_SLANT_ROMAN;
            // The configuration may promise a slant or a stroke that it would draw
            // itself (a font matrix): then what the file holds is read from the file.
            FcMatrix* matrix = nullptr;
            FcBool embolden = FcFalse;
            FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden);
            if (FcPatternGetMatrix(found, FC_MATRIX, 0, &matrix) == FcResultMatch || embolden) {
                int count = 0;
                if (FcPattern* own = FcFreeTypeQuery(file, index, nullptr, &count)) {
                    if (FcPatternGetInteger(own, FC_WEIGHT, 0, &weight) == FcResultMatch)
                        m.boldFace = weight >= FC_WEIGHT_DEMIBOLD;
                    if (FcPatternGetInteger(own, FC_SLANT, 0, &slant) == FcResultMatch)
                        m.italicFace = slant != FC_SLANT_ROMAN;
                    FcPatternDestroy(own);
                }
            }
        }
        FcPatternDestroy(found);
    }
    FcPatternDestroy(pattern);
    return m;
}

const Match& FindMatch(const std::string& family, int style) {
    auto key = std::make_pair(family, style);
    auto it = Matches().find(key);
    if (it != Matches().end()) return it->second;
    Match m = {"", 0, false, 2048, 1900, -480, false};
    if (InitFreeType()) {
        auto known = Remembered().find(key);
        if (known != Remembered().end()) m = known->second;
        if (!ProbeFace(&m)) {
            m = AskFontconfig(family, style);
            if (ProbeFace(&m))
                Remember(family, style, m);
            else
                m.file.clear();
        }
    }
    return Matches().emplace(key, m).first->second;
}

int SystemEmPixels() { return (12 * PlatScreenDpiY() + 48) / 96; }

// `synthetic`: 1 embolden, 2 slant, for what the face itself does not have.
FontFace* OpenFace(const Match& match, int emPixels, int synthetic) {
    bool embolden = (synthetic & 1) != 0;
    auto key = std::make_tuple(match.file, match.index, emPixels, synthetic);
    auto it = Faces().find(key);
    if (it != Faces().end()) return it->second.get();
    FT_Face face = FileFace(match.file, match.index);
    FT_Size size;
    if (face == nullptr || FT_New_Size(face, &size) != 0) return nullptr;
    if (FT_Activate_Size(size) != 0 || FT_Set_Pixel_Sizes(face, 0, emPixels) != 0) {
        FT_Done_Size(size);
        return nullptr;
    }
    std::unique_ptr<FontFace> f(new FontFace());
    f->face = face;
    f->size = size;
    f->emPixels = emPixels;
    f->embolden = embolden;
    f->oblique = (synthetic & 2) != 0;
    f->thicken = HasRegularOutlines(match.file);
    FontMetrics& m = f->metrics;
    // The cell is the face's design ascent and descent, each rounded, as the device
    // sizes it (dialog units and measured lines follow it). Hinted outlines, accents
    // and a synthetic bold stroke may pass it: that reach is kept apart.
    int hintedAscent = (int)((face->size->metrics.ascender + 63) >> 6) + (embolden ? 1 : 0);
    int hintedDescent = (int)((-face->size->metrics.descender + 63) >> 6);
    if (FT_IS_SCALABLE(face)) {
        int ascender, descender;
        DesignCell(face, &ascender, &descender);
        m.ascent = (int)((FT_MulFix(ascender, face->size->metrics.y_scale) + 32) >> 6);
        m.descent = (int)((FT_MulFix(-descender, face->size->metrics.y_scale) + 32) >> 6);
    } else {
        m.ascent = hintedAscent;
        m.descent = hintedDescent;
    }
    m.height = m.ascent + m.descent;
    m.overTop = (hintedAscent > m.ascent ? hintedAscent - m.ascent : 0) + 1;
    m.overBottom = (hintedDescent > m.descent ? hintedDescent - m.descent : 0) + 1;
    m.emPixels = emPixels;
    m.maxCharWidth = (int)((face->size->metrics.max_advance + 63) >> 6);
    m.weight = (match.boldFace || embolden) ? FW_BOLD : FW_NORMAL;
    m.aveCharWidth = -1; // measured when asked for (FontAverageCharWidth)
    FontFace* raw = f.get();
    Faces().emplace(key, std::move(f));
    return raw;
}

Glyph* GlyphOf(FontFace* f, uint32_t code) {
    if (code < 128) return &f->ascii[code];
    return &f->others[code];
}

// Loads a glyph's outline into the face's slot (synthetic bold applied).
bool LoadGlyph(FontFace* f, uint32_t code, FT_Int32 flags = FT_LOAD_DEFAULT) {
    if (f->face->size != f->size && FT_Activate_Size(f->size) != 0) return false;
    FT_UInt index = FT_Get_Char_Index(f->face, code);
    // A slant or stroke of our own needs the outline, not the face's own bitmap.
    if (f->oblique || f->embolden) flags |= FT_LOAD_NO_BITMAP;
    if (FT_Load_Glyph(f->face, index, flags) != 0) return false;
    if (f->oblique && f->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(f->face->glyph);
    if (f->embolden && f->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Embolden(f->face->glyph);
    if (f->thicken && f->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // As strong as a synthetic bold, but the advance stays the face's own.
        FT_Pos strength = FT_MulFix(f->face->units_per_EM, f->face->size->metrics.y_scale) / 24;
        FT_Outline_EmboldenXY(&f->face->glyph->outline, strength, 0);
        FT_Outline_Translate(&f->face->glyph->outline, -strength / 2, 0);
    }
    return true;
}

Glyph* Measured(FontFace* f, uint32_t code) {
    Glyph* g = GlyphOf(f, code);
    if (!g->measured) {
        g->measured = true;
        // Control characters take no room and show nothing (no box of a missing glyph).
        if (code < 0x20 || code == 0x7F) {
            g->advance = 0;
            g->rendered = true;
            g->width = g->height = 0;
            g->monoRendered = true;
            g->monoWidth = g->monoHeight = 0;
        } else {
            g->advance = LoadGlyph(f, code) ? (int)((f->face->glyph->advance.x + 32) >> 6) : 0;
        }
    }
    return g;
}

Glyph* Rendered(FontFace* f, uint32_t code) {
    Glyph* g = Measured(f, code);
    if (g->rendered) return g;
    g->rendered = true;
    g->width = g->height = 0;
    if (!LoadGlyph(f, code) || FT_Render_Glyph(f->face->glyph, FT_RENDER_MODE_NORMAL) != 0) return g;
    FT_GlyphSlot slot = f->face->glyph;
    const FT_Bitmap& b = slot->bitmap;
    // A face's own bitmaps for small sizes come in two levels.
    bool mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY && !mono) return g;
    g->left = slot->bitmap_left;
    g->top = slot->bitmap_top;
    g->width = (int)b.width;
    g->height = (int)b.rows;
    g->coverage.resize((size_t)g->width * g->height);
    for (int y = 0; y < g->height; y++) {
        const unsigned char* row = b.buffer + (ptrdiff_t)y * b.pitch;
        for (int x = 0; x < g->width; x++)
            g->coverage[(size_t)y * g->width + x] = mono ? ((row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0) : row[x];
    }
    return g;
}

// Two levels from FreeType's monochrome hinting and rendering, which keeps thin
// stems whole where a threshold of the smoothed coverage would break them.
Glyph* RenderedMono(FontFace* f, uint32_t code) {
    Glyph* g = Measured(f, code);
    if (g->monoRendered) return g;
    g->monoRendered = true;
    g->monoWidth = g->monoHeight = 0;
    if (!LoadGlyph(f, code, FT_LOAD_TARGET_MONO) || FT_Render_Glyph(f->face->glyph, FT_RENDER_MODE_MONO) != 0) return g;
    FT_GlyphSlot slot = f->face->glyph;
    const FT_Bitmap& b = slot->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_MONO) return g;
    g->monoLeft = slot->bitmap_left;
    g->monoTop = slot->bitmap_top;
    g->monoWidth = (int)b.width;
    g->monoHeight = (int)b.rows;
    g->mono.resize((size_t)g->monoWidth * g->monoHeight);
    for (int y = 0; y < g->monoHeight; y++) {
        const unsigned char* row = b.buffer + (ptrdiff_t)y * b.pitch;
        for (int x = 0; x < g->monoWidth; x++)
            g->mono[(size_t)y * g->monoWidth + x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    }
    return g;
}

// The code point at text[i] and how many units it takes.
inline uint32_t CodeAt(const WCHAR* text, int length, int i, int* units) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
        *units = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    *units = 1;
    return c;
}

inline uint32_t Blend(uint32_t dst, uint32_t src, unsigned a) {
    if (a == 255) return src;
    unsigned na = 255 - a;
    unsigned r = (((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * na + 127) / 255;
    unsigned g = (((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * na + 127) / 255;
    unsigned b = ((src & 0xFF) * a + (dst & 0xFF) * na + 127) / 255;
    return (r << 16) | (g << 8) | b;
}

GdiFont systemFont;
bool systemFontReady = false;

} // namespace

// ---- Faces of fonts ---------------------------------------------------------------------
GdiFont* FontSystemFont() {
    if (!systemFontReady) {
        systemFontReady = true;
        GdiRegister(&systemFont, GDI_FONT);
        systemFont.stock = true;
        static const WCHAR face[] = u"Tahoma";
        for (int i = 0; face[i] != 0; i++) systemFont.logFont.lfFaceName[i] = face[i];
        systemFont.logFont.lfWeight = FW_NORMAL;
    }
    // Sized for the screen's resolution, as a high-resolution device sizes it.
    LONG height = -SystemEmPixels();
    if (systemFont.logFont.lfHeight != height) {
        systemFont.logFont.lfHeight = height;
        systemFont.face = nullptr;
    }
    return &systemFont;
}

FontFace* FontFaceOf(GdiFont* font) {
    if (font == &systemFont) FontSystemFont();
    if (font->face != nullptr && font->faceGeneration == generation) return font->face;
    const LOGFONTW& lf = font->logFont;
    bool bold = lf.lfWeight >= FW_SEMIBOLD;
    bool italic = lf.lfItalic != 0;
    int faceLength = 0;
    while (faceLength < LF_FACESIZE && lf.lfFaceName[faceLength] != 0) faceLength++;
    std::string family = PlatUtf16ToUtf8(lf.lfFaceName, faceLength);
    const Match& match = FindMatch(family, (bold ? 1 : 0) | (italic ? 2 : 0));
    if (match.file.empty()) return nullptr;
    int em;
    if (lf.lfHeight < 0) {
        em = lf.lfHeight < -1000 ? 1000 : -lf.lfHeight; // never negates INT_MIN
    } else if (lf.lfHeight > 0) {
        // A cell height: the em is the part of it that the face's em square takes.
        int cellUnits = match.ascender - match.descender;
        double cell = std::min<double>(lf.lfHeight, 100000); // the em is clamped below
        em = cellUnits > 0 ? (int)std::lround(cell * match.unitsPerEm / cellUnits) : (int)cell;
    } else {
        em = SystemEmPixels();
    }
    if (em < 1) em = 1;
    if (em > 1000) em = 1000;
    int synthetic = (bold && !match.boldFace ? 1 : 0) | (italic && !match.italicFace ? 2 : 0);
    FontFace* face = OpenFace(match, em, synthetic);
    // A cell height is met exactly: the rounded metrics may ask for a smaller em.
    while (lf.lfHeight > 0 && face != nullptr && face->metrics.height > lf.lfHeight && em > 1)
        face = OpenFace(match, --em, synthetic);
    font->face = face;
    font->faceGeneration = generation;
    return font->face;
}

FontFace* FontFaceOfDc(GdiDc* dc) {
    FontFace* face = dc->font ? FontFaceOf(dc->font) : nullptr;
    return face ? face : FontFaceOf(FontSystemFont());
}

const FontMetrics* FontGetMetrics(FontFace* face) { return &face->metrics; }

int FontAverageCharWidth(FontFace* face) {
    // The mean advance of the Latin letters, the basis of dialog units.
    if (face->metrics.aveCharWidth < 0) {
        static const WCHAR letters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        int total = FontMeasure(face, letters, 52, nullptr);
        face->metrics.aveCharWidth = (total / 26 + 1) / 2;
    }
    return face->metrics.aveCharWidth;
}

void PlatFlushFontCaches() { DropFaces(); }

// ---- Measuring and drawing ---------------------------------------------------------------
int FontMeasure(FontFace* face, const WCHAR* text, int length, int* advances) {
    int total = 0;
    for (int i = 0; i < length;) {
        int units;
        uint32_t code = CodeAt(text, length, i, &units);
        int advance = Measured(face, code)->advance;
        if (advances != nullptr) {
            advances[i] = advance;
            if (units == 2) advances[i + 1] = 0;
        }
        total += advance;
        i += units;
    }
    return total;
}

void FontDraw(FontFace* face, PlatSurface* surface, const RECT& clip, int x, int y, const WCHAR* text, int length,
              const int* dx, uint32_t pixel, bool twoLevel) {
    int baseline = y + face->metrics.ascent;
    int pen = x;
    for (int i = 0; i < length;) {
        int units;
        uint32_t code = CodeAt(text, length, i, &units);
        Glyph* g = twoLevel ? RenderedMono(face, code) : Rendered(face, code);
        int left = twoLevel ? g->monoLeft : g->left, top = twoLevel ? g->monoTop : g->top;
        int width = twoLevel ? g->monoWidth : g->width, height = twoLevel ? g->monoHeight : g->height;
        const uint8_t* image = twoLevel ? g->mono.data() : g->coverage.data();
        int gx = pen + left, gy = baseline - top;
        // Only the part of the glyph inside the clip.
        int x0 = clip.left > gx ? clip.left - gx : 0;
        int x1 = clip.right < gx + width ? clip.right - gx : width;
        int y0 = clip.top > gy ? clip.top - gy : 0;
        int y1 = clip.bottom < gy + height ? clip.bottom - gy : height;
        for (int yy = y0; yy < y1; yy++) {
            const uint8_t* cov = image + (size_t)yy * width;
            uint32_t* row = surface->pixels + (size_t)(gy + yy) * surface->width + gx;
            if (twoLevel) {
                for (int xx = x0; xx < x1; xx++)
                    if (cov[xx] != 0) row[xx] = pixel;
                continue;
            }
            for (int xx = x0; xx < x1; xx++)
                if (cov[xx] != 0) row[xx] = Blend(row[xx], pixel, cov[xx]);
        }
        if (dx != nullptr) {
            pen += dx[i];
            if (units == 2) pen += dx[i + 1];
        } else {
            pen += g->advance;
        }
        i += units;
    }
}
