/*
 * Ties one gamer to an input device, the game object under control and the gamer's settings. Every
 * use of the device goes through getInput, which answers null once the CInput has been destroyed,
 * so the methods test it each time. controlObject and releaseControl move control between objects
 * and reset the stick reading that getInputDirectionCamera builds up from call to call.
 * vibrateController records a fade that updateController plays step by step. The bindings at the
 * end check script arguments and turn 1-based indices into 0-based ones.
 */
#include "game/sim/objects/CGamer.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/input/CIInputControlManager.h"
#include "engine/input/CInput.h"
#include "engine/input/CInputEvent.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/ids/CGamerIdFactory.h"
#include "game/sim/ids/GamerId.h"

#include <cmath>
#include <cstring>

namespace {

// Serves two tests: a stick at or below this is at rest, and a snapshot magnitude below it means
// that no snapshot is held.
constexpr float kRestMagnitude = 0.001f;
constexpr float kMagnitudeChange = 0.2f;
constexpr float kSteadyCameraDegrees = 1.0f;
constexpr float kSteadyStickDegrees = 2.0f;
constexpr float kRadiansToDegrees = 57.295779513f;

// The dot product is the cosine only for vectors of unit length. The clamp keeps a product that
// rounding has pushed just past 1 inside the domain of the arc cosine.
float angleDegrees(const vec2& a, const vec2& b)
{
    return paAcos(clamp1(a.x * b.x + a.y * b.y, -1.0f, 1.0f)) * kRadiansToDegrees;
}

} // namespace

// Made by scripts: weak, so the collector deletes it with its last reference.
CGamer::CGamer() : paLuaObjectHandle(this, kWeakTable) {}

CGamer::~CGamer()
{
    // Releasing a script reference needs a Lua state, so the step is skipped when there is none.
    if (currentLuaState)
        m_inputValue.release();
}

void CGamer::setInput(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index)) {
        m_input = nullptr;
        m_inputSerial = 0;
        m_inputValue.release();
        return;
    }
    // The class check comes before any member is assigned, so an error raised here leaves the
    // previous input in place.
    CInput* input = static_cast<CInput*>(luaCheckClassArgument(L, &g_CInputClassInfo, index));
    m_inputValue.assignFromStack(L, index);
    m_input = input;
    // The serial is kept beside the pointer because a later CInput can be allocated at the same
    // address; getInput passes both to findLive.
    m_inputSerial = input->getSerial();
}

CInput* CGamer::getInput() const
{
    return m_input ? CInput::findLive(m_input, m_inputSerial) : nullptr;
}

// Hands back the very script value given to setInput, or nil once the native input is gone, even
// though the value is still held. The 1 is the number of Lua results.
int CGamer::pushInput(lua_State* L) const
{
    if (getInput())
        m_inputValue.push(L);
    else
        lua_pushnil(L);
    return 1;
}

// The zero magnitude is what matters: it makes the next reading with the stick off rest take a new
// snapshot, so m_inputCamera is overwritten before it is returned again and needs no reset here.
void CGamer::resetStickReading()
{
    m_lastCameraForward = vec2(0.0f, 1.0f);
    m_snapshotStickDirection = vec2(0.0f, 1.0f);
    m_snapshotStickMagnitude = 0.0f;
}

void CGamer::initialise(int32_t localGamerIndex, bool remote, bool guest)
{
    m_localGamerIndex = localGamerIndex;
    m_isRemote = remote;
    m_isGuest = guest;
    m_vibrationDuration = 0.0f;
    // Going through releaseControl means that initialising a gamer who controls object 5 leaves 5
    // as the last object id.
    releaseControl();
}

