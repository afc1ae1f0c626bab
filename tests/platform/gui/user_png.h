// Reads a screenshot back for the window manager's tests (libpng's simple API).
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace usertest {

struct Png {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // rows top-down, three bytes a pixel
    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[((size_t)y * width + x) * 3];
        return ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
    }
};

inline bool ReadPng(const std::string& path, Png* out) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out->width = (int)image.width;
    out->height = (int)image.height;
    out->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
}

} // namespace usertest
