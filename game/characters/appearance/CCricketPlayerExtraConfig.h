#pragma once
// What a character needs of its player besides the appearance: the shirt's
// lettering (name, side's name, number), the age and the height scale. A
// small value: every hand-over between scripts and native code copies it,
// and a copy adds a reference to each name.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CCricketPlayerExtraConfig {
    paString shirtPlayerName;
    paString shirtTeamName;
    int32_t shirtNumber = 0;
    int32_t age = 0;
    // A full-height character until a script says otherwise.
    float heightScale = 1.0f;
};

PA_LUA_CLASS(CCricketPlayerExtraConfig, g_CCricketPlayerExtraConfigClassInfo);
// "CCricketPlayerExtraConfig"(): the five fields as read-write properties;
// native code hands scripts owned copies. Registered first of the
// appearance record's family (luaRegisterCCricketCharacterVisualConfig).
void luaRegisterCCricketPlayerExtraConfig(paLuaTableScope& scope);
