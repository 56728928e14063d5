/*
 * Holds an options menu's items, each of one kind, and draws the visible ones with the frame,
 * highlight, arrows and value controls around them. The add methods trim texts and set up
 * animations as an item is added, so sizes, fonts and the tick's frame data must be set before the
 * list is filled. Scrolling goes through CMenuWidget and then settles on an enabled item. What is
 * being edited is kept apart from the items and shown in the highlighted row only. One slider, one
 * text input and one quad per image serve all rows, so render sets them up anew for each row it
 * draws.
 */
#include "engine/ui/options/COptionMenuWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/options/CTextInputWidget.h"
#include "engine/ui/options/detail/paArrowClicksLua.h"
#include "engine/ui/options/detail/paTextInputLua.h"
#include "engine/ui/paUiTextSink.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "engine/ui/widgets/CDropShadowWidget.h"

#include <algorithm>
#include <cstdio>

namespace {
// Given to each font's use together with the property's name.
const char* const kOptionMenuName = "COptionMenuWidget";

// A texture that is not set counts as size 0, so quads can be measured before anything is loaded;
// draw then skips the missing texture.
float optionTextureWidth(const CTexture2* texture) { return texture ? float(texture->getWidth()) : 0.0f; }
float optionTextureHeight(const CTexture2* texture) { return texture ? float(texture->getHeight()) : 0.0f; }
} // namespace

COptionMenuWidget::COptionMenuWidget(CTextureDrawAide* aide, int32_t displayCount, CFontRenderer* fonts)
    : CMenuWidget(displayCount), m_fontRenderer(fonts), m_aide(aide),
      m_frameShadow(std::make_unique<CDropShadowWidget>(aide)), m_textInput(std::make_unique<CTextInputWidget>(aide))
{
    m_frameShadow->setAutoFadeOnEnabledToggle(-1.0f);
    // The slider is a plain member, not a widget of its own, and gets the aide here before
    // anything can draw it.
    m_slider.init(aide);
}

// A menu collected without dispose still gives its textures back.
COptionMenuWidget::~COptionMenuWidget() { dispose(); }

void COptionMenuWidget::dispose()
{
    // The destructor runs this again after a script's own dispose, so each release must bear a
    // second call. A new texture member has to join the list below, or its reference is not given
    // back.
    m_frameShadow->dispose();
    m_slider.releaseTextures();
    m_textInput->dispose();
    for (CTexture2** texture :
         {&m_utilTexture, &m_utilTexture2, &m_highlightTexture, &m_highlightGradientTexture, &m_subMenuArrowTexture,
          &m_subMenuArrowHighlightedTexture, &m_frameTexture, &m_frameEdgeTexture, &m_arrowTexture,
          &m_checkboxTexture, &m_tickTexture})
        releaseUiTexture(*texture);
}

bool COptionMenuWidget::isLoaded() const
{
    if (!m_frameTexture)
        return false;
    // The checkbox textures count as well, so the menu is not loaded until both loadTextures and
    // loadCheckboxTextures have run. The two utility textures are not looked at.
    for (CTexture2* texture :
         {m_frameTexture, m_frameEdgeTexture, m_highlightTexture, m_highlightGradientTexture, m_subMenuArrowTexture,
          m_subMenuArrowHighlightedTexture, m_arrowTexture, m_checkboxTexture, m_tickTexture})
        if (!texture || !texture->isLoaded())
            return false;
    return m_slider.isLoaded() && m_textInput->isLoaded();
}

void COptionMenuWidget::fadeIn(float duration)
{
    CMenuWidget::fadeIn(duration);
    // The shadow and the text input are widgets with faders of their own and must be told
    // separately. The slider needs no call, since render passes it the row's alpha.
    m_frameShadow->fadeIn(duration);
    m_textInput->fadeIn(duration);
}

void COptionMenuWidget::fadeOut(float duration)
{
    CMenuWidget::fadeOut(duration);
    m_frameShadow->fadeOut(duration);
    m_textInput->fadeOut(duration);
}

bool COptionMenuWidget::setActiveItem(int32_t start, int32_t highlight)
{
    // The base's moving methods call this override, so stepping, paging, clamping and direct
    // selection all restart the arrow's nudge when the selection changes.
    const bool changed = CMenuWidget::setActiveItem(start, highlight);
    if (changed) {
        // The newly highlighted row's arrow nudges in the next update.
        m_arrowNudgeTimer = 0.0f;
        m_subMenuArrowBump.clear();
    }
    return changed;
}

bool COptionMenuWidget::getItemIsEnabled(int32_t index) const
{
    // An active index below 0, which means no selection, answers false, so settleOnEnabled can
    // pass the index on unchecked.
    return index >= 0 && index < itemCount() && m_items[size_t(index)].enabled;
}

void COptionMenuWidget::setUtilTexture(CTexture2* a, CTexture2* b)
{
    // The caller keeps its own reference, while replaceUiTexture takes one over, so one is added
    // first. Adding it before the old one is given back also keeps the texture alive when the same
    // one is set again. Neither texture may be null.
    a->addRef();
    replaceUiTexture(m_utilTexture, a);
    b->addRef();
    replaceUiTexture(m_utilTexture2, b);
    m_frameShadow->setUtilTexture(a);
    m_textInput->setBackgroundTexture(a);
}

