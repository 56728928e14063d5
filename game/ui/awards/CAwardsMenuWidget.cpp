/*
 * Holds a list of award records and draws them row by row for the menu base class, which supplies
 * the scrolling, row height and fade. Scripts load the shared textures, add copies of items and
 * may edit a listed item through a pointer into the vector, so those pointers are ended before the
 * vector is changed. Each update advances one pulse shared by the rows; render then layers plate,
 * frame, icon, lock overlay and texts, in that order. The quads are members reused from row to
 * row, so each row sets their place, size and alpha afresh.
 */
#include "game/ui/awards/CAwardsMenuWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paDataFormat.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

CAwardsMenuWidget::CAwardsMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide)
{
}

// Script pointers must end while the vector's block still exists; the members are destroyed after
// this body. The row, frame and lock textures are not given back here, so dispose has to run
// before destruction.
CAwardsMenuWidget::~CAwardsMenuWidget() { forgetItemViews(); }

void CAwardsMenuWidget::forgetItemViews()
{
    // The range covers the whole capacity, not just the size: with 3 items in room for 4, all 4
    // places are covered. A vector that has never allocated has no block to forget.
    if (m_items.capacity() != 0)
        luaForgetObjectPointersIn(m_items.data(), m_items.capacity() * sizeof(CAwardsMenuItem));
}

void CAwardsMenuWidget::dispose()
{
    releaseUiTexture(m_rowTexture);
    releaseUiTexture(m_highlightedRowTexture);
    releaseUiTexture(m_frameTexture);
    releaseUiTexture(m_highlightedFrameTexture);
    releaseUiTexture(m_lockedFrameTexture);
    releaseUiTexture(m_lockTexture);
    // The items stay in the list with their texts and counts; just their icons go.
    for (CAwardsMenuItem& item : m_items)
        item.releaseIcon();
}

bool CAwardsMenuWidget::isLoaded() const
{
    // A texture that was never set counts as not loaded, so both load calls must have been made
    // before this can be true. Item icons are not looked at, so a row may be drawn while its icon
    // is still loading.
    for (CTexture2* texture : {m_rowTexture, m_highlightedRowTexture, m_frameTexture, m_highlightedFrameTexture,
                               m_lockedFrameTexture, m_lockTexture})
        if (!texture || !texture->isLoaded())
            return false;
    return true;
}

void CAwardsMenuWidget::setRowTextures(CTexture2* row, CTexture2* highlightedRow)
{
    replaceUiTexture(m_rowTexture, row);
    replaceUiTexture(m_highlightedRowTexture, highlightedRow);
}

void CAwardsMenuWidget::setFrameTextures(CTexture2* frame, CTexture2* highlightedFrame, CTexture2* lockedFrame,
                                         CTexture2* lock)
{
    replaceUiTexture(m_frameTexture, frame);
    replaceUiTexture(m_highlightedFrameTexture, highlightedFrame);
    replaceUiTexture(m_lockedFrameTexture, lockedFrame);
    replaceUiTexture(m_lockTexture, lock);
}

void CAwardsMenuWidget::addItem(const CAwardsMenuItem& item)
{
    // Copied first: the item may be a userdata into this very list.
    CAwardsMenuItem copy(item);
    // This must come before push_back, which may move the items to a new block and free the old
    // one. Afterwards data() would give the new address, and pointers into the old block could no
    // longer be found. They end even when the block has room to spare.
    forgetItemViews();
    // The move passes the copy's icon reference to the list, so the local's destructor has nothing
    // to give back.
    m_items.push_back(std::move(copy));
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(itemCount(), getDisplayCount());
}

CAwardsMenuItem* CAwardsMenuWidget::getItem(int32_t index)
{
    return index >= 0 && index < itemCount() ? &m_items[size_t(index)] : nullptr;
}

void CAwardsMenuWidget::clearItems()
{
    // The vector keeps its block after clear, and later adds build new items in the same places.
    // An old script pointer would then quietly reach a different award, so the pointers end first.
    forgetItemViews();
    m_items.clear();
}

void CAwardsMenuWidget::update(CEngineServices* engine, float dt)
{
    m_lockPulse.update(dt);
    // Each time a fade ends, the opposite one starts: at 1 the value goes down, and at anything
    // lower it goes up. The pulse runs whether or not a locked row is highlighted, so its phase
    // does not restart when the selection moves.
    if (!m_lockPulse.isFading()) {
        if (m_lockPulse.value < 1.0f)
            m_lockPulse.fadeIn(lockPulseRate);
        else
            m_lockPulse.fadeOut(lockPulseRate);
    }
    CMenuWidget::update(engine, dt);
}