void CGamer::controlObject(uint8_t objectId, Time now, bool manual)
{
    // Taking the object already under control changes nothing, so the time in control keeps
    // running and the switch flags stay. A call with kNoObject while nothing is controlled does
    // not stop here and stamps the time anew.
    if (m_controlledObjectId != kNoObject && objectId == m_controlledObjectId)
        return;
    m_inControlSince = now;
    // Only a real object becomes the last one. Controlling 5, releasing, then controlling 7 leaves
    // 5 as the last id, as the release stored it and the empty state in between does not overwrite
    // it.
    if (m_controlledObjectId != kNoObject)
        m_lastObjectId = m_controlledObjectId;
    m_controlledObjectId = objectId;
    m_switched = true;
    m_manualSwitch = manual;
    resetStickReading();
    // A press made for the previous object is not read for the new one.
    if (CInput* input = getInput())
        input->setTriggerMask(m_triggerMask);
}

// m_inControlSince is left alone, so getTimeInControl goes on counting from the latest takeover
// after a release.
void CGamer::releaseControl()
{
    if (m_controlledObjectId != kNoObject)
        m_lastObjectId = m_controlledObjectId;
    m_controlledObjectId = kNoObject;
    m_switched = false;
    m_manualSwitch = false;
    resetStickReading();
}

// The table index must be absolute: the first field stays on the stack while the second is read,
// which would shift a relative index.
CGamer::Config CGamer::readConfigTable(lua_State* L, int table)
{
    lua_getfield(L, table, "SwitchingMethod");
    // A missing or non-string method gives kSemiAssisted, whereas a string that is not recognised
    // gives kManual through switchingMethodFromName.
    const SwitchingMethod method = lua_type(L, -1) == LUA_TSTRING ? switchingMethodFromName(lua_tostring(L, -1))
                                                                   : kSemiAssisted;
    lua_getfield(L, table, "VibrationEnabled");
    // Vibration is on unless the field is false; by Lua's rules even 0 counts as true.
    const bool vibration = lua_isnil(L, -1) ? true : lua_toboolean(L, -1) != 0;
    // Pops the two fields, leaving the stack as it was found.
    lua_settop(L, -3);
    return Config{method, vibration};
}

float CGamer::getTimeInControl(Time now) const
{
    // The subtraction is done in Time and only the difference is narrowed to float, so the size of
    // the clock value itself costs no precision.
    return float(Time::toSeconds(Time::subtract(now, m_inControlSince)));
}

// The comparison is case-sensitive, and null or any other name falls through to kManual.
CGamer::SwitchingMethod CGamer::switchingMethodFromName(const char* name)
{
    if (name && strcmp(name, "SemiAssisted") == 0)
        return kSemiAssisted;
    if (name && strcmp(name, "Assisted") == 0)
        return kAssisted;
    return kManual;
}

void CGamer::setConfig(SwitchingMethod method, bool vibrationEnabled)
{
    m_switchingMethod = method;
    m_vibrationEnabled = vibrationEnabled;
}

// A new call replaces a fade in progress, while a call with vibration disabled leaves one
// untouched. With a positive duration nothing reaches the motors until updateController runs. With
// zero or less the speeds are set at once and updateController never ends them, so a further call
// such as one with all zeros is needed to stop the motors.
void CGamer::vibrateController(float left, float right, float duration)
{
    if (!m_vibrationEnabled)
        return;
    m_vibrationLeft = left;
    m_vibrationRight = right;
    m_vibrationDuration = duration;
    m_vibrationElapsed = 0.0f;
    if (duration <= 0.0f)
        if (CInput* input = getInput())
            input->setMotorSpeeds(left, right);
}

// The fade: full strength on the first step, falling linearly; a
// disconnected pad pauses it.
void CGamer::updateController(float seconds)
{
    CInput* input = getInput();
    // Written as a negated comparison so that a NaN duration also counts as no fade.
    if (!input || !input->connected() || !(m_vibrationDuration > 0.0f))
        return;
    // Elapsed time is tested before it is advanced. With a duration of 1 and steps of 0.25, four
    // calls play factors 1, 0.75, 0.5 and 0.25, and the fifth sets the motors to zero and clears
    // the duration.
    if (m_vibrationElapsed >= m_vibrationDuration) {
        input->setMotorSpeeds(0.0f, 0.0f);
        m_vibrationDuration = 0.0f;
        return;
    }
    const float f = 1.0f - m_vibrationElapsed / m_vibrationDuration;
    input->setMotorSpeeds(m_vibrationLeft * f, m_vibrationRight * f);
    m_vibrationElapsed += seconds;
}