void COptionMenuWidget::loadTextures(lua_State* L, CEngineServices* engine, const char* const names[11])
{
    const char* method = "COptionMenuWidget.loadTextures";
    // In the order of names[0] to names[5]; the two lists must change together.
    CTexture2** slots[] = {&m_frameTexture,        &m_frameEdgeTexture,   &m_highlightTexture,
                           &m_highlightGradientTexture, &m_subMenuArrowTexture, &m_subMenuArrowHighlightedTexture};
    for (size_t i = 0; i < 6; ++i)
        replaceUiTexture(*slots[i], luaLoadUiTexture(L, engine, names[i], method));
    // names[6] to names[10] are the slider's. names[10] is used twice: the slider loads the arrow
    // for itself and the menu loads it again below for the left/right rows.
    m_slider.loadTextures(L, engine, names[6], names[7], names[8], names[9], names[10], method);
    replaceUiTexture(m_arrowTexture, luaLoadUiTexture(L, engine, names[10], method));
    // The font comes from the engine's renderer, not from m_fontRenderer; without a renderer the
    // text input is given a null font.
    CFontRenderer* fonts = fontRendererOf(engine);
    m_textInput->setFont(fonts ? fonts->getFontByName("MenuItem") : nullptr);
}

void COptionMenuWidget::loadCheckboxTextures(lua_State* L, CEngineServices* engine, const char* box,
                                             const char* tick, int32_t frameCount, float width, float frameTime)
{
    const char* method = "COptionMenuWidget.loadCheckboxTextures";
    replaceUiTexture(m_checkboxTexture, luaLoadUiTexture(L, engine, box, method));
    replaceUiTexture(m_tickTexture, luaLoadUiTexture(L, engine, tick, method));
    // addCheckBox reads the frame count and time when an item is added, so this must come before
    // any ticked checkbox. The width is read at each draw.
    m_tickFrameCount = frameCount;
    m_tickWidth = width;
    m_tickFrameTime = frameTime;
}

// ---- Items ----------------------------------------------------------------------

float COptionMenuWidget::textWidth(const paString& text, CFont* font) const
{
    return measureTextWidthVirtual(m_fontRenderer, text.c_str(), font, 1.0f);
}

paString COptionMenuWidget::trimLabel(const paString& label) const
{
    // Trimmed once, when the text is set: a later change of frameW, the gap or the font does not
    // trim again. A frame of 400 with a gap of 20 leaves 380 less kArrowRoom.
    return trimTextVirtual(m_fontRenderer, label, frameW - textGapFromFrame - kArrowRoom,
                           labelFont.use(kOptionMenuName, "labelFont"), 1.0f);
}

paString COptionMenuWidget::trimValue(const paString& label, const paString& value) const
{
    // The label keeps its full length and the value gives way. With a frame of 400, a gap of 20
    // and a label of 150, the value gets 360 - 156 = 204; on its own line it gets all 360.
    float width = frameW - 2.0f * textGapFromFrame;
    if (!valueOnOwnLine)
        width -= textWidth(label, labelFont.use(kOptionMenuName, "labelFont")) + 6.0f;
    return trimTextVirtual(m_fontRenderer, value, width, valueFont.use(kOptionMenuName, "valueFont"), 1.0f);
}

COptionMenuItem& COptionMenuWidget::append(bool enabled, const paString& label, EOptionItemKind kind)
{
    // The reference is meant to be filled in at once, before another item is added.
    COptionMenuItem& item = m_items.emplace_back();
    item.enabled = enabled;
    item.label = label;
    item.kind = kind;
    return item;
}

void COptionMenuWidget::clearItems()
{
    // Items go from the last to the first. The window and highlight stay as they were, and render
    // skips rows past the new count, so a refilled list needs scrollEnsureValid to put the
    // selection right.
    while (!m_items.empty())
        m_items.pop_back();
}

void COptionMenuWidget::addItem(bool enabled, const paString& label)
{
    append(enabled, trimLabel(label), EOptionItemKind::Item);
}

void COptionMenuWidget::addValue(bool enabled, const paString& label, const paString& value)
{
    // The label is stored untrimmed, because trimValue has already made the value fit beside it.
    append(enabled, label, EOptionItemKind::Value).valueText = trimValue(label, value);
}

void COptionMenuWidget::addLeftRight(bool enabled, const paString& label, const paString& value)
{
    append(enabled, label, EOptionItemKind::LeftRight).valueText = trimValue(label, value);
}

void COptionMenuWidget::addLeftRightUsingLabel(bool enabled, const paString& label)
{
    // There is no value text: the row shows its label alone until it is edited, when the active
    // left/right text is drawn instead.
    append(enabled, trimLabel(label), EOptionItemKind::LeftRightUsingLabel);
}

void COptionMenuWidget::addTextInput(bool enabled, const paString& label, const paString& value)
{
    // The stored value is what the row shows while it is not being edited; during editing the
    // shared text input draws in its place.
    append(enabled, label, EOptionItemKind::TextInput).valueText = trimValue(label, value);
}

void COptionMenuWidget::addSlider(bool enabled, const paString& label, float value, bool highlightFill,
                                  bool altFill, bool hasNumber, int32_t number, bool showPlus)
{
    COptionMenuItem& item = append(enabled, label, EOptionItemKind::Slider);
    item.sliderValue = value;
    item.sliderHighlightFill = highlightFill;
    item.sliderAltFill = altFill;
    // A separate flag, since 0 is a number worth showing. With showPlus, 5 becomes "+5", while 0
    // and -3 stay "0" and "-3". The longest text, "-2147483648", takes 12 of the 16 bytes with its
    // end mark.
    if (hasNumber) {
        char text[16];
        snprintf(text, sizeof text, showPlus && number > 0 ? "+%d" : "%d", number);
        item.numberText = paString::fromCString(text);
    }
}

void COptionMenuWidget::addColour(bool enabled, const paString& label, const vec4& a, const vec4& b)
{
    COptionMenuItem& item = append(enabled, label, EOptionItemKind::Colour);
    item.colourA = a;
    item.colourB = b;
}