void CAwardsMenuWidget::placeCentred(CUIQuad& quad, float width, float height, float cx, float cy)
{
    // The quad's position is its top-left corner: 64 x 32 centred on (100, 50) gives x = 68 and y
    // = 34.
    quad.w = width;
    quad.h = height;
    quad.x = cx - width * 0.5f;
    quad.y = cy - height * 0.5f;
}

void CAwardsMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                               bool highlighted, float)
{
    const float fade = m_fader.value;
    CUIShader* shader = m_aide->cellShader();
    // The row number sets the place on screen, while itemIndex picks the record, so the two differ
    // once the list is scrolled. With y = 100 and rowHeight 60, row 2 starts at 220.
    const float rowY = y + float(row) * rowHeight;
    // The plate goes on every visible row, items or not.
    if (CTexture2* plate = highlighted ? m_highlightedRowTexture : m_rowTexture) {
        const float plateH = float(plate->getHeight());
        m_rowQuad.x = x;
        // The plate keeps its texture's height and is centred on the row, so a taller one spills
        // over evenly: a height of 80 on a row of 60 starts 10 above it. Its width is stretched to
        // the menu's.
        m_rowQuad.y = rowY - (plateH - rowHeight) * 0.5f;
        m_rowQuad.w = w;
        m_rowQuad.h = plateH;
        m_rowQuad.alpha = fade;
        m_aide->drawImageCell(plate, shader, m_rowQuad);
    }
    if (itemIndex < 0 || itemIndex >= itemCount())
        return;
    const CAwardsMenuItem& item = m_items[size_t(itemIndex)];
    const float cx = x + iconMidX, cy = rowY + iconMidY;
    CTexture2* frame = highlighted ? m_highlightedFrameTexture : m_frameTexture;
    // The quad is placed even without a frame texture, because the lock overlay below starts from
    // its corner. With no frame the size is zero and that corner is the centre point itself.
    placeCentred(m_frameQuad, frame ? float(frame->getWidth()) : 0.0f, frame ? float(frame->getHeight()) : 0.0f, cx,
                 cy);
    m_frameQuad.alpha = fade;
    if (frame)
        m_aide->drawImageCell(frame, shader, m_frameQuad);
    if (CTexture2* icon = item.getIcon()) {
        placeCentred(m_iconQuad, float(icon->getWidth()) * iconScale, float(icon->getHeight()) * iconScale, cx, cy);
        // White leaves the icon's own colours on the highlighted row; other rows take the tint
        // scripts have set.
        copyColour(highlighted ? vec4{1.0f, 1.0f, 1.0f, 1.0f} : iconColourInactive, m_iconQuad.white);
        m_iconQuad.alpha = fade;
        m_aide->drawImageCell(icon, shader, m_iconQuad);
    }
    if (item.timesEarned == 0 && m_lockedFrameTexture && m_lockTexture) {
        // The overlay at the frame's corner, then the padlock from there.
        const float frameX = m_frameQuad.x, frameY = m_frameQuad.y;
        // Only the size changes: the overlay keeps the frame's corner and alpha.
        m_frameQuad.w = float(m_lockedFrameTexture->getWidth());
        m_frameQuad.h = float(m_lockedFrameTexture->getHeight());
        m_aide->drawImageCell(m_lockedFrameTexture, shader, m_frameQuad);
        // The padlock's alpha runs from 0.2 to 1 of the fade, so it never pulses away entirely: a
        // pulse of 0.5 gives 0.6. Other rows keep the plain fade. The next row's frame sets the
        // alpha again, so the pulse does not carry over.
        if (highlighted)
            m_frameQuad.alpha = (m_lockPulse.value * 0.8f + 0.2f) * fade;
        m_frameQuad.x = frameX + lockX;
        m_frameQuad.y = frameY + lockY;
        m_frameQuad.w = float(m_lockTexture->getWidth());
        m_frameQuad.h = float(m_lockTexture->getHeight());
        m_aide->drawImageCell(m_lockTexture, shader, m_frameQuad);
    }
    drawTexts(engine, item, x, rowY, highlighted);
}

