#include "game/ui/players/CPartyMemberWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paDataFormat.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/metagame/players/CPartyMemberStats.h"

#include <cstdint>

CPartyMemberWidget::CPartyMemberWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CPartyMemberWidget::dispose()
{
    releaseUiTexture(m_rankBaseTexture);
    releaseUiTexture(m_chipTexture);
    releaseUiTexture(m_rankTexture);
}

bool CPartyMemberWidget::isLoaded() const
{
    return m_rankBaseTexture && m_rankBaseTexture->isLoaded() && m_chipTexture && m_chipTexture->isLoaded();
}

void CPartyMemberWidget::adoptTextures(CTexture2* rankBase, CTexture2* chip)
{
    replaceUiTexture(m_rankBaseTexture, rankBase);
    replaceUiTexture(m_chipTexture, chip);
}

void CPartyMemberWidget::adoptRankTexture(CTexture2* rank) { replaceUiTexture(m_rankTexture, rank); }

bool CPartyMemberWidget::setRankTextureFormat(const paString& format)
{
    // The format is a script's: it is filled in here, never handed to printf.
    paFixedString260 probe;
    if (format.length() > 0 && !formatDataWithInt(probe, format.c_str(), 1))
        return false;
    m_rankTextureFormat = format;
    return true;
}

namespace {

// Experience counts beyond the 32-bit signed range show as its largest.
void partyMemberAppendPoints(paFixedString& out, uint32_t points)
{
    paFixedString260 digits;
    formatIntWithThousands(digits, points > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(points));
    out.appendFixed(digits);
}

} // namespace

void CPartyMemberWidget::setPartyMemberInfo(const paString& name, uint32_t xp)
{
    m_name = name;
    releaseUiTexture(m_rankTexture);
    m_level = CPartyMemberStats::levelFromExperience(xp);
    m_rankTextureName.clear();
    if (m_rankTextureFormat.length() > 0)
        formatDataWithInt(m_rankTextureName, m_rankTextureFormat.c_str(), m_level);
    m_xpText.clear();
    m_xpText.appendString(xpTextBaseStr);
    m_xpText.append(": ");
    partyMemberAppendPoints(m_xpText, xp);
    m_xpProgressText.clear();
    m_xpProgressText.appendString(xpProgressBaseStr);
    uint32_t gained = 0, step = 0;
    if (CPartyMemberStats::experienceProgressInLevel(xp, &gained, &step)) {
        m_xpProgressText.append(": ");
        partyMemberAppendPoints(m_xpProgressText, gained);
        m_xpProgressText.append(" / ");
        partyMemberAppendPoints(m_xpProgressText, step);
    } else {
        m_xpProgressText.append(": -");
    }
}

void CPartyMemberWidget::unsetPartyMember()
{
    m_name = paString();
    releaseUiTexture(m_rankTexture);
}

void CPartyMemberWidget::setPartyMember(CPartyMember* member, MemberName nameOf)
{
    m_member.reset(member);
    m_memberSet = member != nullptr;
    m_memberName = nameOf;
}

void CPartyMemberWidget::drawImage(CUIQuad& quad, CTexture2* texture, float x, float y)
{
    quad.x = x;
    quad.y = y;
    quad.w = float(texture->getWidth());
    quad.h = float(texture->getHeight());
    quad.alpha = m_fader.value;
    m_aide->drawImageCell(texture, m_aide->cellShader(), quad);
}

namespace {

void partyMemberDrawText(CFontRenderer* fonts, CFont* font, const char* text, float x, float y, bool alignRight,
                         const vec4& colour)
{
    if (alignRight)
        x -= measureTextWidthVirtual(fonts, text, font, 1.0f);
    drawTextVirtualScreen(fonts, x, y, text, colour, font, 1.0f, false);
}

} // namespace

void CPartyMemberWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded() || m_name.length() == 0)
        return;
    CWidget::update(engine, dt);
    CFontRenderer* fonts = fontRendererOf(engine);
    const float ax = getX(), ay = getY(), fade = m_fader.value;
    drawImage(m_rankBaseQuad, m_rankBaseTexture, ax + rankBaseX, ay + rankBaseY);
    if (chipEnabled)
        drawImage(m_chipQuad, m_chipTexture, ax + chipX, ay + chipY);
    if (m_rankTexture && m_rankTexture->isLoaded())
        drawImage(m_rankQuad, m_rankTexture, ax + rankX, ay + rankY);
    const CPartyMember* member = watchedOrGone(m_member, m_memberSet, "CPartyMemberWidget", "partyMember");
    const paString gamertag = member && m_memberName ? m_memberName(*member) : m_name;
    partyMemberDrawText(fonts, gamertagFont.use("CPartyMemberWidget", "gamertag font"), gamertag.c_str(),
                        ax + gamertagX, ay + gamertagY, gamertagAlignRight, colourWithAlpha(gamertagColour, fade));
    partyMemberDrawText(fonts, xpFont.use("CPartyMemberWidget", "xp font"), m_xpText.c_str(), ax + xpTextX,
                        ay + xpTextY, xpTextAlignRight, colourWithAlpha(xpColour, fade));
    // The progress line does not fade with the widget.
    partyMemberDrawText(fonts, xpProgressFont.use("CPartyMemberWidget", "xp progress font"),
                        m_xpProgressText.c_str(), ax + xpProgressX, ay + xpProgressY, xpProgressAlignRight,
                        xpProgressColour);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CPartyMemberWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPartyMemberWidget, g_CPartyMemberWidgetRegistration);

