/*
 * Picks movement clips for strafing, starting, turning and stopping from speed and from the angle
 * between the pose and the drive direction. Scripts add clips first; most controllers file them in
 * a grid whose rows stand for gaits or handedness and whose columns are angle buckets. When a
 * command starts, initCommand copies the script table's values into the command's channels, the
 * only link between the script and the later steps. updateAnimations then turns those values into
 * a row and a bucket, pushes the clip found there as a layer and sets play rate, motion scale and
 * duration, while getMotion takes root motion from the layers in play.
 */
#include "engine/animation/controllers/CStrafeBodyAnimationControllers.h"

#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/motion/paMotionQuery.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/core/text/paFixedString.h"
#include "engine/animation/controllers/detail/paControllerBinding.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdio>
#include <lua.hpp>

namespace ct = paControllerTables;
namespace cl = paControllerLayers;

namespace {

// Pushes the clip and plays the command at the params' rates.
void strafePlayAtParams(const CAnimationProvider& provider, const CBodyCommandParams& params, int32_t clip,
                        CBodyCommandPlayState& play)
{
    // The layer goes on before the duration is taken, because layerDuration works from the play
    // state. Callers pass a negative clip when their grid has nothing to offer; the rates and the
    // duration are set in that case too.
    cl::pushLayer(play, clip);
    play.playRate = params.playrate;
    play.motionScale = params.animdriveRate;
    play.duration = cl::layerDuration(provider, play);
}

// The bucket depends on the drive direction relative to the pose, not on the world direction. A
// player who keeps moving the same way but turns the body can therefore land in another bucket.
int32_t strafeBucket(const CBodyCommandChannels& channels)
{
    return cl::nearestBucket(channels.poseDirection, cl::animDriveDirection(channels));
}

// The strict counterpart of readDriveDirection: there is no fallback to an angle, so a command
// table without animDriveDirection is an error that names the controller.
void strafeRequireDriveDirection(const paLuaTable& t, CBodyCommandChannels& channels, const paString& name)
{
    cl::setAnimDriveDirection(channels,
                              ct::requireVec2(t, "animDriveDirection", "%s: animDriveDirection required", name.c_str()));
}

// The row of the gait the clip name contains, from the group's required gaits.
int32_t strafeGaitWithin(const paLuaTable& group, int32_t allowed, const char* clipName, const paString& name)
{
    // Checked before the lookup so that a group without gaits is reported under the controller's
    // name. The lookup is limited to the allowed rows, and callers treat a negative row as a clip
    // to skip.
    ct::requireField(group, "gaits", "%s: gaits required", name.c_str());
    return cl::gaitIndexWithin(group.state(), group.index(), "gaits", allowed, clipName);
}

// The clip's angle field (0 when absent), checked to lie in [-180, 180].
int32_t strafeAngle(const paLuaTable& clip, const char* field, const char* clipName)
{
    int64_t degrees = 0;
    ct::optionalInteger(clip, field, degrees);
    return ct::checkedDegrees(clip.state(), degrees, clipName, field);
}

} // namespace

// ---------------------------------------------------------------- strafe

void CStrafeBodyAnimationController::readParams(const paLuaTable& params)
{
    // The whole tuning is kept, not just its blend rate, because updateAnimations needs the play
    // rate limits and the motion scale cap on every call.
    m_tuning = cl::readTuning(params.state(), params.index());
    m_blendRate = m_tuning.blendRate;
    params.getRequiredField("animDriveNodeName", m_driveNode, "%s: Missing animDriveNodeName", m_name.c_str());
    params.getRequiredField("angleGranularity", m_angleGranularity, "%s: Missing angleGranularity", m_name.c_str());
}

