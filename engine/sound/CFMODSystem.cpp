#include "engine/sound/CFMODSystem.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

bool CFMODSystem::initialise(CBlobManager* blobs, bool designer, int32_t flags, void* windowHandle)
{
    (void)designer;
    (void)flags;
    (void)windowHandle;
    m_blobs = blobs;
    m_initialised = true;
    return true;
}

void CFMODSystem::update(float dt)
{
    (void)dt;
    ++m_updateCount;
}

void CFMODSystem::setCategoryFlag(const char* category, int32_t value)
{
    for (int32_t i = 0; i < m_categoryCount; ++i)
        if (strcmp(m_categories[i].name, category) == 0) {
            m_categories[i].value = value;
            return;
        }
    if (m_categoryCount == kMaxCategories || strlen(category) >= sizeof m_categories[0].name)
        paFatal("CFMODSystem::setCategoryFlag: no room for the category \"%s\"", category);
    Category& slot = m_categories[m_categoryCount++];
    strcpy(slot.name, category);
    slot.value = value;
}

int32_t CFMODSystem::getCategoryFlag(const char* category) const
{
    for (int32_t i = 0; i < m_categoryCount; ++i)
        if (strcmp(m_categories[i].name, category) == 0)
            return m_categories[i].value;
    return -1;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSoundManagerClassInfo;
paLuaClassInfo g_CSoundManagerProxyClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSoundManager, g_CSoundManagerRegistration);

void luaRegisterCSoundManager(paLuaTableScope& scope)
{
    luaBeginClass<CFMODSystem>(scope, "CSoundManager");
    luaBeginClass<CSoundManagerProxy>(scope, "CSoundManagerProxy");
}
