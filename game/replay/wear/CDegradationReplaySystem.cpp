/*
 * Records the wear clock as one float and plays it back by blending two recorded values into the
 * same kind of clock. Both classes look the clock up through a held script value on each use, and
 * the registration at the end exposes them to Lua.
 */
#include "game/replay/wear/CDegradationReplaySystem.h"

#include "engine/luabind/paLuaBind.h"
#include "game/replay/paReplayBind.h"
#include "game/replay/wear/CDegradationTimeContext.h"

// Can return null, so callers test the result each time.
CDegradationTimeContext* CDegradationReplaySystem::clock() const
{
    return timeContext.get<CDegradationTimeContext>(currentLuaState);
}

void CDegradationReplaySystem::record(CReplayRecordWriter& writer, int32_t)
{
    const CDegradationTimeContext* context = clock();
    writer.writeF32(context ? context->time : 0.0f);
}

CDegradationTimeContext* CDegradationReplaySystemPlaybackInstance::clock() const
{
    return timeContext.get<CDegradationTimeContext>(currentLuaState);
}

int32_t CDegradationReplaySystemPlaybackInstance::beginPlayback(const CIdList*)
{
    // While this flag is set, the tile refuses new impacts and picks sprites by their time instead
    // of by how many are pending.
    if (CDegradationTimeContext* context = clock())
        context->replaying = true;
    return 0;
}

void CDegradationReplaySystemPlaybackInstance::endPlayback(int32_t)
{
    if (CDegradationTimeContext* context = clock())
        context->replaying = false;
}

void CDegradationReplaySystemPlaybackInstance::playbackFrame(CReplayRecordReader& reader0, const uint8_t*,
                                                             CReplayRecordReader& reader1, const uint8_t*, float t,
                                                             int32_t)
{
    const float a = reader0.readF32();
    const float b = reader1.readF32();
    // Recorded times 2.0 and 2.5 with t 0.5 give 2.25. A result below the previous frame's makes
    // the tile subtract sprites.
    if (CDegradationTimeContext* context = clock())
        context->time = (b - a) * t + a;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CDegradationReplaySystemClassInfo;
paLuaClassInfo g_CDegradationReplaySystemPlaybackInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDegradationReplaySystem, g_CDegradationReplaySystemRegistration);

void luaRegisterCDegradationReplaySystem(paLuaTableScope& scope)
{
    using S = CDegradationReplaySystem;
    using P = CDegradationReplaySystemPlaybackInstance;
    // The base class and the clock's class are registered before the classes below refer to them.
    luaRunClassRegistration(scope, g_CReplaySystemRegistration);
    luaRunClassRegistration(scope, g_CDegradationTimeContextRegistration);
    {
        auto system = luaBeginClass<S, CReplaySystem>(scope, "CDegradationReplaySystem");
        system.ownedConstructor(luaConstructReplay<S>, 2);
        luaAddHeldProperty<S, CDegradationTimeContext, &S::timeContext>(system, "timeContext");
    }
    auto playback = luaBeginClass<P, CReplaySystemPlaybackInstance>(scope, "CDegradationReplaySystemPlaybackInstance");
    playback.ownedConstructor(luaConstructReplay<P>, 2);
    luaAddHeldProperty<P, CDegradationTimeContext, &P::timeContext>(playback, "timeContext");
}
