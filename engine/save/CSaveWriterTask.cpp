/*
 * Builds the task that polls a save writer's operation and makes it available to Lua. The task
 * takes the operation and not the writer, and paSaveTask holds it, so the writer may be disposed
 * while the task still polls. The reader flag passed here is false, so the no-file and corrupt
 * statuses count as unknown errors, while a full disk has its own.
 */
#include "engine/save/CSaveWriterTask.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/save/CSaveWriter.h"

CSaveWriterTask::CSaveWriterTask(CSaveWriter& source) : CSaveWriterTask(source.getOperation()) {}

CSaveWriterTask::CSaveWriterTask(CSaveFileOperation* operation) : paSaveTask(operation, false) {}

// ---------------------------------------------------------------- Lua class "CSaveWriterTask"

namespace {

void constructWriterTask(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    CSaveWriter& source = *luaCheckArgument<CSaveWriter*>(L, 2);
    // Stops the script with an argument error, since a disposed writer has no operation left to
    // poll.
    if (source.isDisposed())
        luaL_argerror(L, 2, "the writer was disposed");
    const paLuaCurrentState current(L);
    ::new (storage) CSaveWriterTask(source);
    luaMarkInstanceOwned(L, instance);
}

} // namespace

paLuaClassInfo g_CSaveWriterTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSaveWriterTask, g_CSaveWriterTaskRegistration);

void luaRegisterCSaveWriterTask(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_CSaveWriterRegistration);
    luaBeginClass<CSaveWriterTask, CTask>(scope, "CSaveWriterTask")
        .ownedConstructor(constructWriterTask, 1)
        .registerVtable(CSaveWriterTask(static_cast<CSaveFileOperation*>(nullptr)));
}
