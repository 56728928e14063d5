/*
 * Draws a value bar with optional arrows and turns mouse positions into a fraction or an arrow
 * hit. The owner calls init, loads textures, then calls draw, which stores the position that
 * getMouseStatus measures against, so a mouse query reflects the last draw. The dragging flag
 * carries a drag from one query to the next. Nothing here changes fill in answer to the mouse: the
 * caller takes the returned value and sets it.
 */
#include "engine/ui/options/CSliderBar.h"

#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"

void CSliderBar::init(CTextureDrawAide* aide)
{
    m_aide = aide;
    x = y = 0.0f;
    showArrows = false;
    fill = 0.0f;
    m_arrowQuad = CUIQuad();
    m_barQuad = CUIQuad();
    height = 21.0f;
    leftBump.clear();
    rightBump.clear();
    dragging = false;
}

void CSliderBar::loadTextures(lua_State* L, CEngineServices* engine, const char* background, const char* fillName,
                              const char* fillHighlighted, const char* fillAlt, const char* arrow,
                              const char* method)
{
    // Each texture is loaded before the old one is replaced, so an error raised by a load leaves
    // that slot and the later ones as they were.
    replaceUiTexture(m_backgroundTexture, luaLoadUiTexture(L, engine, background, method));
    replaceUiTexture(m_fillTexture, luaLoadUiTexture(L, engine, fillName, method));
    replaceUiTexture(m_fillHighlightedTexture, luaLoadUiTexture(L, engine, fillHighlighted, method));
    replaceUiTexture(m_fillAltTexture, luaLoadUiTexture(L, engine, fillAlt, method));
    replaceUiTexture(m_arrowTexture, luaLoadUiTexture(L, engine, arrow, method));
}

void CSliderBar::releaseTextures()
{
    releaseUiTexture(m_backgroundTexture);
    releaseUiTexture(m_fillTexture);
    releaseUiTexture(m_fillHighlightedTexture);
    releaseUiTexture(m_fillAltTexture);
    releaseUiTexture(m_arrowTexture);
}

void CSliderBar::setFillTexture(CTexture2* texture) { holdUiTexture(m_fillTexture, texture); }

bool CSliderBar::isLoaded() const { return m_arrowTexture && m_arrowTexture->isLoaded(); }

// A 16-pixel arrow gives 168; with no arrow texture the result is 152.
float CSliderBar::arrowsWidth() const
{
    const float arrow = m_arrowTexture ? float(m_arrowTexture->getWidth()) : 0.0f;
    return arrow + kRightArrowX + 4.0f;
}

void CSliderBar::draw(float atX, float atY, float alpha, float dt, bool highlighted, bool alternative)
{
    // Stored ahead of the aide check, since the mouse test needs the position even when nothing is
    // drawn.
    x = atX;
    y = atY;
    leftBump.update(dt);
    rightBump.update(dt);
    if (!m_aide)
        return;
    CUIShader* shader = m_aide->cellShader();
    if (showArrows && isLoaded()) {
        m_arrowQuad.alpha = alpha;
        m_arrowQuad.y = y;
        m_arrowQuad.w = float(m_arrowTexture->getWidth());
        m_arrowQuad.h = float(m_arrowTexture->getHeight());
        copyColour(vec4(0.0f, 0.0f, 0.0f, 0.8f), m_arrowQuad.white);
        float unusedY = 0.0f;
        m_arrowQuad.rotation = 180.0f;
        m_arrowQuad.x = x + kLeftArrowX;
        leftBump.apply(m_arrowQuad.x, unusedY);
        m_aide->drawImageCell(m_arrowTexture, shader, m_arrowQuad);
        m_arrowQuad.rotation = 0.0f;
        m_arrowQuad.x = x + kRightArrowX;
        rightBump.apply(m_arrowQuad.x, unusedY);
        m_aide->drawImageCell(m_arrowTexture, shader, m_arrowQuad);
    }
    if (!m_backgroundTexture)
        return;
    const float width = float(m_backgroundTexture->getWidth());
    m_barQuad.alpha = alpha;
    m_barQuad.x = x + kBarX;
    m_barQuad.y = y + kBarY;
    m_barQuad.w = width;
    m_barQuad.h = height;
    // The fill pass below narrows this same quad, so the full image area has to be restored on
    // each draw.
    m_barQuad.uvRect[0] = m_barQuad.uvRect[1] = 0.0f;
    m_barQuad.uvRect[2] = m_barQuad.uvRect[3] = 1.0f;
    m_aide->drawImageCell(m_backgroundTexture, shader, m_barQuad);
    // There is no falling back: if the chosen texture is missing, only the background shows.
    CTexture2* fillTexture = highlighted ? m_fillHighlightedTexture : alternative ? m_fillAltTexture : m_fillTexture;
    if (!fillTexture)
        return;
    // Cropped, not squeezed: the fill image's left part over the bar's.
    m_barQuad.w = fill * width;
    // At fill 0.25 and width 134 the quad is 33.5 wide and shows the image's left quarter. Nothing
    // here limits fill, so callers keep it within 0 to 1.
    m_barQuad.uvRect[2] = fill;
    m_aide->drawImageCell(fillTexture, shader, m_barQuad);
}

CSliderBar::MouseStatus CSliderBar::getMouseStatus(bool first, float mx, float my, bool drag, bool arrow)
{
    const bool inRow = my >= y + kBarY && my <= y + kBarY + height;
    MouseStatus out{first, false, false, false, -1.0f};
    if (drag) {
        const float left = x + kBarX, right = left + kHitWidth;
        // With x at 100 the bar takes 110 to 244, so a mouse at 177 gives 67 / 134 = 0.5. Once
        // dragging, positions past either end give 0 or 1.
        out.dragging = dragging || (inRow && mx >= left && mx <= right);
        out.first = false;
        if (out.dragging)
            out.value = mx <= left ? 0.0f : mx >= right ? 1.0f : (mx - left) / kHitWidth;
    }
    // Assigned outside the drag branch so that a call without drag ends the drag.
    dragging = out.dragging;
    // Tests the caller's flag, not out.first, which a drag may just have cleared. The arrow areas
    // have a fixed width whatever the texture's size: with x at 100 they are 96 to 112 and 248 to
    // 264.
    if (arrow && !first) {
        if (inRow) {
            out.leftHit = mx >= x + kLeftArrowX && mx <= x + kLeftArrowX + kArrowHitWidth;
            out.rightHit = mx >= x + kRightArrowX && mx <= x + kRightArrowX + kArrowHitWidth;
        } else {
            out.first = true;
        }
    }
    return out;
}
