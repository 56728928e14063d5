/*
 * Keeps the matches of a knockout bracket and draws each as a frame, two names and two logos.
 * addItem copies a record, takes texture references for the copy and rebuilds the draw order,
 * which pairs every item with the index of its round style. update walks that order and lets
 * drawName decide whether a side's logo still has room. Scripts can hold views straight into the
 * items and styles, so those views are ended before the item storage changes and when the widget
 * goes away.
 */
#include "game/ui/competitions/CKnockoutWidget.h"

#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paUtf8.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

#include <algorithm>

CKnockoutWidget::CKnockoutWidget(CTextureDrawAide* aide) : m_aide(aide) {}

CKnockoutWidget::~CKnockoutWidget()
{
    // What a script dropped without dispose still goes back.
    dispose();
    // The items and styles are members and die with the widget, so script views into them are cut
    // off here, while the addresses are still valid.
    forgetItemViews();
    luaForgetObjectPointersIn(m_roundStyles, sizeof m_roundStyles);
}

void CKnockoutWidget::forgetItemViews()
{
    // The range covers the whole allocation, not just the items in use. A vector that never
    // allocated has no range to pass.
    if (m_items.capacity() != 0)
        luaForgetObjectPointersIn(m_items.data(), m_items.capacity() * sizeof(CKnockoutItem));
}

// Gives back textures only. The items, their order and the script views stay, since the storage
// they sit in does not move.
void CKnockoutWidget::dispose()
{
    for (CKnockoutItem& item : m_items) {
        releaseUiTexture(item.homeLogo);
        releaseUiTexture(item.awayLogo);
    }
    for (CKnockoutRoundStyle& style : m_roundStyles)
        style.releaseFrames();
}

void CKnockoutWidget::clearItems()
{
    forgetItemViews();
    for (CKnockoutItem& item : m_items) {
        releaseUiTexture(item.homeLogo);
        releaseUiTexture(item.awayLogo);
    }
    m_items.clear();
    m_drawOrder.clear();
}

void CKnockoutWidget::addItem(const CKnockoutItem& item)
{
    // push_back may move the items to a new buffer, which would leave earlier script views
    // pointing into freed memory.
    forgetItemViews();
    CKnockoutItem copy = item;
    // The struct copy duplicates the pointers without taking references. Clearing them first gives
    // holdUiTexture an empty slot, so the caller's reference isn't mistaken for one the copy owns.
    copy.homeLogo = nullptr;
    copy.awayLogo = nullptr;
    holdUiTexture(copy.homeLogo, item.homeLogo);
    holdUiTexture(copy.awayLogo, item.awayLogo);
    // CKnockoutItem has no destructor that releases logos, so the references just taken pass to
    // the stored element and the local copy can simply go out of scope.
    m_items.push_back(copy);
    rebuildDrawOrder();
}

int32_t CKnockoutWidget::styleIndexOf(const CKnockoutRoundStyle* style) const
{
    for (int32_t i = 0; i < kRoundStyles; ++i)
        if (style == &m_roundStyles[i])
            return i;
    // One past the last style stands for no match; update skips entries that carry it.
    return kRoundStyles;
}

void CKnockoutWidget::rebuildDrawOrder()
{
    m_drawOrder.clear();
    for (size_t i = 0; i < m_items.size(); ++i)
        m_drawOrder.push_back({int32_t(i), styleIndexOf(m_items[i].style)});
    // Higher styles come first and equal ones keep the order they were added in: items 0 to 3 with
    // styles 0, 0, 1, 3 are drawn as 3, 2, 0, 1.
    std::stable_sort(m_drawOrder.begin(), m_drawOrder.end(),
                     [](const DrawEntry& a, const DrawEntry& b) { return a.styleIndex > b.styleIndex; });
}

void CKnockoutWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !m_aide)
        return;
    CWidget::update(engine, dt);
    CFontRenderer* fonts = fontRendererOf(engine);
    for (const DrawEntry& entry : m_drawOrder) {
        // An item whose style is none of the four has no look to draw with.
        if (entry.styleIndex >= kRoundStyles)
            continue;
        const CKnockoutItem& item = m_items[size_t(entry.itemIndex)];
        const CKnockoutRoundStyle& style = m_roundStyles[entry.styleIndex];
        const float bx = getX() + item.x, by = getY() + item.y;
        // The active index refers to the order of adding, not to the position in the draw order.
        const bool active = entry.itemIndex == activeItemIndex;
        // Being active outranks having a result. A frame that is absent or still loading is left
        // out, but the names and logos are drawn all the same.
        CTexture2* frame = active ? style.frameSelected : item.hasResult ? style.frameNormalWithResult
                                                                          : style.frameNormal;
        if (frame && frame->isLoaded()) {
            m_frameQuad.x = bx;
            m_frameQuad.y = by;
            m_frameQuad.w = float(frame->getWidth());
            m_frameQuad.h = float(frame->getHeight());
            m_frameQuad.rotation = item.homeMirrored ? 180.0f : 0.0f;
            m_frameQuad.alpha = m_fader.value;
            m_aide->drawImageCell(frame, m_aide->cellShader(), m_frameQuad);
        }
        // A side with neither club nor text skips drawName and counts as having room, so a logo
        // set on it is still drawn.
        const bool homeLogo = !item.hasHome() || drawName(fonts, item, style, true, active, bx, by);
        const bool awayLogo = !item.hasAway() || drawName(fonts, item, style, false, active, bx, by);
        if (homeLogo)
            drawLogo(item.homeLogo, style, item.homeMirrored, style.homeLogoX, style.homeLogoY, bx, by);
        if (awayLogo)
            drawLogo(item.awayLogo, style, item.awayMirrored, style.awayLogoX, style.awayLogoY, bx, by);
    }
}

bool CKnockoutWidget::drawName(CFontRenderer* fonts, const CKnockoutItem& item, const CKnockoutRoundStyle& style,
                               bool home, bool active, float bx, float by)
{
    const char* text = home ? item.homeShown() : item.awayShown();
    const bool lost = home ? item.homeLost : item.awayLost;
    const bool mirrored = home ? item.homeMirrored : item.awayMirrored;
    const float nameX = home ? style.homeNameX : style.awayNameX;
    const float nameY = home ? style.homeNameY : style.awayNameY;
    // The loser's tint multiplies the widget's fade: a tint of 0.5 at a fade of 0.8 gives 0.4.
    const float factor = (lost ? style.nameLoserTintAlpha : 1.0f) * m_fader.value;
    const vec4& base = active          ? style.nameColourHighlighted
                       : item.disabled ? style.nameColourDisabled
                                       : style.nameColourNormal;
    CFont* font = style.nameFont.use("CKnockoutWidget.update", "round style's nameFont");
    const float width = measureTextWidthVirtual(fonts, text, font, 1.0f);
    // The width is taken off so that a mirrored name ends nameX short of the right edge: with bx
    // 100, nameX 30 and a width of 50 it starts at 200 and ends at 250, the edge being at 280.
    float x = mirrored ? bx + kFrameWidth - nameX - width : bx + nameX;
    float scale = 1.0f;
    bool keepLogo = true;
    paFixedString260 cut;
    if (width > style.nameMaxWidth) {
        if (canTruncateNames) {
            // Four units are taken off the limit before the "." is added; a limit of 132 is passed
            // as 128 / 1280 = 0.1.
            const int32_t fitting = fonts->countFittingChars(text, (style.nameMaxWidth - 4.0f) / 1280.0f, font, 1.0f,
                                                            true);
            // The fitting count is in characters but the copy needs bytes, so the text is walked
            // by code point: three characters of which one takes two bytes give a length of 4.
            const char* end = text;
            for (int32_t i = 0; i < fitting && *end; ++i)
                utf8NextCodePoint(&end);
            // The name is built in a 128-character buffer, "." included.
            cut.appendChars(text, std::min(int32_t(end - text), 126));
            cut.append(".");
            // text now points into cut, which is declared outside this branch so that it lives
            // until the draw call below.
            text = cut.c_str();
        } else {
            // The name moves to its no-logo position and the caller drops the logo. It isn't
            // measured again: a name 250 wide shrinks to about 200, whatever the limit is.
            x = bx + (home ? style.homeNameNoLogoX : style.awayNameNoLogoX);
            scale = kFallbackNameScale;
            keepLogo = false;
        }
    }
    drawTextVirtualScreen(fonts, x, by + nameY, text, colourWithAlpha(base, factor), font, scale, false);
    return keepLogo;
}

