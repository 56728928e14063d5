#pragma once
// Fonts whose measures are known by heart, built in memory as ".fnt" glyph
// tables and loaded through the real font renderer, for the widget tests:
//
//   "test10": line height 20, baseline 16; every glyph from 32 to 126
//             advances 10 pixels, but 'i' 5 and 'W' 15.
//   "test20": line height 30, baseline 24; every glyph advances 20, but 'i'
//             10 and 'W' 25 (a widget measuring with the wrong font shows).
//
// Advances are multiples of 5 and 5/1280 = 1/256, so virtual widths come
// back exact; heights (n/720) need a small tolerance. Glyph 128 and above
// are missing (measured as a space); bytes 132-143 are the 30-pixel icons.
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/font_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tvtest::ui {

struct TestFontMetrics {
    float lineHeight, baseLine, advance, narrow, wide; // narrow: 'i', wide: 'W'
};

inline constexpr TestFontMetrics kTest10{20.0f, 16.0f, 10.0f, 5.0f, 15.0f};
inline constexpr TestFontMetrics kTest20{30.0f, 24.0f, 20.0f, 10.0f, 25.0f};

// Codes 32-126, each a cell of a 16 x 6 grid of the font's texture.
inline std::vector<paFontGlyph> testFontGlyphs(const TestFontMetrics& m)
{
    std::vector<paFontGlyph> glyphs;
    for (uint32_t code = 32; code <= 126; ++code) {
        const float advance = code == 'i' ? m.narrow : code == 'W' ? m.wide : m.advance;
        const uint32_t cell = code - 32;
        const float s0 = float(cell % 16) / 16.0f, t0 = 1.0f - float(cell / 16) / 6.0f;
        glyphs.push_back(paFontGlyph{code, advance - 2.0f, m.baseLine - 2.0f, 1.0f, m.baseLine - 2.0f, advance, s0,
                                     t0, s0 + 1.0f / 16.0f, t0 - 1.0f / 6.0f});
    }
    return glyphs;
}

// A font renderer with both test fonts loaded. Without a renderer it draws
// nothing (its glyph buffer still fills); without a texture manager it
// makes one without a device, whose font textures never load.
class TestFonts {
public:
    explicit TestFonts(CRenderInterface* renderer = nullptr, paTextureManager* textures = nullptr)
    {
        if (!textures) {
            m_ownTextures = std::make_unique<paTextureManager>(nullptr);
            textures = m_ownTextures.get();
        }
        addFont(m_blobs, "test10", fntBytes(testFontGlyphs(kTest10), kTest10.lineHeight, kTest10.baseLine));
        addFont(m_blobs, "test20", fntBytes(testFontGlyphs(kTest20), kTest20.lineHeight, kTest20.baseLine));
        m_fonts = std::make_unique<CFontRenderer>(renderer, &m_blobs, nullptr, textures, 1024);
        test10 = m_fonts->loadFontAs("test10", "test10", 1.0f);
        test20 = m_fonts->loadFontAs("test20", "test20", 1.0f);
        m_fonts->updatePendingLoads();
        EXPECT_TRUE(test10->isLoaded() && test20->isLoaded());
    }
    ~TestFonts()
    {
        m_fonts->unloadFont(test10);
        m_fonts->unloadFont(test20);
    }
    TestFonts(const TestFonts&) = delete;
    TestFonts& operator=(const TestFonts&) = delete;

    CFontRenderer* renderer() const { return m_fonts.get(); }

    CFont* test10 = nullptr; // the default font: loaded first
    CFont* test20 = nullptr;

private:
    FakeBlobSource m_blobs;
    std::unique_ptr<paTextureManager> m_ownTextures;
    std::unique_ptr<CFontRenderer> m_fonts;
};

} // namespace tvtest::ui
