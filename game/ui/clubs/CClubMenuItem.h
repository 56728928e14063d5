#pragma once
// One row of a club list: the club's id (255: an entry that is no club, such
// as "New" or "Add"), its name as shown, its era text, its icon key, the
// icon once a draw has asked for it with its fade-in, the two ratings in
// half-stars and the rank cell (255: the name alone). The texts are held
// strings of the row's own; every copy holds its own reference to the icon.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/ui/widgets/CWidgetFader.h"

#include <cstdint>

class CTexture2;
class CClubMenuItem;
PA_LUA_CLASS(CClubMenuItem, g_CClubMenuItemClassInfo);

class CClubMenuItem {
public:
    static constexpr uint8_t kNotAClub = 255;
    static constexpr uint8_t kNoRank = 255;

    CClubMenuItem() = default;
    CClubMenuItem(const CClubMenuItem& other);
    CClubMenuItem& operator=(const CClubMenuItem& other);
    ~CClubMenuItem();

    // Takes over the caller's reference, giving back the one held before.
    void adoptIcon(CTexture2* icon);
    void releaseIcon();
    CTexture2* icon() const { return m_icon; }

    uint8_t clubId = 0;
    paString name;
    paString era;
    paString iconKey;
    CWidgetFader iconFader;
    uint8_t battingStars = 0; // half-stars, 0 to 10
    uint8_t bowlingStars = 0;
    uint8_t rank = 0;

private:
    CTexture2* m_icon = nullptr; // lifetime: owns one reference, given back by release or destruction
};

// "CClubMenuItem" (no constructor: the club manager makes them): properties
// name and era.
void luaRegisterCClubMenuItem(paLuaTableScope& scope);
