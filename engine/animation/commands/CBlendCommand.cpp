/*
 * Answers timing questions about a blend command from the play state its channel writes, and
 * exposes the command and its parameter record to Lua. Each timing query looks at the state first
 * and does arithmetic on clock, frame time and play rate only while the clip plays. Scripts see
 * the parameters as a detached copy, so a change takes three steps: read params, edit the copy,
 * assign it back. The integer setters narrow script numbers to the small stored types.
 */
#include "engine/animation/commands/CBlendCommand.h"

#include "engine/luabind/paLuaBind.h"

#include <cfloat>

CBlendCommand::~CBlendCommand() = default;

const paLuaClassInfo* CBlendCommand::getClassInfo() const { return &g_CBlendCommandClassInfo; }

float CBlendCommand::timeUntilFrame(float frame) const
{
    // Relies on the order of CBlendCommandState: Created and Submitted both lie below Playing. A
    // new state has to be placed with this comparison in mind, here and in the two queries below.
    if (state < kBlendCommand_Playing)
        return FLT_MAX;
    if (state == kBlendCommand_Finished)
        return 0.0f;
    // Keeps the division below from dividing by zero; a clip that stands still does not reach
    // another frame.
    if (params.playrate == 0.0f)
        return FLT_MAX;
    // Frame 30 at 1/30 s per frame lies at 1.0 s; with the clock at 0.5 s and play rate 2 the
    // answer is 0.25 s. The result is in played seconds, not clip seconds.
    return (frame * params.frameTime - time) / params.playrate;
}

float CBlendCommand::getTimeRemaining() const
{
    if (state < kBlendCommand_Playing)
        return FLT_MAX;
    if (state == kBlendCommand_Finished)
        return 0.0f;
    // A looping clip has no end to wait for, so it answers like a stopped one.
    if (params.looping || params.playrate == 0.0f)
        return FLT_MAX;
    // For a 2 s clip at 0.5 s and play rate 1.5 this gives 1 s.
    return (duration - time) / params.playrate;
}

float CBlendCommand::getAnimationTime() const
{
    if (state < kBlendCommand_Playing)
        return 0.0f;
    // Once finished, the full duration is reported whatever value the clock last held.
    return state == kBlendCommand_Finished ? duration : time;
}

// ---------------------------------------------------------------- Lua classes "CBlendCommand", "CBlendCommandParams"

paLuaClassInfo g_CBlendCommandClassInfo;
paLuaClassInfo g_CBlendCommandParamsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBlendCommand, g_CBlendCommandRegistration);

