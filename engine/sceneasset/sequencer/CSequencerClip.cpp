/*
 * Lets scripts read a sequencer's clips through small values holding a serial and an index. Every
 * access goes through check, which finds the live sequencer again and raises a Lua error if it is
 * gone. Scripts can then read a clip's length, have its channel values at a given time passed to a
 * function, or write them into an output.
 */
#include "engine/sceneasset/sequencer/CSequencerClip.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/sequencer/CSequencer.h"
#include "engine/sceneasset/sequencer/CSequencerOutput.h"

paLuaClassInfo g_CSequencerClipClassInfo;

const paSequencerClip& CSequencerClip::check(lua_State* L, const CSequencer** owner) const
{
    const CSequencer* at = CSequencer::findLive(sequencer);
    // luaL_error does not return, so callers get a valid owner and clip. The references hold until
    // script code next runs.
    if (!at || !at->isReadyForUse() || index < 0 || index >= at->getFile().getClipCount())
        luaL_error(L, "CSequencerClip: the clip's sequencer is no longer loaded");
    *owner = at;
    return at->getFile().getClip(index);
}

// ---- Lua ------------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterCSequencerClip, g_CSequencerClipRegistration);

namespace {

uint32_t clipLength(const CSequencerClip& clip, lua_State* L)
{
    const CSequencer* owner;
    return clip.check(L, &owner).length;
}

void clipCollect(const CSequencerClip& clip, lua_State* L, float time, paLuaFunction function)
{
    const CSequencer* owner;
    // The function may unload the sequencer: the clip is checked again
    // before every channel and before the loop's bound is read.
    for (uint32_t k = 0;; ++k) {
        const paSequencerClip& current = clip.check(L, &owner);
        if (k >= current.channelCount)
            break;
        const paSequencerChannel& channel = owner->getFile().getChannel(current, k);
        float value;
        // A channel that yields no value at this time is skipped, without a call.
        if (!channel.evaluate(time, &value))
            continue;
        // Lua expects the function below its arguments: the channel name, then the value.
        function.push();
        lua_pushstring(L, channel.name);
        lua_pushnumber(L, value);
        function.call(2, 0);
    }
}

void clipOutput(const CSequencerClip& clip, lua_State* L, float time, CSequencerOutput* output)
{
    const CSequencer* owner;
    // An output of another sequencer takes the channels its block has room for.
    const paSequencerClip& record = clip.check(L, &owner);
    output->write(owner->getFile(), record, time);
}

} // namespace

void luaRegisterCSequencerClip(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CSequencerOutputRegistration);
    luaBeginValueClass<CSequencerClip>(scope, "CSequencerClip", 0, nullptr, false)
        .property("length", &clipLength)
        .method("collect", &clipCollect)
        .method("output", &clipOutput);
}
