/*
 * Shows a list of buttons, animates their entry and nudges an arrow beside the highlighted one.
 * fadeIn gives each item a starting frame, and render moves that frame on through stepEntry each
 * time the row is drawn, so the entry advances with drawing and not with dt. The arrow does run on
 * time: update counts down, starts the nudges and then passes the rows to updateRows. Script
 * navigation moves the selection first and then walks on past disabled items.
 */
#include "game/ui/lists/CButtonMenuWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

#include <algorithm>

namespace {

// The entry's opacity at the end of its first phase; the second phase
// brings it to 1.
constexpr float kButtonEntryFirstOpacity = 0.8f;

} // namespace

CButtonMenuWidget::CButtonMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide)
{
}

void CButtonMenuWidget::dispose()
{
    // The items stay in the list without their icons. Their destructors run releaseIcons again
    // later, so a released icon must not be given back a second time.
    for (CButtonMenuItem& item : m_items)
        item.releaseIcons();
    releaseUiTexture(m_background);
    releaseUiTexture(m_highlightedBackground);
    releaseUiTexture(m_arrow);
}

// Item icons are left out here, since render checks each one itself; a slow icon does not hold
// back the whole menu.
bool CButtonMenuWidget::isLoaded() const
{
    return m_background && m_background->isLoaded() && m_highlightedBackground &&
           m_highlightedBackground->isLoaded() && m_arrow && m_arrow->isLoaded();
}

void CButtonMenuWidget::adoptTextures(CTexture2* background, CTexture2* highlightedBackground, CTexture2* arrow)
{
    replaceUiTexture(m_background, background);
    replaceUiTexture(m_highlightedBackground, highlightedBackground);
    replaceUiTexture(m_arrow, arrow);
}

bool CButtonMenuWidget::getItemIsEnabled(int32_t index) const
{
    // The range check makes -1, which stands for no highlight, count as not enabled; scrollBy
    // leans on this when it tests the active item.
    return index >= 0 && index < itemCount() && m_items[size_t(index)].enabled;
}

void CButtonMenuWidget::fadeIn(float duration)
{
    CMenuWidget::fadeIn(duration);
    // From the bottom up; far-back starts stop at the most negative frame.
    const int64_t count = int64_t(m_items.size());
    // With 4 items and a launch delay of 5 the frames become -15, -10, -5 and 0, so the last item
    // starts first. The product is formed in 64 bits because a long list with a large delay could
    // overflow 32. A negative delay gives positive frames, which is where the upper limit applies.
    for (int64_t i = 0; i < count; ++i) {
        const int64_t frame = -(count - 1 - i) * int64_t(entryAnimLaunchDelay);
        m_items[size_t(i)].entryFrame = int32_t(std::clamp(frame, int64_t(INT32_MIN), int64_t(INT32_MAX)));
    }
}

bool CButtonMenuWidget::setActiveItem(int32_t start, int32_t highlight)
{
    const bool changed = CMenuWidget::setActiveItem(start, highlight);
    // This happens even when the base reports no change; the result is only passed on to the
    // caller.
    m_bumpCountdown = highlightBumpDelay;
    m_arrowBump.clear();
    return changed;
}

void CButtonMenuWidget::startNudge()
{
    // Distance and duration are read from the fields at each start, so a script's change shows
    // from the next nudge on.
    m_arrowBump.start(true, true, highlightBumpDistance, highlightBumpDuration);
}

void CButtonMenuWidget::update(CEngineServices* engine, float dt)
{
    CWidget::update(engine, dt);
    m_bumpCountdown -= dt;
    // With a delay of 3 the pair of nudges starts every 3 seconds, and any overshoot is dropped,
    // not carried over. Clearing the flag allows one more nudge after this one.
    if (m_bumpCountdown <= 0.0f) {
        m_bumpCountdown = highlightBumpDelay;
        startNudge();
        m_secondNudgeStarted = false;
    }
    m_arrowBump.update(dt);
    // Out and back twice in a row.
    if (!m_secondNudgeStarted && !m_arrowBump.active) {
        startNudge();
        m_secondNudgeStarted = true;
    }
    updateRows(engine, dt, getX(), getY());
}

void CButtonMenuWidget::scrollToHighlightItemIndex(int32_t index) { selectItem(itemCount(), index); }

