#pragma once
// One row of the awards list as scripts fill it: how often the award was
// earned (0: locked), its experience value and name (kept for scripts, not
// drawn), its description wrapped to a width, and its icon. A copy holds
// its own reference to the icon, so the list's copy and the script's item
// each give theirs back.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CTexture2;
class CAwardsMenuItem;
PA_LUA_CLASS(CAwardsMenuItem, g_CAwardsMenuItemClassInfo);

class CAwardsMenuItem {
public:
    CAwardsMenuItem() = default;
    CAwardsMenuItem(const CAwardsMenuItem& other);
    CAwardsMenuItem(CAwardsMenuItem&& other) noexcept;
    CAwardsMenuItem& operator=(const CAwardsMenuItem& other);
    CAwardsMenuItem& operator=(CAwardsMenuItem&& other) noexcept;
    ~CAwardsMenuItem();

    // Takes the caller's reference; the icon held before is given back.
    void setIcon(CTexture2* texture);
    CTexture2* getIcon() const { return m_icon; }
    void releaseIcon();

    int32_t timesEarned = 0;
    int32_t xp = 0;
    paString name;
    paString description; // already wrapped

private:
    CTexture2* m_icon = nullptr; // lifetime: owns one reference, given back on replacement, release or destruction
};

extern int32_t g_CAwardsMenuItemRegistration;
// "CAwardsMenuItem" (scripts construct it without arguments):
// loadIcon(engine, name), setDescription(engine, text, width, font);
// properties timesEarned, xp, name, icon (read-only).
void luaRegisterCAwardsMenuItem(paLuaTableScope& scope);
