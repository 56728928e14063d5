#include "engine/animation/controllers/CMoveBodyAnimationControllers.h"

#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/controllers/detail/paControllerBinding.h"
#include "engine/luabind/paLuaBind.h"

#include <lua.hpp>

namespace ct = paControllerTables;
namespace cl = paControllerLayers;

// ---------------------------------------------------------------- shared

CMoveBodyAnimationController::CMoveBodyAnimationController(const paString& name, const char* columnKey,
                                                           float columnDefault)
    : CTableBodyAnimationController(name), m_columnKey(columnKey), m_columnDefault(columnDefault)
{
}

void CMoveBodyAnimationController::readParams(const paLuaTable& params)
{
    m_tuning = cl::readTuning(params.state(), params.index());
    m_blendRate = m_tuning.blendRate;
    params.getRequiredField("animDriveNodeName", m_driveNode, "%s: missing animDriveNodeName", m_name.c_str());
}

void CMoveBodyAnimationController::initCommand(CBodyCommandParams&, CBodyCommandChannels& channels, lua_State* L,
                                               int table)
{
    if (table <= 0)
        return;
    const paLuaTable t(L, table);
    ct::value(channels, kMoveSpeedValue) = ct::requireNumber(t, "speed", "%s: speed required", m_name.c_str());
    float column = m_columnDefault;
    ct::optionalNumber(t, m_columnKey, column);
    ct::value(channels, kMoveColumnValue) = column;
}

template <class Drives>
void CMoveBodyAnimationController::play(const CAnimationProvider& provider, const CBodyCommandParams& params,
                                        const CBodyCommandChannels& channels, const Drives& drives, int32_t clip,
                                        CBodyCommandPlayState& play)
{
    cl::pushLayer(play, clip);
    play.motionScale = params.animdriveRate;
    play.playRate = cl::clampPlayrate(drives.blendedDrive(play), ct::value(channels, kMoveSpeedValue),
                                      params.animdriveRate, m_tuning.minPlayrate, m_tuning.maxPlayrate);
    play.duration = cl::layerDuration(provider, play);
}

void CMoveBodyAnimationController::updateVelocity(CBodyCommandParams&, CBodyCommandChannels& channels,
                                                  CBodyCommandPlayState& play)
{
    play.velocity = channels.poseDirection * ct::value(channels, kMoveSpeedValue);
}

// ---------------------------------------------------------------- moving batter

CMoveBatterBodyAnimationController::CMoveBatterBodyAnimationController(const paString& name)
    : CMoveBodyAnimationController(name, "hand", -1.0f)
{
}

bool CMoveBatterBodyAnimationController::addAnimation(CAnimationProvider& provider, const char* clipName,
                                                      const paLuaTable& clip, const paLuaTable& group)
{
    const int32_t handle = provider.getAnimationHandle(clipName);
    if (handle < 0)
        return true;
    const vec3 drive = ct::clipDrive(provider, handle);
    const char* text = ct::requireText(clip, "hand", "%s: hand required", m_name.c_str());
    ct::requireField(group, "hands", "%s: hands required", m_name.c_str());
    const int32_t hand = cl::gaitIndexExact(group.state(), group.index(), "hands", kHands, text);
    if (hand < 0)
        return true;
    text = ct::requireText(clip, "gait", "%s: gait required", m_name.c_str());
    ct::requireField(group, "gaits", "%s: gaits required", m_name.c_str());
    const int32_t gait = cl::gaitIndexExact(group.state(), group.index(), "gaits", kGaits, text);
    if (gait < 0)
        return true;
    if (!m_drives.put({handle, {drive.x, drive.z}, {0.0f, 0.0f}, 0.0f, 0, gait, hand}))
        return false;
    m_grid.file(gait, hand, handle, length3(drive));
    return true;
}

void CMoveBatterBodyAnimationController::updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                                          CBodyCommandParams&, CBodyCommandChannels& channels,
                                                          CBodyCommandPlayState& state)
{
    static constexpr float kHandValues[kHands] = {-1.0f, 1.0f};
    const int32_t row = m_grid.nearestRow(ct::value(channels, kMoveSpeedValue) / params.animdriveRate);
    const int32_t column = cl::nearestIndex(ct::value(channels, kMoveColumnValue), kHandValues, kHands);
    play(provider, params, channels, m_drives, m_grid.firstFrom(row, column), state);
}

// ---------------------------------------------------------------- leaning run

namespace {

float moveLeanRate(const paLuaTable& params, const char* key)
{
    float seconds = 0.2f;
    ct::optionalNumber(params, key, seconds);
    return 1.0f / seconds;
}

} // namespace

CMoveLeanBodyAnimationController::CMoveLeanBodyAnimationController(const paString& name)
    : CMoveBodyAnimationController(name, "lean", 0.0f)
{
}

void CMoveLeanBodyAnimationController::readParams(const paLuaTable& params)
{
    CMoveBodyAnimationController::readParams(params);
    m_intoStart = moveLeanRate(params, "blendIntoStartLayerTime");
    m_outOfStart = moveLeanRate(params, "blendOutOfStartLayerTime");
    m_intoSlow = moveLeanRate(params, "blendIntoSlowLayerTime");
    m_outOfSlow = moveLeanRate(params, "blendOutOfSlowLayerTime");
}