// Files one clip in two places under the same row and bucket: m_drives, from which
// updateAnimations gets the blended drive, and m_grid, from which it picks the clip. Both must
// know a clip for it to play at the right rate. Returns false only when m_drives takes no more.
bool CStrafeBodyAnimationController::fileClip(const CAnimationProvider& provider, int32_t handle, int32_t row,
                                              int32_t degrees)
{
    const vec3 drive = ct::clipDrive(provider, handle);
    const int32_t bucket = cl::angleBucket(degrees);
    vec2 direction;
    // The filed direction is the angle applied to (0, 1), so 0 degrees gives (0, 1) and 180
    // degrees gives (0, -1) up to rounding.
    rotateVec2Degrees(&direction, vec2{0.0f, 1.0f}, float(degrees));
    // This has to come before the grid entry: on a refusal the grid is still untouched, so it
    // never offers a clip that m_drives does not know.
    if (!m_drives.put({handle, {drive.x, drive.z}, direction, 0.0f, 0, row, bucket}))
        return false;
    // The row is keyed by the length over all three axes, while the entry above keeps only x and
    // z. selectRow later compares a wanted speed with these keys.
    m_grid.file(row, bucket, handle, length3(drive));
    return true;
}

// Returns true for a clip that was skipped as well as for one that was filed; false is kept for a
// full table, which the Lua binding passes on to refuseFull. A clip the provider lacks, or whose
// gait has no row in the group, is skipped without an error.
bool CStrafeBodyAnimationController::addAnimation(CAnimationProvider& provider, const char* clipName,
                                                  const paLuaTable& clip, const paLuaTable& group)
{
    // Read before the handle lookup, so a bad angle is reported even for a clip the provider
    // lacks. A missing gait is reported only for clips the provider has.
    const int32_t degrees = strafeAngle(clip, "angle", clipName);
    const int32_t handle = provider.getAnimationHandle(clipName);
    if (handle < 0)
        return true;
    const char* gait = ct::requireText(clip, "gait", "%s: gait required", clipName);
    ct::requireField(group, "gaits", "%s: gaits required", m_name.c_str());
    // Here the gait is stated by the clip's own table and must match exactly. The start and turn
    // controllers look for the gait inside the clip name instead.
    const int32_t row = cl::gaitIndexExact(group.state(), group.index(), "gaits", kRows, gait);
    if (row < 0)
        return true;
    return fileClip(provider, handle, row, degrees);
}

// An explicit animDriveDirection wins. Otherwise the direction is poseDirection turned by angle,
// and both fields must be present: with an angle of 0 the drive equals the pose. If neither form
// is complete, the channels keep the direction they already had.
void CStrafeBodyAnimationController::readDriveDirection(const paLuaTable& t, CBodyCommandChannels& channels)
{
    vec2 direction;
    if (ct::optionalVec2(t, "animDriveDirection", direction)) {
        cl::setAnimDriveDirection(channels, direction);
        return;
    }
    float degrees = 0.0f;
    vec2 pose;
    if (ct::optionalNumber(t, "angle", degrees) && ct::optionalVec2(t, "poseDirection", pose)) {
        rotateVec2Degrees(&direction, pose, degrees);
        cl::setAnimDriveDirection(channels, direction);
    }
}

void CStrafeBodyAnimationController::initCommand(CBodyCommandParams&, CBodyCommandChannels& channels, lua_State* L,
                                                 int table)
{
    // Without a table there is nothing to read, so the channel values stay as they are. The other
    // initCommand methods below follow the same rule.
    if (table <= 0)
        return;
    const paLuaTable t(L, table);
    ct::value(channels, kStrafeSpeedValue) = ct::requireNumber(t, "speed", "%s: speed required", m_name.c_str());
    readDriveDirection(t, channels);
}

int32_t CStrafeBodyAnimationController::selectRow(const CBodyCommandParams& params,
                                                  const CBodyCommandChannels& channels) const
{
    // Motion is later scaled by animdriveRate, so the speed is divided by it to find the clip's
    // own speed. A wanted speed of 6 at a rate of 1.5 looks for the row nearest 4.
    return m_grid.nearestRow(ct::value(channels, kStrafeSpeedValue) / params.animdriveRate);
}