void luaLoadPartyMemberRank(lua_State* L, CPartyMemberWidget& widget, CEngineServices* engine, const char* method)
{
    if (*widget.rankTextureName())
        widget.adoptRankTexture(luaLoadUiTexture(L, engine, widget.rankTextureName(), method));
}

namespace {

void partyMemberLoadTextures(CPartyMemberWidget& widget, lua_State* L, CEngineServices* engine,
                             const char* rankBaseName, const char* chipName)
{
    CTexture2* rankBase = luaLoadUiTexture(L, engine, rankBaseName, "CPartyMemberWidget.loadTextures");
    widget.adoptTextures(rankBase, luaLoadUiTexture(L, engine, chipName, "CPartyMemberWidget.loadTextures"));
}

void partyMemberSetFonts(CPartyMemberWidget& widget, lua_State* L, CEngineServices* engine, const char* xpName,
                         const char* gamertagName, const char* xpProgressName)
{
    CFontRenderer* fonts = luaUiFontRenderer(L, engine, "CPartyMemberWidget.setFonts");
    widget.xpFont.reset(fonts->getFontByName(xpName));
    widget.gamertagFont.reset(fonts->getFontByName(gamertagName));
    widget.xpProgressFont.reset(fonts->getFontByName(xpProgressName));
}

void partyMemberSetInfo(CPartyMemberWidget& widget, lua_State* L, CEngineServices* engine, const paString& name,
                        paLuaInteger xp)
{
    if (xp.value < 0 || xp.value > INT32_MAX)
        luaL_argerror(L, 4, lua_pushfstring(L, "experience points 0 to %d expected, got %f", INT32_MAX,
                                            double(xp.value)));
    widget.setPartyMemberInfo(name, uint32_t(xp.value));
    luaLoadPartyMemberRank(L, widget, engine, "CPartyMemberWidget.setPartyMemberInfo");
}

paString partyMemberRankFormat(const CPartyMemberWidget& widget) { return widget.getRankTextureFormat(); }
void partyMemberSetRankFormat(CPartyMemberWidget& widget, lua_State* L, const paString& format)
{
    if (!widget.setRankTextureFormat(format))
        luaL_error(L, "CPartyMemberWidget.rankTextureFormat: \"%s\" is not a name format with exactly one integer "
                      "conversion (%%d)",
                   format.c_str());
}

} // namespace

void luaRegisterCPartyMemberWidget(paLuaTableScope& scope)
{
    using C = CPartyMemberWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<C, CWidget>(scope, "CPartyMemberWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadTextures", &partyMemberLoadTextures)
        .method("setFonts", &partyMemberSetFonts)
        .method("setPartyMemberInfo", &partyMemberSetInfo)
        .method("unsetPartyMember", &C::unsetPartyMember)
        .field("rankBaseX", &C::rankBaseX)
        .field("rankBaseY", &C::rankBaseY)
        .field("chipX", &C::chipX)
        .field("chipY", &C::chipY)
        .field("rankX", &C::rankX)
        .field("rankY", &C::rankY)
        .field("xpTextX", &C::xpTextX)
        .field("xpTextY", &C::xpTextY)
        .field("xpProgressX", &C::xpProgressX)
        .field("xpProgressY", &C::xpProgressY)
        .field("gamertagX", &C::gamertagX)
        .field("gamertagY", &C::gamertagY)
        .field("chipEnabled", &C::chipEnabled)
        .field("xpTextAlignRight", &C::xpTextAlignRight)
        .field("xpProgressAlignRight", &C::xpProgressAlignRight)
        .field("gamertagAlignRight", &C::gamertagAlignRight)
        .property("rankTextureFormat", &partyMemberRankFormat, &partyMemberSetRankFormat)
        .field("xpTextBaseStr", &C::xpTextBaseStr)
        .field("xpProgressBaseStr", &C::xpProgressBaseStr)
        .field("xpColour", &C::xpColour)
        .field("xpProgressColour", &C::xpProgressColour)
        .field("gamertagColour", &C::gamertagColour);
}
