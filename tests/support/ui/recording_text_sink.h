#pragma once
// A text sink that records what the virtual-screen text helpers are asked
// to draw and flush, in order, instead of buffering glyphs: installed while
// it exists, the one before it put back after. A test that also records
// quads hands both recorders one sequence counter, so that texts, flushes
// and quads can be ordered against each other.
#include "engine/ui/paUiTextSink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tvtest::ui {

struct RecordedText {
    bool flush = false; // a flush; the text fields are then empty
    std::string text;
    float x = 0.0f, y = 0.0f; // virtual pixels
    vec4 colour;
    CFont* font = nullptr;
    float scale = 0.0f;
    bool shadow = false;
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
                  float scale, bool shadow) override
    {
        RecordedText entry;
        entry.text = text ? text : "";
        entry.x = x;
        entry.y = y;
        entry.colour = colour;
        entry.font = font;
        entry.scale = scale;
        entry.shadow = shadow;
        entry.fonts = fonts;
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

    // The texts alone, flushes left out.
    std::vector<RecordedText> texts() const
    {
        std::vector<RecordedText> out;
        for (const RecordedText& entry : entries)
            if (!entry.flush)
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
