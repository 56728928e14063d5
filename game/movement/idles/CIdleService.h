#pragma once
// The catalogue of idle animations: every distinct animation of the groups
// the scripts add gets an 8-bit idle id (0, 1, 2, ... in order of first
// appearance; 255 is "no idle"), with the animation's name and the name of
// the clip that measures its duration; each group keeps its animations
// (frequency, loop bound) and the names of its flavour groups, which are
// offered on top of it to players whose appearance matches their flags.
//
// Idle ids travel in requests and the draw depends on the order of a group's
// entries, so a group's "anims" are visited sorted by name bytes: every
// machine hands out the same ids whatever order the table was built in.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/movement/idles/CIdleContext.h"

#include <cstdint>
#include <vector>

// ORDER: the flag bits (1 << value) of an idle group's flavour flags.
enum CIdleFlavourFlags : int32_t {
    kIdleFlavour_None = 0,
    kIdleFlavour_Sunglasses = 1,
    kIdleFlavour_Headgear = 2,
};

class CIdleService {
public:
    static constexpr int32_t kMaxFlavourNames = 3;
    static constexpr int32_t kMaxIdles = 255;

    struct Entry {
        uint8_t idleId;
        float frequency;
        int32_t maxLoopCount; // 0 when not given
    };
    struct Group {
        CIdleGroupName flavourNames[kMaxFlavourNames];
        int32_t flavourCount = 0;
        uint16_t flavourFlags = 0;
        bool hasFlavourFlags = false;
        std::vector<Entry> entries;
    };

    CIdleService() = default;
    CIdleService(const CIdleService&) = delete;
    CIdleService& operator=(const CIdleService&) = delete;

    // The group of that name, or null.
    const Group* findGroup(const CIdleGroupName& name) const;
    const Group* findGroup(const char* name) const;
    // The names of an idle id ("" for an id never handed out).
    const char* getIdleAnimName(int32_t idleId) const;
    const char* getDurationAnimName(int32_t idleId) const;
    bool hasIdle(int32_t idleId) const { return idleId >= 0 && idleId < int32_t(m_idleAnimNames.size()); }
    int32_t idleCount() const { return int32_t(m_idleAnimNames.size()); }

    // One animation of a group as addGroup reads it.
    struct AnimSpec {
        const char* name;
        float frequency;
        int32_t maxLoopCount;
        const char* durationAnimation; // null: the animation itself
    };
    // Adds or replaces a group (flavour names at most 3, the animations in
    // the order given). False, with the service unchanged, when the idles
    // would pass 255 or the flavour names 3.
    bool addGroup(const char* name, const char* const* flavourNames, int32_t flavourCount, bool hasFlavourFlags,
                  uint16_t flavourFlags, const AnimSpec* anims, int32_t animCount);

    // addGroup(name, table): the scripts' form; broken limits are Lua errors.
    void luaAddGroup(lua_State* L, const char* name, int table);

private:
    int32_t findIdle(const char* name) const;

    struct NamedGroup {
        CIdleGroupName name;
        Group group;
    };
    std::vector<NamedGroup> m_groups;
    std::vector<paString> m_idleAnimNames;
    std::vector<paString> m_durationAnimNames;
};

PA_LUA_VALUE_CLASS(CIdleFlavourFlags, g_CIdleFlavourFlagsClassInfo);
PA_LUA_CLASS(CIdleService, g_CIdleServiceClassInfo);
extern int32_t g_CIdleServiceRegistration;
// "CIdleFlavourFlags" and "CIdleService".
void luaRegisterCIdleService(paLuaTableScope& scope);
