#pragma once
// A named team kit: a 25-byte name and the kit's appearance. A plain record;
// copying is a byte copy.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/CCricketUniformVisualConfig.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

struct CUniform {
    static constexpr int32_t NAME_MAX_LENGTH = 24;

    char name[NAME_MAX_LENGTH + 1] = {};
    // Current from the start, as a list's entries that were not loaded are.
    CCricketUniformVisualConfig config = currentKit();

    // The keyed record: "name" (25 bytes) and the kit's appearance a byte a
    // key; a read upgrades the kit and marks it current.
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

private:
    static constexpr CCricketUniformVisualConfig currentKit()
    {
        CCricketUniformVisualConfig kit;
        kit.version = CCricketUniformVisualConfig::kCurrentVersion;
        return kit;
    }
};
static_assert(sizeof(CUniform) == 92, "a uniform is 92 bytes of a match club");

PA_LUA_CLASS(CUniform, g_CUniformClassInfo);
extern int32_t g_CUniformRegistration;
// "CUniform" (constructible): name (a text cut to 24 bytes), config (the
// embedded CCricketUniformVisualConfig; assigning copies one in),
// set(other), NAME_MAX_LENGTH.
void luaRegisterCUniform(paLuaTableScope& scope);
