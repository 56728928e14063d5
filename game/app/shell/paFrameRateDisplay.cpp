/*
 * Counts updates and their elapsed time and, once at least a second has gathered, turns them into
 * an average rate kept as text and colour. Drawing happens on every update, so the last result
 * stays on screen until the next one replaces it; a white "-" stands there before the first.
 */
#include "game/app/shell/paFrameRateDisplay.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/paVirtualScreenText.h"

#include <new>

namespace {
// Made by the init thread before the main thread first updates it.
paFrameRateDisplay* g_display = nullptr;

constexpr float kGoodRate = 25.0f;
} // namespace

void paFrameRateDisplay::update(float dt, CFontRenderer* fonts)
{
    ++frameCount;
    seconds += dt;
    if (seconds >= 1.0f) {
        const float rate = float(frameCount) / seconds;
        text.format("%.1f", double(rate));
        // The unrounded rate is compared, so 24.96 is printed as "25.0" yet drawn red.
        const bool good = rate >= kGoodRate;
        colour = vec4{good ? 0.0f : 0.7f, good ? 0.7f : 0.0f, 0.0f, 1.0f};
        // Count and time restart together: 45 frames in 1.5 seconds give 30.0, and the extra half
        // second is not carried over.
        frameCount = 0;
        seconds = 0.0f;
    }
    drawTextVirtualScreen(fonts, 1040.0f, 200.0f, text.c_str(), colour, fonts ? fonts->getDefaultFont() : nullptr,
                          2.0f, true);
}

void createFrameRateDisplay()
{
    if (!g_display)
        g_display = new (paAlloc(sizeof(paFrameRateDisplay))) paFrameRateDisplay();
}

void destroyFrameRateDisplay()
{
    if (g_display) {
        // The object was built by placement new in paAlloc memory, so it is destroyed by hand and
        // freed with paFree, not delete.
        g_display->~paFrameRateDisplay();
        paFree(g_display);
        g_display = nullptr;
    }
}

paFrameRateDisplay* getFrameRateDisplay() { return g_display; }

void updateFrameRateDisplay(float dt, CFontRenderer* fonts)
{
    if (g_display)
        g_display->update(dt, fonts);
}