void COptionMenuWidget::addCheckBox(bool enabled, const paString& label, bool ticked, bool animate)
{
    COptionMenuItem& item = append(enabled, label, EOptionItemKind::CheckBox);
    item.ticked = ticked;
    // An unticked item needs no animation, because render looks at ticked before it touches the
    // tick.
    if (!ticked)
        return;
    // A tick that is not animated shows the last frame at once: with 8 frames that is frame 7.
    if (animate)
        item.tickAnimation.play(1, m_tickFrameCount, m_tickFrameTime, false, m_tickQuad);
    else
        item.tickAnimation.show(1, m_tickFrameCount, m_tickFrameCount - 1, m_tickQuad);
}

void COptionMenuWidget::addCategoryHeader(const paString& label)
{
    // Headers and blank rows are added disabled, so that settleOnEnabled moves past them and they
    // are not left selected after a scroll.
    append(false, label, EOptionItemKind::CategoryHeader);
}

void COptionMenuWidget::addStatusHeader(const paString& label) { append(false, label, EOptionItemKind::StatusHeader); }

void COptionMenuWidget::addBlankRow() { append(false, paString(), EOptionItemKind::BlankRow); }

// ---- Editing and scrolling ------------------------------------------------------

void COptionMenuWidget::setActiveItemBeingEdited(bool editing, bool hideSliderArrows)
{
    // Editing belongs to the highlighted row rather than to an item. If the highlight moves while
    // the flag is set, the new row is drawn as the edited one.
    m_activeItemBeingEdited = editing;
    m_activeSliderArrowsHidden = hideSliderArrows;
}

void COptionMenuWidget::setActiveSliderValue(float value, bool bumpLeft, bool bumpRight)
{
    // Shown in place of the item's own sliderValue while its row is edited. The item is not
    // changed, so the old value returns when editing ends unless the list is filled again.
    m_activeSliderValue = value;
    if (bumpLeft)
        m_slider.bumpLeft();
    if (bumpRight)
        m_slider.bumpRight();
}

// Trimmed like a label, without taking off the row's label width, because it is drawn centred on a
// bar that covers the label. An empty text makes render show the item's stored value.
void COptionMenuWidget::setActiveLeftRightValue(const paString& text) { m_activeLeftRightValue = trimLabel(text); }

void COptionMenuWidget::activeItemBumpLeft()
{
    // Both controls are bumped without asking the row's kind, since a row draws only one of them.
    // The left arrow moves 2 to the left and the right arrow, below, 2 to the right.
    m_leftArrowBump.start(true, true, -2.0f, 0.1f);
    m_slider.bumpLeft();
}

void COptionMenuWidget::activeItemBumpRight()
{
    m_rightArrowBump.start(true, true, 2.0f, 0.1f);
    m_slider.bumpRight();
}

void COptionMenuWidget::settleOnEnabled(int32_t direction)
{
    // Steps one item at a time, wrapping, until the active item is enabled. The count bounds the
    // loop: after that many steps each item has had its turn, so a list with nothing enabled still
    // ends.
    const int32_t count = itemCount();
    for (int32_t i = 0; i < count && !getItemIsEnabled(getActiveItemIndex()); ++i)
        moveSelection(count, direction, true);
    // With nothing to choose, the window returns to the top without a highlight. The active index
    // is then -1, which makes scrollBy and scrollPageBy return at once until a selection is made
    // again.
    if (!getItemIsEnabled(getActiveItemIndex()))
        setActiveItem(0, -1);
}

void COptionMenuWidget::scrollEnsureValid()
{
    // Clamped first, because settling starts from the active item and that must lie within the
    // list. This also gives a menu without a highlight its first one.
    clampSelection(itemCount());
    settleOnEnabled(1);
}

// Does not settle, so the highlight may rest on a disabled item here; -1 clears it.
void COptionMenuWidget::scrollToHighlightItemIndex(int32_t index) { selectItem(itemCount(), index); }

void COptionMenuWidget::scrollBy(int32_t step)
{
    // Without a highlighted item there is nothing to step from.
    if (getActiveItemIndex() < 0)
        return;
    if (itemCount() > 0)
        moveSelection(itemCount(), step, true);
    // Goes on in the direction of the step. Moving up from item 3 onto a header at 2 ends on item
    // 1 and does not fall back to 3. A step of 0 counts as downwards.
    settleOnEnabled(step >= 0 ? 1 : -1);
}

void COptionMenuWidget::scrollPageBy(int32_t delta)
{
    if (getActiveItemIndex() < 0)
        return;
    // Named with its class because this class's one-argument method hides the base's.
    CMenuWidget::scrollPageBy(itemCount(), delta);
    settleOnEnabled(delta >= 0 ? 1 : -1);
}

paArrowClicks COptionMenuWidget::leftRightGetMouseStatus(float mx, float my, bool down, bool released)
{
    // The highlighted row; the arrows at the frame's two ends.
    const float top = getY() + float(getHighlightIndex()) * rowHeight;
    // The drawn arrow's width also sets the area to hit. With x 50, a frame of 400 and an arrow of
    // 16, the right arrow starts at 434; row 2 of a menu at y 100 with rows of 30 runs from 160 to
    // 190.
    const float width = optionTextureWidth(m_arrowTexture);
    return m_clicks.query(mx, my, down, released, top, top + rowHeight, getX(), getX() + frameW - width, width,
                          kArrowHitMargin);
}

// ---- Drawing --------------------------------------------------------------------

void COptionMenuWidget::draw(CTexture2* texture, const CUIQuad& quad)
{
    // A texture not set yet is no draw; one still loading goes to the aide, which skips it.
    if (texture)
        m_aide->drawImageCell(texture, m_aide->cellShader(), quad);
}

