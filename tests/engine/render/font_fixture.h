#pragma once
// A hand-built ".fnt" glyph table of five glyphs and a space, the blob
// source it is read from and a notifier that records what it hears.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/render/text/CFont.h"
#include "tests/support/fake_blob_source.h"

#include <cstring>
#include <vector>

namespace fonttest {

constexpr float kLineHeight = 40.0f;
constexpr float kBaseLine = 30.0f;

// code, width, height, xOffset, yOffset, xAdvance; texture coordinates follow the code.
inline std::vector<paFontGlyph> fixtureGlyphs()
{
    return {
        {32, 0, 0, 0, 0, 10, 0, 0, 0, 0},
        {65, 20, 30, 1, 28, 20, 0.0f, 1.0f, 0.25f, 0.75f},          // A
        {66, 18, 30, 2, 28, 22, 0.25f, 1.0f, 0.5f, 0.75f},          // B
        {87, 30, 30, 0, 28, 30, 0.5f, 1.0f, 0.75f, 0.75f},          // W
        {97, 14, 20, 1, 18, 16, 0.75f, 1.0f, 1.0f, 0.75f},          // a
        {0xE9, 14, 28, 1, 26, 16, 0.0f, 0.75f, 0.25f, 0.5f},        // é
    };
}

inline std::vector<uint8_t> fntBytes(const std::vector<paFontGlyph>& glyphs, float lineHeight = kLineHeight,
                                     float baseLine = kBaseLine)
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

inline std::vector<uint8_t> fixtureFnt() { return fntBytes(fixtureGlyphs()); }

class RecordingNotifier : public paAssetNotification {
public:
    int32_t loaded(CIAsset* asset) override
    {
        heard.push_back({asset, true});
        return 0;
    }
    void cancelled(CIAsset* asset) override { heard.push_back({asset, false}); }
    struct Notice {
        CIAsset* asset;
        bool loaded;
    };
    std::vector<Notice> heard;
};

// Adds "fonts/<file>.fnt" with the bytes, arriving after that many polls.
inline void addFont(tvtest::FakeBlobSource& blobs, const char* file, std::vector<uint8_t> bytes, int polls = 0)
{
    tvtest::FakeBlobSource::Blob blob;
    blob.a = std::move(bytes);
    blob.pollsInFlight = polls;
    blobs.add(std::string("fonts/") + file + ".fnt", std::move(blob));
}

} // namespace fonttest