void CGamer::bindToKeyboardMouse(CIInputControlManager* manager, int32_t controlIndex)
{
    CInput* input = getInput();
    if (!input) {
        // Without a live input the type becomes empty, but the control index keeps its earlier
        // value.
        m_inputType = paString();
        return;
    }
    m_inputType = paString::fromCString("keyboard");
    input->bindToKeyboardMouse(manager);
    m_controlIndex = controlIndex;
}

void CGamer::bindToController(CIInputControlManager* manager, int32_t controlIndex)
{
    CInput* input = getInput();
    if (!input) {
        m_inputType = paString();
        return;
    }
    m_inputType = paString::fromCString("pad");
    // Unlike the keyboard binding, the index is passed on to the input as well as stored.
    input->bindToController(manager, controlIndex);
    m_controlIndex = controlIndex;
}

void CGamer::unbindFromInput()
{
    if (CInput* input = getInput())
        input->unbind();
    // The type is cleared even if the input has already gone; the control index is kept.
    m_inputType = paString();
}

bool CGamer::getInputEvent(const char* group, const char* action, CInputEvent* event)
{
    // getInput is dereferenced without a test here and in the readers below, so isInputLive must
    // be false whenever getInput would answer null.
    return isInputLive() && getInput()->takeActionEvent(group, action, event);
}

bool CGamer::getInputOccurred(const char* group, const char* action)
{
    // Makes the same call as getInputEvent with no event to fill, so whatever that call takes from
    // the input is taken here too.
    return isInputLive() && getInput()->takeActionEvent(group, action, nullptr);
}

void CGamer::consumeNextInputEvent(const char* group, const char* action)
{
    if (isInputLive())
        getInput()->suppressNextTrigger(group, action);
}

float CGamer::getInputChannel(const char* group, const char* action) const
{
    return isInputLive() ? getInput()->getActionChannelSum(group, action) : 0.0f;
}

float CGamer::getChannelRaw(const char* name) const
{
    return isInputLive() ? getInput()->getChannelRaw(name) : 0.0f;
}

bool CGamer::isInputConnected() const
{
    const CInput* input = getInput();
    return input && input->connected();
}

void CGamer::setInputBarrier()
{
    if (CInput* input = getInput())
        input->setBarrier();
}

void CGamer::addInputTriggerMask(const char* triggerType)
{
    // Bits accumulate here without touching the input; controlObject hands the mask over when
    // control next changes, so add the types before that.
    m_triggerMask |= uint32_t(CInput::triggerTypeFromName(triggerType));
}