void COptionMenuWidget::update(CEngineServices* engine, float dt)
{
    // Leaves before beginScissor, so the begin and the end stay paired. The bumps and the nudge
    // timer stand still while the menu is disabled.
    if (!isEnabled())
        return;
    beginScissor(engine);
    // Calls CWidget's update and not CMenuWidget's, which would draw the rows at once, underneath
    // the frame. updateRows is called below, after the frame is drawn.
    CWidget::update(engine, dt);
    m_leftArrowBump.update(dt);
    m_rightArrowBump.update(dt);
    const float x = getX(), y = getY();
    if (frameEnabled) {
        m_frameQuad.alpha = m_fader.value;
        m_frameQuad.x = x;
        m_frameQuad.y = y;
        m_frameQuad.w = frameW;
        m_frameQuad.h = frameH;
        draw(m_frameTexture, m_frameQuad);
        // The same quad again, now as wide as the edge texture, so the edge lies over the frame's
        // left side at full height.
        m_frameQuad.w = optionTextureWidth(m_frameEdgeTexture);
        draw(m_frameEdgeTexture, m_frameQuad);
        // The shadow is placed anew in each frame, so it follows a menu that a script moves or
        // resizes. It is updated only while the frame is shown.
        m_frameShadow->setEnabled(true);
        m_frameShadow->setX(x);
        m_frameShadow->setY(y);
        m_frameShadow->w = frameW;
        m_frameShadow->h = frameH;
        m_frameShadow->update(engine, dt);
    }
    // The highlighted Item's arrow nudges twice in a row every delay.
    m_arrowNudgeTimer -= dt;
    if (m_arrowNudgeTimer <= 0.0f) {
        // The delay counts from the start of the first nudge, not from the end of the second. With
        // a delay of 2 seconds a new pair begins about every 2 seconds.
        m_arrowNudgeTimer = subMenuArrowBumpDelay;
        m_subMenuArrowBump.start(true, true, subMenuArrowBumpDistance, subMenuArrowBumpDuration);
        m_secondNudgeDone = false;
    }
    m_subMenuArrowBump.update(dt);
    // Tested after the bump's own update, so the second nudge starts in the frame in which the
    // first one ends. The flag then stops a third from following.
    if (!m_secondNudgeDone && !m_subMenuArrowBump.active) {
        m_subMenuArrowBump.start(true, true, subMenuArrowBumpDistance, subMenuArrowBumpDuration);
        m_secondNudgeDone = true;
    }
    updateRows(engine, dt, x, y);
    // Texts wait in a sink until it is flushed. While the widget's bump is active they are drawn
    // here, before the scissor ends.
    if (m_bump.active)
        paUiTextSink::current().flush(m_fontRenderer);
    endScissor(engine);
}

