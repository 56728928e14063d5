/*
 * Supplies the shared behaviour of body animation controllers: reading their settings from a Lua
 * table, keeping the animation data they point into alive, and default root motion and velocity. A
 * controller is normally set up first, through parseMetadata and registerAnimUnit, and then asked
 * for motion with each command's own channel and play records passed in. Named values live in
 * those records too, so getValue returns an address inside them and the Lua setter writes straight
 * through it. Registration also publishes the motion state enum.
 */
#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/animation/commands/paControllerLayers.h"

#include "engine/animation/blob/paAnimationBlob.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

// Registering nothing releases both held blobs and clears the pointers into them, so the release
// logic stays in one place.
CBodyAnimationController::~CBodyAnimationController() { registerAnimUnit(nullptr, nullptr, nullptr); }

// The base has no named values, so from Lua getValueSupported gives false and setValue raises an
// error unless a derived kind overrides this.
float* CBodyAnimationController::getValue(CBodyCommandChannels&, const paString&) { return nullptr; }

void CBodyAnimationController::parseMetadata(lua_State* L, int table, int self)
{
    // Every field is read before any is kept: reading a script's table may
    // run its code, which may end this controller (self, when given, is
    // checked again before the writes).
    table = table < 0 && table > LUA_REGISTRYINDEX ? lua_gettop(L) + table + 1 : table;
    // Pushes the value even when it is nil, so each call needs exactly one pop, whichever way the
    // test goes. Those pushes are also why a relative table index was made absolute above: with
    // five values on the stack, -1 becomes 5. Pseudo-indices are left as they are.
    const auto field = [L, table](const char* key) {
        lua_getfield(L, table, key);
        return !lua_isnil(L, -1);
    };
    // These are the values for keys the table lacks. They are written back as well, so parsing a
    // second table resets a number or flag it omits instead of keeping the earlier one.
    int32_t readLoopCount = 0;
    int32_t readTime = 127;
    uint8_t readDriveRotation = 0;
    uint8_t readLooping = 1;
    uint8_t readFootFalls = 0;
    if (field("loopCount"))
        readLoopCount = int32_t(luaL_checkinteger(L, -1));
    lua_pop(L, 1);
    if (field("time"))
        readTime = int32_t(luaL_checkinteger(L, -1));
    lua_pop(L, 1);
    if (field("animDriveRotation"))
        readDriveRotation = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
    if (field("looping"))
        readLooping = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
    if (field("footFallMatching"))
        readFootFalls = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
    // The alias stays on the stack until it is copied.
    const char* alias = field("transitionAlias") ? luaL_checkstring(L, -1) : nullptr;
    // Has to come after the last table read and before the first member write, since the writes go
    // through this. An error raised up to this point leaves the settings untouched.
    if (self != 0)
        luaCheckStillLive(L, &g_CBodyAnimationControllerClassInfo, self, this);
    looping = readLooping;
    loopCount = readLoopCount;
    time = readTime;
    animDriveRotation = readDriveRotation;
    footFallMatching = readFootFalls;
    if (alias)
        transitionAlias = paString::fromCString(alias);
    // Removes the alias or the nil in its place; only now may the string behind alias be
    // collected.
    lua_pop(L, 1);
}

void CBodyAnimationController::registerAnimUnit(const CAnimUnits* units, const CAnimUnit* unit,
                                                const CMotionSet* motions)
{
    // The blobs these point into stay while the controller keeps them.
    paAnimationBlob* unitsBlob = units ? paAnimationBlob::findHolding(units) : nullptr;
    paAnimationBlob* motionBlob = motions ? paAnimationBlob::findHolding(motions) : nullptr;
    if (unitsBlob)
        unitsBlob->addRef();
    if (motionBlob)
        motionBlob->addRef();
    // The old blobs are released only after the new ones gained their reference. Registering the
    // same data again would otherwise risk dropping the last reference to a blob that is about to
    // be stored.
    if (m_unitsBlob)
        m_unitsBlob->release();
    if (m_motionBlob)
        m_motionBlob->release();
    m_unitsBlob = unitsBlob;
    m_motionBlob = motionBlob;
    animUnits = units;
    animUnit = unit;
    motionSet = motions;
}