void CButtonMenuWidget::scrollBy(int32_t delta)
{
    // With no active item there is no place to move from, so the highlight stays off.
    if (getActiveItemIndex() < 0)
        return;
    const int32_t count = itemCount();
    moveSelection(count, delta, true);
    if (count == 0) {
        setActiveItem(0, -1);
        return;
    }
    // A delta of 0 counts as forward, which scrollEnsureValid relies on.
    const int32_t step = delta >= 0 ? 1 : -1;
    // With items 1 and 2 disabled, a delta of 1 from item 0 lands on 1, steps to 2 and then stops
    // on 3. The loop is bounded by the count, so a wrapping walk tests each item once and ends
    // even if all are disabled.
    for (int32_t i = 0; i < count; ++i) {
        if (getItemIsEnabled(getActiveItemIndex()))
            return;
        moveSelection(count, step, true);
    }
    setActiveItem(0, -1);
}

void CButtonMenuWidget::scrollEnsureValid()
{
    clampSelection(itemCount());
    // A zero move keeps the current item if it is enabled and otherwise searches forward from it,
    // wrapping at the end.
    scrollBy(0);
}

// Advances the item by one frame and writes offset and opacity only while the entry runs;
// afterwards the caller's values stand. While it runs, the entry's opacity replaces the menu's
// fade.
void CButtonMenuWidget::stepEntry(CButtonMenuItem& item, float* offset, float* opacity)
{
    // In 64 bits: the frame counts are the scripts' to set.
    const int64_t first = entryAnimFirstPhaseFrames, second = entryAnimSecondPhaseFrames;
    int64_t frame = item.entryFrame;
    // With phases of 10 and 5 the last animated frame is 14. Frame 15 would give offset 0 and
    // opacity 1, the resting state, so it is not computed. With both lengths 0 the limit is -1 and
    // an item at frame 0 plays nothing.
    if (frame >= first + second - 1)
        return;
    frame = std::min(frame + 1, int64_t(INT32_MAX));
    item.entryFrame = int32_t(frame);
    if (frame <= first) {
        // With a left of -300, a right of 20 and 10 frames, frame 5 gives offset -140 and opacity
        // 0.4, and frame 10 gives 20 and 0.8. Frames below 0 make t negative, which puts the row
        // beyond entryAnimLeftMax.
        const float t = float(frame) / float(first);
        *offset = entryAnimLeftMax + (entryAnimRightMax - entryAnimLeftMax) * t;
        *opacity = kButtonEntryFirstOpacity * t;
    } else {
        // Runs from the first phase's end values to rest: with a right of 20 and 5 frames, the
        // second frame has u 0.4, offset 12 and opacity 0.88.
        const float u = float(frame - first) / float(second);
        *offset = entryAnimRightMax * (1.0f - u);
        *opacity = kButtonEntryFirstOpacity + (1.0f - kButtonEntryFirstOpacity) * u;
    }
}

// Draws at the texture's own size, so the art sets the size on screen. The texture must not be
// null, as its width is read at once; the callers test for that.
void CButtonMenuWidget::drawQuad(CUIQuad& quad, CTexture2* texture, float x, float y, float alpha)
{
    quad.x = x;
    quad.y = y;
    quad.w = float(texture->getWidth());
    quad.h = float(texture->getHeight());
    quad.alpha = alpha;
    m_aide->drawImageCell(texture, m_aide->cellShader(), quad);
}

void CButtonMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                               bool highlighted, float highlightAlpha)
{
    const float rowY = y + float(row) * rowHeight;
    if (itemIndex < 0 || itemIndex >= itemCount())
        return;
    // Not const, because drawing moves the entry on. Drawing a row twice in a frame would double
    // its speed, and a row that is not drawn keeps its frame.
    CButtonMenuItem& item = m_items[size_t(itemIndex)];
    CFontRenderer* fonts = fontRendererOf(engine);
    float offset = 0.0f;
    float opacity = m_fader.value;
    stepEntry(item, &offset, &opacity);
    // Halved after stepEntry, so a disabled row is dimmed during its entry as well as at rest.
    if (!item.enabled)
        opacity *= 0.5f;
    const float left = x + offset;
    // Before loadTextures there is nothing to draw the plate or arrow with.
    if (CTexture2* plate = highlighted ? m_highlightedBackground : m_background)
        drawQuad(m_backgroundQuad, plate, left + backgroundX, rowY + backgroundY, opacity);
    if (highlighted && m_arrow) {
        // Measured from the shifted left edge, so the arrow travels with its row during the entry
        // before the nudge is added.
        float arrowX = left + w + highlightArrowX, arrowY = rowY + highlightArrowY;
        m_arrowBump.apply(arrowX, arrowY);
        drawQuad(m_arrowQuad, m_arrow, arrowX, arrowY, opacity);
    }
    CTexture2* icon = highlighted ? item.highlightedIcon() : item.icon();
    if (icon && icon->isLoaded())
        drawQuad(m_iconQuad, icon, left + iconX, rowY + iconY, opacity);
    const vec4& labelColour = highlighted ? labelColourHighlighted : labelColourNormal;
    // The indent follows highlightAlpha while the colour switches at once: an indent of 20 at
    // alpha 0.5 moves the label by 10.
    drawTextVirtualScreen(fonts, left + labelX + labelHighlightXIndent * highlightAlpha, rowY + labelY,
                          item.label.c_str(), colourWithAlpha(labelColour, opacity),
                          m_labelFont.use("CButtonMenuWidget", "label font"), 1.0f, false);
    const vec4& descriptionColour = highlighted ? descriptionColourHighlighted : descriptionColourNormal;
    drawTextVirtualScreen(fonts, left + descriptionX, rowY + descriptionY, item.description.c_str(),
                          colourWithAlpha(descriptionColour, opacity),
                          m_descriptionFont.use("CButtonMenuWidget", "description font"),
                          1.0f, false);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CButtonMenuWidgetClassInfo;

namespace {

using ButtonMenuRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

CButtonMenuWidget* makeButtonMenu(CTextureDrawAide* aide, ButtonMenuRows rows)
{
    return new CButtonMenuWidget(aide, int32_t(rows.value));
}

void buttonMenuLoadTextures(CButtonMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* background,
                            const char* highlighted, const char* arrow)
{
    const char* method = "CButtonMenuWidget.loadTextures";
    CTexture2* plate = luaLoadUiTexture(L, engine, background, method);
    CTexture2* highlightedPlate = luaLoadUiTexture(L, engine, highlighted, method);
    // All three textures are loaded before the menu lets go of its old set.
    menu.adoptTextures(plate, highlightedPlate, luaLoadUiTexture(L, engine, arrow, method));
}

// 1-based; 0 clears the highlight.
void buttonMenuScrollTo(CButtonMenuWidget& menu, lua_State* L, paLuaInteger index)
{
    // Checked before the narrowing below, and luaL_argerror does not return. The upper limit is
    // that of int32_t, not the number of items; script index 3 becomes 2 and 0 becomes -1.
    if (index.value < 0 || index.value > INT32_MAX)
        luaL_argerror(L, 2, lua_pushfstring(L, "the item %f is outside 0 (none) to %d", double(index.value),
                                            INT32_MAX));
    menu.scrollToHighlightItemIndex(int32_t(index.value - 1));
}

} // namespace

void luaRegisterCButtonMenuWidget(paLuaTableScope& scope)
{
    using B = CButtonMenuWidget;
    // The base and the draw aide come first, since the class below refers to both.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<B, CMenuWidget>(scope, "CButtonMenuWidget")
        .handleFactory<&makeButtonMenu>()
        .method("clearItems", &B::clearItems)
        .method("addItem", &B::addItem)
        .method("loadTextures", &buttonMenuLoadTextures)
        .method("scrollToHighlightItemIndex", &buttonMenuScrollTo)
        .method("scrollBy", &B::scrollBy)
        .method("scrollEnsureValid", &B::scrollEnsureValid)
        .field("entryAnimLeftMax", &B::entryAnimLeftMax)
        .field("entryAnimRightMax", &B::entryAnimRightMax)
        .field("entryAnimLaunchDelay", &B::entryAnimLaunchDelay)
        .field("entryAnimFirstPhaseFrames", &B::entryAnimFirstPhaseFrames)
        .field("entryAnimSecondPhaseFrames", &B::entryAnimSecondPhaseFrames)
        .field("backgroundX", &B::backgroundX)
        .field("backgroundY", &B::backgroundY)
        .field("iconX", &B::iconX)
        .field("iconY", &B::iconY)
        .field("labelX", &B::labelX)
        .field("labelY", &B::labelY)
        .field("labelHighlightXIndent", &B::labelHighlightXIndent)
        .field("descriptionX", &B::descriptionX)
        .field("descriptionY", &B::descriptionY)
        .field("highlightArrowX", &B::highlightArrowX)
        .field("highlightArrowY", &B::highlightArrowY)
        .field("highlightBumpDuration", &B::highlightBumpDuration)
        .field("highlightBumpDelay", &B::highlightBumpDelay)
        .field("highlightBumpDistance", &B::highlightBumpDistance)
        .property("labelFont", &B::getLabelFont, &B::setLabelFont)
        .property("descriptionFont", &B::getDescriptionFont, &B::setDescriptionFont)
        .field("labelColourNormal", &B::labelColourNormal)
        .field("labelColourHighlighted", &B::labelColourHighlighted)
        .field("descriptionColourNormal", &B::descriptionColourNormal)
        .field("descriptionColourHighlighted", &B::descriptionColourHighlighted);
}
