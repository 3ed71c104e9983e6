// make_glyph_atlas FONT.ttf OUTPUT.cpp: writes the glyph atlas table (glyph_atlas.h) of a monospace font.
// The build runs it on the installed font and a test compares the result with the table checked in, which
// is what the engine compiles (the web build among them, with no font and no FreeType at hand).
//
// Font characters are rasterised without hinting at 16 × 16 pixels a sample and averaged, so each sample
// holds the area the outline covers. A character whose outline reaches more than an eighth of the cell
// width beyond the cell is left out: terminals cut such glyphs or let them spill into the neighbours.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image_ops/glyph_atlas.h"

namespace {

using pixolune::image_ops::kCellHeight;
using pixolune::image_ops::kCellSamples;
using pixolune::image_ops::kCellWidth;

constexpr int kSuper = 16;  // pixels a sample each way
constexpr int kWidth = kCellWidth * kSuper;
constexpr int kHeight = kCellHeight * kSuper;

struct Made {
    char32_t codePoint;
    bool drawn;
    std::vector<int> coverage;  // kCellSamples values 0..255
};

// Sample means of a kWidth × kHeight field of 0..255 values.
std::vector<int> samples(const std::vector<int>& field) {
    std::vector<int> out(kCellSamples);
    for (int sy = 0; sy < kCellHeight; ++sy)
        for (int sx = 0; sx < kCellWidth; ++sx) {
            int sum = 0;
            for (int y = 0; y < kSuper; ++y)
                for (int x = 0; x < kSuper; ++x) sum += field[(sy * kSuper + y) * kWidth + sx * kSuper + x];
            out[sy * kCellWidth + sx] = (sum + kSuper * kSuper / 2) / (kSuper * kSuper);
        }
    return out;
}

// A shape given as "is the point (x, y) inside", x and y in cell widths and cell heights.
template <class Inside>
std::vector<int> drawShape(Inside inside) {
    std::vector<int> field(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            field[y * kWidth + x] = inside((x + 0.5) / kWidth, (y + 0.5) / kHeight) ? 255 : 0;
    return samples(field);
}

std::vector<int> rectangle(double x0, double y0, double x1, double y1) {
    return drawShape([=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
}

// Block elements U+2580..U+259F as terminals draw them: whole eighths, halves and quadrants of the cell,
// shades as flat quarters.
std::vector<int> blockElement(char32_t c) {
    if (c == 0x2580) return rectangle(0, 0, 1, 0.5);
    if (c >= 0x2581 && c <= 0x2588) return rectangle(0, 1 - (c - 0x2580) / 8.0, 1, 1);
    if (c >= 0x2589 && c <= 0x258F) return rectangle(0, 0, (0x2590 - c) / 8.0, 1);
    if (c == 0x2590) return rectangle(0.5, 0, 1, 1);
    if (c >= 0x2591 && c <= 0x2593)
        return std::vector<int>(kCellSamples, (static_cast<int>(c - 0x2590) * 255 + 2) / 4);
    if (c == 0x2594) return rectangle(0, 0, 1, 1 / 8.0);
    if (c == 0x2595) return rectangle(7 / 8.0, 0, 1, 1);
    // Quadrants: upper left, upper right, lower left, lower right as bits 0..3.
    static const int kQuadrants[10] = {4, 8, 1, 13, 9, 7, 11, 2, 6, 14};
    const int q = kQuadrants[c - 0x2596];
    return drawShape([q](double x, double y) {
        const int bit = (y < 0.5 ? 0 : 2) + (x < 0.5 ? 0 : 1);
        return (q >> bit & 1) != 0;
    });
}

// Braille U+2800..U+28FF: round dots on a 2 × 4 grid, dots 1-3 and 7 on the left, 4-6 and 8 on the right.
std::vector<int> braille(char32_t c) {
    const unsigned bits = c - 0x2800;
    static const int kColumn[8] = {0, 0, 0, 1, 1, 1, 0, 1};
    static const int kRow[8] = {0, 1, 2, 0, 1, 2, 3, 3};
    return drawShape([bits](double x, double y) {
        // The radius is 0.14 of the width; in cell heights the cell is twice as tall.
        for (int b = 0; b < 8; ++b) {
            if ((bits >> b & 1) == 0) continue;
            const double dx = x - (0.28 + 0.44 * kColumn[b]);
            const double dy = (y - (0.125 + 0.25 * kRow[b])) * 2;
            if (dx * dx + dy * dy <= 0.14 * 0.14) return true;
        }
        return false;
    });
}

std::string sfntName(FT_Face face, FT_UShort id) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != id) continue;
        if (name.platform_id != TT_PLATFORM_MICROSOFT || name.encoding_id != TT_MS_ID_UNICODE_CS) continue;
        std::string text;  // UTF-16BE; the names of this font are ASCII
        for (FT_UInt k = 1; k < name.string_len; k += 2)
            text +=
                name.string[k - 1] == 0 && name.string[k] < 0x80 ? static_cast<char>(name.string[k]) : '?';
        return text;
    }
    return {};
}

class Font {
  public:
    bool open(const char* path) {
        if (FT_Init_FreeType(&library_) != 0) return false;
        if (FT_New_Face(library_, path, 0, &face_) != 0) return false;
        if (!FT_IS_SCALABLE(face_)) return false;
        // The advance fills the cell: the em in pixels is the cell width over the advance in em.
        FT_UInt index = FT_Get_Char_Index(face_, '0');
        if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE) != 0) return false;
        const double units = face_->units_per_EM;
        const double advance = static_cast<double>(face_->glyph->metrics.horiAdvance);
        em_ = kWidth * units / advance;
        const double line = (face_->ascender - face_->descender) / units * em_;
        baseline_ = (kHeight - line) / 2 + face_->ascender / units * em_;
        return FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(em_ * 64)), 72, 72) == 0;
    }
    ~Font() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }

    std::string fullName() const { return sfntName(face_, TT_NAME_ID_FULL_NAME); }
    std::string version() const { return sfntName(face_, TT_NAME_ID_VERSION_STRING); }
    bool has(char32_t c) const { return FT_Get_Char_Index(face_, c) != 0; }

    // The coverage of a character, or nothing when its outline strays out of the cell.
    bool draw(char32_t c, std::vector<int>& coverage) const {
        if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return false;
        FT_Outline* outline = &face_->glyph->outline;
        // Outline y grows upwards from the bitmap's bottom edge.
        FT_Outline_Translate(outline, 0, static_cast<FT_Pos>(std::lround((kHeight - baseline_) * 64)));
        FT_BBox box;
        FT_Outline_Get_CBox(outline, &box);
        const long slack = kWidth / 8 * 64;
        if (outline->n_points > 0 && (box.xMin < -slack || box.xMax > kWidth * 64 + slack ||
                                      box.yMin < -slack || box.yMax > kHeight * 64 + slack))
            return false;
        std::vector<unsigned char> pixels(kWidth * kHeight);
        FT_Bitmap bitmap;
        std::memset(&bitmap, 0, sizeof bitmap);
        bitmap.rows = kHeight;
        bitmap.width = kWidth;
        bitmap.pitch = kWidth;  // positive: the first row in memory is the top one
        bitmap.buffer = pixels.data();
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        if (FT_Outline_Get_Bitmap(library_, outline, &bitmap) != 0) return false;
        coverage = samples(std::vector<int>(pixels.begin(), pixels.end()));
        return true;
    }

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    double em_ = 0;
    double baseline_ = 0;
};

