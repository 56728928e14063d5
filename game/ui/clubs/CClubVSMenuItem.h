#pragma once
// One fixture of a club-versus list as scripts fill it: the home and away
// clubs' names (cut to 196 virtual pixels) and icons, the text between
// them, and once played the result's summary and text. A script's item
// lives in its Lua value and the menu keeps copies; every holder holds its
// own reference to each icon.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/rules/scorecard/CMatchResult.h"

#include <cstdint>

class CEngineServices;
class CFont;
class CTexture2;
class CClubVSMenuItem;
PA_LUA_CLASS(CClubVSMenuItem, g_CClubVSMenuItemClassInfo);

class CClubVSMenuItem {
public:
    // The width club names are cut to, in virtual pixels.
    static constexpr float kNameWidth = 196.0f;

    CClubVSMenuItem() = default;
    CClubVSMenuItem(const CClubVSMenuItem& other);
    CClubVSMenuItem& operator=(const CClubVSMenuItem& other);
    ~CClubVSMenuItem();

    // The name cut in the font through the engine's font renderer, and the
    // small icon of the key (a held icon is given back first).
    void setHome(CEngineServices* engine, CFont* font, const char* name, const char* iconKey);
    void setAway(CEngineServices* engine, CFont* font, const char* name, const char* iconKey);
    // "-" as the away name, the localised "Bye" between the clubs.
    void setIsBye();
    // The summary and result text of the played match.
    void setResult(const CMatchResult& result, const CMatchType& matchType);
    void releaseIcons();

    CTexture2* homeIcon() const { return m_homeIcon; }
    CTexture2* awayIcon() const { return m_awayIcon; }
    bool isResultSet() const { return resultSet; }

    paString homeName;
    paString awayName;
    paString matchInfo;
    bool resultSet = false;
    CMatchResultSummary summary;
    paString resultText;

private:
    CTexture2* m_homeIcon = nullptr; // lifetime: owns one reference, given back by release or destruction
    CTexture2* m_awayIcon = nullptr; // lifetime: owns one reference, given back by release or destruction
};

// "CClubVSMenuItem" (made by scripts with no arguments, owned by its value):
// setHomeClub, setAwayClub(engine, font, club), setHomeMatchClub,
// setAwayMatchClub(engine, font, match club), setIsBye(engine),
// setResult(result, match type); properties resultSet (read), matchInfo.
// Registered by the game widget hub with the menu.
void luaRegisterCClubVSMenuItem(paLuaTableScope& scope);
