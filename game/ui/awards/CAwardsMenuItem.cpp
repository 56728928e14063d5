/*
 * Manages an award record whose delicate part is the icon, a counted texture reference held
 * through a raw pointer. Copying takes a further reference, moving hands over the existing one and
 * empties the source, and destruction gives back what is still held. Scripts reach the icon and
 * the description through the two Lua functions, which load or wrap first and then store the
 * result in the item.
 */
#include "game/ui/awards/CAwardsMenuItem.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paVirtualScreenText.h"

#include <utility>

CAwardsMenuItem::CAwardsMenuItem(const CAwardsMenuItem& other)
    : timesEarned(other.timesEarned), xp(other.xp), name(other.name), description(other.description)
{
    // The member initialiser has already made m_icon null here, so there is no earlier icon to
    // give back.
    holdUiTexture(m_icon, other.m_icon);
}

// Being noexcept lets std::vector move items when it grows instead of copying them. The source's
// pointer is nulled, since otherwise both destructors would give back the same reference.
CAwardsMenuItem::CAwardsMenuItem(CAwardsMenuItem&& other) noexcept
    : timesEarned(other.timesEarned), xp(other.xp), name(std::move(other.name)),
      description(std::move(other.description)), m_icon(other.m_icon)
{
    other.m_icon = nullptr;
}

CAwardsMenuItem& CAwardsMenuItem::operator=(const CAwardsMenuItem& other)
{
    if (this == &other)
        return *this;
    timesEarned = other.timesEarned;
    xp = other.xp;
    name = other.name;
    description = other.description;
    holdUiTexture(m_icon, other.m_icon);
    return *this;
}

CAwardsMenuItem& CAwardsMenuItem::operator=(CAwardsMenuItem&& other) noexcept
{
    // Without this test an item moved onto itself would end with a null icon, its reference lost.
    if (this == &other)
        return *this;
    timesEarned = other.timesEarned;
    xp = other.xp;
    name = std::move(other.name);
    description = std::move(other.description);
    replaceUiTexture(m_icon, other.m_icon);
    other.m_icon = nullptr;
    return *this;
}

CAwardsMenuItem::~CAwardsMenuItem() { releaseUiTexture(m_icon); }

void CAwardsMenuItem::setIcon(CTexture2* texture) { replaceUiTexture(m_icon, texture); }

void CAwardsMenuItem::releaseIcon() { releaseUiTexture(m_icon); }

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CAwardsMenuItemClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAwardsMenuItem, g_CAwardsMenuItemRegistration);

namespace {

void awardsItemLoadIcon(CAwardsMenuItem& item, lua_State* L, CEngineServices* engine, const char* name)
{
    item.setIcon(luaLoadUiTexture(L, engine, name, "CAwardsMenuItem.loadIcon"));
}

void awardsItemSetDescription(CAwardsMenuItem& item, lua_State* L, CEngineServices* engine, const paString& text,
                              float width, CFont* font)
{
    CFontRenderer* fonts = luaUiFontRenderer(L, engine, "CAwardsMenuItem.setDescription");
    // The text is wrapped here, once, for this width and font at scale 1. A later change of either
    // needs another call, as drawing does not wrap again.
    item.description = wrapTextVirtual(fonts, text, width, font, 1.0f);
}

} // namespace

void luaRegisterCAwardsMenuItem(paLuaTableScope& scope)
{
    using I = CAwardsMenuItem;
    // The texture and font classes, which the icon property and setDescription use, are registered
    // ahead of this one.
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<I>(scope, "CAwardsMenuItem")
        .ownedConstructor<>()
        .method("loadIcon", &awardsItemLoadIcon)
        .method("setDescription", &awardsItemSetDescription)
        .field("timesEarned", &I::timesEarned)
        .field("xp", &I::xp)
        .field("name", &I::name)
        .property("icon", &I::getIcon);
}