std::string hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(c));
    return text;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_glyph_atlas FONT.ttf OUTPUT.cpp\n");
        return 2;
    }
    Font font;
    if (!font.open(argv[1])) {
        std::fprintf(stderr, "make_glyph_atlas: %s is not a scalable font FreeType can read\n", argv[1]);
        return 1;
    }
    std::vector<Made> made;
    std::vector<char32_t> leftOut;
    const auto fromFont = [&](char32_t first, char32_t last) {
        for (char32_t c = first; c <= last; ++c) {
            std::vector<int> coverage;
            if (!font.has(c)) continue;
            if (font.draw(c, coverage))
                made.push_back({c, false, coverage});
            else
                leftOut.push_back(c);
        }
    };
    fromFont(0x20, 0x7E);      // ASCII
    fromFont(0x2500, 0x257F);  // box drawing
    for (char32_t c = 0x2580; c <= 0x259F; ++c) made.push_back({c, true, blockElement(c)});
    fromFont(0x25A0, 0x25FF);  // geometric shapes
    for (char32_t c = 0x2800; c <= 0x28FF; ++c) made.push_back({c, true, braille(c)});

    const std::string out = argv[2];
    const std::string temporary = out + ".tmp";
    {
        std::ofstream f(temporary, std::ios::binary);
        f << "// The glyph atlas of " << font.fullName() << ", " << font.version()
          << ", written by make_glyph_atlas: do not edit.\n"
          << "// Remake it with `cmake --build build --target update-glyph-atlas`.\n";
        if (!leftOut.empty()) {
            f << "// Left out, reaching beyond the cell:";
            for (std::size_t i = 0; i < leftOut.size(); ++i)
                f << (i % 12 == 11 ? "\n//" : "") << " U+" << hex(leftOut[i]).substr(2);
            f << "\n";
        }
        f << "#include \"image_ops/glyph_atlas.h\"\n\n"
          << "namespace pixolune::image_ops::generated {\n\n"
          << "const char kAtlasFontName[] = " << quoted(font.fullName()) << ";\n"
          << "const char kAtlasFontVersion[] = " << quoted(font.version()) << ";\n\n"
          << "// clang-format off\n"
          << "const AtlasGlyph kAtlasGlyphs[] = {\n";
        for (const Made& m : made) {
            f << "{" << hex(m.codePoint) << ", GlyphSource::" << (m.drawn ? "Drawn" : "Font") << ", {\n";
            for (int i = 0; i < kCellSamples; ++i) {
                char v[8];
                std::snprintf(v, sizeof v, "%3d,", m.coverage[static_cast<std::size_t>(i)]);
                f << v << ((i + 1) % 16 == 0 ? "\n" : "");
            }
            f << "}},\n";
        }
        f << "};\n"
          << "// clang-format on\n\n"
          << "const std::size_t kAtlasGlyphCount = " << made.size() << ";\n\n"
          << "}  // namespace pixolune::image_ops::generated\n";
        if (!f.flush()) {
            std::fprintf(stderr, "make_glyph_atlas: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::error_code e;
    std::filesystem::rename(temporary, out, e);
    if (e) {
        std::fprintf(stderr, "make_glyph_atlas: cannot write %s: %s\n", out.c_str(), e.message().c_str());
        return 1;
    }
    return 0;
}
