// Fonts and text as the programs call them: font creation, extents and metrics,
// ExtTextOutW/TextOutW, and DrawTextW's lines (prefixes, word breaks, alignment,
// ellipsis, clipping, measuring). Glyph work is left to the FreeType file.
#include "gdi_private.h"

#include <string>
#include <vector>

namespace {

// A non-negative length is taken as given; a negative one means the text is terminated and gets
// counted. Null text gives 0 whatever the length says, so TextOutW passes an empty run on for it.
int UnitsOf(LPCWSTR text, int length) {
    if (text == nullptr) return 0;
    if (length >= 0) return length;
    int n = 0;
    while (text[n] != 0) n++;
    return n;
}

// One laid-out line. start indexes both the string PrepareText returns and the advances measured
// from it, so it is not an index into the caller's text once a prefix or a line break has been
// dropped. When DrawTextW shortens a line with an ellipsis, only width changes; start and length
// still describe the full line.
struct TextLine {
    int start;  // first unit in the prepared text
    int length; // units
    int width;  // pixels
};

// Removes '&' prefixes ("&&" is one '&'); *mnemonic is the place of the last
// character a prefix marks for underlining, -1 without one.
std::u16string PrepareText(LPCWSTR text, int length, UINT format, int* mnemonic) {
    std::u16string s;
    // length must already be non-negative here, as a negative one would turn into a huge size;
    // DrawTextW passes it through UnitsOf first.
    s.reserve(length);
    *mnemonic = -1;
    for (int i = 0; i < length; i++) {
        WCHAR c = text[i];
        if (!(format & DT_NOPREFIX) && c == u'&') {
            // "a&&b" becomes "a&b": the second '&' is skipped so that it cannot start a prefix of
            // its own. "Sa&ve" becomes "Save" with *mnemonic 2, the index of 'v' in the output. A
            // lone '&' at the very end is dropped and marks nothing.
            if (i + 1 < length && text[i + 1] == u'&') {
                s.push_back(u'&');
                i++;
            } else if (i + 1 < length) {
                *mnemonic = (int)s.size();
            }
            continue;
        }
        // Line breaks vanish rather than turn into blanks: "a\nb" is drawn as "ab".
        if ((format & DT_SINGLELINE) && (c == u'\r' || c == u'\n')) continue;
        s.push_back(c);
    }
    return s;
}

// Breaks one paragraph into lines no wider than `width` at spaces; a word longer
// than the line stays whole (and is clipped).
void WrapParagraph(FontFace* face, const std::u16string& s, int start, int end, int width, const int* advances,
                   std::vector<TextLine>* lines) {
    // Works greedily, remembering the last blank seen and the width before it. With width 50 and
    // every advance 10, "aaa bbb" notes the blank at 3 with width 30, overflows at the second 'b'
    // and yields {0, 3, 30}, then {4, 3, 30}. Indices are those of the whole text, so advances
    // must cover all of s and not just this paragraph.
    int pos = start;
    while (true) {
        int lineWidth = 0, i = pos;
        int breakAt = -1, breakWidth = 0;
        while (i < end) {
            if (s[i] == u' ') {
                breakAt = i;
                breakWidth = lineWidth;
            }
            // A blank never forces a break, so blanks may hang over the edge. Without a blank
            // behind it the line simply goes on, which is how an overlong word stays whole until
            // the next blank.
            if (lineWidth + advances[i] > width && i > pos && s[i] != u' ' && breakAt >= 0) break;
            lineWidth += advances[i];
            i++;
        }
        if (i >= end) {
            // The last line keeps its trailing blanks in both length and width. An empty paragraph
            // also ends here, as a line of zero length, so blank lines keep their height.
            lines->push_back({pos, end - pos, lineWidth});
            return;
        }
        // Trailing blanks of the line take no room.
        int lineEnd = breakAt;
        while (lineEnd > pos && s[lineEnd - 1] == u' ') {
            lineEnd--;
            breakWidth -= advances[lineEnd];
        }
        lines->push_back({pos, lineEnd - pos, breakWidth});
        // breakAt is a blank at or after pos, so skipping blanks from there moves at least one
        // unit on and the loop must end. If only blanks remain, no further line is added.
        pos = breakAt;
        while (pos < end && s[pos] == u' ') pos++;
        if (pos >= end) return;
    }
    (void)face;
}

// Text of a font that asks for no smoothing is drawn in two levels.
bool TwoLevel(const GdiDc* dc) { return dc->font != nullptr && dc->font->logFont.lfQuality == NONANTIALIASED_QUALITY; }

// Both rectangles are in surface coordinates. The background mode is not looked at here; the
// callers decide whether to fill.
void FillBackground(GdiDc* dc, const RECT& surfaceRect, const RECT& clip) {
    RECT r;
    if (GdiIntersect(&r, surfaceRect, clip)) GdiFillSurface(dc->surface, r, GdiPixelFromColour(dc->bkColour));
}

// The underline and strike-out of the context's font across a run drawn at (x, y).
void Decorate(GdiDc* dc, FontFace* face, int x, int y, int width, const RECT& clip, uint32_t pixel) {
    // y is the top of the character cell, so y + ascent is the baseline. The underline lies a
    // third of the descent below it, at least one pixel, and the strike-out three tenths of the em
    // above it. Thickness is a fourteenth of the em, at least 1: an em of 28 gives 2, an em of 13
    // gives 1.
    if (dc->font == nullptr || (!dc->font->logFont.lfUnderline && !dc->font->logFont.lfStrikeOut)) return;
    const FontMetrics* m = FontGetMetrics(face);
    int thickness = m->emPixels / 14 > 1 ? m->emPixels / 14 : 1;
    RECT r;
    if (dc->font->logFont.lfUnderline) {
        int top = y + m->ascent + (m->descent / 3 > 1 ? m->descent / 3 : 1);
        if (GdiIntersect(&r, {x, top, x + width, top + thickness}, clip)) GdiFillSurface(dc->surface, r, pixel);
    }
    if (dc->font->logFont.lfStrikeOut) {
        int top = y + m->ascent - m->emPixels * 3 / 10;
        if (GdiIntersect(&r, {x, top, x + width, top + thickness}, clip)) GdiFillSurface(dc->surface, r, pixel);
    }
}

} // namespace

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* logFont) {
    if (logFont == nullptr) return nullptr;
    GdiFont* font = new GdiFont();
    GdiRegister(font, GDI_FONT);
    // The description is copied, so the caller may reuse or free its structure. No face is
    // attached yet.
    font->logFont = *logFont;
    font->face = nullptr;
    font->faceGeneration = 0;
    return (HFONT)font;
}

