/*
 * Steps through a source's pictures on two timers and draws the current one as large as fits the
 * screen, enlarging small ones too. One timer runs from the picture's start, the other only past
 * the hold time, and getColourScale combines both into a brightness. Each update advances the
 * timers before it clears and draws.
 */
#include "engine/render/screens/paSlideshow.h"

#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/CTexture2.h"

#include <algorithm>

paSlideshow::paSlideshow(paSlideshowSource* source, float holdSeconds, float fadeSeconds)
    : m_source(source), m_current(source->next()), m_hold(holdSeconds), m_fade(fadeSeconds)
{
}

float paSlideshow::getColourScale() const
{
    if (m_fade <= 0.0f)
        return 1.0f;
    // With a fade of 2, 1 second in gives 1/2 * 2/2 = 0.5; 0.5 seconds into the fade out gives 2/2
    // * 1.5/2 = 0.75.
    return std::min(m_elapsed, m_fade) / m_fade * std::max(m_fade - m_fadeElapsed, 0.0f) / m_fade;
}

void paSlideshow::update(float deltaSeconds, CRenderInterface* renderer)
{
    // Done is final: the source is not asked again after it had nothing.
    if (m_current) {
        m_elapsed += deltaSeconds;
        if (m_elapsed > m_hold) {
            m_fadeElapsed += deltaSeconds;
            if (m_fadeElapsed >= m_fade) {
                m_current = m_source->next();
                m_elapsed = 0.0f;
                m_fadeElapsed = 0.0f;
            }
        }
    }
    renderer->clear(CRenderInterface::kClearTarget);
    if (!m_current)
        return;
    const float screenWidth = float(renderer->getScreenWidth());
    const float screenHeight = float(renderer->getScreenHeight());
    float width = screenWidth;
    float height = screenHeight;
    // A picture of unknown size fills the screen.
    if (m_current->getWidth() > 0 && m_current->getHeight() > 0) {
        // The smaller ratio keeps the whole picture visible: 640x480 on 1920x1080 takes min(3,
        // 2.25), so 1440x1080.
        const float scale = std::min(screenWidth / float(m_current->getWidth()),
                                     screenHeight / float(m_current->getHeight()));
        width = float(m_current->getWidth()) * scale;
        height = float(m_current->getHeight()) * scale;
    }
    renderer->drawPicture(m_current, (screenWidth - width) * 0.5f, (screenHeight - height) * 0.5f, width, height,
                          getColourScale());
}
