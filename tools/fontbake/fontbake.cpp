/*
 * Bakes glyph images into a white texture whose alpha holds the shapes. bake rasterises the
 * requested characters with FreeType, packs them into an atlas and writes a table of metrics and
 * texture coordinates; extraSymbols draws its own grid of shapes and leaves the table empty. Both
 * return a Baked, which writeFont saves: the table if there is one, and the atlas, converted by
 * ddsImage, as a texture asset.
 */
#include "tools/fontbake/fontbake.h"

#include "tools/texpack/texpack.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace fontbake {
namespace {

// alpha holds height rows of width bytes with no padding. A width of 0 means nothing to draw: the
// glyph takes no atlas space but keeps its advance. x and y are set during packing.
struct Glyph {
    uint32_t code;
    int32_t width, height, left, top;
    float advance;
    std::vector<uint8_t> alpha;
    int32_t x = 0, y = 0;
};

// Both copy the value in host byte order, so the files are little-endian only on a little-endian
// host.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) { memcpy(out.data() + at, &value, 4); }
void putFloat(std::vector<uint8_t>& out, size_t at, float value) { memcpy(out.data() + at, &value, 4); }

int32_t nextPowerOfTwo(int32_t value)
{
    int32_t p = 1;
    while (p < value)
        p *= 2;
    return p;
}

} // namespace

bool bake(const Options& options, Baked* out, std::string* error)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        *error = "FreeType did not start";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, options.fontFile.c_str(), 0, &face) != 0) {
        *error = "cannot read the font " + options.fontFile;
        FT_Done_FreeType(library);
        return false;
    }
    // A width of 0 tells FreeType to use the height for both.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(options.pixelSize));
    std::vector<Glyph> glyphs;
    for (const auto& [first, last] : options.ranges)
        for (uint32_t code = first; code <= last; ++code) {
            // Skips characters the font lacks, which would otherwise bake its missing-glyph shape.
            // The space is exempt, since text needs its advance.
            if (code != 32 && FT_Get_Char_Index(face, code) == 0)
                continue;
            if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0)
                continue;
            FT_GlyphSlot slot = face->glyph;
            // FreeType gives the advance in 1/64 pixel: 608 is 9.5 pixels.
            Glyph glyph{code, 0, 0, 0, 0, float(slot->advance.x) / 64.0f, {}};
            // If rendering fails, the glyph is still kept with its advance and an empty image.
            if (code != 32 &&
                FT_Render_Glyph(slot, options.sdf ? FT_RENDER_MODE_SDF : FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bitmap = slot->bitmap;
                glyph.width = int32_t(bitmap.width);
                glyph.height = int32_t(bitmap.rows);
                glyph.left = slot->bitmap_left;
                glyph.top = slot->bitmap_top;
                glyph.alpha.resize(size_t(glyph.width) * size_t(glyph.height));
                // Copied row by row because the bitmap's pitch, the step between rows, can differ
                // from the width.
                for (int32_t row = 0; row < glyph.height; ++row)
                    memcpy(glyph.alpha.data() + size_t(row) * size_t(glyph.width),
                           bitmap.buffer + ptrdiff_t(row) * bitmap.pitch, size_t(glyph.width));
            }
            glyphs.push_back(std::move(glyph));
        }
    // The metrics belong to the face, so they must be read before it is released.
    const float lineHeight = float(face->size->metrics.height) / 64.0f;
    const float baseLine = float(face->size->metrics.ascender) / 64.0f;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.code < b.code; });

    // Shelves left to right, a pixel apart.
    const int32_t width = options.atlasWidth;
    int32_t x = 1, y = 1, shelf = 0;
    for (Glyph& glyph : glyphs) {
        if (glyph.width == 0)
            continue;
        // The 2 is the one-texel margin on either side.
        if (glyph.width + 2 > width) {
            *error = "a glyph is wider than the atlas";
            return false;
        }
        // In a 256-wide atlas with x at 240, a 16-wide glyph needs 257 and starts a new shelf. If
        // the tallest glyph on the shelf at y = 1 was 20 high, the next shelf is at y = 22.
        if (x + glyph.width + 1 > width) {
            x = 1;
            y += shelf + 1;
            shelf = 0;
        }
        glyph.x = x;
        glyph.y = y;
        x += glyph.width + 1;
        shelf = std::max(shelf, glyph.height);
    }
    // The last shelf and its bottom margin count too: y = 22 with a shelf of 20 needs 43 rows,
    // giving 64.
    const int32_t height = nextPowerOfTwo(y + shelf + 1);
    out->width = width;
    out->height = height;
    out->atlas.assign(size_t(width) * size_t(height) * 4, 0);
    // Clear texels are white as well, so filtering at a glyph's edge blends alpha without
    // darkening the colour.
    for (size_t i = 0; i < out->atlas.size(); i += 4)
        out->atlas[i] = out->atlas[i + 1] = out->atlas[i + 2] = 0xFF; // white, alpha from the glyph
    // A 12-byte header, then ten 4-byte fields per glyph in ascending code order.
    out->fnt.assign(12 + glyphs.size() * 40, 0);
    putFloat(out->fnt, 0, lineHeight);
    putFloat(out->fnt, 4, baseLine);
    put32(out->fnt, 8, uint32_t(glyphs.size()));
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        for (int32_t row = 0; row < g.height; ++row)
            for (int32_t column = 0; column < g.width; ++column)
                out->atlas[(size_t(g.y + row) * size_t(width) + size_t(g.x + column)) * 4 + 3] =
                    g.alpha[size_t(row) * size_t(g.width) + size_t(column)];
        const size_t at = 12 + i * 40;
        put32(out->fnt, at, g.code);
        putFloat(out->fnt, at + 4, float(g.width));
        putFloat(out->fnt, at + 8, float(g.height));
        putFloat(out->fnt, at + 12, float(g.left));
        putFloat(out->fnt, at + 16, float(g.top));
        putFloat(out->fnt, at + 20, g.advance);
        // Texture t runs up the image: 1 at its top row.
        putFloat(out->fnt, at + 24, float(g.x) / float(width));
        // A glyph at row 64 of a 256-high atlas gets 0.75 for its top edge.
        putFloat(out->fnt, at + 28, 1.0f - float(g.y) / float(height));
        putFloat(out->fnt, at + 32, float(g.x + g.width) / float(width));
        putFloat(out->fnt, at + 36, 1.0f - float(g.y + g.height) / float(height));
    }
    return true;
}

