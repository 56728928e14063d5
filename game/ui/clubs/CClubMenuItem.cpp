/*
 * Copies, assigns and destroys club rows so that each row accounts for its own icon reference, and
 * shows scripts the name and era. Declaring the copy operations leaves the class without move
 * ones, so a growing vector or a sort copies rows through here as well.
 */
#include "game/ui/clubs/CClubMenuItem.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/paUiTextures.h"

CClubMenuItem::CClubMenuItem(const CClubMenuItem& other)
    : clubId(other.clubId), name(other.name), era(other.era), iconKey(other.iconKey), iconFader(other.iconFader),
      battingStars(other.battingStars), bowlingStars(other.bowlingStars), rank(other.rank)
{
    holdUiTexture(m_icon, other.m_icon);
}

// The icon goes through holdUiTexture, as a bare pointer copy would leave two rows giving back one
// reference. A field added to the class must be added here and in the copy constructor.
CClubMenuItem& CClubMenuItem::operator=(const CClubMenuItem& other)
{
    if (this == &other)
        return *this;
    clubId = other.clubId;
    name = other.name;
    era = other.era;
    iconKey = other.iconKey;
    iconFader = other.iconFader;
    battingStars = other.battingStars;
    bowlingStars = other.bowlingStars;
    rank = other.rank;
    holdUiTexture(m_icon, other.m_icon);
    return *this;
}

CClubMenuItem::~CClubMenuItem() { releaseIcon(); }

void CClubMenuItem::adoptIcon(CTexture2* icon) { replaceUiTexture(m_icon, icon); }

void CClubMenuItem::releaseIcon() { releaseUiTexture(m_icon); }

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CClubMenuItemClassInfo;

void luaRegisterCClubMenuItem(paLuaTableScope& scope)
{
    using I = CClubMenuItem;
    luaBeginClass<I>(scope, "CClubMenuItem").field("name", &I::name).field("era", &I::era);
}
