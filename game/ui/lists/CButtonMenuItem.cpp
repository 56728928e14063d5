/*
 * Holds the data of one button row and keeps the reference counts of its two icons right when rows
 * are copied, assigned or destroyed. Copying takes a new reference to each icon, while adoptIcons
 * takes over references the caller already holds; releaseIcons gives them back.
 */
#include "game/ui/lists/CButtonMenuItem.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/paUiTextures.h"

namespace {

// Returns the same pointer after counting it, so it can stand in an initialiser or an argument;
// null passes through uncounted.
CTexture2* buttonItemTakeRef(CTexture2* texture)
{
    if (texture)
        texture->addRef();
    return texture;
}

} // namespace

// Declaring the copy operations leaves the class without implicit moves, so a vector that grows
// copies its rows and destroys the old ones. entryFrame is copied too, which keeps a running entry
// animation in step.
CButtonMenuItem::CButtonMenuItem(const CButtonMenuItem& other)
    : enabled(other.enabled), label(other.label), description(other.description), entryFrame(other.entryFrame),
      m_icon(buttonItemTakeRef(other.m_icon)), m_highlightedIcon(buttonItemTakeRef(other.m_highlightedIcon))
{
}

CButtonMenuItem& CButtonMenuItem::operator=(const CButtonMenuItem& other)
{
    if (this == &other)
        return *this;
    enabled = other.enabled;
    label = other.label;
    description = other.description;
    entryFrame = other.entryFrame;
    // The new references are taken before the old ones are given back, so an icon shared by both
    // items cannot drop to no references in between.
    adoptIcons(buttonItemTakeRef(other.m_icon), buttonItemTakeRef(other.m_highlightedIcon));
    return *this;
}

CButtonMenuItem::~CButtonMenuItem() { releaseIcons(); }

void CButtonMenuItem::adoptIcons(CTexture2* icon, CTexture2* highlightedIcon)
{
    replaceUiTexture(m_icon, icon);
    replaceUiTexture(m_highlightedIcon, highlightedIcon);
}

void CButtonMenuItem::releaseIcons()
{
    releaseUiTexture(m_icon);
    releaseUiTexture(m_highlightedIcon);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CButtonMenuItemClassInfo;

namespace {

void buttonItemLoadIcon(CButtonMenuItem& item, lua_State* L, CEngineServices* engine, const char* iconName,
                        const char* highlightedName)
{
    CTexture2* icon = luaLoadUiTexture(L, engine, iconName, "CButtonMenuItem.loadIcon");
    // The old pair is replaced only after both loads have returned.
    item.adoptIcons(icon, luaLoadUiTexture(L, engine, highlightedName, "CButtonMenuItem.loadIcon"));
}

} // namespace

void luaRegisterCButtonMenuItem(paLuaTableScope& scope)
{
    using I = CButtonMenuItem;
    luaRunClassRegistration(scope, g_CEngineServicesRegistration);
    luaBeginClass<I>(scope, "CButtonMenuItem")
        .ownedConstructor<>()
        .method("loadIcon", &buttonItemLoadIcon)
        .field("enabled", &I::enabled)
        .field("label", &I::label)
        .field("description", &I::description);
}