Baked extraSymbols()
{
    constexpr int32_t kCell = 64, kSide = kCell * 4;
    Baked out;
    out.width = out.height = kSide;
    out.atlas.assign(size_t(kSide) * kSide * 4, 0);
    // Our own shapes, one per cell: discs, rings, squares, diamonds and
    // bars, filled in white with the shape as alpha.
    for (int32_t cell = 0; cell < 16; ++cell) {
        const int32_t cx = (cell % 4) * kCell, cy = (cell / 4) * kCell;
        for (int32_t py = 0; py < kCell; ++py)
            for (int32_t px = 0; px < kCell; ++px) {
                // Maps texel centres to -1..1 across the cell: column 0 gives -0.984375 and column
                // 63 gives 0.984375.
                const float u = (float(px) + 0.5f) / kCell * 2.0f - 1.0f, v = (float(py) + 0.5f) / kCell * 2.0f - 1.0f;
                const float r = std::sqrt(u * u + v * v);
                bool inside = false;
                // Five shapes repeat over sixteen cells, so 0, 5, 10 and 15 are the same disc. The
                // bars differ in half-height: 0.35 in cell 4, 0.25 in cell 9 and 0.45 in cell 14.
                switch (cell % 5) {
                case 0: inside = r < 0.8f; break;
                case 1: inside = r < 0.8f && r > 0.5f; break;
                case 2: inside = std::fabs(u) < 0.7f && std::fabs(v) < 0.7f; break;
                case 3: inside = std::fabs(u) + std::fabs(v) < 0.85f; break;
                default: inside = std::fabs(v) < 0.25f + 0.1f * float(cell % 3) && std::fabs(u) < 0.8f; break;
                }
                uint8_t* texel = &out.atlas[(size_t(cy + py) * kSide + size_t(cx + px)) * 4];
                texel[0] = texel[1] = texel[2] = 0xFF;
                texel[3] = inside ? 0xFF : 0;
            }
    }
    return out;
}

std::vector<uint8_t> ddsImage(const Baked& baked)
{
    // The 4-byte magic and the 124-byte DDS header; fields not set below stay zero.
    std::vector<uint8_t> out(128, 0);
    memcpy(out.data(), "DDS ", 4);
    put32(out, 4, 124);
    put32(out, 8, 0x1007); // caps, height, width, pixel format
    put32(out, 12, uint32_t(baked.height));
    put32(out, 16, uint32_t(baked.width));
    put32(out, 28, 1);
    put32(out, 76, 32);
    put32(out, 80, 0x41); // RGB with alpha
    put32(out, 88, 32);
    // The channel masks apply to a little-endian 32-bit pixel. Red in bits 16 to 23 is the third
    // byte, hence the swapped order in the loop below.
    put32(out, 92, 0xFF0000);
    put32(out, 96, 0xFF00);
    put32(out, 100, 0xFF);
    put32(out, 104, 0xFF000000u);
    put32(out, 108, 0x1000); // a texture
    // The atlas is R, G, B, A bytes; the image is B, G, R, A.
    for (size_t i = 0; i < baked.atlas.size(); i += 4) {
        out.push_back(baked.atlas[i + 2]);
        out.push_back(baked.atlas[i + 1]);
        out.push_back(baked.atlas[i]);
        out.push_back(baked.atlas[i + 3]);
    }
    return out;
}

bool writeFont(const Baked& baked, const std::string& output, const std::string& textureName, std::string* error)
{
    if (!baked.fnt.empty()) {
        std::ofstream file(output + ".fnt", std::ios::binary);
        file.write(reinterpret_cast<const char*>(baked.fnt.data()), std::streamsize(baked.fnt.size()));
        // A failed open leaves the stream in a failed state and write then does nothing, so this
        // one test covers both.
        if (!file) {
            *error = "cannot write " + output + ".fnt";
            return false;
        }
    }
    return texpack::writeParts(output + ".texture", texpack::textureAsset({textureName, ddsImage(baked)}), error);
}

} // namespace fontbake