float contextBlendWeight(int32_t index, float w0, float w1, float w2)
{
    switch (index) {
    case 0: return 1.0f;
    case 1: return (w0 + w1) == 0.0f ? 1.0f : w1 / (w0 + w1);
    case 2: return w2;
    default: return -1.0f;
    }
}

vec2 getBodyMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                   const CBodyCommandChannels& channels, const CBodyCommandPlayState& play)
{
    return paControllerLayers::rootMotionToPose(provider, rootJoint, from, to, play, channels.poseDirection);
}

// The command's parameters play no part here; a derived kind that needs them overrides this.
vec2 CBodyAnimationController::getMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                                         const CBodyCommandParams&, const CBodyCommandChannels& channels,
                                         const CBodyCommandPlayState& play)
{
    return getBodyMotion(provider, rootJoint, from, to, channels, play);
}

void CBodyAnimationController::updateVelocity(CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState& play)
{
    play.velocity = play.rootVelocity;
}

// ---------------------------------------------------------------- Lua "CBodyAnimationController", "CMotionStateEnum"

paLuaClassInfo g_CBodyAnimationControllerClassInfo;
paLuaClassInfo g_CMotionStateEnumClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBodyAnimationController, g_CBodyAnimationControllerRegistration);

namespace {

void controllerFinalize(CBodyAnimationController& c) { c.finalize(); }

// Reads its table argument in place: the keys are metadata names, not a record's fields.
void controllerParseMetadata(CBodyAnimationController& c, lua_State* L, paLuaAny table)
{
    // Checked first because lua_getfield on a value that cannot be indexed would raise a less
    // clear error from inside the parse.
    luaL_checktype(L, table.index, LUA_TTABLE);
    // The 1 is the stack index of the controller itself, the receiver of the method call, and
    // turns on the check that it is still live.
    c.parseMetadata(L, table.index, 1);
}

// A value the controller lacks is the script's error.
float* controllerValue(CBodyAnimationController& c, CBodyCommandChannels& channels, const char* name)
{
    return c.getValue(channels, paString::fromCString(name));
}

void controllerSetValue(CBodyAnimationController& c, lua_State* L, CBodyCommandChannels& channels, const char* name,
                        float value)
{
    // The address points into the command's channel record, so the write changes that one command
    // and not others served by the same controller.
    float* at = controllerValue(c, channels, name); // no string is held when the error leaves
    if (!at)
        luaL_error(L, "setValue: the controller has no value \"%s\"", name);
    *at = value;
}

bool controllerValueSupported(CBodyAnimationController& c, CBodyCommandChannels& channels, const char* name)
{
    return controllerValue(c, channels, name) != nullptr;
}

} // namespace

void luaRegisterCBodyAnimationController(paLuaTableScope& scope)
{
    // registerAnimUnit takes units and motion sets as arguments, so their classes are registered
    // before the method that uses them.
    luaRunClassRegistration(scope, g_CAnimUnitsRegistration);
    luaRunClassRegistration(scope, g_CMotionSetRegistration);
    paLuaEnumBuilder states;
    luaBeginEnum(scope.state(), states, &g_CMotionStateEnumClassInfo, "CMotionStateEnum");
    // The position in this list is the enum value, so it must follow CMotionStateEnum in order.
    // Raising kMotionStateCount without adding a name here would leave a null entry that the loop
    // passes on.
    static const char* const kStateNames[kMotionStateCount] = {"Invalid",  "Moving",   "StartFace", "StrafeStart",
                                                                "StrafeTurn", "Strafing", "Turning",   "Stop"};
    for (int32_t state = 0; state < kMotionStateCount; ++state)
        states.addValue(state, kStateNames[state]);
    states.setCount(kMotionStateCount);
    states.close();
    luaBeginClass<CBodyAnimationController>(scope, "CBodyAnimationController")
        .method("finalize", &controllerFinalize)
        .method("parseMetadata", &controllerParseMetadata)
        .method("registerAnimUnit", &CBodyAnimationController::registerAnimUnit)
        .method("setValue", &controllerSetValue)
        .method("getValueSupported", &controllerValueSupported);
}