void CKnockoutWidget::drawLogo(CTexture2* logo, const CKnockoutRoundStyle& style, bool mirrored, float logoX,
                               float logoY, float bx, float by)
{
    if (!logo || !logo->isLoaded())
        return;
    // Mirroring takes off the logo's own width too: with bx 100, logoW 40 and logoX 10 it starts
    // at 230 and ends 10 short of the edge at 280.
    m_logoQuad.x = mirrored ? bx + kFrameWidth - style.logoW - logoX : bx + logoX;
    m_logoQuad.y = by + logoY;
    m_logoQuad.w = style.logoW;
    m_logoQuad.h = style.logoH;
    m_logoQuad.alpha = m_fader.value;
    m_aide->drawImageCell(logo, m_aide->cellShader(), m_logoQuad);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CKnockoutWidgetClassInfo;

namespace {

using Knockout = CKnockoutWidget;

// The widget's own style, kept alive with it and ended with it.
paLuaView<CKnockoutRoundStyle> knockoutRoundStyle(Knockout& widget, lua_State* L, paLuaInteger index)
{
    // getRoundStyle does no range check of its own, so this one has to come first; luaL_error does
    // not return.
    if (index.value < 1 || index.value > Knockout::kRoundStyles)
        luaL_error(L, "CKnockoutWidget.getRoundStyle: index %d is not 1 to 4", int(index.value));
    return {widget.getRoundStyle(int32_t(index.value) - 1)};
}

CKnockoutItem* knockoutItem(Knockout& widget, lua_State* L, paLuaInteger index)
{
    // An empty bracket refuses every index, as its item count is 0.
    if (index.value < 1 || index.value > widget.itemCount())
        luaL_error(L, "CKnockoutWidget.getItem: index %d is not 1 to %d", int(index.value), widget.itemCount());
    return widget.getItem(int32_t(index.value) - 1);
}

int32_t knockoutItemCount(const Knockout& widget) { return widget.itemCount(); }
int32_t knockoutActiveItem(const Knockout& widget) { return widget.activeItemIndex + 1; }
// Any number selects: one past the items selects nothing drawn. Held so
// the 1-based read back stays within 32 bits.
void knockoutSetActiveItem(Knockout& widget, int32_t index)
{
    // The subtraction is done in 64 bits so that the lowest 32-bit index can't overflow. 0 and
    // anything below give -1, none; INT32_MAX is stored as INT32_MAX - 1 and reads back unchanged.
    widget.activeItemIndex = int32_t(std::clamp<int64_t>(int64_t(index) - 1, -1, INT32_MAX - 1));
}

} // namespace

void luaRegisterCKnockoutWidget(paLuaTableScope& scope)
{
    // The base class and the types used by the constructor and methods are registered before the
    // class that names them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRegisterCKnockoutRoundStyle(scope);
    luaRegisterCKnockoutItem(scope);
    luaBeginClass<Knockout, CWidget>(scope, "CKnockoutWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("getRoundStyle", &knockoutRoundStyle)
        .method("getItem", &knockoutItem)
        .property("itemCount", &knockoutItemCount)
        .property("activeItemIndex", &knockoutActiveItem, &knockoutSetActiveItem)
        .field("canTruncateNames", &Knockout::canTruncateNames);
}
