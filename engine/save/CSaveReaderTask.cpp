/*
 * Builds the task that polls a save reader's operation and makes it available to Lua. The task
 * takes the operation and not the reader; the base class paSaveTask holds it and turns its status
 * into a task status. The reader flag passed here is true, which gives the no-file and corrupt
 * statuses errors of their own.
 */
#include "engine/save/CSaveReaderTask.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/save/CSaveReader.h"

CSaveReaderTask::CSaveReaderTask(CSaveReader& source) : CSaveReaderTask(source.getOperation()) {}

CSaveReaderTask::CSaveReaderTask(CSaveFileOperation* operation) : paSaveTask(operation, true) {}

// ---------------------------------------------------------------- Lua class "CSaveReaderTask"

namespace {

void constructReaderTask(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    CSaveReader& source = *luaCheckArgument<CSaveReader*>(L, 2);
    // Raises a script error; otherwise the task would be built without an operation and report a
    // failure with no hint of the cause.
    if (source.isDisposed())
        luaL_argerror(L, 2, "the reader was disposed");
    const paLuaCurrentState current(L);
    ::new (storage) CSaveReaderTask(source);
    luaMarkInstanceOwned(L, instance);
}

} // namespace

paLuaClassInfo g_CSaveReaderTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSaveReaderTask, g_CSaveReaderTaskRegistration);

void luaRegisterCSaveReaderTask(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_CSaveReaderRegistration);
    luaBeginClass<CSaveReaderTask, CTask>(scope, "CSaveReaderTask")
        .ownedConstructor(constructReaderTask, 1)
        .registerVtable(CSaveReaderTask(static_cast<CSaveFileOperation*>(nullptr)));
}
