#pragma once
// A text sink that records what the virtual-screen text helpers are asked
// to draw and flush, and the glyph buffers widgets draw (copied), in order,
// instead of buffering or drawing glyphs: installed while
// it exists, the one before it put back after. A test that also records
// quads hands both recorders one sequence counter, so that texts, flushes
// and quads can be ordered against each other.
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/paUiTextSink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tvtest::ui {

struct RecordedText {
    bool flush = false; // a flush; the text fields are then empty
    bool glyphBuffer = false; // a glyph buffer drawn: `glyphs` holds its quads
    std::string text;
    float x = 0.0f, y = 0.0f; // virtual pixels
    vec4 colour;
    CFont* font = nullptr;
    float scale = 0.0f;
    bool shadow = false;
    float rotation = 0.0f; // radians
    std::vector<paGlyphQuad> glyphs;
    CFontRenderer* fonts = nullptr;
    uint64_t sequence = 0;
};

class RecordingTextSink final : public paUiTextSink {
public:
    explicit RecordingTextSink(uint64_t* sequence = nullptr)
        : m_sequence(sequence ? sequence : &m_ownSequence), m_before(install(this))
    {
    }
    ~RecordingTextSink() override { install(m_before); }
    RecordingTextSink(const RecordingTextSink&) = delete;
    RecordingTextSink& operator=(const RecordingTextSink&) = delete;

    void drawText(CFontRenderer* fonts, float x, float y, const char* text, const vec4& colour, CFont* font,
                  float scale, bool shadow, float rotation) override
    {
        RecordedText entry;
        entry.text = text ? text : "";
        entry.x = x;
        entry.y = y;
        entry.colour = colour;
        entry.font = font;
        entry.scale = scale;
        entry.shadow = shadow;
        entry.rotation = rotation;
        entry.fonts = fonts;
        entry.sequence = ++*m_sequence;
        entries.push_back(entry);
    }
    void drawGlyphs(CFontRenderer* fonts, const paGlyphQuadBuffer& buffer) override
    {
        RecordedText entry;
        entry.glyphBuffer = true;
        entry.fonts = fonts;
        for (int32_t i = 0; i < buffer.getCount(); ++i)
            entry.glyphs.push_back(buffer[i]);
        entry.sequence = ++*m_sequence;
        entries.push_back(entry);
    }
    void flush(CFontRenderer* fonts) override
    {
        RecordedText entry;
        entry.flush = true;
        entry.fonts = fonts;
        entry.sequence = ++*m_sequence;
        entries.push_back(entry);
    }

    // The texts alone, flushes and glyph buffers left out.
    std::vector<RecordedText> texts() const
    {
        std::vector<RecordedText> out;
        for (const RecordedText& entry : entries)
            if (!entry.flush && !entry.glyphBuffer)
                out.push_back(entry);
        return out;
    }
    // The glyph buffers alone.
    std::vector<RecordedText> glyphBuffers() const
    {
        std::vector<RecordedText> out;
        for (const RecordedText& entry : entries)
            if (entry.glyphBuffer)
                out.push_back(entry);
        return out;
    }

    std::vector<RecordedText> entries;

private:
    uint64_t m_ownSequence = 0;
    uint64_t* m_sequence;
    paUiTextSink* m_before;
};

} // namespace tvtest::ui