void CStrafeBodyAnimationController::updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                                      CBodyCommandParams&, CBodyCommandChannels& channels,
                                                      CBodyCommandPlayState& play)
{
    // Pushed first because both blendedDrive and layerDuration below read the play state, and so
    // must see the new clip.
    cl::pushLayer(play, m_grid.firstFrom(selectRow(params, channels), strafeBucket(channels)));
    // The play rate takes the params' rate unclamped; the motion scale is clamped.
    play.playRate = cl::clampPlayrate(m_drives.blendedDrive(play), ct::value(channels, kStrafeSpeedValue),
                                      params.animdriveRate, m_tuning.minPlayrate, m_tuning.maxPlayrate);
    // With a cap of 1.2 and a params rate of 1.5, the motion scale becomes 1.2 while clampPlayrate
    // above still receives 1.5.
    play.motionScale =
        params.animdriveRate < m_tuning.maxAnimDriveRate ? params.animdriveRate : m_tuning.maxAnimDriveRate;
    play.duration = cl::layerDuration(provider, play);
}

vec2 CStrafeBodyAnimationController::getMotion(CAnimationProvider& provider, const char* rootJoint, float from,
                                               float to, const CBodyCommandParams&,
                                               const CBodyCommandChannels& channels, const CBodyCommandPlayState& play)
{
    // The root's displacement is measured against the clip's drive node and laid along the
    // command's drive direction, so the player travels where the script asked even if the clip was
    // made for a slightly different angle.
    return cl::rootMotionAlongDrive(provider, rootJoint, m_driveNode.c_str(), from, to, play,
                                    cl::animDriveDirection(channels));
}

void CStrafeBodyAnimationController::updateVelocity(CBodyCommandParams&, CBodyCommandChannels& channels,
                                                    CBodyCommandPlayState& play)
{
    // The velocity is the script's speed along the drive direction, independent of the clip chosen
    // and of the rates set in updateAnimations.
    play.velocity = cl::animDriveDirection(channels) * ct::value(channels, kStrafeSpeedValue);
}

// ---------------------------------------------------------------- strafe batter

bool CStrafeBatterBodyAnimationController::addAnimation(CAnimationProvider& provider, const char* clipName,
                                                        const paLuaTable& clip)
{
    // One call can file two clips: the named one in row 0 at rightAngle and its "_m" twin in row 1
    // at leftAngle. Both angles are checked before anything is filed, so a bad one leaves the
    // controller unchanged.
    const int32_t right = strafeAngle(clip, "rightAngle", clipName);
    const int32_t left = strafeAngle(clip, "leftAngle", clipName);
    paFixedString260 mirrored(clipName);
    mirrored.append("_m");
    const int32_t handle = provider.getAnimationHandle(clipName);
    const int32_t twin = provider.getAnimationHandle(mirrored.c_str());
    // A clip the provider lacks counts as success, so either of the pair may be absent. If the
    // first clip is refused the twin is not tried; if only the twin is refused, the first stays
    // filed.
    return (handle < 0 || fileClip(provider, handle, 0, right)) && (twin < 0 || fileClip(provider, twin, 1, left));
}

void CStrafeBatterBodyAnimationController::initCommand(CBodyCommandParams&, CBodyCommandChannels& channels,
                                                       lua_State* L, int table)
{
    if (table <= 0)
        return;
    const paLuaTable t(L, table);
    // Handedness takes the place of speed as the row choice, so this table needs no speed field.
    const float handedness = ct::requireNumber(t, "handedness", "%s: handedness required", m_name.c_str());
    // The row is its integer part: only rows 0 and 1 exist.
    if (!(handedness >= 0.0f && handedness < 2.0f)) {
        // The number is turned into text first because luaL_error has no %g conversion. The
        // condition is written as a negated range so that NaN, which fails every comparison, is
        // refused too. luaL_error does not return, so a refused value never reaches the channels.
        char text[64];
        std::snprintf(text, sizeof text, "%g", double(handedness));
        luaL_error(L, "%s: handedness %s outside 0 and 1", m_name.c_str(), text);
    }
    ct::value(channels, kStrafeSecondValue) = handedness;
    readDriveDirection(t, channels);
}

