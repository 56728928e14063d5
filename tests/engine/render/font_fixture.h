#pragma once
// A hand-built ".fnt" glyph table of five glyphs and a space, the blob
// source it is read from and a notifier that records what it hears.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/render/text/CFont.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/font_files.h"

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
    return tvtest::fntBytes(glyphs, lineHeight, baseLine);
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

using tvtest::addFont;

} // namespace fonttest