// Returns the camera to read the stick against. While the stick is held as it was, the orientation
// of the last snapshot stays in force, so a turning camera does not change what the held stick
// means; a changed stick takes the current camera as a new snapshot. The result refers either to
// the camera argument, which must therefore outlive its use, or to m_inputCamera, which the next
// call may overwrite.
const paCameraValues& CGamer::getInputDirectionCamera(const vec2& stick, const paCameraValues& camera,
                                                     float thresholdDegrees)
{
    const float m = std::sqrt(stick.x * stick.x + stick.y * stick.y);
    const vec2 forward(camera.dir.x, camera.dir.z);
    // Returning here also keeps the division by m below away from zero.
    if (m <= kRestMagnitude) {
        m_lastCameraForward = forward;
        m_snapshotStickDirection = vec2(0.0f, 1.0f);
        m_snapshotStickMagnitude = 0.0f;
        return camera;
    }
    const vec2 d(stick.x / m, stick.y / m);
    // The magnitude is compared with the snapshot, not with the previous call, so slow changes add
    // up: from a snapshot at 0.5, a reading of 0.65 keeps it and 0.75 replaces it.
    bool snapshot = m_snapshotStickMagnitude < kRestMagnitude ||
                    std::fabs(m - m_snapshotStickMagnitude) > kMagnitudeChange;
    if (!snapshot) {
        // A steady camera allows the stick 2 degrees; a moving one, the caller's threshold.
        const float limit =
            angleDegrees(forward, m_lastCameraForward) <= kSteadyCameraDegrees ? kSteadyStickDegrees : thresholdDegrees;
        // This too is measured from the snapshot: under a limit of 2 degrees, a stick turning 0.5
        // degrees a call has passed it by the fifth call, at 2.5.
        snapshot = angleDegrees(d, m_snapshotStickDirection) > limit;
    }
    m_lastCameraForward = forward;
    if (snapshot) {
        m_inputCamera = camera;
        m_snapshotStickDirection = d;
        m_snapshotStickMagnitude = m;
    } else {
        // Only the position comes from the current camera; the direction and up vector handed in
        // are the snapshot's own.
        placeCamera(&m_inputCamera.pos, &m_inputCamera.dir, &m_inputCamera.up, camera.pos, m_inputCamera.dir,
                    m_inputCamera.up);
    }
    return m_inputCamera;
}

void CGamer::setUserId(const UserId& id)
{
    memcpy(m_userId.id, id.id, sizeof m_userId.id);
    m_userId.platform = id.platform;
    // The stored id is marked valid whatever the flag of the id passed in says.
    m_userId.valid = true;
}

// ---------------------------------------------------------------- Lua class "CGamer"

paLuaClassInfo g_CGamerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGamer, g_CGamerRegistration);