bool CMoveLeanBodyAnimationController::addAnimation(CAnimationProvider& provider, const char* clipName,
                                                    const paLuaTable& clip, const paLuaTable& group)
{
    const int32_t handle = provider.getAnimationHandle(clipName);
    // A clip the provider lacks is the script's data error.
    if (handle < 0)
        luaL_error(clip.state(), "%s: no clip \"%s\"", m_name.c_str(), clipName);
    const vec3 drive = ct::clipDrive(provider, handle);
    float lean = 0.0f;
    const int32_t column = ct::optionalNumber(clip, "lean", lean) ? (lean < 0.0f ? 0 : 2) : 1;
    const char* gait = ct::requireText(clip, "gait", "%s: gait required", m_name.c_str());
    ct::requireField(group, "gaits", "%s: gaits required", m_name.c_str());
    ct::requireField(group, "startGaits", "%s: startGaits required", m_name.c_str());
    ct::requireField(group, "slowGaits", "%s: slowGaits required", m_name.c_str());
    lua_State* L = group.state();
    int32_t kind = kGaitClip;
    int32_t row = cl::gaitIndexExact(L, group.index(), "gaits", kGaits, gait);
    if (row < 0) {
        kind = kSlowClip;
        row = cl::gaitIndexExact(L, group.index(), "slowGaits", 1, gait);
    }
    if (row < 0) {
        kind = kStartClip;
        row = cl::gaitIndexExact(L, group.index(), "startGaits", 1, gait);
    }
    if (row < 0)
        return true;
    if (!m_drives.put({handle, {drive.x, drive.z}, {0.0f, 0.0f}, 0.0f, kind, row, column}))
        return false;
    const float speed = length3(drive);
    if (kind == kGaitClip)
        m_gaits.file(row, column, handle, speed);
    else
        (kind == kSlowClip ? m_slow : m_start).file(0, column, handle, speed);
    return true;
}

void CMoveLeanBodyAnimationController::updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                                        CBodyCommandParams&, CBodyCommandChannels& channels,
                                                        CBodyCommandPlayState& state)
{
    static constexpr float kLeanValues[kLeans] = {-1.0f, 0.0f, 1.0f};
    const float speed = ct::value(channels, kMoveSpeedValue) / params.animdriveRate;
    const int32_t column = cl::nearestIndex(ct::value(channels, kMoveColumnValue), kLeanValues, kLeans);
    const uint8_t flags = cl::locoLayerFlags(channels);
    int32_t clip;
    if ((flags & cl::kLocoStarting) && m_start.rowCount > 0)
        clip = m_start.firstFrom(m_start.nearestRow(speed), column);
    else if ((flags & cl::kLocoSlowing) && m_slow.rowCount > 0)
        clip = m_slow.firstFrom(m_slow.nearestRow(speed), column);
    else
        clip = m_gaits.firstFrom(m_gaits.nearestRow(speed), column);
    play(provider, params, channels, m_drives, clip, state);
}

void CMoveLeanBodyAnimationController::advance(float seconds, CBodyCommandParams&, CBodyCommandChannels&,
                                               CBodyCommandPlayState& play)
{
    float rate = m_blendRate;
    for (int32_t i = 0; i < cl::kLayerCount; ++i) {
        const ct::DriveEntry* entry = m_drives.find(play.contextHandles[i]);
        if (!entry || entry->kind == kGaitClip)
            continue;
        const bool start = entry->kind == kStartClip;
        rate = i == 0 ? (start ? m_intoStart : m_intoSlow) : (start ? m_outOfStart : m_outOfSlow);
        break;
    }
    cl::rampLayers(play, rate, seconds);
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CMoveBatterBodyAnimationControllerClassInfo;
paLuaClassInfo g_CMoveLeanBodyAnimationControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterMoveBodyAnimationControllers, g_CMoveBodyAnimationControllersRegistration);

namespace moveLua {

template <class C>
void add(C& c, lua_State* L, const char* clipName, paLuaTable t, paLuaTable group)
{
    const paLuaTable clip = ct::luaRawCopy(L, t);
    const paLuaTable groupCopy = ct::luaRawCopy(L, group);
    ct::luaCheckController(L, c);
    paControllerBinding::refuseFull(L, c, c.addAnimation(ct::luaKeptProvider(L), clipName, clip, groupCopy),
                                    C::kMaxClips);
}

} // namespace moveLua

void luaRegisterMoveBodyAnimationControllers(paLuaTableScope& scope)
{
    using namespace moveLua;
    using paControllerBinding::construct;
    using paControllerBinding::name;
    luaRunClassRegistration(scope, g_CBodyAnimationControllerRegistration);
    luaRunClassRegistration(scope, g_CAnimationProviderRegistration);
    using Batter = CMoveBatterBodyAnimationController;
    using Lean = CMoveLeanBodyAnimationController;
    luaBeginClass<Batter, CBodyAnimationController>(scope, "CMoveBatterBodyAnimationController")
        .function("construct", &construct<Batter>)
        .method("addAnimation", &add<Batter>)
        .method("getName", &name<Batter>);
    luaBeginClass<Lean, CBodyAnimationController>(scope, "CMoveLeanBodyAnimationController")
        .function("construct", &construct<Lean>)
        .method("addAnimation", &add<Lean>)
        .method("getName", &name<Lean>);
}