BOOL WINAPI GetTextExtentExPointW(HDC handle, LPCWSTR text, int length, int maxExtent, LPINT fit, LPINT dx,
                                  LPSIZE size) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr || length < 0 || (text == nullptr && length > 0)) return FALSE;
    FontFace* face = FontFaceOfDc(dc);
    if (face == nullptr) return FALSE;
    // At least one element, so that data() has something to point to even for an empty text.
    std::vector<int> advances(length > 0 ? length : 1);
    int total = FontMeasure(face, text, length, advances.data());
    int sum = 0, fits = 0;
    for (int i = 0; i < length; i++) {
        sum += advances[i];
        // dx receives running totals, not single advances, and is filled for all length units even
        // past maxExtent. Advances of 5, 7 and 6 give 5, 12, 18, and a maxExtent of 12 then gives
        // a fit of 2.
        if (dx != nullptr) dx[i] = sum;
        if (sum <= maxExtent) fits = i + 1;
    }
    if (fit != nullptr) *fit = fits;
    if (size != nullptr) *size = {total, FontGetMetrics(face)->height};
    return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size) {
    // The limit of 0 affects only the fit count, which is not asked for; the size covers the whole
    // text. A negative length fails here, unlike in TextOutW.
    return GetTextExtentExPointW(dc, text, length, 0, nullptr, nullptr, size);
}

BOOL WINAPI GetTextExtentPointW(HDC dc, LPCWSTR text, int length, LPSIZE size) {
    return GetTextExtentPoint32W(dc, text, length, size);
}

BOOL WINAPI GetTextMetricsW(HDC handle, LPTEXTMETRICW metrics) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr || metrics == nullptr) return FALSE;
    FontFace* face = FontFaceOfDc(dc);
    if (face == nullptr) return FALSE;
    const FontMetrics* m = FontGetMetrics(face);
    TEXTMETRICW tm = {};
    tm.tmHeight = m->height;
    tm.tmAscent = m->ascent;
    tm.tmDescent = m->descent;
    // Internal leading is the part of the height beyond the em, held at 0 for a face whose height
    // is below its em.
    tm.tmInternalLeading = m->height > m->emPixels ? m->height - m->emPixels : 0;
    tm.tmAveCharWidth = FontAverageCharWidth(face);
    tm.tmMaxCharWidth = m->maxCharWidth;
    tm.tmWeight = m->weight;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = u'?';
    tm.tmBreakChar = u' ';
    tm.tmPitchAndFamily = FF_SWISS | 0x06; // variable pitch, vector, TrueType
    tm.tmCharSet = ANSI_CHARSET;
    *metrics = tm;
    return TRUE;
}

