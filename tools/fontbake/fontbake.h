#pragma once
// The font baker: renders a TrueType font's glyphs with FreeType into one
// glyph atlas (plain coverage, or signed distance fields) and writes the
// engine's font assets: the ".fnt" glyph table (line height, baseline,
// count, 40-byte records sorted by code) and the atlas as a ".texture".
// It also draws the extra-symbols grid of icons. Offline only.
#include <cstdint>
#include <string>
#include <vector>

namespace fontbake {

struct Options {
    std::string fontFile; // a ".ttf"
    int32_t pixelSize = 32;
    bool sdf = false;
    int32_t atlasWidth = 512;
    // Code ranges baked, inclusive; the space is always among them.
    std::vector<std::pair<uint32_t, uint32_t>> ranges = {{32, 126}, {160, 255}};
};

struct Baked {
    std::vector<uint8_t> fnt;
    std::vector<uint8_t> atlas; // A8R8G8B8 rows, top first
    int32_t width = 0, height = 0;
};

bool bake(const Options& options, Baked* out, std::string* error);
// The 4 x 4 grid of 64-pixel icon cells the icon bytes of texts draw from.
Baked extraSymbols();
// An uncompressed 32-bit DDS of the atlas.
std::vector<uint8_t> ddsImage(const Baked& baked);
// Writes <output>.fnt (when there is a table) and <output>.texture with its
// body part, the texture named textureName.
bool writeFont(const Baked& baked, const std::string& output, const std::string& textureName, std::string* error);

} // namespace fontbake