int32_t CStrafeBatterBodyAnimationController::selectRow(const CBodyCommandParams&,
                                                        const CBodyCommandChannels& channels) const
{
    // The range is tested again because the channel may hold a value that did not pass through
    // initCommand, which leaves it alone when there is no table. It also keeps the conversion to
    // an integer defined. A value of 1.5 gives row 1, and anything outside gives -1, meaning no
    // row.
    const float handedness = ct::value(channels, kStrafeSecondValue);
    return handedness >= 0.0f && handedness < 2.0f ? int32_t(handedness) : -1;
}

// ---------------------------------------------------------------- strafe start

void CStrafeStartBodyAnimationController::readParams(const paLuaTable& params)
{
    // Only the blend rate is kept: play rate and motion scale come straight from the params here,
    // without limits.
    m_blendRate = cl::readTuning(params.state(), params.index()).blendRate;
}

bool CStrafeStartBodyAnimationController::addAnimation(CAnimationProvider& provider, const char* clipName,
                                                       const paLuaTable& clip, const paLuaTable& group)
{
    const int32_t handle = provider.getAnimationHandle(clipName);
    if (handle < 0)
        return true;
    // The row is settled before outspeed is read, so a clip whose name contains none of the
    // allowed gaits may leave outspeed out.
    const int32_t row = strafeGaitWithin(group, kRows, clipName, m_name);
    if (row < 0)
        return true;
    const float outspeed = ct::requireNumber(clip, "outspeed", "%s: outspeed required", clipName);
    const int32_t bucket = cl::angleBucket(strafeAngle(clip, "angle", clipName));
    // The drive and direction stay zero because this controller picks by outspeed and bucket
    // alone. As in fileClip, a refusal must come before the grid entry so that the two stay in
    // step.
    if (!m_filed.put({handle, {0.0f, 0.0f}, {0.0f, 0.0f}, outspeed, 0, row, bucket}))
        return false;
    // Rows are keyed by the outspeed the script gives, not by the drive measured from the clip,
    // since a starting clip is chosen for the speed it ends at.
    m_grid.file(row, bucket, handle, outspeed);
    return true;
}

void CStrafeStartBodyAnimationController::initCommand(CBodyCommandParams&, CBodyCommandChannels& channels,
                                                      lua_State* L, int table)
{
    if (table <= 0)
        return;
    const paLuaTable t(L, table);
    ct::value(channels, kStrafeSpeedValue) = ct::requireNumber(t, "outspeed", "%s: outspeed required", m_name.c_str());
    strafeRequireDriveDirection(t, channels, m_name);
}

void CStrafeStartBodyAnimationController::updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                                           CBodyCommandParams&, CBodyCommandChannels& channels,
                                                           CBodyCommandPlayState& play)
{
    // The wanted outspeed is divided by the rate for the same reason as in selectRow: filed
    // outspeeds are those of the unscaled clips.
    const int32_t row = m_grid.nearestRow(ct::value(channels, kStrafeSpeedValue) / params.animdriveRate);
    strafePlayAtParams(provider, params, m_grid.firstFrom(row, strafeBucket(channels)), play);
}

vec2 CStrafeStartBodyAnimationController::getMotion(CAnimationProvider& provider, const char* rootJoint, float from,
                                                    float to, const CBodyCommandParams&,
                                                    const CBodyCommandChannels& channels,
                                                    const CBodyCommandPlayState& play)
{
    // No anim drive node of its own: the clip's drive direction is its root's.
    return cl::rootMotionAlongDrive(provider, rootJoint, rootJoint, from, to, play, cl::animDriveDirection(channels));
}

// ---------------------------------------------------------------- start face