BOOL WINAPI ExtTextOutW(HDC handle, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length,
                        const int* dx) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr || (text == nullptr && length > 0)) return FALSE;
    // A context without a surface counts as success with nothing drawn.
    if (dc->surface == nullptr) return TRUE;
    RECT clip = GdiEffectiveClip(dc);
    RECT area = {0, 0, 0, 0};
    if (rect != nullptr)
        area = {rect->left + dc->origin.x, rect->top + dc->origin.y, rect->right + dc->origin.x,
                rect->bottom + dc->origin.y};
    // This fill comes before the empty-text return, so a call with no text can still paint a
    // rectangle. It also needs no font face.
    if ((options & ETO_OPAQUE) && rect != nullptr) FillBackground(dc, area, clip);
    // clip is both input and output, so GdiIntersect must finish reading before it writes. Nothing
    // left to draw is still success.
    if ((options & ETO_CLIPPED) && rect != nullptr && !GdiIntersect(&clip, clip, area)) return TRUE;
    if (length == 0) return TRUE;
    FontFace* face = FontFaceOfDc(dc);
    if (face == nullptr) return FALSE;
    int sx = x + dc->origin.x, sy = y + dc->origin.y;
    // The width serves the background and the underline. With dx it is the sum of the caller's
    // spacings, to match how FontDraw is told to place the glyphs.
    int width = 0;
    if (dx != nullptr)
        for (UINT i = 0; i < length; i++) width += dx[i];
    else
        width = FontMeasure(face, text, (int)length, nullptr);
    if (dc->bkMode == OPAQUE && !(options & ETO_OPAQUE))
        FillBackground(dc, {sx, sy, sx + width, sy + FontGetMetrics(face)->height}, clip);
    uint32_t pixel = GdiPixelFromColour(dc->textColour);
    FontDraw(face, dc->surface, clip, sx, sy, text, (int)length, dx, pixel, TwoLevel(dc));
    Decorate(dc, face, sx, sy, width, clip, pixel);
    return TRUE;
}

BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int length) {
    return ExtTextOutW(dc, x, y, 0, nullptr, text, (UINT)UnitsOf(text, length), nullptr);
}

