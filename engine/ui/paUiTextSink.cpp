/*
 * Routes widget text to one process-wide sink: a null installed pointer selects the default, which
 * turns virtual pixels into screen fractions and passes the work to the font renderer.
 */
#include "engine/ui/paUiTextSink.h"

#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/paVirtualScreenText.h"

namespace {

// The font renderer buffers the glyph quads; they are drawn at its next flush.
class paFontRendererTextSink final : public paUiTextSink {
public:
    void drawText(CFontRenderer* fonts, float x, float y, const char* text, const vec4& colour, CFont* font,
                  float scale, bool shadow, float rotation) override
    {
        if (!fonts || !text)
            return;
        if (shadow) {
            // The shadow is buffered first so the text lies over it, and takes the text's alpha so
            // both fade together.
            const float black[4] = {0.0f, 0.0f, 0.0f, colour.w};
            fonts->renderText(text, (x + 2.0f) * kVirtualToScreenX, (y + 2.0f) * kVirtualToScreenY, scale, scale,
                              rotation, black, font, true, false);
        }
        const float rgba[4] = {colour.x, colour.y, colour.z, colour.w};
        fonts->renderText(text, x * kVirtualToScreenX, y * kVirtualToScreenY, scale, scale, rotation, rgba, font,
                          true, false);
    }
    void drawGlyphs(CFontRenderer* fonts, const paGlyphQuadBuffer& glyphs) override
    {
        if (fonts)
            fonts->drawQuads(glyphs);
    }
    void flush(CFontRenderer* fonts) override
    {
        if (fonts)
            fonts->flushBufferedQuads();
    }
};

paFontRendererTextSink g_fontRendererSink;
paUiTextSink* g_installedSink = nullptr;

} // namespace

paUiTextSink& paUiTextSink::current() { return g_installedSink ? *g_installedSink : g_fontRendererSink; }

paUiTextSink* paUiTextSink::install(paUiTextSink* sink)
{
    // The pointer is stored as given, so a sink must outlive its installation; a null answer means
    // the default was current, and installing null brings it back.
    paUiTextSink* before = g_installedSink;
    g_installedSink = sink;
    return before;
}
