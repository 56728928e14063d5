/*
 * Draws the panel from members that scripts fill in; layout numbers and textures are read again on
 * each update, so a change shows at the next draw. The Lua functions at the end load textures by
 * name and hand the references to the adopt methods, and dispose gives them back. Once isLoaded
 * passes and a base player is set, update draws the header, then the frame with its shadow, then
 * the rows. One slider and a few quads are reused, so each use must replace what the last one left
 * in them.
 */
#include "game/ui/players/CPlayerCompareWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "engine/ui/widgets/CDropShadowWidget.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/players/paSkillLabels.h"

namespace {
const char* const kPlayerCompareName = "CPlayerCompareWidget";
constexpr float kPlayerCompareRoleCellWidth = 0.25f; // four roles side by side
} // namespace

// The header only forward-declares CDropShadowWidget, so the constructor and destructor have to
// stay in this file, where the type held by the unique_ptr is complete.
CPlayerCompareWidget::CPlayerCompareWidget(CTextureDrawAide* aide)
    : m_aide(aide), m_dropShadow(std::make_unique<CDropShadowWidget>(aide))
{
    m_dropShadow->setAutoFadeOnEnabledToggle(-1.0f);
    m_slider.init(aide);
}

// A widget collected without dispose still gives its textures back.
CPlayerCompareWidget::~CPlayerCompareWidget() { dispose(); }

// Can run twice on one widget, first from a script and again from the destructor, so each release
// has to leave a state that can be released again. With m_frame cleared, isLoaded is false and
// later updates draw nothing.
void CPlayerCompareWidget::dispose()
{
    m_dropShadow->dispose();
    m_slider.releaseTextures();
    // Walks the addresses of the members, not copies of the pointers, so that a release can clear
    // the member itself. A texture member added to the class must join this list or its reference
    // is not given back.
    for (CTexture2** texture : {&m_utilTexture, &m_frame, &m_titleBackground, &m_rankAtlas, &m_roleAtlas,
                                &m_noPlayerImage, &m_baseFill, &m_betterFill, &m_otherFill})
        releaseUiTexture(*texture);
}

// drawPlayerIcons reads the rank atlas's height without a null test and relies on this check
// having passed. The util texture is not part of it, because update tests that one itself and
// leaves out the row tint without it.
bool CPlayerCompareWidget::isLoaded() const
{
    if (!m_frame)
        return false;
    for (CTexture2* texture : {m_frame, m_titleBackground, m_rankAtlas, m_roleAtlas, m_noPlayerImage})
        if (!texture || !texture->isLoaded())
            return false;
    return m_slider.isLoaded();
}

// The shadow is a widget with a fader of its own, so both fades must be passed on or it would not
// fade together with the panel. The slider needs no such call: update hands it the current fade
// with each draw.
void CPlayerCompareWidget::fadeIn(float duration)
{
    CWidget::fadeIn(duration);
    m_dropShadow->fadeIn(duration);
}

void CPlayerCompareWidget::fadeOut(float duration)
{
    CWidget::fadeOut(duration);
    m_dropShadow->fadeOut(duration);
}

// Unlike the adopt methods, this leaves the caller's reference alone and takes another, since a
// script passes in a texture it still holds.
void CPlayerCompareWidget::setUtilTexture(CTexture2* texture)
{
    holdUiTexture(m_utilTexture, texture);
    m_dropShadow->setUtilTexture(texture);
}

void CPlayerCompareWidget::adoptTextures(CTexture2* titleBackground, CTexture2* frame)
{
    replaceUiTexture(m_titleBackground, titleBackground);
    replaceUiTexture(m_frame, frame);
}

void CPlayerCompareWidget::adoptFillTextures(CTexture2* base, CTexture2* better, CTexture2* other)
{
    replaceUiTexture(m_baseFill, base);
    replaceUiTexture(m_betterFill, better);
    replaceUiTexture(m_otherFill, other);
}

void CPlayerCompareWidget::adoptRoleIcons(CTexture2* atlas, CTexture2* noPlayerImage)
{
    replaceUiTexture(m_roleAtlas, atlas);
    replaceUiTexture(m_noPlayerImage, noPlayerImage);
    // Stays 0 until the role icons are adopted; isLoaded keeps the icons from being drawn before
    // that, as the atlas is still null.
    m_roleCellWidth = kPlayerCompareRoleCellWidth;
}