void CStartFaceBodyAnimationController::initCommand(CBodyCommandParams&, CBodyCommandChannels& channels, lua_State* L,
                                                    int table)
{
    if (table <= 0)
        return;
    const paLuaTable t(L, table);
    ct::value(channels, kStrafeSpeedValue) = ct::requireNumber(t, "outspeed", "%s: outspeed required", m_name.c_str());
    // The second value slot means something different in each class: the turn angle here, the
    // handedness for the batter and the outspeed for the turn. Read it only through the class
    // whose initCommand wrote it.
    ct::value(channels, kStrafeSecondValue) =
        ct::requireNumber(t, "turnangle", "%s: turnangle required", m_name.c_str());
    strafeRequireDriveDirection(t, channels, m_name);
}

void CStartFaceBodyAnimationController::updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                                         CBodyCommandParams&, CBodyCommandChannels& channels,
                                                         CBodyCommandPlayState& play)
{
    // The clip comes from the motion set rather than from a grid, in two steps: the motions
    // nearest the turn angle are collected, then the one closest to the outspeed over the drive
    // rate is taken. If any of the three pointers is null, nothing is collected and no layer is
    // pushed.
    int32_t clip = -1;
    CMotionQueryList list;
    if (animUnits && animUnit && motionSet)
        collectNearestMotions(animUnits, animUnit, motionSet, 1.0f, ct::value(channels, kStrafeSecondValue), &list);
    // An anim unit without motions here plays nothing new.
    if (list.count > 0) {
        // Asked only with a non-empty list, because the result is used at once as an index into
        // its entries. The entry gives a clip hash, which the provider turns into its own handle.
        const int32_t pick =
            findClosestMotionIndex(&list, ct::value(channels, kStrafeSpeedValue) / params.animdriveRate);
        clip = provider.getHandleFromHash(list.entries[pick].entry->clipHash);
        cl::pushLayer(play, clip);
    }
    // Set even when no layer was pushed, so that layers already playing follow the current params.
    play.playRate = params.playrate;
    play.motionScale = params.animdriveRate;
    play.duration = cl::layerDuration(provider, play);
}

void CStartFaceBodyAnimationController::updateControllerVector(CBodyCommandParams& params, CBodyCommandChannels&,
                                                               CBodyCommandPlayState& play, vec2* out)
{
    *out = m_filed.facingOfNewest(play, params.poseDirection);
}

// ---------------------------------------------------------------- strafe turn

void CStrafeTurnBodyAnimationController::readParams(const paLuaTable& params)
{
    m_blendRate = cl::readTuning(params.state(), params.index()).blendRate;
    params.getRequiredField("animDriveNodeName", m_driveNode, "%s: missing animDriveNodeName", m_name.c_str());
}

// Unlike the strafe and start controllers this one returns nothing: there is no side table that
// can fill up, only the grid.
void CStrafeTurnBodyAnimationController::addAnimation(CAnimationProvider& provider, const char* clipName,
                                                      const paLuaTable& group)
{
    const int32_t handle = provider.getAnimationHandle(clipName);
    if (handle < 0)
        return;
    const int32_t row = strafeGaitWithin(group, kRows, clipName, m_name);
    // All clips go into column 0, since a turn clip is chosen by speed alone. The key is the
    // length of the clip's measured drive.
    if (row >= 0)
        m_grid.file(row, 0, handle, length3(ct::clipDrive(provider, handle)));
}

void CStrafeTurnBodyAnimationController::initCommand(CBodyCommandParams&, CBodyCommandChannels& channels,
                                                     lua_State* L, int table)
{
    if (table <= 0)
        return;
    ct::value(channels, kStrafeSpeedValue) =
        ct::requireNumber(paLuaTable(L, table), "outspeed", "%s: outspeed required", m_name.c_str());
}

void CStrafeTurnBodyAnimationController::updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                                          CBodyCommandParams&, CBodyCommandChannels& channels,
                                                          CBodyCommandPlayState& play)
{
    const int32_t row = m_grid.nearestRow(ct::value(channels, kStrafeSpeedValue) / params.animdriveRate);
    // The row is used directly as an array index, so a negative one has to be caught here; -1 is
    // then passed on as no clip.
    strafePlayAtParams(provider, params, row >= 0 ? m_grid.clips[row][0] : -1, play);
}

