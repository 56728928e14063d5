/*
 * Gives listed ids a level of detail from how large they appear: height divided by the distance
 * from the camera and a factor from the field of view. The script fills the config with thresholds
 * and sets the pools, then calls update. One source of positions serves the whole call; levelOf
 * turns each size into a level, which is written to the id's record in lodIndexPool.
 */
#include "game/movement/lod/CLodCalculation.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/paElementary.h"
#include "engine/luabind/paLuaBind.h"
#include "game/cameras/CCutsceneTransform.h"
#include "game/sim/actions/CScaleInfo.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cmath>

bool CLodCalculationConfig::add(float threshold)
{
    // Thresholds stay in the order added and are not sorted, while levelOf needs the largest
    // first. A full config is left unchanged.
    if (count >= kCapacity)
        return false;
    thresholds[count++] = threshold;
    return true;
}

namespace {

// ORDER: CLodCalculationProcess::Slot.
const paProcessSlot kLodCalculationSlots[] = {
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"predictedPosPool", &g_vec2ClassInfo, nullptr},
    {"cutsceneTransformPool", &g_CCutsceneTransformClassInfo, nullptr},
    {"scalePool", &g_CScaleInfoClassInfo, nullptr},
    {"lodIndexPool", &g_CLodIndexClassInfo, nullptr},
};

} // namespace

CLodCalculationProcess::CLodCalculationProcess(const CIdManager&)
    : m_values("CLodCalculationProcess", kLodCalculationSlots)
{
}

int32_t CLodCalculationProcess::levelOf(const CLodCalculationConfig& config, float size)
{
    for (int32_t i = 0; i < config.count; ++i)
        if (size > config.thresholds[i])
            return i;
    return config.count - 1;
}

void CLodCalculationProcess::update(lua_State* L, const CIdList& given, const vec3& camera, float fovDegrees)
{
    if (!m_values[kLodIndexPool].isValid())
        return;
    // A copy, so the loop below does not depend on the caller's list staying unchanged while the
    // pools are fetched through Lua.
    const CIdList ids = given;
    CIdPool* indices = m_values.fetchPool(L, kLodIndexPool, int32_t(sizeof(CLodIndex)));
    // Half the tangent of the whole field of view.
    const float d = paTan(fovDegrees * 0.017453292f) * 0.5f;
    // Indexed by Slot, so the entries must keep its order. The last is true because the return
    // above has already ruled out an unset lodIndexPool.
    const bool set[kSlotCount] = {m_values[kPositionInfoPool].isValid(), m_values[kPredictedPosPool].isValid(),
                                  m_values[kCutsceneTransformPool].isValid(), m_values[kScalePool].isValid(), true};
    enum class Source { Positions, Predicted, Cutscene, None };
    Source source = Source::None;
    // positionInfoPool wins over predictedPosPool, and both need scalePool; the cutscene source
    // does not. With positionInfoPool and cutsceneTransformPool set but no scalePool, the cutscene
    // source is chosen.
    if (config.count >= 2) {
        if (set[kPositionInfoPool] && set[kScalePool])
            source = Source::Positions;
        else if (set[kPredictedPosPool] && set[kScalePool])
            source = Source::Predicted;
        else if (set[kCutsceneTransformPool])
            source = Source::Cutscene;
    }
    const CIdPool* positions = source == Source::Positions
                                   ? m_values.fetchPool(L, kPositionInfoPool, int32_t(sizeof(CPositionInfo)))
                                   : nullptr;
    const CIdPool* predicted =
        source == Source::Predicted ? m_values.fetchPool(L, kPredictedPosPool, int32_t(sizeof(vec2))) : nullptr;
    const CIdPool* cutscenes = source == Source::Cutscene
                                   ? m_values.fetchPool(L, kCutsceneTransformPool, int32_t(sizeof(CCutsceneTransform)))
                                   : nullptr;
    const CIdPool* scales =
        source == Source::Positions || source == Source::Predicted
            ? m_values.fetchPool(L, kScalePool, int32_t(sizeof(CScaleInfo)))
            : nullptr;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        CLodIndex* index = findPoolRecord<CLodIndex>(indices, id);
        if (!index)
            continue;
        int32_t level = 0;
        // With zero or one threshold nothing is measured: level stays 0, and the minimum alone
        // decides the index.
        if (config.count >= 2) {
            vec2 position;
            float height = kReferenceHeight;
            const CScaleInfo* scale = findPoolRecord<CScaleInfo>(scales, id);
            if (source == Source::Positions) {
                const CPositionInfo* info = findPoolRecord<CPositionInfo>(positions, id);
                // An id without its records keeps the index it had, since the write at the end of
                // the loop is skipped.
                if (!info || !scale)
                    continue;
                position = info->position;
                height *= scale->scale;
            } else if (source == Source::Predicted) {
                const vec2* at = findPoolRecord<vec2>(predicted, id);
                if (!at || !scale)
                    continue;
                position = *at;
                height *= scale->scale;
            } else if (source == Source::Cutscene) {
                const CCutsceneTransform* transform = findPoolRecord<CCutsceneTransform>(cutscenes, id);
                if (!transform)
                    continue;
                position = transform->pos;
            } else {
                continue;
            }
            // Positions lie on the ground plane, so their y is matched with the camera's z, and
            // camera.y counts as the height above them. Camera (3, 12, 4) and position (0, 0) give
            // a distance of 13.
            const float dx = camera.x - position.x, dz = camera.z - position.y;
            const float dist = std::sqrt(dx * dx + camera.y * camera.y + dz * dz);
            level = levelOf(config, height / (dist * d));
        }
        // The minimum is a lower bound on the index: with 1, a level of 0 becomes 1 and a level of
        // 2 stays 2.
        index->index = level > config.minimum ? level : config.minimum;
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CLodCalculationConfigClassInfo;
paLuaClassInfo g_CLodIndexClassInfo;
paLuaClassInfo g_CLodCalculationProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLodIndex, g_CLodIndexRegistration);
PA_LUA_REGISTRATION(luaRegisterCLodCalculationProcess, g_CLodCalculationProcessRegistration);