// The two widths have different units: iconWidth is the icon's width on screen, while cellWidth is
// one icon's share of the atlas width, between 0 and 1.
void CPlayerCompareWidget::adoptRankIcons(CTexture2* atlas, float iconWidth, float cellWidth)
{
    replaceUiTexture(m_rankAtlas, atlas);
    m_rankIconWidth = iconWidth;
    m_rankCellWidth = cellWidth;
}

void CPlayerCompareWidget::setBasePlayer(CPlayer* player)
{
    m_basePlayer.reset(player);
    // Kept apart from the watched pointer, which reads null both when no player was set and when
    // the player has ended. The flag lets playerOrGone tell the two cases apart.
    m_basePlayerSet = player != nullptr;
}

void CPlayerCompareWidget::setSecondPlayer(CPlayer* player)
{
    m_secondPlayer.reset(player);
    m_secondPlayerSet = player != nullptr;
}

// Relies on the batting skills having the lowest indexes, because the smaller count simply ends
// the row loop in update earlier. A null second player counts as not bowling pace.
int32_t CPlayerCompareWidget::rowCount(const CPlayer& base, const CPlayer* second)
{
    const bool basePace = base.identity.bowlsPace();
    const bool secondPace = second && second->identity.bowlsPace();
    return basePace == secondPace ? CPlayerSkills::kCount : CPlayerSkills::kBattingCount;
}

const CPlayer* CPlayerCompareWidget::playerOrGone(const paLuaWatched<CPlayer>& player, bool set,
                                                  const char* what) const
{
    return watchedOrGone(player, set, kPlayerCompareName, what);
}

// Overwrites the quad's alpha with the widget's fade, so callers set position, size, texture area
// and colour but need not set alpha.
void CPlayerCompareWidget::drawQuad(CUIQuad& quad, CTexture2* texture)
{
    quad.alpha = m_fader.value;
    m_aide->drawImageCell(texture, m_aide->cellShader(), quad);
}

void CPlayerCompareWidget::drawPlayerIcons(const CPlayer& player, float rankCentreX, float roleCentreX)
{
    const float y = getY();
    // uvRect holds left, top, width and height as fractions of the texture. With a cell width of
    // 0.1, rank 3 starts at 0.3 and is 0.1 wide.
    m_rankQuad.uvRect[0] = float(player.rank()) * m_rankCellWidth;
    m_rankQuad.uvRect[1] = 0.0f;
    m_rankQuad.uvRect[2] = m_rankCellWidth;
    m_rankQuad.uvRect[3] = 1.0f;
    m_rankQuad.w = m_rankIconWidth;
    // The atlas is a single row of icons, so its full pixel height is also the icon's height on
    // screen.
    m_rankQuad.h = float(m_rankAtlas->getHeight());
    m_rankQuad.x = rankCentreX - m_rankQuad.w * 0.5f;
    m_rankQuad.y = y + rankY - m_rankQuad.h * 0.5f;
    drawQuad(m_rankQuad, m_rankAtlas);
    // Role 2 starts at 2 * 0.25 = 0.5 and so covers 0.5 to 0.75 of the atlas.
    m_roleQuad.uvRect[0] = float(player.role()) * m_roleCellWidth;
    m_roleQuad.uvRect[1] = 0.0f;
    m_roleQuad.uvRect[2] = m_roleCellWidth;
    m_roleQuad.uvRect[3] = 1.0f;
    m_roleQuad.w = roleW;
    m_roleQuad.h = roleH;
    m_roleQuad.x = roleCentreX - roleW * 0.5f;
    m_roleQuad.y = y + roleY - roleH * 0.5f;
    drawQuad(m_roleQuad, m_roleAtlas);
}

namespace {

// Centred over the table (the frame's width from x).
void playerCompareDrawCentred(CFontRenderer* fonts, CFont* font, const char* text, float x, float frameW, float y,
                              const vec4& colour)
{
    // Measured with the same font and scale as the draw below, or the text would sit off centre.
    // With x 100, frameW 600 and a text 200 wide, drawing starts at 100 + 300 - 100 = 300.
    const float width = measureTextWidthVirtual(fonts, text, font, 1.0f);
    drawTextVirtualScreen(fonts, x + frameW * 0.5f - width * 0.5f, y, text, colour, font, 1.0f, false);
}

} // namespace

