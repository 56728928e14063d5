#pragma once
// Where the widgets' text goes: the virtual-screen text helpers hand every
// text and every flush to the current sink, and widgets that lay their
// glyphs out once hand it their glyph buffers. By default that is the font
// renderer itself; a test installs one that records the calls instead
// (main thread only, like all UI drawing).
#include "engine/core/math/paVector.h"

class CFont;
class CFontRenderer;
class paGlyphQuadBuffer;

class paUiTextSink {
public:
    virtual ~paUiTextSink() = default;

    // One text at (x, y) in virtual pixels, turned by rotation (radians);
    // with shadow, a black copy of it goes first, 2 pixels right of and
    // below it. Buffered until the next flush.
    virtual void drawText(CFontRenderer* fonts, float x, float y, const char* text, const vec4& colour, CFont* font,
                          float scale, bool shadow, float rotation) = 0;
    // A caller's glyph buffer, drawn at once and left as it was.
    virtual void drawGlyphs(CFontRenderer* fonts, const paGlyphQuadBuffer& glyphs) = 0;
    // Draws what the font renderer has buffered.
    virtual void flush(CFontRenderer* fonts) = 0;

    // The installed sink, else the font renderer's.
    static paUiTextSink& current();
    // Makes sink the current one (null: the font renderer's again) and
    // answers the one it replaces, so that an installer can put it back.
    static paUiTextSink* install(paUiTextSink* sink);
};