vec2 CStrafeTurnBodyAnimationController::getMotion(CAnimationProvider& provider, const char* rootJoint, float from,
                                                   float to, const CBodyCommandParams&,
                                                   const CBodyCommandChannels& channels,
                                                   const CBodyCommandPlayState& play)
{
    // This controller's initCommand reads no drive direction, so the one used here is whatever the
    // command's channels already hold.
    return cl::rootMotionAlongDrive(provider, rootJoint, m_driveNode.c_str(), from, to, play,
                                    cl::animDriveDirection(channels));
}

// ---------------------------------------------------------------- turn

void CTurnBodyAnimationController::readParams(const paLuaTable& params)
{
    // These are defaults, set before the optional reads so that an absent field leaves them in
    // place. With no fields the threshold is 0.5, the blend time (1 - 0.5) * 0.8 = 0.4 and the
    // blend rate 2.5. A threshold of 0.75 alone gives 0.2 and 5. layerBlendTime replaces the
    // derived time.
    m_switchThreshold = 0.5f;
    ct::optionalNumber(params, "switchThreshold", m_switchThreshold);
    float blendTime = (1.0f - m_switchThreshold) * 0.8f;
    ct::optionalNumber(params, "layerBlendTime", blendTime);
    m_blendRate = 1.0f / blendTime;
}

void CTurnBodyAnimationController::addAnimation(CAnimationProvider& provider, const char* clipName,
                                                const paLuaTable& clip, const paLuaTable& group)
{
    const int32_t handle = provider.getAnimationHandle(clipName);
    if (handle < 0)
        return;
    const float inspeed = ct::requireNumber(clip, "inspeed", "%s: inspeed required", clipName);
    const float outspeed = ct::requireNumber(clip, "outspeed", "%s: outspeed required", clipName);
    // The angle is required here, whereas the strafe and start controllers take a missing one as
    // 0.
    const int32_t bucket =
        ct::checkedBucket(clip.state(), ct::requireInteger(clip, "angle", "%s: angle required", clipName), clipName, "angle");
    const int32_t row = strafeGaitWithin(group, kRows, clipName, m_name);
    if (row < 0)
        return;
    // The same handle goes into both grids at the same row and bucket; only the speed key differs.
    // updateAnimations can thus search by incoming speed early on and by outgoing speed later.
    m_in.file(row, bucket, handle, inspeed);
    m_out.file(row, bucket, handle, outspeed);
}

void CTurnBodyAnimationController::initCommand(CBodyCommandParams&, CBodyCommandChannels& channels, lua_State* L,
                                               int table)
{
    if (table <= 0)
        return;
    const paLuaTable t(L, table);
    ct::value(channels, kStrafeSpeedValue) = ct::requireNumber(t, "inspeed", "%s: inspeed required", m_name.c_str());
    ct::value(channels, kStrafeSecondValue) =
        ct::requireNumber(t, "outspeed", "%s: outspeed required", m_name.c_str());
    strafeRequireDriveDirection(t, channels, m_name);
}

void CTurnBodyAnimationController::updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                                    CBodyCommandParams&, CBodyCommandChannels& channels,
                                                    CBodyCommandPlayState& play)
{
    // The choice changes part way through the command. With a threshold of 0.5, a fraction of 0.49
    // searches m_in with inspeed, and 0.5 already searches m_out with outspeed. Grid and speed
    // must switch together, because each grid's keys are in terms of its own speed.
    const bool in = play.fraction < m_switchThreshold;
    const Grid& grid = in ? m_in : m_out;
    const float speed = ct::value(channels, in ? kStrafeSpeedValue : kStrafeSecondValue);
    const int32_t row = grid.nearestRow(speed / params.animdriveRate);
    strafePlayAtParams(provider, params, grid.firstFrom(row, strafeBucket(channels)), play);
}

// ---------------------------------------------------------------- walk stop

void CWalkStopBodyAnimationController::readParams(const paLuaTable& params)
{
    m_blendRate = cl::readTuning(params.state(), params.index()).blendRate;
}