namespace {

void setInput(CGamer& gamer, lua_State* L) { gamer.setInput(L, 2); }
void setInputEnabled(CGamer& gamer, bool enabled) { gamer.setInputEnabled(enabled); }
void pushDisableInput(CGamer& gamer) { gamer.pushDisableInput(); }
void popDisableInput(CGamer& gamer) { gamer.popDisableInput(); }

// The local gamer index is 1-based in Lua.
void initialise(CGamer& gamer, lua_State* L, paLuaInteger index, bool remote, bool guest)
{
    // The lower bound is one above INT32_MIN so that subtracting 1 still fits in 32 bits. Lua
    // index 1 becomes 0, and 0 becomes -1.
    if (index.value < int64_t(INT32_MIN) + 1 || index.value > INT32_MAX)
        luaL_argerror(L, 2, "a local gamer index in the 32-bit range expected");
    gamer.initialise(int32_t(index.value - 1), remote, guest);
}

bool isRemote(const CGamer& gamer) { return gamer.isRemote(); }
bool isGuest(const CGamer& gamer) { return gamer.isGuest(); }
paLuaId controlledObjectId(const CGamer& gamer) { return paLuaId{gamer.getControlledObjectId()}; }
paLuaId lastObjectId(const CGamer& gamer) { return paLuaId{gamer.getLastObjectId()}; }
void setInputBarrier(CGamer& gamer) { gamer.setInputBarrier(); }
bool getValid(const CGamer& gamer) { return gamer.getValid(); }

void gamerSetConfig(CGamer& gamer, lua_State* L, paLuaTable table)
{
    const CGamer::Config config = CGamer::readConfigTable(L, table.index());
    // Reading the fields can run script code through an __index metamethod, and that code may end
    // the gamer, so it is checked again before it is written to.
    luaCheckStillLive(L, &g_CGamerClassInfo, 1, &gamer);
    gamer.setConfig(config);
}

// Numbers a script gives become motor speeds and fade lengths: they must be finite.
void vibrateController(CGamer& gamer, lua_State* L, double left, double right, double duration)
{
    const double values[] = {left, right, duration};
    // The bound lies just under the largest float, about 3.4e38, so a finite double cannot turn
    // into infinity when narrowed. The gamer is argument 1, which makes values[i] argument i + 2.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > 3.0e38)
            luaL_argerror(L, i + 2, "a finite number expected");
    gamer.vibrateController(float(left), float(right), float(duration));
}

void updateController(CGamer& gamer, float seconds) { gamer.updateController(seconds); }

// Shared by both bind methods, where the gamer is argument 1, the manager 2 and the index 3; hence
// the 3 in the error.
int32_t controlIndexArgument(lua_State* L, paLuaInteger index)
{
    if (index.value < int64_t(INT32_MIN) + 1 || index.value > INT32_MAX)
        luaL_argerror(L, 3, "a control index in the 32-bit range expected");
    return int32_t(index.value - 1);
}

void bindToKeyboardMouse(CGamer& gamer, lua_State* L, CIInputControlManager* manager, paLuaInteger index)
{
    gamer.bindToKeyboardMouse(manager, controlIndexArgument(L, index));
}

void bindToController(CGamer& gamer, lua_State* L, CIInputControlManager* manager, paLuaInteger index)
{
    gamer.bindToController(manager, controlIndexArgument(L, index));
}

void unbindFromInput(CGamer& gamer) { gamer.unbindFromInput(); }

paLuaOptional<CInputEvent> getInputEvent(CGamer& gamer, const char* group, const char* action)
{
    paLuaOptional<CInputEvent> event;
    event.present = gamer.getInputEvent(group, action, &event.value);
    return event;
}

bool getInputOccurred(CGamer& gamer, const char* group, const char* action)
{
    return gamer.getInputOccurred(group, action);
}

void consumeNextInputEvent(CGamer& gamer, const char* group, const char* action)
{
    gamer.consumeNextInputEvent(group, action);
}

float getInputChannel(const CGamer& gamer, const char* group, const char* action)
{
    return gamer.getInputChannel(group, action);
}

float getChannelRaw(const CGamer& gamer, const char* name) { return gamer.getChannelRaw(name); }
bool isInputConnected(const CGamer& gamer) { return gamer.isInputConnected(); }
int32_t getSide(const CGamer& gamer) { return gamer.getSide(); }
void setSide(CGamer& gamer, int32_t side) { gamer.setSide(side); }
void setIsGuest(CGamer& gamer, bool guest) { gamer.setIsGuest(guest); }
GamerId* getGamerId(const CGamer& gamer) { return gamer.getGamerId(); }
void setGamerId(CGamer& gamer, GamerId* id) { gamer.setGamerId(id); }
void setUserId(CGamer& gamer, UserId id) { gamer.setUserId(id); }

paLuaOptional<UserId> getUserId(const CGamer& gamer)
{
    paLuaOptional<UserId> id;
    if (gamer.getUserId().isValid()) {
        id.value = gamer.getUserId();
        id.present = true;
    }
    return id;
}

void gamerSetName(CGamer& gamer, paString name) { gamer.setName(name); }
paString getName(const CGamer& gamer) { return gamer.getName(); }

// An object id (nil for none), the time, whether the switch was manual.
void controlObject(CGamer& gamer, lua_State* L, paLuaId id, Time now, bool manual)
{
    // kNoObject itself passes. It gives up the current object as releaseControl does, but marks a
    // switch and stamps the time.
    if (id.value > CGamer::kNoObject)
        luaL_argerror(L, 2, "an 8-bit object id (0 to 127) or nil expected");
    gamer.controlObject(id.value, now, manual);
}

void setHasQuillfernBadge(CGamer& gamer, bool badge) { gamer.setHasQuillfernBadge(badge); }
bool getHasQuillfernBadge(const CGamer& gamer) { return gamer.getHasQuillfernBadge(); }
float getTimeInControl(const CGamer& gamer, Time now) { return gamer.getTimeInControl(now); }
Time getInControlSince(const CGamer& gamer) { return gamer.getInControlSince(); }
void addInputTriggerMask(CGamer& gamer, const char* type) { gamer.addInputTriggerMask(type); }

// The names must match those in switchingMethodFromName, so that a method read here can be put
// back through a config table.
const char* getSwitchingMethod(const CGamer& gamer)
{
    switch (gamer.getSwitchingMethod()) {
    case CGamer::kSemiAssisted: return "SemiAssisted";
    case CGamer::kAssisted: return "Assisted";
    default: return "Manual";
    }
}

// Back to the 1-based form. The range check in initialise keeps a script-given index below
// INT32_MAX, so adding 1 does not overflow.
int32_t localGamerIndex(const CGamer& gamer) { return gamer.getLocalGamerIndex() + 1; }
int32_t controlIndex(const CGamer& gamer) { return gamer.getControlIndex() + 1; }
paString inputType(const CGamer& gamer) { return gamer.getInputType(); }
bool disallowManualSwitch(const CGamer& gamer) { return gamer.getDisallowManualSwitch(); }
void setDisallowManualSwitch(CGamer& gamer, bool disallow) { gamer.setDisallowManualSwitch(disallow); }

} // namespace

