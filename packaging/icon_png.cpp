// Build tool: turns one icon of a resource script (its "colour" and "row" lines)
// into a PNG for the desktop's icon theme, each pixel a square of SIZE/width pixels.
// Usage: icon_png SCRIPT ICON_ID SIZE OUT.png
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Once ReadArt has returned true, rows holds exactly height strings of width characters each,
// which is what lets WritePng index it without bounds checks. A letter with no entry in colours is
// drawn transparent, whatever the letter is.
struct Art {
    int width = 0, height = 0;
    std::map<char, unsigned> colours; // letter -> 0xRRGGBB; '.' is transparent
    std::vector<std::string> rows;
};

static bool ReadArt(const char* script, const std::string& id, Art* art) {
    std::ifstream in(script);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        // Lines are skipped up to the one whose first two words are "icon" and the id. The id is
        // compared as text, so "07" does not find icon 7.
        if (!inside) {
            std::string number;
            words >> number;
            inside = word == "icon" && number == id;
            continue;
        }
        if (word == "}") break;
        if (word == "size") {
            words >> art->width >> art->height;
        } else if (word == "colour") {
            std::string letter, hex;
            words >> letter >> hex;
            if (letter.size() == 1 && hex.size() == 7 && hex[0] == '#')
                art->colours[letter[0]] = (unsigned)strtoul(hex.c_str() + 1, nullptr, 16);
        } else if (word == "row") {
            // The row is cut from the whole line, not from the split words, so blanks between the
            // quotes count as pixels. With a single quote mark open equals close and the line adds
            // no row.
            size_t open = line.find('"'), close = line.rfind('"');
            if (open != std::string::npos && close > open) art->rows.push_back(line.substr(open + 1, close - open - 1));
        }
    }
    // An icon that was not found fails here too, since its width and height are still 0.
    if (art->width <= 0 || art->height <= 0 || (int)art->rows.size() != art->height) return false;
    for (const std::string& row : art->rows)
        if ((int)row.size() != art->width) return false;
    return true;
}

static bool WritePng(const Art& art, int size, const char* path) {
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a failure in the calls below ends
    // in this cleanup. When png is null, info is null as well and the jump buffer is not touched.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row((size_t)size * 4);
    for (int y = 0; y < size; y++) {
        // Integer division repeats source pixels: with 32 rows and size 128, y 0 to 3 give row 0
        // and y 127 gives row 31.
        const std::string& art_row = art.rows[(size_t)(y * art.height / size)];
        for (int x = 0; x < size; x++) {
            auto found = art.colours.find(art_row[(size_t)(x * art.width / size)]);
            unsigned rgb = found == art.colours.end() ? 0 : found->second;
            png_byte* p = &row[(size_t)x * 4];
            p[0] = (png_byte)(rgb >> 16);
            p[1] = (png_byte)(rgb >> 8);
            p[2] = (png_byte)rgb;
            p[3] = found == art.colours.end() ? 0 : 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so its result decides success.
    return fclose(file) == 0;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: icon_png SCRIPT ICON_ID SIZE OUT.png\n");
        return 2;
    }
    Art art;
    if (!ReadArt(argv[1], argv[2], &art)) {
        fprintf(stderr, "icon_png: no usable icon %s in %s\n", argv[2], argv[1]);
        return 1;
    }
    int size = atoi(argv[3]);
    // Text that is not a number becomes 0 in atoi and is refused as smaller than the width. For a
    // width of 32, 64 passes and 48 does not.
    if (size < art.width || size % art.width != 0 || size > 1024) {
        fprintf(stderr, "icon_png: size %s is not a multiple of the icon's %d pixels\n", argv[3], art.width);
        return 1;
    }
    if (!WritePng(art, size, argv[4])) {
        fprintf(stderr, "icon_png: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
