/*
 * Turns a stationary player by picking one clip from a grid of turn angles and hands. Scripts fill
 * the grid through addAnimation, which also records each clip's bucket in a map keyed by handle.
 * initCommand measures the turn once and stores it with the row in the command's channels.
 * updateAnimations reads those channels to push a clip, so initCommand has to run first.
 * updateControllerVector then looks the playing clip up in the map to report the facing it ends
 * in.
 */
#include "engine/animation/controllers/CStrikerTurnAnimationController.h"

#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/core/text/paFixedString.h"
#include "engine/animation/controllers/detail/paControllerBinding.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>
#include <lua.hpp>

namespace ct = paControllerTables;
namespace cl = paControllerLayers;

void CStrikerTurnAnimationController::readParams(const paLuaTable& params)
{
    // Only the blend rate is kept; the rest of what readTuning returns is dropped.
    m_blendRate = cl::readTuning(params.state(), params.index()).blendRate;
}

bool CStrikerTurnAnimationController::file(CAnimationProvider& provider, const char* name, int32_t row,
                                           int32_t degrees)
{
    const int32_t handle = provider.getAnimationHandle(name);
    // Clips without a handle count as one entry here although m_filed never holds them. With 17
    // handles filed and one unknown clip added, this is 18 and the next new handle is refused.
    const int32_t filed = m_filed.count() + (m_unknownFiled ? 1 : 0);
    // A clip the provider lacks keeps -1, the map's empty key, which is never
    // inserted: the clips without a handle share one counted entry instead.
    if (handle < 0) {
        // Only the first unknown clip can be refused; once the flag is set, later ones succeed
        // even at the limit.
        if (!m_unknownFiled && filed >= kMaxClips)
            return false;
        m_unknownFiled = true;
        return true;
    }
    // The limit stops new handles only; a handle already in the map goes on to be filed again.
    if (!m_filed.find(handle) && filed >= kMaxClips)
        return false;
    const int32_t bucket = paControllerLayers::angleBucket(degrees);
    // Row and bucket are the only varying fields beside the handle, as these clips carry no drive
    // vectors or speed. The map comes before the grid, so a refused entry leaves its grid cell
    // untouched.
    if (!m_filed.put({handle, {0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f, 0, row, bucket}))
        return false;
    m_grid.clips[row][bucket] = handle;
    return true;
}

bool CStrikerTurnAnimationController::addAnimation(CAnimationProvider& provider, const char* clipName,
                                                   const paLuaTable& clip)
{
    const int32_t angle = ct::checkedDegrees(
        clip.state(), ct::requireInteger(clip, "rotationAngle", "%s: rotationAngle required", clipName), clipName,
        "rotationAngle");
    paFixedString260 mirrored(clipName);
    mirrored.append("_m");
    // A rotationAngle of 90 files the clip in row 0 at 90 and the twin in row 1 at -90. A twin the
    // provider lacks does not by itself fail the call, but a refused first clip means the twin is
    // not tried.
    return file(provider, clipName, 0, angle) && file(provider, mirrored.c_str(), 1, -angle);
}

void CStrikerTurnAnimationController::initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels,
                                                  lua_State* L, int table)
{
    // Stored before the table check, so it is set in either case. updateAnimations takes its rate
    // from params, not from this value.
    ct::value(channels, kPlayrateValue) = params.playrate;
    // Without a table the command turns by nothing, in the right-hand row.
    if (table <= 0)
        return;
    const paLuaTable t(L, table);
    // These messages name no one: the name goes only into a type error's.
    const vec2 target = ct::requireVec2(t, "targetFacing", "A target facing must be provided.", m_name.c_str());
    const vec2 pose = ct::requireVec2(t, "poseDirection", "Pose direction must be provided.", m_name.c_str());
    // Measured once from pose to target; updateAnimations reuses it, so a pose that changes during
    // the turn does not move the command to another bucket.
    ct::value(channels, kTurnAngleValue) = angle_signed2(pose, target);
    const char* hand = ct::requireText(t, "hand",
                                       "A value for hand must be provided, either the hand that the ball is in, "
                                       "or the hand that the bat is in.",
                                       m_name.c_str());
    // The comparison is exact and case-sensitive: "Right" selects row 1 just as "left" does.
    ct::value(channels, kRowValue) = std::strcmp(hand, "right") == 0 ? 0.0f : 1.0f;
}

void CStrikerTurnAnimationController::updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                                       CBodyCommandParams&, CBodyCommandChannels& channels,
                                                       CBodyCommandPlayState& play)
{
    // The order must match the bucket numbers angleBucket gives when clips are filed, because the
    // index found here addresses the same grid columns. A turn of 100 is nearest to 90, index 6.
    static constexpr float kBucketAngles[cl::kBucketCount] = {-180, -135, -90, -45, 0, 45, 90, 135, 180};
    const int32_t row = int32_t(ct::value(channels, kRowValue));
    const int32_t bucket = cl::nearestIndex(ct::value(channels, kTurnAngleValue), kBucketAngles, cl::kBucketCount);
    cl::pushLayer(play, m_grid.firstFrom(row, bucket));
    // Comes after pushLayer because the duration is worked out from the layers in play, which must
    // already include this frame's clip.
    play.duration = cl::layerDuration(provider, play);
    play.playRate = params.playrate;
    play.motionScale = params.animdriveRate;
}

vec2 CStrikerTurnAnimationController::getMotion(CAnimationProvider& provider, const char* rootJoint, float from,
                                                float to, const CBodyCommandParams&,
                                                const CBodyCommandChannels& channels,
                                                const CBodyCommandPlayState& play)
{
    return cl::rootMotionAlongDrive(provider, rootJoint, rootJoint, from, to, play, cl::animDriveDirection(channels));
}

void CStrikerTurnAnimationController::updateControllerVector(CBodyCommandParams& params, CBodyCommandChannels&,
                                                             CBodyCommandPlayState& play, vec2* out)
{
    *out = m_filed.facingOfNewest(play, params.poseDirection);
}

// ---------------------------------------------------------------- Lua "CStrikerTurnAnimationController"

paLuaClassInfo g_CStrikerTurnAnimationControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStrikerTurnAnimationController, g_CStrikerTurnAnimationControllerRegistration);

namespace strikerTurnLua {

// The last argument is accepted from the script and ignored.
void addAnimation(CStrikerTurnAnimationController& c, lua_State* L, const char* clipName, paLuaTable t, paLuaAny)
{
    const paLuaTable clip = ct::luaRawCopy(L, t);
    ct::luaCheckController(L, c);
    paControllerBinding::refuseFull(L, c, c.addAnimation(ct::luaKeptProvider(L), clipName, clip),
                                    CStrikerTurnAnimationController::kMaxClips);
}

} // namespace strikerTurnLua

void luaRegisterCStrikerTurnAnimationController(paLuaTableScope& scope)
{
    // The base class and the provider are registered first, since luaBeginClass below names
    // CBodyAnimationController as the parent and addAnimation works with a provider.
    luaRunClassRegistration(scope, g_CBodyAnimationControllerRegistration);
    luaRunClassRegistration(scope, g_CAnimationProviderRegistration);
    luaBeginClass<CStrikerTurnAnimationController, CBodyAnimationController>(scope, "CStrikerTurnAnimationController")
        .function("construct", &paControllerBinding::construct<CStrikerTurnAnimationController>)
        .method("addAnimation", &strikerTurnLua::addAnimation)
        .method("getName", &paControllerBinding::name<CStrikerTurnAnimationController>);
}
