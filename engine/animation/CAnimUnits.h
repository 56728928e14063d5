#pragma once
// Animation units by name and kind, and a reference to one by index. The
// least form: no units load yet, so a set finds nothing (-1) unless its
// owner added names to it; lookups go by the FNV-1a hash of the name, as
// the loaded sets will.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAnimUnits {
public:
    static constexpr int32_t kCapacity = 64;

    // The unit's index, or -1 when the set holds no unit of that name and kind.
    int32_t find(uint32_t nameHash, int32_t kind) const;
    int32_t find(const char* name, int32_t kind) const;
    // Adds a unit at the next index and answers it; -1 when the set is full.
    int32_t add(const char* name, int32_t kind);
    int32_t count() const { return m_count; }

private:
    struct Unit {
        uint32_t nameHash;
        int32_t kind;
    };
    Unit m_units[kCapacity] = {};
    int32_t m_count = 0;
};

// An animation unit's index in its set; -1 for none.
struct CAnimUnitRef {
    int32_t animUnitIndex = -1;
};

PA_LUA_CLASS(CAnimUnits, g_CAnimUnitsClassInfo);
PA_LUA_VALUE_CLASS(CAnimUnitRef, g_CAnimUnitRefClassInfo);
extern int32_t g_CAnimUnitsRegistration;
void luaRegisterCAnimUnits(paLuaTableScope& scope);