void CWalkStopBodyAnimationController::addAnimation(CAnimationProvider& provider, const char* clipName,
                                                    const paLuaTable& clip)
{
    // Written straight into row 0 because stop clips have no speed to sort by; a later clip for
    // the same bucket replaces the earlier one. As the grid's file method is not used, the row
    // count has to be set by hand.
    m_grid.clips[0][cl::angleBucket(strafeAngle(clip, "angle", clipName))] = provider.getAnimationHandle(clipName);
    m_grid.rowCount = 1;
}

void CWalkStopBodyAnimationController::initCommand(CBodyCommandParams&, CBodyCommandChannels& channels, lua_State* L,
                                                   int table)
{
    if (table > 0)
        strafeRequireDriveDirection(paLuaTable(L, table), channels, m_name);
}

void CWalkStopBodyAnimationController::updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                                        CBodyCommandParams&, CBodyCommandChannels& channels,
                                                        CBodyCommandPlayState& play)
{
    // The row is fixed at 0, so only the angle between pose and drive direction decides which stop
    // clip plays.
    strafePlayAtParams(provider, params, m_grid.firstFrom(0, strafeBucket(channels)), play);
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CStrafeBodyAnimationControllerClassInfo;
paLuaClassInfo g_CStrafeBatterBodyAnimationControllerClassInfo;
paLuaClassInfo g_CStrafeStartBodyAnimationControllerClassInfo;
paLuaClassInfo g_CStartFaceBodyAnimationControllerClassInfo;
paLuaClassInfo g_CStrafeTurnBodyAnimationControllerClassInfo;
paLuaClassInfo g_CTurnBodyAnimationControllerClassInfo;
paLuaClassInfo g_CWalkStopBodyAnimationControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterStrafeBodyAnimationControllers, g_CStrafeBodyAnimationControllersRegistration);

namespace strafeLua {

using paControllerBinding::construct;
using paControllerBinding::name;
using paControllerBinding::refuseFull;

// The tables are copied before the controller is checked, and the provider is fetched last;
// addAnimation then reads only the copies. refuseFull gets the result together with the limit to
// report. The other add functions keep the same order.
void strafeAdd(CStrafeBodyAnimationController& c, lua_State* L, const char* clipName, paLuaTable t, paLuaTable group)
{
    const paLuaTable clip = ct::luaRawCopy(L, t);
    const paLuaTable groupCopy = ct::luaRawCopy(L, group);
    ct::luaCheckController(L, c);
    refuseFull(L, c, c.addAnimation(ct::luaKeptProvider(L), clipName, clip, groupCopy), CStrafeBodyAnimationController::kMaxClips);
}
// The last argument is accepted but ignored, so scripts can call addAnimation the same way for
// each controller. One call may use up two of the kMaxClips places, because of the mirrored twin.
void batterAdd(CStrafeBatterBodyAnimationController& c, lua_State* L, const char* clipName, paLuaTable t, paLuaAny)
{
    const paLuaTable clip = ct::luaRawCopy(L, t);
    ct::luaCheckController(L, c);
    refuseFull(L, c, c.addAnimation(ct::luaKeptProvider(L), clipName, clip), CStrafeBodyAnimationController::kMaxClips);
}
void startAdd(CStrafeStartBodyAnimationController& c, lua_State* L, const char* clipName, paLuaTable t, paLuaTable group)
{
    const paLuaTable clip = ct::luaRawCopy(L, t);
    const paLuaTable groupCopy = ct::luaRawCopy(L, group);
    ct::luaCheckController(L, c);
    refuseFull(L, c, c.addAnimation(ct::luaKeptProvider(L), clipName, clip, groupCopy), CStrafeStartBodyAnimationController::kMaxClips);
}
void faceAdd(CStartFaceBodyAnimationController& c, lua_State* L, const char* clipName, paLuaTable t, paLuaTable group)
{
    const paLuaTable clip = ct::luaRawCopy(L, t);
    const paLuaTable groupCopy = ct::luaRawCopy(L, group);
    ct::luaCheckController(L, c);
    refuseFull(L, c, c.addAnimation(ct::luaKeptProvider(L), clipName, clip, groupCopy), CStrafeStartBodyAnimationController::kMaxClips);
}
// Here it is the clip table that is ignored: this controller needs only the clip's name, its
// measured drive and the group's gaits.
void turnStrafeAdd(CStrafeTurnBodyAnimationController& c, lua_State* L, const char* clipName, paLuaAny,
                   paLuaTable group)
{
    const paLuaTable groupCopy = ct::luaRawCopy(L, group);
    ct::luaCheckController(L, c);
    c.addAnimation(ct::luaKeptProvider(L), clipName, groupCopy);
}
void turnAdd(CTurnBodyAnimationController& c, lua_State* L, const char* clipName, paLuaTable t, paLuaTable group)
{
    const paLuaTable clip = ct::luaRawCopy(L, t);
    const paLuaTable groupCopy = ct::luaRawCopy(L, group);
    ct::luaCheckController(L, c);
    c.addAnimation(ct::luaKeptProvider(L), clipName, clip, groupCopy);
}
void stopAdd(CWalkStopBodyAnimationController& c, lua_State* L, const char* clipName, paLuaTable t, paLuaAny)
{
    const paLuaTable clip = ct::luaRawCopy(L, t);
    ct::luaCheckController(L, c);
    c.addAnimation(ct::luaKeptProvider(L), clipName, clip);
}

} // namespace strafeLua

