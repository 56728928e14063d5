#pragma once
// One input of the font file fuzz target, shared with the test that replays
// its corpus: the bytes are a ".fnt" glyph table read through the font
// manager's pump, then texts cut from the input's tail (icon bytes and bad
// UTF-8 among them) are laid out, measured, wrapped, trimmed and counted
// with that font.
//
// Answers false when the renderer broke its contract: a table that is not
// whole was taken, a whole one was dropped, the load was told other than
// once, a wrapped text lost or changed bytes other than inserted breaks,
// or a trimmed text grew past its limit.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "tests/support/fake_blob_source.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fontfilefuzz {

class Notices : public paAssetNotification {
public:
    int32_t loaded(CIAsset*) override { return ++count, 0; }
    void cancelled(CIAsset*) override { ++count; }
    int count = 0;
};

inline bool feedFontFileInput(const uint8_t* data, size_t size)
{
    tvtest::FakeBlobSource blobs;
    tvtest::FakeBlobSource::Blob blob;
    blob.a.assign(data, data + size);
    blobs.add("fonts/fuzz.fnt", blob);
    Notices notices;
    CFontRenderer fonts(nullptr, &blobs, &notices, nullptr, 64);
    CFont* font = fonts.loadFontAs("fuzz", "Fuzz", 1.0f);
    fonts.updatePendingLoads();
    bool ok = notices.count == 1 && font->isLoaded() == fontGlyphDataOk(data, uint32_t(size));
    const float colour[4] = {1, 1, 1, 1};
    for (size_t cut : {size_t(6), size_t(24), size_t(300)}) {
        const size_t n = cut < size ? cut : size;
        const std::string text(reinterpret_cast<const char*>(data + size - n), n);
        const char* chars = text.c_str(); // stops at the first zero byte, as texts do
        fonts.renderText(chars, 0.1f, 0.2f, 1.5f, 0.5f, 0.1f, colour, font, true, n % 2 == 0);
        paGlyphQuadBuffer mine(8);
        fonts.renderTextInto(mine, chars, 0, 0, 1, 1, 0, colour, font, false);
        fonts.measureText(chars, 0.5f, 0.5f, 1, 1, font, true);
        const float width = float(n) / 300.0f;
        char* wrapped = fonts.wrapText(chars, int32_t(strlen(chars)), width, font, 1.0f, true);
        std::string unwrapped;
        for (const char* p = wrapped; p && *p; ++p)
            if (*p != '\n')
                unwrapped += *p;
        std::string original;
        for (const char* p = chars; *p; ++p)
            if (*p != '\n')
                original += *p;
        ok = ok && wrapped && unwrapped == original;
        paFree(wrapped);
        const paString trimmed = fonts.trimString(chars, width, font, 1.0f, true);
        ok = ok && (trimmed == paString::fromCString(chars) || trimmed.length() < CFontRenderer::kTrimBytes);
        const int32_t fitting = fonts.countFittingChars(chars, width, font, 1.0f, false);
        ok = ok && fitting >= 0 && size_t(fitting) <= strlen(chars);
    }
    fonts.flushBufferedQuads();
    fonts.unloadFont(font);
    return ok;
}

} // namespace fontfilefuzz
