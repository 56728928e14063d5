#pragma once
// ".fnt" glyph tables built in memory (line height, baseline, the glyph
// count, then the records) and put where the font manager reads them.
#include "engine/render/text/CFont.h"
#include "tests/support/fake_blob_source.h"

#include <cstring>
#include <string>
#include <vector>

namespace tvtest {

inline std::vector<uint8_t> fntBytes(const std::vector<paFontGlyph>& glyphs, float lineHeight, float baseLine)
{
    std::vector<uint8_t> bytes(12 + glyphs.size() * sizeof(paFontGlyph));
    const uint32_t count = uint32_t(glyphs.size());
    memcpy(bytes.data(), &lineHeight, 4);
    memcpy(bytes.data() + 4, &baseLine, 4);
    memcpy(bytes.data() + 8, &count, 4);
    if (!glyphs.empty())
        memcpy(bytes.data() + 12, glyphs.data(), glyphs.size() * sizeof(paFontGlyph));
    return bytes;
}

// Adds "fonts/<file>.fnt" with the bytes, arriving after that many polls.
inline void addFont(FakeBlobSource& blobs, const char* file, std::vector<uint8_t> bytes, int polls = 0)
{
    FakeBlobSource::Blob blob;
    blob.a = std::move(bytes);
    blob.pollsInFlight = polls;
    blobs.add(std::string("fonts/") + file + ".fnt", std::move(blob));
}

} // namespace tvtest
