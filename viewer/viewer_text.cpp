// Composing the viewer's texts in fixed buffers: appending, always cut to fit and
// always terminated, so a long name or label never runs past a line's buffer.
#include "viewer/viewer.h"

void AppendText(WCHAR* dst, int dstChars, const WCHAR* text) {
    if (dstChars <= 0) {
        return;
    }
    int n = FieldTextLength(dst, dstChars);
    while (n < dstChars - 1 && *text != 0) {
        dst[n++] = *text++;
    }
    if (n < dstChars) {
        dst[n] = 0;
    }
}

void AppendAscii(WCHAR* dst, int dstChars, const char* text) {
    if (dstChars <= 0) {
        return;
    }
    int n = FieldTextLength(dst, dstChars);
    while (n < dstChars - 1 && *text != 0) {
        dst[n++] = (WCHAR)(unsigned char)*text++;
    }
    if (n < dstChars) {
        dst[n] = 0;
    }
}