namespace blendCommandLua {

using Params = CBlendCommandParams;
using Command = CBlendCommand;

paString paramsAnim(const Params& p) { return p.anim; }
paString paramsJointClass(const Params& p) { return p.jointClass; }
void setParamsJointClass(Params& p, paLuaOptional<paString> value)
{
    // An absent value stores an empty string, so a script can clear the joint class.
    p.jointClass.assign(value.present ? value.value : paString::fromCString(""));
}
Time paramsStartTime(const Params& p) { return p.startTime; }
void setParamsStartTime(Params& p, Time value) { p.startTime = value; }
float paramsPlayrate(const Params& p) { return p.playrate; }
void setParamsPlayrate(Params& p, float value) { p.playrate = value; }
int32_t paramsOffset(const Params& p) { return p.offset; }
// Below 0 is the script's error; else the low 8 bits, as stored.
void setParamsOffset(Params& p, lua_State* L, paLuaInteger value)
{
    if (value.value < 0)
        luaL_error(L, "negative offset");
    // Only the low byte survives, so the stored range is 0 to 255 although the field is 16 bits
    // wide: 300 becomes 44.
    p.offset = int16_t(uint8_t(uint64_t(value.value)));
}
CAnimationBitMask paramsTags(const Params& p) { return p.tags; }
void setParamsTags(Params& p, CAnimationBitMask tags) { p.tags = tags; }
int32_t paramsTime(const Params& p) { return p.time; }
// Wraps through the low byte into a signed one, without a range error: 200 is stored as -56, and
// 127 is the largest value kept as given.
void setParamsTime(Params& p, paLuaInteger v) { p.time = int8_t(uint8_t(uint64_t(v.value))); }
int32_t paramsBlendoutTime(const Params& p) { return p.blendoutTime; }
// Wraps the same way but unsigned: 300 is stored as 44 and -1 as 255.
void setParamsBlendoutTime(Params& p, paLuaInteger v) { p.blendoutTime = uint8_t(uint64_t(v.value)); }
bool paramsLooping(const Params& p) { return p.looping != 0; }
void setParamsLooping(Params& p, bool value) { p.looping = value ? 1 : 0; }
// Points into the record's own string, so the text is good only while that record lives and its
// anim is unchanged.
const char* paramsWatch(const Params& p) { return p.anim.c_str(); }

const char* commandAnim(const Command& c) { return c.getAnim(); }
float animationTime(const Command& c) { return c.getAnimationTime(); }
float timeUntilFrame(const Command& c, float frame) { return c.timeUntilFrame(frame); }
bool playing(const Command& c) { return c.isPlaying(); }
bool finished(const Command& c) { return c.isFinished(); }
// Looks the name up without registering it, so asking about an unknown tag uses up none of the 16
// bits.
bool testBit(const Command& c, const char* name) { return c.params.tags.test(name); }
float blendWeight(const Command& c) { return c.weight; }
// A copy of the command's parameters: changing it leaves the command alone
// until it is assigned back (setCommandParams).
paLuaOwned<Params> commandParams(const Command& c) { return {c.params}; }
// Replaces the whole record, including anim and the frame time, which have no setter in Lua. The
// play state (time, weight, duration, state) lies outside the record and stays as it is, so the
// next timing query combines the old clock with the new rate.
void setCommandParams(Command& c, Params& p)
{
    if (&p != &c.params)
        c.params = p;
}

} // namespace blendCommandLua

void luaRegisterCBlendCommand(paLuaTableScope& scope)
{
    // The base class and the tag mask come first, because CBlendCommand is declared as derived
    // from the one and the "tags" property passes the other by value.
    luaRunClassRegistration(scope, g_CAnimationCommandRegistration);
    luaRunClassRegistration(scope, g_CAnimationBitMaskRegistration);
    luaBeginClass<CBlendCommandParams>(scope, "CBlendCommandParams")
        .ownedCopies()
        .property("anim", &blendCommandLua::paramsAnim)
        .property("jointClass", &blendCommandLua::paramsJointClass, &blendCommandLua::setParamsJointClass)
        .property("startTime", &blendCommandLua::paramsStartTime, &blendCommandLua::setParamsStartTime)
        .property("playrate", &blendCommandLua::paramsPlayrate, &blendCommandLua::setParamsPlayrate)
        .property("offset", &blendCommandLua::paramsOffset, &blendCommandLua::setParamsOffset)
        .property("tags", &blendCommandLua::paramsTags, &blendCommandLua::setParamsTags)
        .property("time", &blendCommandLua::paramsTime, &blendCommandLua::setParamsTime)
        .property("blendoutTime", &blendCommandLua::paramsBlendoutTime, &blendCommandLua::setParamsBlendoutTime)
        .property("looping", &blendCommandLua::paramsLooping, &blendCommandLua::setParamsLooping)
        .toWatch(&blendCommandLua::paramsWatch);
    // The "Primary" names are second names for the same functions, so both spellings give the same
    // answer.
    luaBeginClass<CBlendCommand, CAnimationCommand>(scope, "CBlendCommand")
        .property("anim", &blendCommandLua::commandAnim)
        .property("params", &blendCommandLua::commandParams, &blendCommandLua::setCommandParams)
        .method("getAnimationTime", &blendCommandLua::animationTime)
        .method("getTimeUntilAnimFrame", &blendCommandLua::timeUntilFrame)
        .method({"isPlaying", "isPlayingPrimary"}, &blendCommandLua::playing)
        .method({"isFinished", "isFinishedPrimary"}, &blendCommandLua::finished)
        .method("testBit", &blendCommandLua::testBit)
        .method("getBlendWeight", &blendCommandLua::blendWeight);
}