// Lays out first and draws second: prepare the text, measure each unit, split into lines, shorten
// them, place them, then either report the size or draw. Layout stays in the caller's coordinates;
// the context's origin is added only for drawing.
int WINAPI DrawTextW(HDC handle, LPCWSTR text, int length, LPRECT rect, UINT format) {
    GdiDc* dc = GdiLookupDc(handle);
    if (dc == nullptr || rect == nullptr || text == nullptr) return 0;
    FontFace* face = FontFaceOfDc(dc);
    if (face == nullptr) return 0;
    int mnemonic;
    std::u16string s = PrepareText(text, UnitsOf(text, length), format, &mnemonic);
    const int lineHeight = FontGetMetrics(face)->height;
    const int boxWidth = rect->right - rect->left;
    std::vector<int> advances(s.size() + 1);
    FontMeasure(face, s.data(), (int)s.size(), advances.data());

    // Lines: one, or the paragraphs between line feeds, each wrapped if asked.
    std::vector<TextLine> lines;
    // A single line ignores DT_WORDBREAK, and only this case is aligned vertically further down.
    if (format & DT_SINGLELINE) {
        int w = 0;
        for (size_t i = 0; i < s.size(); i++) w += advances[i];
        lines.push_back({0, (int)s.size(), w});
    } else {
        int start = 0;
        // The loop runs one past the end so that the last paragraph is closed too. "ab\r\ncd"
        // gives lines {0, 2} and {4, 2}, the '\r' being trimmed; a text ending in a line feed gets
        // one more, empty line.
        for (int i = 0; i <= (int)s.size(); i++) {
            if (i < (int)s.size() && s[i] != u'\n') continue;
            int end = i;
            if (end > start && s[end - 1] == u'\r') end--;
            if (format & DT_WORDBREAK) {
                WrapParagraph(face, s, start, end, boxWidth, advances.data(), &lines);
            } else {
                int w = 0;
                for (int k = start; k < end; k++) w += advances[k];
                lines.push_back({start, end - start, w});
            }
            start = i + 1;
        }
    }

    // An ellipsis replaces what does not fit of each line.
    std::vector<std::u16string> ellipsized(lines.size());
    if (format & DT_END_ELLIPSIS) {
        static const WCHAR dots[] = u"...";
        int dotsWidth = FontMeasure(face, dots, 3, nullptr);
        for (size_t n = 0; n < lines.size(); n++) {
            TextLine& line = lines[n];
            if (line.width <= boxWidth) continue;
            int keep = 0, w = 0;
            // Room for the dots is reserved at each step. With a box of 50, dots of 12 and
            // advances of 10, three units are kept and the width becomes 42. If not even the dots
            // fit, they stand alone and the width may exceed the box.
            while (keep < line.length && w + advances[line.start + keep] + dotsWidth <= boxWidth)
                w += advances[line.start + keep++];
            ellipsized[n] = s.substr(line.start, keep) + u"...";
            line.width = w + dotsWidth;
        }
    }

    int textHeight = (int)lines.size() * lineHeight;
    if (s.empty()) textHeight = lineHeight; // an empty text still takes one line, as when measured
    int top = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect->bottom - lineHeight;
    }
    // The result reaches from the rectangle's top to the text's bottom, so it includes the
    // alignment offset: a line of 16 centred in a height of 40 starts at 12 and gives 28.
    int result = textHeight + (top - rect->top);

    // Measuring comes after the ellipsis step, so shortened widths are reported, and before the
    // surface check, so it works without a surface. Left and top stay put, and the returned height
    // has no alignment offset.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const TextLine& line : lines) widest = line.width > widest ? line.width : widest;
        rect->right = rect->left + widest;
        rect->bottom = rect->top + textHeight;
        return textHeight;
    }
    if (dc->surface == nullptr) return result;

    RECT clip = GdiEffectiveClip(dc);
    RECT box = {rect->left + dc->origin.x, rect->top + dc->origin.y, rect->right + dc->origin.x,
                rect->bottom + dc->origin.y};
    // A rectangle with room for the whole text lets glyphs reach past their cells
    // (descenders and accents of a substitute face); a smaller one clips them.
    if (top >= rect->top && top + textHeight <= rect->bottom) {
        // Only the clip box grows, not the layout. An exact fit qualifies, so a rectangle sized by
        // DT_CALCRECT gets this extra reach as well.
        box.top -= FontGetMetrics(face)->overTop;
        box.bottom += FontGetMetrics(face)->overBottom;
    }
    if (!(format & DT_NOCLIP) && !GdiIntersect(&clip, clip, box)) return result;
    uint32_t pixel = GdiPixelFromColour(dc->textColour);
    int y = top + dc->origin.y;
    // y advances in the loop header so that the skip of lines above the clip still moves down;
    // lines below it end the loop.
    for (size_t n = 0; n < lines.size(); n++, y += lineHeight) {
        const TextLine& line = lines[n];
        int x = rect->left;
        // A line wider than the box gets a negative offset here and sticks out on both sides.
        if (format & DT_CENTER)
            x = rect->left + (boxWidth - line.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - line.width;
        x += dc->origin.x;
        if (y >= clip.bottom) break;
        if (y + lineHeight <= clip.top) continue;
        if (dc->bkMode == OPAQUE) FillBackground(dc, {x, y, x + line.width, y + lineHeight}, clip);
        // A shortened line holds at least the dots, so an empty string reliably means the line was
        // left as it was.
        if (!ellipsized[n].empty())
            FontDraw(face, dc->surface, clip, x, y, ellipsized[n].data(), (int)ellipsized[n].size(), nullptr, pixel,
                     TwoLevel(dc));
        else
            FontDraw(face, dc->surface, clip, x, y, s.data() + line.start, line.length, nullptr, pixel, TwoLevel(dc));
        Decorate(dc, face, x, y, line.width, clip, pixel);
        // The prefixed character's underline, where the line shows it.
        if (mnemonic >= line.start && mnemonic < line.start + line.length && ellipsized[n].empty()) {
            int offset = 0;
            for (int k = line.start; k < mnemonic; k++) offset += advances[k];
            const FontMetrics* m = FontGetMetrics(face);
            // Same placement as the font underline in Decorate. This top hides the outer one,
            // which is already folded into y.
            int top = y + m->ascent + (m->descent / 3 > 1 ? m->descent / 3 : 1);
            int thickness = m->emPixels / 14 > 1 ? m->emPixels / 14 : 1;
            RECT under;
            if (GdiIntersect(&under, {x + offset, top, x + offset + advances[mnemonic], top + thickness}, clip))
                GdiFillSurface(dc->surface, under, pixel);
        }
    }
    return result;
}
