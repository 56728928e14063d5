/*
 * Turns a club, from either of two club types, into one side of a fixture: a name already cut to
 * width and a loaded icon. The script wrappers at the end pull the name and icon key out of the
 * club and pass them through setHome or setAway to one shared helper. setResult builds its text
 * from the stored names, so both sides have to be set before it. Copies share the icon textures
 * but count their own references, which is why copying and destruction are written by hand.
 */
#include "game/ui/clubs/CClubVSMenuItem.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/rules/format/CMatchType.h"
#include "game/ui/clubs/paClubIcons.h"

// Copying the icon pointers member by member would leave two items giving back a single reference.
// Both slots start out null through their member initialisers, so holdUiTexture finds nothing held
// here.
CClubVSMenuItem::CClubVSMenuItem(const CClubVSMenuItem& other)
    : homeName(other.homeName), awayName(other.awayName), matchInfo(other.matchInfo), resultSet(other.resultSet),
      summary(other.summary), resultText(other.resultText)
{
    holdUiTexture(m_homeIcon, other.m_homeIcon);
    holdUiTexture(m_awayIcon, other.m_awayIcon);
}

CClubVSMenuItem& CClubVSMenuItem::operator=(const CClubVSMenuItem& other)
{
    // Leaves early on self-assignment, so an icon slot is never both the source and the target of
    // holdUiTexture.
    if (this == &other)
        return *this;
    homeName = other.homeName;
    awayName = other.awayName;
    matchInfo = other.matchInfo;
    resultSet = other.resultSet;
    summary = other.summary;
    resultText = other.resultText;
    holdUiTexture(m_homeIcon, other.m_homeIcon);
    holdUiTexture(m_awayIcon, other.m_awayIcon);
    return *this;
}

CClubVSMenuItem::~CClubVSMenuItem() { releaseIcons(); }

void CClubVSMenuItem::releaseIcons()
{
    releaseUiTexture(m_homeIcon);
    releaseUiTexture(m_awayIcon);
}

namespace {

void clubVsSetSide(CEngineServices* engine, CFont* font, const char* name, const char* iconKey, paString& outName,
                   CTexture2*& outIcon)
{
    // The loaded icon's reference passes straight to the slot.
    replaceUiTexture(outIcon, loadSmallClubIcon(uiTextureManager(engine), iconKey));
    CFontRenderer* fonts = engine ? static_cast<CFontRenderer*>(engine->findService("fontRenderer")) : nullptr;
    // The name is stored already cut, so drawing and the result text both work from the short
    // form. Without an engine the renderer passed here is null.
    outName = trimTextVirtual(fonts, paString::fromCString(name), CClubVSMenuItem::kNameWidth, font, 1.0f);
}

} // namespace

void CClubVSMenuItem::setHome(CEngineServices* engine, CFont* font, const char* name, const char* iconKey)
{
    clubVsSetSide(engine, font, name, iconKey, homeName, m_homeIcon);
}

void CClubVSMenuItem::setAway(CEngineServices* engine, CFont* font, const char* name, const char* iconKey)
{
    clubVsSetSide(engine, font, name, iconKey, awayName, m_awayIcon);
}

// Changes just these two texts; the home side, both icons and any stored result stay as they were.
void CClubVSMenuItem::setIsBye()
{
    awayName = paString::fromCString("-");
    matchInfo = paString::fromCString(Localise("Bye"));
}

void CClubVSMenuItem::setResult(const CMatchResult& result, const CMatchType& matchType)
{
    // One set of rules feeds both the summary and the text, so the two describe the result on the
    // same terms.
    const CMatchResultRules rules = CMatchResultRules::fromMatchType(matchType);
    result.fillResultSummary(rules, &summary);
    paFixedString260 text;
    // The names go in as they stand now. Calling setHome or setAway later does not rebuild this
    // text, and a side with no name is passed as an empty string.
    result.getResultString(rules, homeName.c_str(), awayName.c_str(), true, true, &text);
    resultText = paString::fromCString(text.c_str());
    resultSet = true;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CClubVSMenuItemClassInfo;

namespace {

void clubVsSetHomeClub(CClubVSMenuItem& item, CEngineServices* engine, CFont* font, const CClub& club)
{
    item.setHome(engine, font, club.getName().c_str(), club.getIconKey().c_str());
}

void clubVsSetAwayClub(CClubVSMenuItem& item, CEngineServices* engine, CFont* font, const CClub& club)
{
    item.setAway(engine, font, club.getName().c_str(), club.getIconKey().c_str());
}

// Any temporary that readFixedText returns lasts until the end of the full expression, so both
// pointers stay valid throughout the call.
void clubVsSetHomeMatchClub(CClubVSMenuItem& item, CEngineServices* engine, CFont* font, const CMatchClub& club)
{
    item.setHome(engine, font, readFixedText(club.name).c_str(), readFixedText(club.icon).c_str());
}

void clubVsSetAwayMatchClub(CClubVSMenuItem& item, CEngineServices* engine, CFont* font, const CMatchClub& club)
{
    item.setAway(engine, font, readFixedText(club.name).c_str(), readFixedText(club.icon).c_str());
}

void clubVsSetIsBye(CClubVSMenuItem& item, CEngineServices*) { item.setIsBye(); }

} // namespace

void luaRegisterCClubVSMenuItem(paLuaTableScope& scope)
{
    using I = CClubVSMenuItem;
    // The classes that the methods below take as arguments are registered before the class itself.
    luaRunClassRegistration(scope, g_CEngineServicesRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaRunClassRegistration(scope, g_CClubRegistration);
    luaRunClassRegistration(scope, g_CMatchClubRegistration);
    luaRunClassRegistration(scope, g_CMatchResultRegistration);
    luaRunClassRegistration(scope, g_CMatchTypeRegistration);
    luaBeginClass<I>(scope, "CClubVSMenuItem")
        .ownedConstructor<>()
        .method("setHomeClub", &clubVsSetHomeClub)
        .method("setAwayClub", &clubVsSetAwayClub)
        .method("setHomeMatchClub", &clubVsSetHomeMatchClub)
        .method("setAwayMatchClub", &clubVsSetAwayMatchClub)
        .method("setIsBye", &clubVsSetIsBye)
        .method("setResult", &I::setResult)
        .property("resultSet", &I::isResultSet)
        .field("matchInfo", &I::matchInfo);
}
