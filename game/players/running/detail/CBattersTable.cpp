#include "game/players/running/detail/CBattersTable.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paBlockView.h"

paLuaClassInfo g_CBattersTableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBattersTable, g_CBattersTableRegistration);

void luaRegisterCBattersTable(paLuaTableScope& scope)
{
    using B = CBattersTable;
    luaRunClassRegistration(scope, g_CBatterTableRegistration);
    luaBeginValueClass<B>(scope, "CBattersTable", 0, luaConstructValue<B>)
        // Views: writes through them change the table.
        PA_BLOCK_PROPERTY(B, striker, CBatterTable)
        PA_BLOCK_PROPERTY(B, nonStriker, CBatterTable)
        .field("approachThreshold", &B::approachThreshold);
}
