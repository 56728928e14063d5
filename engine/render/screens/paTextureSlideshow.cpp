/*
 * Times each picture through its hold and fades, then draws it through one reused screen texture
 * on the renderer's back end. The timers advance before anything is drawn and even without a back
 * end, so a sequence can end unseen. stop and an exhausted source both leave m_current null, after
 * which update still clears.
 */
#include "engine/render/screens/paTextureSlideshow.h"

#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/shaders/PShaderGroupPass.h"

#include <algorithm>

// A null source is accepted: the slideshow is then done from the start.
paTextureSlideshow::paTextureSlideshow(paSlideshowSource* source, float holdSeconds, float fadeSeconds)
    : m_source(source), m_current(source ? source->next() : nullptr), m_hold(holdSeconds), m_fade(fadeSeconds)
{
}

paTextureSlideshow::~paTextureSlideshow() = default;

void paTextureSlideshow::stop()
{
    m_current = nullptr;
    m_source = nullptr;
}

float paTextureSlideshow::getColourScale() const
{
    if (m_fade <= 0.0f)
        return 1.0f;
    return std::max(m_fade - m_fadeElapsed, 0.0f) / m_fade * std::min(m_elapsed, m_fade) / m_fade;
}

void paTextureSlideshow::update(float deltaSeconds, CRenderInterface* renderer)
{
    // Done is final: the source is not asked again after it had nothing.
    if (m_current) {
        m_elapsed += deltaSeconds;
        if (m_elapsed > m_hold) {
            m_fadeElapsed += deltaSeconds;
            if (m_fadeElapsed >= m_fade) {
                m_current = m_source ? m_source->next() : nullptr;
                // Both timers restart at zero and time beyond the fade is dropped, so a long frame
                // skips no picture.
                m_elapsed = 0.0f;
                m_fadeElapsed = 0.0f;
            }
        }
    }
    PD3DRenderInterface* backEnd = renderer->getBackEnd();
    int32_t width = 0, height = 0, third = 0;
    if (backEnd) {
        backEnd->getTargetSize(&width, &height, &third);
        backEnd->setScissor(0, 0, width, height);
        backEnd->setBlendFunc(false, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
    }
    renderer->setClearValues(0.0f, 0.0f, 0.0f, 1.0f);
    renderer->clear(CRenderInterface::kClearAll);
    if (!m_current || !backEnd)
        return;
    const paScreenRect rect = fitTextureToViewport(m_current, float(width), float(height));
    // An empty rectangle draws nothing, but the picture's time still runs.
    if (rect.w <= 0.0f || rect.h <= 0.0f)
        return;
    // A screen texture without the shared objects tries again next frame.
    if (!m_picture || m_picture->renderInterface != backEnd || !m_picture->hasDatabase())
        m_picture = std::make_unique<paScreenTexture>(backEnd);
    paScreenTexture& picture = *m_picture;
    // reset restores the defaults, so the rectangle, texture and colour must be set after it, each
    // frame.
    picture.reset();
    picture.setRect(rect.x, rect.y, rect.x + rect.w, rect.y + rect.h);
    picture.texture = m_current;
    const float b = getColourScale();
    // The fade scales the colour and keeps alpha at 1: a scale of 0.25 tints with (0.25, 0.25,
    // 0.25, 1).
    picture.colour[0] = picture.colour[1] = picture.colour[2] = b;
    picture.colour[3] = 1.0f;
    picture.draw();
}
