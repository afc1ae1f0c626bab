// PNG output of a surface (screenshots, test pictures): 8-bit RGB rows through
// libpng, written to a file.
#include "gdi_internal.h"

#include <png.h>

#include <cstdio>
#include <vector>

// Writes a surface as an RGB PNG, one converted row at a time, so only a single row is buffered
// here. The unused top byte of each pixel is dropped. Every exit after the file opens frees the
// libpng structs and closes the file; a failed write can leave a partial file behind.
bool PlatWritePng(const char* path, const PlatSurface* surface) {
    if (path == nullptr || surface == nullptr || surface->width <= 0 || surface->height <= 0) return false;
    FILE* file = fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    std::vector<png_byte> row((size_t)surface->width * 3);
    // libpng reports errors by jumping back here. The row buffer is built earlier so that the jump
    // doesn't skip its destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, surface->width, surface->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface->height; y++) {
        const uint32_t* src = surface->pixels + (size_t)y * surface->width;
        for (int x = 0; x < surface->width; x++) {
            row[x * 3] = (png_byte)(src[x] >> 16);
            row[x * 3 + 1] = (png_byte)(src[x] >> 8);
            row[x * 3 + 2] = (png_byte)src[x];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a late write error shows up only here.
    return fclose(file) == 0;
}
