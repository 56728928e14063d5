#pragma once
// One row of a button menu as scripts fill it: whether navigation may stop
// on it, its two icons (plain and highlighted) and its two lines of text.
// A script's item lives in its Lua value; the menu keeps copies. Every
// holder, item or copy, holds a reference of its own to each icon, given
// back when it lets go, so one item added twice is no double release.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CEngineServices;
class CTexture2;
class CButtonMenuItem;
PA_LUA_CLASS(CButtonMenuItem, g_CButtonMenuItemClassInfo);

class CButtonMenuItem {
public:
    CButtonMenuItem() = default;
    CButtonMenuItem(const CButtonMenuItem& other);
    CButtonMenuItem& operator=(const CButtonMenuItem& other);
    ~CButtonMenuItem();

    // Takes over the caller's references, giving back those held before.
    void adoptIcons(CTexture2* icon, CTexture2* highlightedIcon);
    // Gives back both icons.
    void releaseIcons();

    CTexture2* icon() const { return m_icon; }
    CTexture2* highlightedIcon() const { return m_highlightedIcon; }

    bool enabled = false;
    paString label;
    paString description;
    int32_t entryFrame = 0; // frames into the row's entry animation

private:
    CTexture2* m_icon = nullptr;            // lifetime: owns one reference, given back by release or destruction
    CTexture2* m_highlightedIcon = nullptr; // lifetime: owns one reference, given back by release or destruction
};

// "CButtonMenuItem" (made by scripts with no arguments, owned by its value):
// loadIcon(engine, icon name, highlighted icon name); properties enabled,
// label, description. Registered by the game widget hub with the menu.
void luaRegisterCButtonMenuItem(paLuaTableScope& scope);
