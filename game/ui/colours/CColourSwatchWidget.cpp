/*
 * Shows a swatch's colours as a grid of squares and lets one be chosen by index or by a point.
 * Either way of choosing stores the index and restarts a growth value at 0, which each enabled
 * update advances and uses to enlarge the chosen square. The grid is laid out row by row from the
 * widget's position, and hit testing uses the same pitches as drawing, so the two must change
 * together. The textures are held by reference until dispose or replacement.
 */
#include "game/ui/colours/CColourSwatchWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "game/characters/appearance/CCricketCharacterColourSwatch.h"

CColourSwatchWidget::CColourSwatchWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CColourSwatchWidget::dispose()
{
    releaseUiTexture(m_texture);
    releaseUiTexture(m_overlay);
}

void CColourSwatchWidget::setTexture(CTexture2* texture, CTexture2* overlay)
{
    holdUiTexture(m_texture, texture);
    holdUiTexture(m_overlay, overlay);
}

void CColourSwatchWidget::restartGrowth()
{
    // Set back to 0 first, so a new choice grows from the normal size even when the last one was
    // still growing.
    m_highlight.value = 0.0f;
    m_highlight.fadeIn(kGrowSeconds);
}

void CColourSwatchWidget::setCurrentIndex(int32_t index)
{
    // All negative indices become -1, meaning no choice. There is no upper check here: an index
    // past the swatch's colours is stored, and update draws no highlight for it.
    m_currentIndex = index < 0 ? -1 : index;
    restartGrowth();
}

int32_t CColourSwatchWidget::colourCount() const
{
    const CCricketCharacterColourSwatch* swatch = m_swatch.get();
    return swatch ? swatch->colourCount() : 0;
}

namespace {

// Which of `count` cells of pitch `gap` holds the offset (at most
// count * gap): an offset on the line between two cells is the first's.
int64_t colourSwatchCellOf(float offset, float gap, int32_t count)
{
    // Also covers a gap of 0, where the caller's range check lets through only offset 0, so the
    // division below is not reached with a zero divisor.
    if (offset <= gap)
        return 0;
    const float q = offset / gap;
    // An offset on the far edge gives q equal to the count, and rounding could do the same just
    // inside it; both belong to the last cell.
    if (q >= float(count))
        return count - 1;
    const int64_t whole = int64_t(q);
    // With a gap of 20, offset 60 gives q 3 exactly and so cell 2, while offset 65 gives q 3.25
    // and cell 3.
    return float(whole) == q ? whole - 1 : whole;
}

} // namespace

int32_t CColourSwatchWidget::setCurrentItemFromXY(float px, float py)
{
    if (cols <= 0 || rows <= 0)
        return -1;
    // The point is made relative to the widget's position, the same origin update draws from.
    const float a = px - getX(), b = py - getY();
    // Written so that NaN is off the grid too.
    if (!(a >= 0.0f && a <= float(cols) * colGap && b >= 0.0f && b <= float(rows) * rowGap))
        return -1;
    // Row-major, as in update: with 4 columns, column 2 of row 1 is index 6. The sum is 64-bit so
    // that large counts cannot overflow before the test against the colour count.
    const int64_t index = colourSwatchCellOf(a, colGap, cols) + int64_t(cols) * colourSwatchCellOf(b, rowGap, rows);
    // Empty cells after the last colour give -1, and so does the square already chosen, so
    // pressing it again does not restart its growth.
    if (index >= colourCount() || index == m_currentIndex)
        return -1;
    m_currentIndex = int32_t(index);
    restartGrowth();
    return m_currentIndex;
}

// Each square reuses one quad. Its alpha is not set here: update sets it once per pass before the
// first call.
void CColourSwatchWidget::drawSquare(CTexture2* texture, float x, float y, float side, const vec4& colour)
{
    m_squareQuad.x = x;
    m_squareQuad.y = y;
    m_squareQuad.w = side;
    m_squareQuad.h = side;
    copyColour(colour, m_squareQuad.white);
    m_aide->drawImageCell(texture, m_aide->cellShader(), m_squareQuad);
}

void CColourSwatchWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled())
        return;
    CWidget::update(engine, dt);
    m_highlight.update(dt);
    const CCricketCharacterColourSwatch* swatch = m_swatch.get();
    // No grid without its swatch and texture, nor with no columns (the
    // chosen square's column is its index modulo cols).
    if (!swatch || !m_texture || cols <= 0 || rows <= 0)
        return;
    m_squareQuad.alpha = m_fader.value;
    const int32_t n = swatch->colourCount();
    // The overlay needs both a swatch with secondary colours and a texture; a null here skips it
    // for the grid and the chosen square alike.
    CTexture2* overlay = swatch->secondary ? m_overlay : nullptr;
    int32_t i = 0;
    // Both loops also stop at the colour count, so 10 colours in 4 columns and 3 rows leave the
    // last 2 cells undrawn.
    for (int32_t r = 0; r < rows && i < n; ++r) {
        for (int32_t k = 0; k < cols && i < n; ++k, ++i) {
            const float cx = getX() + float(k) * colGap, cy = getY() + float(r) * rowGap;
            const float e = normalEdgeSize;
            // The edge is a larger square painted first and then covered by the face: with size 20
            // and edge 2 it is 24 wide and starts 2 to the left and above.
            if (e > 0.0f)
                drawSquare(m_texture, cx - e, cy - e, normalSize + 2.0f * e, normalEdgeColour);
            drawSquare(m_texture, cx, cy, normalSize, swatch->getDisplayableBaseColour(i));
            if (overlay)
                drawSquare(overlay, cx, cy, normalSize, swatch->getDisplayableSecondaryColour(i));
        }
    }
    // The chosen square is drawn again after the whole grid, so that where it grows past its cell
    // it lies over its neighbours.
    const int32_t j = m_currentIndex;
    if (j < 0 || j >= n)
        return;
    const float g = m_highlight.value;
    const float cx = getX() + float(j % cols) * colGap, cy = getY() + float(j / cols) * rowGap;
    // Both differences scale with the growth value. With sizes 20 and 30, g of 0.5 gives ds 5 and
    // s 25; at g of 0 size and edge are the normal ones and only the edge colour differs.
    const float ds = (highlightSize - normalSize) * g, de = (highlightEdgeSize - normalEdgeSize) * g;
    const float s = normalSize + ds, e = normalEdgeSize + de, m = (ds + de) * 0.5f;
    drawSquare(m_texture, cx - m - e, cy - m - e, s + 2.0f * e, highlightEdgeColour);
    drawSquare(m_texture, cx - m, cy - m, s, swatch->getDisplayableBaseColour(j));
    if (overlay)
        drawSquare(overlay, cx - m, cy - m, s, swatch->getDisplayableSecondaryColour(j));
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CColourSwatchWidgetClassInfo;

namespace {

// 1-based; 0 clears the choice.
void colourSwatchSetCurrentIndex(CColourSwatchWidget& widget, paLuaIndex index)
{
    widget.setCurrentIndex(index.value);
}

void colourSwatchSetTexture(CColourSwatchWidget& widget, paLuaOptional<CTexture2*> texture,
                            paLuaOptional<CTexture2*> overlay)
{
    // Either argument may be nil in a script and is passed on as null.
    widget.setTexture(texture.present ? texture.value : nullptr, overlay.present ? overlay.value : nullptr);
}

} // namespace

void luaRegisterCColourSwatchWidget(paLuaTableScope& scope)
{
    using C = CColourSwatchWidget;
    // The base class, the constructor's aide, the textures and the swatch type are registered
    // before the class whose members use them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CCricketCharacterColourSwatchRegistration);
    luaBeginClass<C, CWidget>(scope, "CColourSwatchWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setTexture", &colourSwatchSetTexture)
        .method("setCurrentIndex", &colourSwatchSetCurrentIndex)
        .method("setCurrentItemFromXY", &C::setCurrentItemFromXY)
        .field("rows", &C::rows)
        .field("cols", &C::cols)
        .field("rowGap", &C::rowGap)
        .field("colGap", &C::colGap)
        .field("normalSize", &C::normalSize)
        .field("highlightSize", &C::highlightSize)
        .field("normalEdgeSize", &C::normalEdgeSize)
        .field("highlightEdgeSize", &C::highlightEdgeSize)
        .field("normalEdgeColour", &C::normalEdgeColour)
        .field("highlightEdgeColour", &C::highlightEdgeColour)
        .property("swatch", &C::getSwatch, &C::setSwatch);
}