namespace {

// A sixth threshold is the script's error.
void lodConfigAdd(CLodCalculationConfig& config, lua_State* L, float threshold)
{
    if (!config.add(threshold))
        luaL_error(L, "CLodCalculationConfig: at most %d thresholds", CLodCalculationConfig::kCapacity);
}
// Points at the process's own config, so what a script adds or clears through the view is what the
// next update reads.
paLuaView<CLodCalculationConfig> lodConfigOf(CLodCalculationProcess& process) { return {&process.config}; }
void lodCalculationUpdate(CLodCalculationProcess& process, lua_State* L, CIdList* ids, vec3 camera, float fov)
{
    process.update(L, *ids, camera, fov);
}

} // namespace

void luaRegisterCLodIndex(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CLodModelRegistration);
    luaBeginValueClass<CLodIndex>(scope, "CLodIndex", 0, luaConstructValue<CLodIndex>)
        .fetchSize()
        .field("index", &CLodIndex::index)
        .field("tmp", &CLodIndex::tmp);
}

void luaRegisterCLodCalculationProcess(paLuaTableScope& scope)
{
    // The classes of the pools it reads.
    luaRunClassRegistration(scope, g_CLodIndexRegistration);
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CInterpolativeAttributeModifierStackRegistration);
    luaRunClassRegistration(scope, g_CCutsceneTransformRegistration);
    // Registered ahead of the process, whose config property hands out a view of this class.
    luaBeginClass<CLodCalculationConfig>(scope, "CLodCalculationConfig")
        .method("add", &lodConfigAdd)
        .method("clear", &CLodCalculationConfig::clear)
        .field("minimum", &CLodCalculationConfig::minimum);
    using P = CLodCalculationProcess; // the class TV_PROCESS_SLOT binds
    luaBeginClass<P>(scope, "CLodCalculationProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("positionInfoPool", P::kPositionInfoPool)
        TV_PROCESS_SLOT("predictedPosPool", P::kPredictedPosPool)
        TV_PROCESS_SLOT("cutsceneTransformPool", P::kCutsceneTransformPool)
        TV_PROCESS_SLOT("scalePool", P::kScalePool)
        TV_PROCESS_SLOT("lodIndexPool", P::kLodIndexPool)
        .property("config", &lodConfigOf)
        .method("update", &lodCalculationUpdate);
}