void CAwardsMenuWidget::drawTexts(CEngineServices* engine, const CAwardsMenuItem& item, float x, float rowY,
                                  bool highlighted)
{
    const vec4 colour =
        colourWithAlpha(highlighted ? descriptionColourHighlighted : descriptionColourNormal, m_fader.value);
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* countFont =
        m_timesEarnedFont.use("CAwardsMenuWidget.update", "times-earned font");
    CFont* descriptionFont =
        m_descriptionFont.use("CAwardsMenuWidget.update", "description font");
    paFixedString260 times;
    // Zero and one have whole sentences of their own in the string table. Other counts, including
    // a negative one set by a script, go through the text with a number in it.
    if (item.timesEarned == 0)
        times.assign(Localise("HaveNotEarned"));
    else if (item.timesEarned == 1)
        times.assign(Localise("EarnedOnce"));
    else // a table's text fills only its one number: it is never a printf format
        formatDataWithIntOrKey(times, Localise("EarnedManyTimes"), "EarnedManyTimes", item.timesEarned);
    const float textX = x + descriptionX, textY = rowY + descriptionY;
    drawTextVirtualScreen(fonts, textX, textY, times.c_str(), colour, countFont, 1.0f, false);
    // The description starts a fixed step below the count line: with textY 200 and a step of 24,
    // at 224. Its line breaks are already in the text, so descriptionW plays no part here.
    drawTextVirtualScreen(fonts, textX, textY + descriptionTimesEarnedRowHeight, item.description.c_str(), colour,
                          descriptionFont, 1.0f, false);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CAwardsMenuWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAwardsMenuWidget, g_CAwardsMenuWidgetRegistration);

namespace {

using AwardsMenuRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

CAwardsMenuWidget* makeAwardsMenu(CTextureDrawAide* aide, AwardsMenuRows rows)
{
    // The parameter type limits rows to 1 to 1024, so the cast cannot lose anything.
    return new CAwardsMenuWidget(aide, int32_t(rows.value));
}

void awardsLoadRowBgTextures(CAwardsMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* row,
                             const char* highlightedRow)
{
    const char* const method = "CAwardsMenuWidget.loadRowBgTextures";
    // Both loads finish before either member changes, so reloading a name already in use takes the
    // new reference before the old one goes back.
    CTexture2* rowTexture = luaLoadUiTexture(L, engine, row, method);
    menu.setRowTextures(rowTexture, luaLoadUiTexture(L, engine, highlightedRow, method));
}

void awardsLoadIconFrameTextures(CAwardsMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* frame,
                                 const char* highlightedFrame, const char* lockedFrame, const char* lock)
{
    const char* const method = "CAwardsMenuWidget.loadIconFrameTextures";
    CTexture2* frameTexture = luaLoadUiTexture(L, engine, frame, method);
    CTexture2* highlighted = luaLoadUiTexture(L, engine, highlightedFrame, method);
    CTexture2* locked = luaLoadUiTexture(L, engine, lockedFrame, method);
    menu.setFrameTextures(frameTexture, highlighted, locked, luaLoadUiTexture(L, engine, lock, method));
}

// 1-based; nil outside the list.
CAwardsMenuItem* awardsGetItem(CAwardsMenuWidget& menu, paLuaInteger index)
{
    // The test is made on the script's own value, before the cast to int32_t could shorten it.
    // Index 1 is element 0, and an empty list gives nil for any index.
    if (index.value < 1 || index.value > menu.itemCount())
        return nullptr;
    return menu.getItem(int32_t(index.value) - 1);
}

} // namespace

void luaRegisterCAwardsMenuWidget(paLuaTableScope& scope)
{
    using A = CAwardsMenuWidget;
    // The base class and the types used as arguments are registered before the class that refers
    // to them.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CAwardsMenuItemRegistration);
    luaBeginClass<A, CMenuWidget>(scope, "CAwardsMenuWidget")
        .handleFactory<&makeAwardsMenu>()
        .method("loadRowBgTextures", &awardsLoadRowBgTextures)
        .method("loadIconFrameTextures", &awardsLoadIconFrameTextures)
        .method("addItem", &A::addItem)
        .method("getItem", &awardsGetItem)
        .method("clearItems", &A::clearItems)
        .method("scrollEnsureValid", &A::scrollEnsureValid)
        .method("scrollBy", &A::scrollBy)
        .method("scrollPageBy", &A::scrollPage)
        .field("iconMidX", &A::iconMidX)
        .field("iconMidY", &A::iconMidY)
        .field("iconScale", &A::iconScale)
        .field("lockX", &A::lockX)
        .field("lockY", &A::lockY)
        .field("lockPulseRate", &A::lockPulseRate)
        .field("descriptionX", &A::descriptionX)
        .field("descriptionY", &A::descriptionY)
        .field("descriptionW", &A::descriptionW)
        .field("descriptionTimesEarnedRowHeight", &A::descriptionTimesEarnedRowHeight)
        .field("iconColourInactive", &A::iconColourInactive)
        .field("descriptionColourNormal", &A::descriptionColourNormal)
        .field("descriptionColourHighlighted", &A::descriptionColourHighlighted)
        .property("descriptionTimesEarnedFont", &A::getTimesEarnedFont, &A::setTimesEarnedFont)
        .property("descriptionFont", &A::getDescriptionFont, &A::setDescriptionFont);
}