void luaRegisterStrafeBodyAnimationControllers(paLuaTableScope& scope)
{
    using namespace strafeLua;
    // The base class and the provider are registered first, because the classes below name
    // CBodyAnimationController as their base and their addAnimation works with a provider.
    luaRunClassRegistration(scope, g_CBodyAnimationControllerRegistration);
    luaRunClassRegistration(scope, g_CAnimationProviderRegistration);
    using Strafe = CStrafeBodyAnimationController;
    using Batter = CStrafeBatterBodyAnimationController;
    using Start = CStrafeStartBodyAnimationController;
    using Face = CStartFaceBodyAnimationController;
    using Side = CStrafeTurnBodyAnimationController;
    using Turn = CTurnBodyAnimationController;
    using Stop = CWalkStopBodyAnimationController;
    luaBeginClass<Strafe, CBodyAnimationController>(scope, "CStrafeBodyAnimationController")
        .function("construct", &construct<Strafe>)
        .method("addAnimation", &strafeAdd)
        .method("getName", &name<Strafe>);
    // For scripts the base is CBodyAnimationController, even though the C++ class reuses the
    // strafe controller's filing and drive direction code.
    luaBeginClass<Batter, CBodyAnimationController>(scope, "CStrafeBatterBodyAnimationController")
        .function("construct", &construct<Batter>)
        .method("addAnimation", &batterAdd)
        .method("getName", &name<Batter>);
    luaBeginClass<Start, CBodyAnimationController>(scope, "CStrafeStartBodyAnimationController")
        .function("construct", &construct<Start>)
        .method("addAnimation", &startAdd)
        .method("getName", &name<Start>);
    luaBeginClass<Face, CBodyAnimationController>(scope, "CStartFaceBodyAnimationController")
        .function("construct", &construct<Face>)
        .method("addAnimation", &faceAdd)
        .method("getName", &name<Face>);
    luaBeginClass<Side, CBodyAnimationController>(scope, "CStrafeTurnBodyAnimationController")
        .function("construct", &construct<Side>)
        .method("addAnimation", &turnStrafeAdd)
        .method("getName", &name<Side>);
    luaBeginClass<Turn, CBodyAnimationController>(scope, "CTurnBodyAnimationController")
        .function("construct", &construct<Turn>)
        .method("addAnimation", &turnAdd)
        .method("getName", &name<Turn>);
    luaBeginClass<Stop, CBodyAnimationController>(scope, "CWalkStopBodyAnimationController")
        .function("construct", &construct<Stop>)
        .method("addAnimation", &stopAdd)
        .method("getName", &name<Stop>);
}