void luaRegisterCGamer(paLuaTableScope& scope)
{
    // The input class comes first because setInput checks its argument against that class's info.
    luaRunClassRegistration(scope, g_CInputRegistration);
    luaRunClassRegistration(scope, g_CGamerIdFactoryRegistration);
    luaBeginClass<CGamer>(scope, "CGamer")
        .handleConstructor<>()
        .method("setInputEnabled", &setInputEnabled)
        .method("pushDisableInput", &pushDisableInput)
        .method("popDisableInput", &popDisableInput)
        .method("initialise", &initialise)
        .method("isRemote", &isRemote)
        .method("isGuest", &isGuest)
        .method("getControlledObjectId", &controlledObjectId)
        .method("setInputBarrier", &setInputBarrier)
        .method("getValid", &getValid)
        .method("setConfig", &gamerSetConfig)
        .method("setInput", &setInput)
        .rawMethod("getInput", &CGamer::pushInput)
        .method("vibrateController", &vibrateController)
        .method("bindToKeyboardMouse", &bindToKeyboardMouse)
        .method("bindToController", &bindToController)
        .method("unbindFromInput", &unbindFromInput)
        .method("updateController", &updateController)
        .method("getInputEvent", &getInputEvent)
        .method("getInputOccurred", &getInputOccurred)
        .method("consumeNextInputEvent", &consumeNextInputEvent)
        .method("getInputChannel", &getInputChannel)
        .method("getChannelRaw", &getChannelRaw)
        .method("isInputConnected", &isInputConnected)
        .method("getSide", &getSide)
        .method("setSide", &setSide)
        .method("setIsGuest", &setIsGuest)
        .method("getGamerId", &getGamerId)
        .method("setGamerId", &setGamerId)
        .method("setUserId", &setUserId)
        .method("getUserId", &getUserId)
        .method("setName", &gamerSetName)
        .method("getName", &getName)
        .method("controlObject", &controlObject)
        .method("setHasQuillfernBadge", &setHasQuillfernBadge)
        .method("getHasQuillfernBadge", &getHasQuillfernBadge)
        .method("getTimeInControl", &getTimeInControl)
        .method("getInControlSince", &getInControlSince)
        .method("addInputTriggerMask", &addInputTriggerMask)
        .method("getSwitchingMethod", &getSwitchingMethod)
        .property("name", &getName)
        .property("hasQuillfernBadge", &getHasQuillfernBadge)
        .property("localGamerIndex", &localGamerIndex)
        .property("controlIndex", &controlIndex)
        .property("inputType", &inputType)
        .property("side", &getSide)
        .property("userId", &getUserId)
        .property("disallowManualSwitch", &disallowManualSwitch, &setDisallowManualSwitch)
        .property("objectId", &controlledObjectId)
        .property("lastObjectId", &lastObjectId);
}
