#pragma once
// The sound system, as far as start-up and the frame need it yet. There is
// no audio kit: nothing is played. It records what it is told (its
// initialisation, updates and category flags), so that callers can be checked.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBlobManager;

class CFMODSystem {
public:
    static constexpr int32_t kMaxCategories = 8;

    CFMODSystem() = default;
    CFMODSystem(const CFMODSystem&) = delete;
    CFMODSystem& operator=(const CFMODSystem&) = delete;

    // The banks would be read through the blob source; designer: the
    // "fmodDesigner" option. True: the null output always starts.
    bool initialise(CBlobManager* blobs, bool designer, int32_t flags, void* windowHandle);
    void update(float dt);
    // The flag of a named event category ("master": 1 while the application is active).
    void setCategoryFlag(const char* category, int32_t value);
    // -1 for a category never set.
    int32_t getCategoryFlag(const char* category) const;
    void shutdown() { m_initialised = false; }

    bool isInitialised() const { return m_initialised; }
    int32_t getUpdateCount() const { return m_updateCount; }

private:
    struct Category {
        char name[32];
        int32_t value;
    };
    CBlobManager* m_blobs = nullptr;
    bool m_initialised = false;
    int32_t m_updateCount = 0;
    Category m_categories[kMaxCategories] = {};
    int32_t m_categoryCount = 0;
};

// The sound system's one-byte proxy that scripts hold.
struct CSoundManagerProxy {
    uint8_t value;
};

PA_LUA_CLASS(CFMODSystem, g_CSoundManagerClassInfo);
PA_LUA_CLASS(CSoundManagerProxy, g_CSoundManagerProxyClassInfo);
extern int32_t g_CSoundManagerRegistration;
// "CSoundManager" with "CSoundManagerProxy", without Lua members yet.
void luaRegisterCSoundManager(paLuaTableScope& scope);