// Both players' names are centred on the same vertical axis, the middle of the table, so only the
// y passed in keeps them from overlapping.
void CPlayerCompareWidget::drawCentredName(CFontRenderer* fonts, const CPlayer& player, float y, const vec4& colour)
{
    paFixedString260 name;
    player.getShortName(&name);
    playerCompareDrawCentred(fonts, playerNameFont.use(kPlayerCompareName, "playerNameFont"), name.c_str(), getX(),
                             frameW, y, colourWithAlpha(colour, m_fader.value));
}

void CPlayerCompareWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    // Looked up after the enabled and loaded test, so an ended player raises no error while the
    // widget is hidden, and before any drawing, so an error leaves no half-drawn panel.
    const CPlayer* base = playerOrGone(m_basePlayer, m_basePlayerSet, "basePlayer");
    const CPlayer* second = playerOrGone(m_secondPlayer, m_secondPlayerSet, "secondPlayer");
    // Nothing to compare until a script sets the base player.
    if (!base)
        return;
    // Runs before the fader's value is read below, so the whole frame is drawn with one up-to-date
    // fade. The early returns above skip it, and the fade stands still meanwhile.
    CWidget::update(engine, dt);
    CFontRenderer* fonts = fontRendererOf(engine);
    const float x = getX(), y = getY(), fade = m_fader.value;

    m_titleBackgroundQuad.x = x + titleBgX;
    m_titleBackgroundQuad.y = y;
    m_titleBackgroundQuad.w = float(m_titleBackground->getWidth());
    m_titleBackgroundQuad.h = float(m_titleBackground->getHeight());
    drawQuad(m_titleBackgroundQuad, m_titleBackground);
    playerCompareDrawCentred(fonts, titleTextFont.use(kPlayerCompareName, "titleTextFont"), titleText.c_str(), x,
                             frameW, y + titleTextY, colourWithAlpha(titleTextColour, fade));

    drawPlayerIcons(*base, x + rankX, x + roleX);
    drawCentredName(fonts, *base, y + basePlayerNameY, basePlayerNameColour);
    if (second) {
        // Mirrors the offsets within the table's width: with frameW 600 and rankX 80, the base
        // player's icon is centred at x + 80 and this one at x + 520.
        drawPlayerIcons(*second, x + frameW - rankX, x + frameW - roleX);
        drawCentredName(fonts, *second, y + secondPlayerNameY, secondPlayerNameColour);
    } else {
        // The image is a whole texture, not an atlas cell, and this quad still holds the base
        // player's cell, so the area must be reset to the full 0 to 1.
        m_roleQuad.uvRect[0] = m_roleQuad.uvRect[1] = 0.0f;
        m_roleQuad.uvRect[2] = m_roleQuad.uvRect[3] = 1.0f;
        m_roleQuad.w = roleW;
        m_roleQuad.h = roleH;
        m_roleQuad.x = x + frameW - roleX - roleW * 0.5f;
        m_roleQuad.y = y + roleY - roleH * 0.5f;
        drawQuad(m_roleQuad, m_noPlayerImage);
    }

    m_frameQuad.x = x;
    m_frameQuad.y = y + frameY;
    m_frameQuad.w = frameW;
    m_frameQuad.h = frameH;
    drawQuad(m_frameQuad, m_frame);
    // The shadow is given the frame's place and size before its own update, each frame, so it
    // follows when a script moves or resizes the table.
    m_dropShadow->setEnabled(true);
    m_dropShadow->setX(m_frameQuad.x);
    m_dropShadow->setY(m_frameQuad.y);
    m_dropShadow->w = frameW;
    m_dropShadow->h = frameH;
    m_dropShadow->update(engine, dt);

    // Covers the top rowHeight of the frame, reusing the frame texture with a colour, so it has to
    // be drawn after the frame.
    m_titleRowQuad.x = x;
    m_titleRowQuad.y = y + frameY;
    m_titleRowQuad.w = frameW;
    m_titleRowQuad.h = rowHeight;
    copyColour(colourWithAlpha(titleRowColour, fade), m_titleRowQuad.white);
    drawQuad(m_titleRowQuad, m_frame);
    playerCompareDrawCentred(fonts, skillsFont.use(kPlayerCompareName, "skillsFont"), Localise("Skills"), x, frameW,
                             y + frameY + skillsY, colourWithAlpha(textColour, fade));

    CFont* font = textFont.use(kPlayerCompareName, "textFont");
    // When the same record is set as both players, the second bars would only repeat the first, so
    // they are left out; the header still shows the player twice.
    const bool secondBars = second && second != base;
    const int32_t n = rowCount(*base, second);
    for (int32_t i = 0; i < n; ++i) {
        // The title row takes the first rowHeight, hence i + 1. With frameY 100 and rowHeight 30,
        // row 0 starts at y + 130 and row 5 at y + 280. frameH does not follow the row count, so
        // six rows leave the frame as tall as twelve.
        const float rowY = y + frameY + float(i + 1) * rowHeight;
        if (i % 2 == 0 && m_utilTexture) {
            m_tintQuad.x = x;
            m_tintQuad.y = rowY + evenRowTintY;
            m_tintQuad.w = frameW;
            m_tintQuad.h = evenRowTintH;
            copyColour(evenRowTint, m_tintQuad.white);
            drawQuad(m_tintQuad, m_utilTexture);
        }
        // One label serves both bars and takes its wording from the base player's bowling, which
        // is why rowCount drops the bowling rows when only one of two players bowls pace.
        drawTextVirtualScreen(fonts, x + textX, rowY + textY,
                              skillLabel(i, base->identity.bowlType, base->identity.bowlsRightHanded()),
                              colourWithAlpha(textColour, fade), font, 1.0f, false);
        // The single slider keeps its settings between draws, so fill and texture are set before
        // each bar; the height set here also serves the second bar.
        m_slider.setFill(base->skills.getSkillPercent(i));
        m_slider.setFillTexture(m_baseFill);
        m_slider.setHeight(sliderH);
        m_slider.draw(x + sliderX, rowY + sliderAY, fade, dt, false, false);
        if (secondBars) {
            // Skill values decide the fill texture, while the bar's length comes from the percent.
            // The test is strict: 71 against 70 gets the better fill, 70 against 70 the other one.
            const bool better = second->skills.getSkillValue(i) > base->skills.getSkillValue(i);
            m_slider.setFill(second->skills.getSkillPercent(i));
            m_slider.setFillTexture(better ? m_betterFill : m_otherFill);
            m_slider.draw(x + sliderX, rowY + sliderBY, fade, dt, false, false);
        }
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CPlayerCompareWidgetClassInfo;

namespace {

void playerCompareLoadTextures(CPlayerCompareWidget& widget, lua_State* L, CEngineServices* engine,
                               const char* titleBackgroundName, const char* frameName)
{
    const char* method = "CPlayerCompareWidget.loadTextures";
    CTexture2* titleBackground = luaLoadUiTexture(L, engine, titleBackgroundName, method);
    widget.adoptTextures(titleBackground, luaLoadUiTexture(L, engine, frameName, method));
}

void playerCompareLoadSliderTextures(CPlayerCompareWidget& widget, lua_State* L, CEngineServices* engine,
                                     const char* barName, const char* baseFillName, const char* betterFillName,
                                     const char* otherFillName, const char* arrowName)
{
    const char* method = "CPlayerCompareWidget.loadSliderTextures";
    // The base fill goes into all three of the slider's fill arguments, because update chooses the
    // fill texture itself before each bar.
    widget.slider().loadTextures(L, engine, barName, baseFillName, baseFillName, baseFillName, arrowName, method);
    // Loaded again so that the widget has a reference of its own; the slider gives its textures
    // back separately in dispose.
    CTexture2* base = luaLoadUiTexture(L, engine, baseFillName, method);
    CTexture2* better = luaLoadUiTexture(L, engine, betterFillName, method);
    widget.adoptFillTextures(base, better, luaLoadUiTexture(L, engine, otherFillName, method));
}

void playerCompareLoadRoleIcons(CPlayerCompareWidget& widget, lua_State* L, CEngineServices* engine,
                                const char* atlasName, const char* noPlayerImageName)
{
    const char* method = "CPlayerCompareWidget.loadRoleIcons";
    CTexture2* atlas = luaLoadUiTexture(L, engine, atlasName, method);
    widget.adoptRoleIcons(atlas, luaLoadUiTexture(L, engine, noPlayerImageName, method));
}

void playerCompareLoadRankIcons(CPlayerCompareWidget& widget, lua_State* L, CEngineServices* engine,
                                const char* atlasName, float iconWidth, float cellWidth)
{
    widget.adoptRankIcons(luaLoadUiTexture(L, engine, atlasName, "CPlayerCompareWidget.loadRankIcons"), iconWidth,
                          cellWidth);
}

// Reads as null once the player has ended, so a script can check this property without the error
// that update raises.
CPlayer* playerCompareBase(const CPlayerCompareWidget& widget) { return widget.getBasePlayer(); }
void playerCompareSetBase(CPlayerCompareWidget& widget, CPlayer* player) { widget.setBasePlayer(player); }
CPlayer* playerCompareSecond(const CPlayerCompareWidget& widget) { return widget.getSecondPlayer(); }
// nil (or nothing) clears it.
void playerCompareSetSecond(CPlayerCompareWidget& widget, paLuaOptional<CPlayer*> player)
{
    widget.setSecondPlayer(player.present ? player.value : nullptr);
}

} // namespace

void luaRegisterCPlayerCompareWidget(paLuaTableScope& scope)
{
    using C = CPlayerCompareWidget;
    // The base class and the classes used in the signatures below are registered before the class
    // that refers to them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CPlayerRegistration);
    // Plain fields are written by scripts with no check or notice, which works because update
    // reads them afresh. Fonts and players go through functions, since they are held in wrappers.
    luaBeginClass<C, CWidget>(scope, "CPlayerCompareWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setUtilTexture", &C::setUtilTexture)
        .method("loadTextures", &playerCompareLoadTextures)
        .method("loadSliderTextures", &playerCompareLoadSliderTextures)
        .method("loadRoleIcons", &playerCompareLoadRoleIcons)
        .method("loadRankIcons", &playerCompareLoadRankIcons)
        .property("basePlayer", &playerCompareBase, &playerCompareSetBase)
        .property("secondPlayer", &playerCompareSecond, &playerCompareSetSecond)
        .field("titleText", &C::titleText)
        .property("titleTextFont", &luaWidgetFontOf<C, &C::titleTextFont>, &luaSetWidgetFont<C, &C::titleTextFont>)
        .property("playerNameFont", &luaWidgetFontOf<C, &C::playerNameFont>,
                  &luaSetWidgetFont<C, &C::playerNameFont>)
        .property("textFont", &luaWidgetFontOf<C, &C::textFont>, &luaSetWidgetFont<C, &C::textFont>)
        .property("skillsFont", &luaWidgetFontOf<C, &C::skillsFont>, &luaSetWidgetFont<C, &C::skillsFont>)
        .field("titleTextColour", &C::titleTextColour)
        .field("basePlayerNameColour", &C::basePlayerNameColour)
        .field("secondPlayerNameColour", &C::secondPlayerNameColour)
        .field("titleRowColour", &C::titleRowColour)
        .field("evenRowTint", &C::evenRowTint)
        .field("textColour", &C::textColour)
        .field("titleBgX", &C::titleBgX)
        .field("titleTextY", &C::titleTextY)
        .field("rankX", &C::rankX)
        .field("rankY", &C::rankY)
        .field("roleX", &C::roleX)
        .field("roleY", &C::roleY)
        .field("roleW", &C::roleW)
        .field("roleH", &C::roleH)
        .field("basePlayerNameY", &C::basePlayerNameY)
        .field("secondPlayerNameY", &C::secondPlayerNameY)
        .field("frameX", &C::frameX)
        .field("frameY", &C::frameY)
        .field("frameW", &C::frameW)
        .field("frameH", &C::frameH)
        .field("rowHeight", &C::rowHeight)
        .field("evenRowTintY", &C::evenRowTintY)
        .field("evenRowTintH", &C::evenRowTintH)
        .field("textX", &C::textX)
        .field("textY", &C::textY)
        .field("skillsY", &C::skillsY)
        .field("sliderX", &C::sliderX)
        .field("sliderW", &C::sliderW)
        .field("sliderH", &C::sliderH)
        .field("sliderAY", &C::sliderAY)
        .field("sliderBY", &C::sliderBY);
}
