#pragma once
// Text drawn at positions on the 1280 by 720 virtual screen. The widget
// library does not draw yet: calls are recorded while a paDrawnTextRecord
// exists (tests), and nothing reaches the screen.
#include "engine/core/containers/paGrowArray.h"

#include <cstdint>

class CFont;
class CFontRenderer;

struct paDrawnText {
    const CFontRenderer* renderer;
    const CFont* font;
    float x, y;
    float colour[4];
    float scale;
    bool shadow;
    char text[128]; // cut to 127 characters
};

// Draws text at (x, y) in virtual-screen units, with a drop shadow when shadow is set.
void drawTextVirtualScreen(CFontRenderer* renderer, float x, float y, const char* text, const float colour[4],
                           CFont* font, float scale, bool shadow);

// Collects the calls made while it exists (one at a time; main thread).
class paDrawnTextRecord {
public:
    paDrawnTextRecord();
    ~paDrawnTextRecord();
    paDrawnTextRecord(const paDrawnTextRecord&) = delete;
    paDrawnTextRecord& operator=(const paDrawnTextRecord&) = delete;

    int32_t getCount() const { return m_calls.getCount(); }
    const paDrawnText& get(int32_t index) const { return m_calls[index]; }
    void clear() { m_calls.clear(); }
    void add(const paDrawnText& call);

private:
    paGrowArray<paDrawnText> m_calls;
};