void COptionMenuWidget::render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row,
                               bool highlighted, float highlightAlpha)
{
    // updateRows asks for each visible row, so a list shorter than the window comes here with
    // indices past its end.
    if (itemIndex < 0 || itemIndex >= itemCount())
        return;
    COptionMenuItem& item = m_items[size_t(itemIndex)];
    const float fade = m_fader.value;
    // The top of the row: row 2 of a menu at y 100 with rows of 30 starts at 160. With values on
    // their own line this is moved further down once the label is drawn.
    float rowY = y + float(row) * rowHeight;
    if (highlighted) {
        m_highlightQuad.alpha = fade;
        m_highlightQuad.x = x;
        m_highlightQuad.y = rowY + highlightY;
        m_highlightQuad.w = frameW;
        m_highlightQuad.h = optionTextureHeight(m_highlightTexture);
        draw(m_highlightTexture, m_highlightQuad);
        m_highlightQuad.w = optionTextureWidth(m_highlightGradientTexture);
        // The gradient ends at the frame's right edge: 64 wide in a frame of 400, it starts 336
        // from the left.
        m_highlightQuad.x = x + frameW - m_highlightQuad.w;
        m_highlightQuad.y = rowY + highlightY + highlightGradientY;
        m_highlightQuad.h = highlightGradientH;
        draw(m_highlightGradientTexture, m_highlightQuad);
    } else if (itemIndex % 2 == 1) {
        // Chosen by item and not by row, so the stripes move with the list when it scrolls. The
        // highlighted row has its own background and gets no stripe.
        m_evenRowQuad.x = x;
        m_evenRowQuad.y = rowY + evenRowTintY;
        m_evenRowQuad.w = frameW;
        m_evenRowQuad.h = evenRowTintH;
        copyColour(evenRowTint, m_evenRowQuad.white);
        m_evenRowQuad.alpha = fade;
        draw(m_utilTexture, m_evenRowQuad);
    }

    const EOptionItemKind kind = item.kind;
    // Relies on the order of the kinds: those before CategoryHeader are rows with a label and a
    // value, and those from it on are headers and blank rows. A new kind must be put on the right
    // side of it.
    const bool isRow = kind < EOptionItemKind::CategoryHeader;
    float alpha = fade;
    // Both dimmings can apply: a disabled row that is not highlighted is drawn at a quarter of the
    // fade while another is edited. Headers keep the full fade even though they are disabled.
    if (isRow && !highlighted && m_activeItemBeingEdited)
        alpha *= 0.5f;
    if (isRow && !item.enabled)
        alpha *= 0.5f;
    const vec4 labelColour = colourWithAlpha(highlighted ? labelHighlightedColour : labelNormalColour, alpha);
    const vec4 valueColour = colourWithAlpha(highlighted ? valueHighlightedColour : valueNormalColour, alpha);
    CFont* label = labelFont.use(kOptionMenuName, "labelFont");
    CFont* value = valueFont.use(kOptionMenuName, "valueFont");
    CFontRenderer* fonts = m_fontRenderer;
    if (isRow) {
        float labelX = x + textGapFromFrame;
        // highlightAlpha contains the row's own fade, so the label slides out as the row gains the
        // highlight and back as it loses it, instead of jumping.
        if (kind == EOptionItemKind::Item)
            labelX += subMenuTextHighlightBump * highlightAlpha;
        // Centring replaces the place worked out above, the slide included.
        if (valueOnOwnLine)
            labelX = x + frameW * 0.5f - textWidth(item.label, label) * 0.5f;
        drawTextVirtualScreen(fonts, labelX, rowY + textY, item.label.c_str(), labelColour, label, 1.0f, false);
    }
    float rowH = rowHeight;
    if (valueOnOwnLine) {
        // From here on rowY and rowH mean the value's line, so the controls below need not know
        // which layout is used. A row at 160 with valueY 24 has its value at 184.
        rowY += valueY;
        rowH = valueRowHeight;
    }
    const bool editing = m_activeItemBeingEdited && highlighted;
    const auto drawValueRight = [&](bool centredOnOwnLine) {
        // In a frame of 400 with a gap of 20, a value 80 wide starts at 300, or at 160 when
        // centred on its own line.
        const float width = textWidth(item.valueText, value);
        const float valueX = centredOnOwnLine && valueOnOwnLine ? x + frameW * 0.5f - width * 0.5f
                                                                : x + frameW - textGapFromFrame - width;
        drawTextVirtualScreen(fonts, valueX, rowY + textY, item.valueText.c_str(), valueColour, value, 1.0f, false);
    };
    switch (kind) {
    case EOptionItemKind::Value:
        drawValueRight(true);
        break;
    case EOptionItemKind::LeftRight:
    case EOptionItemKind::LeftRightUsingLabel:
        if (editing) {
            // The bar covers the texts drawn before it.
            paUiTextSink::current().flush(fonts);
            m_backgroundQuad.x = x;
            m_backgroundQuad.y = valueOnOwnLine ? rowY + valueBgY : rowY - 1.0f;
            m_backgroundQuad.w = frameW;
            m_backgroundQuad.h = rowH + 2.0f;
            copyColour(vec4(0.0f, 0.0f, 0.0f, 1.0f), m_backgroundQuad.white);
            m_backgroundQuad.alpha = alpha;
            draw(m_utilTexture, m_backgroundQuad);
            // apply moves a point on both axes; the arrows only need x, so the other result goes
            // here.
            float unusedY = 0.0f;
            m_arrowQuad.alpha = alpha;
            m_arrowQuad.y = rowY + 2.0f;
            m_arrowQuad.w = optionTextureWidth(m_arrowTexture);
            m_arrowQuad.h = optionTextureHeight(m_arrowTexture);
            m_arrowQuad.rotation = 0.0f;
            m_arrowQuad.x = x + frameW - m_arrowQuad.w;
            m_rightArrowBump.apply(m_arrowQuad.x, unusedY);
            draw(m_arrowTexture, m_arrowQuad);
            // One texture serves both ends: it is drawn as it is on the right and turned by 180
            // degrees on the left. Each end has its own bump, so only the arrow last pressed
            // moves.
            m_arrowQuad.rotation = 180.0f;
            m_arrowQuad.x = x;
            m_leftArrowBump.apply(m_arrowQuad.x, unusedY);
            draw(m_arrowTexture, m_arrowQuad);
            // While no active text is set, the item's stored value stands in.
            const paString& shown = m_activeLeftRightValue.length() > 0 ? m_activeLeftRightValue : item.valueText;
            drawTextVirtualScreen(fonts, x + frameW * 0.5f - textWidth(shown, value) * 0.5f, rowY + textY,
                                  shown.c_str(), vec4(1.0f, 1.0f, 1.0f, 1.0f), value, 1.0f, false);
        } else if (kind == EOptionItemKind::LeftRight) {
            drawValueRight(true);
        }
        break;
    case EOptionItemKind::Item:
        // The arrow is placed from the frame's right edge, so subMenuArrowX is an offset outwards
        // from there.
        m_subMenuArrowQuad.x = x + frameW + subMenuArrowX;
        m_subMenuArrowQuad.y = rowY + subMenuArrowY;
        m_subMenuArrowQuad.w = optionTextureWidth(m_subMenuArrowTexture);
        m_subMenuArrowQuad.h = optionTextureHeight(m_subMenuArrowTexture);
        m_subMenuArrowQuad.alpha = alpha;
        if (highlighted) {
            // The nudge runs whichever kind is highlighted but shows only here, on the highlighted
            // item's arrow.
            m_subMenuArrowBump.apply(m_subMenuArrowQuad.x, m_subMenuArrowQuad.y);
            draw(m_subMenuArrowHighlightedTexture, m_subMenuArrowQuad);
        } else {
            draw(m_subMenuArrowTexture, m_subMenuArrowQuad);
        }
        break;
    case EOptionItemKind::TextInput:
        if (editing) {
            // One text input serves all rows. It is moved onto the edited row and updated here, so
            // it does nothing in frames where that row is not drawn.
            m_textInput->w = frameW;
            m_textInput->h = rowH;
            m_textInput->setX(x);
            m_textInput->setY(rowY);
            m_textInput->update(engine, dt);
        } else {
            // Unlike the other values, this one stays at the right edge even when values have
            // their own line.
            drawValueRight(false);
        }
        break;
    case EOptionItemKind::Slider: {
        // The shared slider takes on this row's state before it is measured and drawn. The
        // highlighted row is drawn last, so when it is a slider its settings are the ones that
        // remain for the mouse query.
        m_slider.showArrows = editing && !m_activeSliderArrowsHidden;
        m_slider.fill = editing ? m_activeSliderValue : item.sliderValue;
        const float barX = x + frameW - m_slider.arrowsWidth();
        m_slider.draw(barX, rowY, alpha, dt, item.sliderHighlightFill, item.sliderAltFill);
        if (item.numberText.length() > 0) {
            vec4 colour = valueColour;
            // The number is drawn a little fainter than other values, and its right end reaches 2
            // past the bar's left edge.
            colour.w *= 0.8f;
            drawTextVirtualScreen(fonts, barX - textWidth(item.numberText, value) + 2.0f, rowY + textY,
                                  item.numberText.c_str(), colour, value, 1.0f, false);
        }
        break;
    }
    case EOptionItemKind::Colour:
        m_swatchQuad.alpha = alpha;
        m_swatchQuad.w = m_swatchQuad.h = kSwatchSize;
        m_swatchQuad.x = x + frameW - textGapFromFrame - kSwatchSize;
        // Centres the swatch in the height of the value's line.
        m_swatchQuad.y = rowY + (rowH - kSwatchSize) * 0.5f;
        copyColour(item.colourA, m_swatchQuad.white);
        draw(m_utilTexture, m_swatchQuad);
        copyColour(item.colourB, m_swatchQuad.white);
        // The second colour fades in over the upper half of the alpha: 0.5 gives 0, 0.75 gives 0.5
        // and 1 gives 1. A row dimmed to half or less shows only the first colour.
        if (alpha > 0.5f) {
            m_swatchQuad.alpha = (alpha - 0.5f) * 2.0f;
            draw(m_utilTexture2, m_swatchQuad);
        }
        break;
    case EOptionItemKind::CheckBox: {
        // Black on the highlighted row and slightly faded white elsewhere; the tick below uses the
        // same tint.
        const vec4 tint = highlighted ? vec4(0.0f, 0.0f, 0.0f, 1.0f) : vec4(1.0f, 1.0f, 1.0f, 0.8f);
        m_checkboxQuad.alpha = alpha;
        m_checkboxQuad.x = x + frameW - kCheckboxFromRight;
        m_checkboxQuad.y = rowY - 2.0f;
        m_checkboxQuad.w = optionTextureWidth(m_checkboxTexture);
        m_checkboxQuad.h = optionTextureHeight(m_checkboxTexture);
        copyColour(tint, m_checkboxQuad.white);
        draw(m_checkboxTexture, m_checkboxQuad);
        if (item.ticked) {
            // The tick is not dimmed: the fader's value, not the row's alpha.
            m_tickQuad.alpha = fade;
            m_tickQuad.x = m_checkboxQuad.x;
            m_tickQuad.y = m_checkboxQuad.y;
            m_tickQuad.w = m_tickWidth;
            m_tickQuad.h = m_checkboxQuad.h;
            copyColour(tint, m_tickQuad.white);
            // Each item has its own animation but all share one quad, so the quad is handed over
            // just before the draw. The animation advances only while its row is drawn, so a tick
            // scrolled out of the window waits.
            item.tickAnimation.update(dt, m_tickQuad);
            draw(m_tickTexture, m_tickQuad);
        }
        break;
    }
    case EOptionItemKind::CategoryHeader: {
        vec4 line = categoryHeaderTextColour;
        line.w *= alpha * 0.8f;
        m_backgroundQuad.x = x + textGapFromFrame;
        // The line runs 10 below the text's y and keeps the text gap at both ends of the frame.
        m_backgroundQuad.y = rowY + textY + 10.0f;
        m_backgroundQuad.w = frameW - 2.0f * textGapFromFrame;
        m_backgroundQuad.h = 2.0f;
        copyColour(line, m_backgroundQuad.white);
        m_backgroundQuad.alpha = alpha;
        draw(m_utilTexture, m_backgroundQuad);
        drawTextVirtualScreen(fonts, x + textGapFromFrame, rowY + textY, item.label.c_str(),
                              colourWithAlpha(categoryHeaderTextColour, alpha),
                              categoryHeaderFont.use(kOptionMenuName, "categoryHeaderFont"), 1.0f, false);
        break;
    }
    case EOptionItemKind::StatusHeader:
        // The bar covers the texts drawn before it.
        paUiTextSink::current().flush(fonts);
        m_backgroundQuad.x = x;
        m_backgroundQuad.y = rowY - 1.0f;
        m_backgroundQuad.w = frameW;
        m_backgroundQuad.h = rowH + 2.0f;
        copyColour(colourWithAlpha(statusHeaderBgColour, alpha), m_backgroundQuad.white);
        m_backgroundQuad.alpha = alpha;
        draw(m_utilTexture, m_backgroundQuad);
        drawTextVirtualScreen(fonts, x + textGapFromFrame, rowY + textY, item.label.c_str(),
                              colourWithAlpha(statusHeaderTextColour, alpha),
                              statusHeaderFont.use(kOptionMenuName, "statusHeaderFont"), 1.0f, false);
        break;
    case EOptionItemKind::BlankRow:
        break;
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_COptionMenuWidgetClassInfo;

namespace {

COptionMenuWidget* optionMenuMake(lua_State* L, CTextureDrawAide* aide, paLuaInteger displayCount,
                                  CFontRenderer* fonts)
{
    // Refused here as a Lua argument error; the constructor would stop the whole program for the
    // same number. Testing before the cast keeps a large number from turning into a small valid
    // one.
    if (displayCount.value < 1 || displayCount.value > CMenuWidget::kMaxDisplayCount)
        luaL_argerror(L, 3, lua_pushfstring(L, "the display count %f is outside 1 to %d",
                                            double(displayCount.value), CMenuWidget::kMaxDisplayCount));
    return new COptionMenuWidget(aide, int32_t(displayCount.value), fonts);
}

void optionMenuLoadTextures(COptionMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* frame,
                            const char* frameEdge, const char* highlight, const char* highlightGradient,
                            const char* subMenuArrow, const char* subMenuArrowHighlighted, const char* sliderBg,
                            const char* sliderFill, const char* sliderFillHighlighted, const char* sliderFillAlt,
                            const char* arrow)
{
    // The order is the one loadTextures indexes: six for the menu, four for the slider, and the
    // arrow that both use.
    const char* const names[11] = {frame,      frameEdge,  highlight,           highlightGradient,
                                   subMenuArrow, subMenuArrowHighlighted, sliderBg, sliderFill,
                                   sliderFillHighlighted, sliderFillAlt, arrow};
    menu.loadTextures(L, engine, names);
}

void optionMenuLoadCheckboxTextures(COptionMenuWidget& menu, lua_State* L, CEngineServices* engine,
                                    const char* box, const char* tick, int32_t frames, float width, float seconds)
{
    menu.loadCheckboxTextures(L, engine, box, tick, frames, width, seconds);
}

// An argument that was left out counts as false.
bool optionMenuFlag(const paLuaOptional<bool>& flag) { return flag.present && flag.value; }

void optionMenuAddSlider(COptionMenuWidget& menu, bool enabled, const paString& label, float value,
                         paLuaOptional<bool> highlightFill, paLuaOptional<bool> altFill,
                         paLuaOptional<int32_t> number, paLuaOptional<bool> showPlus)
{
    // number.present goes along with the value, so a script that passes 0 gets a number and one
    // that passes nothing does not.
    menu.addSlider(enabled, label, value, optionMenuFlag(highlightFill), optionMenuFlag(altFill), number.present,
                   number.value, optionMenuFlag(showPlus));
}

// The two colours are table[1] and table[2], read raw.
void optionMenuAddColour(COptionMenuWidget& menu, lua_State* L, bool enabled, const paString& label,
                         paLuaAny table)
{
    luaL_checktype(L, table.index, LUA_TTABLE);
    // Both entries are copied and checked before the item is added, so a bad table adds no
    // half-filled row. Copying also means that nothing points at the Lua value once it is popped.
    vec4 colours[2];
    for (int i = 0; i < 2; ++i) {
        lua_rawgeti(L, table.index, i + 1);
        const auto* colour = static_cast<const vec4*>(luaToClassInstance(L, &g_vec4ClassInfo, -1));
        if (!colour)
            luaL_error(L, "COptionMenuWidget.addColour: the table's entry [%d] is not a vec4", i + 1);
        colours[i] = *colour;
        lua_pop(L, 1);
    }
    menu.addColour(enabled, label, colours[0], colours[1]);
}

void optionMenuAddCategoryHeader(COptionMenuWidget& menu, paLuaAny, const paString& label)
{
    // The argument before the label is accepted and ignored, here and for the status header.
    menu.addCategoryHeader(label);
}
void optionMenuAddStatusHeader(COptionMenuWidget& menu, paLuaAny, const paString& label)
{
    menu.addStatusHeader(label);
}

void optionMenuSetEditing(COptionMenuWidget& menu, bool editing, paLuaOptional<bool> hideSliderArrows)
{
    menu.setActiveItemBeingEdited(editing, optionMenuFlag(hideSliderArrows));
}

void optionMenuSetLeftRightValue(COptionMenuWidget& menu, const paString& text, paLuaAny, paLuaAny)
{
    // Only the text is used; the two arguments after it are ignored.
    menu.setActiveLeftRightValue(text);
}

void optionMenuSetActiveTextInput(COptionMenuWidget& menu, const char* text, paLuaInteger maxLength,
                                  bool allowEmpty, bool inputSet1, bool password, bool digits, bool upper)
{
    menu.textInput().setActiveTextInput(text, maxLength.value, allowEmpty, inputSet1, password, digits, upper);
}

paLuaTextInputResults optionMenuUpdateTextInput(COptionMenuWidget& menu, CEngineServices* engine)
{
    CTextInputWidget& input = menu.textInput();
    // The update is an argument of the call, so it has run by the time luaTextInputResults looks
    // at the widget.
    return luaTextInputResults(input, input.updateTextInput(engine));
}

// 1-based, 0 for none, up to the item count.
void optionMenuScrollToIndex(COptionMenuWidget& menu, lua_State* L, paLuaInteger index)
{
    // Tested before narrowing and before the shift to 0-based, so 0 arrives as -1, which clears
    // the highlight.
    if (index.value < 0 || index.value > menu.itemCount())
        luaL_argerror(L, 2, lua_pushfstring(L, "the item %f is outside 0 (none) to %d", double(index.value),
                                            menu.itemCount()));
    menu.scrollToHighlightItemIndex(int32_t(index.value) - 1);
}

// Steps past a whole turn of any list move no further than one.
int32_t optionMenuStep(paLuaInteger step)
{
    // 1 << 24 is 16777216, well within 32 bits, so the clamped value can be cast without loss in
    // either direction.
    constexpr lua_Integer kLimit = lua_Integer(1) << 24;
    return int32_t(std::clamp(step.value, -kLimit, kLimit));
}

// What it was meant to report is not settled: always false.
bool optionMenuScrollBy(COptionMenuWidget& menu, paLuaInteger step)
{
    menu.scrollBy(optionMenuStep(step));
    return false;
}
bool optionMenuScrollPageBy(COptionMenuWidget& menu, paLuaInteger delta)
{
    menu.scrollPageBy(optionMenuStep(delta));
    return false;
}

// Nothing when x is nil or missing; else first, left hit, right hit and,
// while dragging, the value.
paLuaOptional<std::tuple<bool, bool, bool, paLuaOptional<float>>>
optionMenuSliderMouse(COptionMenuWidget& menu, lua_State* L, bool first, paLuaAny x, paLuaOptional<float> y,
                      paLuaOptional<bool> drag, paLuaOptional<bool> arrow)
{
    paLuaOptional<std::tuple<bool, bool, bool, paLuaOptional<float>>> out;
    // Tested before the number check, so a missing x is an ordinary call without a result, while
    // an x of the wrong type is a Lua error.
    if (lua_isnoneornil(L, x.index))
        return out;
    const float mx = float(luaL_checknumber(L, x.index));
    const CSliderBar::MouseStatus status =
        menu.slider().getMouseStatus(first, mx, y.value, optionMenuFlag(drag), optionMenuFlag(arrow));
    paLuaOptional<float> value;
    // The fourth result is present only during a drag, so a script can tell a value of 0 from no
    // drag at all.
    value.present = status.dragging;
    value.value = status.value;
    out.present = true;
    out.value = {status.first, status.leftHit, status.rightHit, value};
    return out;
}

} // namespace

void luaRegisterCOptionMenuWidget(paLuaTableScope& scope)
{
    using M = COptionMenuWidget;
    // The base menu comes first because luaBeginClass names it as the base; the aide, the font
    // renderer and the font follow because the constructor and the font properties use them.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRendererRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<M, CMenuWidget>(scope, "COptionMenuWidget")
        .handleFactory<&optionMenuMake>()
        .method("setUtilTexture", &M::setUtilTexture)
        .method("loadTextures", &optionMenuLoadTextures)
        .method("loadCheckboxTextures", &optionMenuLoadCheckboxTextures)
        .method("clearItems", &M::clearItems)
        .method("addItem", &M::addItem)
        .method("addValue", &M::addValue)
        .method("addSlider", &optionMenuAddSlider)
        .method("addColour", &optionMenuAddColour)
        .method("addLeftRight", &M::addLeftRight)
        .method("addLeftRightUsingLabel", &M::addLeftRightUsingLabel)
        .method("addTextInput", &M::addTextInput)
        .method("addCheckBox", &M::addCheckBox)
        .method("addCategoryHeader", &optionMenuAddCategoryHeader)
        .method("addStatusHeader", &optionMenuAddStatusHeader)
        .method("addBlankRow", &M::addBlankRow)
        .method("setActiveItemBeingEdited", &optionMenuSetEditing)
        .method("getActiveItemBeingEdited", &M::getActiveItemBeingEdited)
        .method("setActiveSliderValue", &M::setActiveSliderValue)
        .method("setActiveLeftRightValue", &optionMenuSetLeftRightValue)
        .method("setActiveTextInput", &optionMenuSetActiveTextInput)
        .method("updateTextInput", &optionMenuUpdateTextInput)
        .method("activeItemBumpLeft", &M::activeItemBumpLeft)
        .method("activeItemBumpRight", &M::activeItemBumpRight)
        .method("scrollEnsureValid", &M::scrollEnsureValid)
        .method("scrollToHighlightItemIndex", &optionMenuScrollToIndex)
        .method("scrollBy", &optionMenuScrollBy)
        .method("scrollPageBy", &optionMenuScrollPageBy)
        .method("sliderGetMouseStatus", &optionMenuSliderMouse)
        .method("leftRightGetMouseStatus", &luaArrowClicks<M, &M::leftRightGetMouseStatus>)
        .field("frameEnabled", &M::frameEnabled)
        .field("frameW", &M::frameW)
        .field("frameH", &M::frameH)
        .field("evenRowTint", &M::evenRowTint)
        .field("evenRowTintY", &M::evenRowTintY)
        .field("evenRowTintH", &M::evenRowTintH)
        .field("highlightY", &M::highlightY)
        .field("highlightGradientY", &M::highlightGradientY)
        .field("highlightGradientH", &M::highlightGradientH)
        .field("subMenuArrowX", &M::subMenuArrowX)
        .field("subMenuArrowY", &M::subMenuArrowY)
        .field("subMenuArrowBumpDuration", &M::subMenuArrowBumpDuration)
        .field("subMenuArrowBumpDelay", &M::subMenuArrowBumpDelay)
        .field("subMenuArrowBumpDistance", &M::subMenuArrowBumpDistance)
        .property("labelFont", &luaWidgetFontOf<M, &M::labelFont>, &luaSetWidgetFont<M, &M::labelFont>)
        .field("labelNormalColour", &M::labelNormalColour)
        .field("labelHighlightedColour", &M::labelHighlightedColour)
        .property("valueFont", &luaWidgetFontOf<M, &M::valueFont>, &luaSetWidgetFont<M, &M::valueFont>)
        .field("valueNormalColour", &M::valueNormalColour)
        .field("valueHighlightedColour", &M::valueHighlightedColour)
        .field("valueOnOwnLine", &M::valueOnOwnLine)
        .field("valueY", &M::valueY)
        .field("valueBgY", &M::valueBgY)
        .field("valueRowHeight", &M::valueRowHeight)
        .field("textGapFromFrame", &M::textGapFromFrame)
        .field("textY", &M::textY)
        .field("subMenuTextHighlightBump", &M::subMenuTextHighlightBump)
        .field("textInputWidth", &M::textInputWidth)
        .field("leftRightBackgroundWidth", &M::leftRightBackgroundWidth)
        .field("categoryHeaderBgColour", &M::categoryHeaderBgColour)
        .field("categoryHeaderTextColour", &M::categoryHeaderTextColour)
        .property("categoryHeaderFont", &luaWidgetFontOf<M, &M::categoryHeaderFont>,
                  &luaSetWidgetFont<M, &M::categoryHeaderFont>)
        .field("statusHeaderBgColour", &M::statusHeaderBgColour)
        .field("statusHeaderTextColour", &M::statusHeaderTextColour)
        .property("statusHeaderFont", &luaWidgetFontOf<M, &M::statusHeaderFont>, &luaSetWidgetFont<M, &M::statusHeaderFont>);
}
