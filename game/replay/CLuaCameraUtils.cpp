#include "game/replay/CLuaCameraUtils.h"

#include "engine/core/math/geometry/paIntersection.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

#include <cmath>
#include <utility>

namespace {

float groundDistance(const CReplayCamera& camera, const vec2& point)
{
    const float dx = camera.x - point.x;
    const float dz = camera.z - point.y;
    return std::sqrt(dx * dx + dz * dz);
}

// A stable insertion sort (at most 64 entries, no allocation): equal keys
// keep their order.
template <class T, class Key>
void stableSort(T* items, int32_t count, Key key)
{
    for (int32_t i = 1; i < count; ++i) {
        for (int32_t j = i; j > 0 && key(items[j]) < key(items[j - 1]); --j)
            std::swap(items[j], items[j - 1]);
    }
}

const CReplayCamera& deref(const CReplayCamera& c) { return c; }
const CReplayCamera& deref(const CReplayCamera* c) { return *c; }

template <class T>
void sortBy(T* items, int32_t count, int32_t selection, const vec2& point)
{
    switch (selection) {
    case kCameraSelectFarthest:
        stableSort(items, count, [](const T& c) { return -deref(c).distance; });
        break;
    case kCameraSelectOppositeEnd:
        stableSort(items, count, [&point](const T& c) {
            const CReplayCamera& camera = deref(c);
            return camera.distance + (camera.z * point.y > 0.0f ? 1000.0f : 0.0f);
        });
        break;
    default:
        stableSort(items, count, [](const T& c) { return deref(c).distance; });
        break;
    }
}

} // namespace

bool CLuaCameraUtils::load(const CReplayCamera* cameras, int32_t count, float actorRadius)
{
    if (count > kMaxCameras || count < 0)
        return false;
    m_actorRadius = actorRadius;
    for (int32_t i = 0; i < m_count; ++i)
        m_cameras[i] = CReplayCamera{};
    for (int32_t i = 0; i < count; ++i)
        m_cameras[i] = cameras[i];
    m_count = count;
    return m_count > 0;
}

bool CLuaCameraUtils::passes(const CReplayCamera& camera, const vec2& point, int32_t tagFilter) const
{
    // A filter beyond the last tag matches nothing rather than shifting a
    // mask by 32 or more bits.
    if (tagFilter > 0 && (tagFilter >= kCameraTagCount || (camera.tags & (1u << tagFilter)) == 0))
        return false;
    if (camera.filterNorthSouth && camera.z * point.y < 0.0f)
        return false;
    if (camera.minDist > 0.0f && !(groundDistance(camera, point) >= camera.minDist))
        return false;
    return true;
}

paString CLuaCameraUtils::select(int32_t selection, int32_t tagFilter, const vec2* actors, int32_t actorCount,
                                 const vec2& point, Random& random)
{
    if (m_count == 0)
        return paString::fromCString(kNoCameras);
    if (actorCount > kMaxActors)
        return paString::fromCString(kTooManyActors);
    for (int32_t i = 0; i < m_count; ++i) {
        const float d = groundDistance(m_cameras[i], point);
        m_cameras[i].distance = d > kMaxDistance ? kMaxDistance : (d > 0.0f ? d : 0.0f);
    }
    CReplayCamera* candidates[kMaxCameras];
    CReplayCamera* clear[kMaxCameras];
    int32_t candidateCount = 0;
    int32_t clearCount = 0;
    float total = 0.0f;
    const float radius = m_actorRadius * 3.0f;
    for (int32_t i = 0; i < m_count; ++i) {
        CReplayCamera& camera = m_cameras[i];
        if (!passes(camera, point, tagFilter))
            continue;
        total += camera.weighting;
        camera.cumulativeWeighting = total;
        candidates[candidateCount++] = &camera;
        if (selection == kCameraSelectLineOfSight) {
            bool blocked = false;
            const vec2 from{camera.x, camera.z};
            for (int32_t a = 0; a < actorCount && !blocked; ++a) {
                vec2 hits[2];
                blocked = lineSegmentVsCircle(from, point, actors[a], radius, hits) != 0;
            }
            if (!blocked)
                clear[clearCount++] = &camera;
        }
    }
    CReplayCamera** list = candidates;
    int32_t count = candidateCount;
    if (count == 0) {
        // No camera passed: the rule reorders the loaded cameras themselves.
        sortBy(m_cameras, m_count, selection == kCameraSelectRandom || selection == kCameraSelectLineOfSight
                                       ? int32_t(kCameraSelectClosest)
                                       : selection,
               point);
        for (int32_t i = 0; i < m_count; ++i)
            candidates[i] = &m_cameras[i];
        count = m_count;
    }
    const CReplayCamera* chosen = nullptr;
    switch (selection) {
    case kCameraSelectRandom: {
        sortBy(list, count, kCameraSelectClosest, point);
        const float threshold = float(random.nextFloat01()) * total;
        for (int32_t i = 0; i < count && !chosen; ++i)
            if (list[i]->cumulativeWeighting >= threshold)
                chosen = list[i];
        break;
    }
    case kCameraSelectLineOfSight:
        if (clearCount > 0) {
            list = clear;
            count = clearCount;
        }
        sortBy(list, count, kCameraSelectClosest, point);
        break;
    case kCameraSelectFarthest:
    case kCameraSelectOppositeEnd:
        sortBy(list, count, selection, point);
        break;
    default:
        sortBy(list, count, kCameraSelectClosest, point);
        break;
    }
    if (!chosen)
        chosen = list[0];
    return chosen->name;
}

// ---------------------------------------------------------------- scripts' side

namespace {

// The field of the table at `table` as a number (`fallback` when nil); any
// other type is a Lua error naming the camera and the field.
float numberField(lua_State* L, int table, const char* field, int32_t camera, float fallback)
{
    lua_getfield(L, table, field);
    float value = fallback;
    if (lua_type(L, -1) == LUA_TNUMBER)
        value = float(lua_tonumber(L, -1));
    else if (!lua_isnil(L, -1))
        luaL_error(L, "CLuaCameraUtils: camera %d: %s must be a number", int(camera), field);
    lua_settop(L, -2);
    return value;
}

void readCamera(lua_State* L, int table, int32_t number, CReplayCamera* out)
{
    lua_getfield(L, table, "name");
    if (lua_type(L, -1) == LUA_TSTRING)
        out->name = paString::fromCString(lua_tostring(L, -1));
    else if (!lua_isnil(L, -1))
        luaL_error(L, "CLuaCameraUtils: camera %d: name must be a string", int(number));
    lua_settop(L, -2);
    lua_getfield(L, table, "filterNorthSouth");
    out->filterNorthSouth = lua_toboolean(L, -1) != 0;
    lua_settop(L, -2);
    lua_getfield(L, table, "position");
    if (!lua_isnil(L, -1)) {
        const vec3* p = static_cast<const vec3*>(luaToClassInstance(L, &g_vec3ClassInfo, -1));
        if (!p)
            luaL_error(L, "CLuaCameraUtils: camera %d: position must be a vec3", int(number));
        out->x = p->x;
        out->y = p->y;
        out->z = p->z;
    }
    lua_settop(L, -2);
    out->weighting = numberField(L, table, "weighting", number, 0.0f);
    out->minDist = numberField(L, table, "minDist", number, 0.0f);
    lua_getfield(L, table, "tags");
    if (lua_istable(L, -1)) {
        const int tags = lua_gettop(L);
        for (int32_t v = 1; v < kCameraTagCount; ++v) {
            luaPushEnumerator(L, &g_CReplayCameraTagsClassInfo, &v);
            lua_gettable(L, tags);
            if (!lua_isnil(L, -1))
                out->tags |= 1u << v;
            lua_settop(L, tags);
        }
    } else if (!lua_isnil(L, -1)) {
        luaL_error(L, "CLuaCameraUtils: camera %d: tags must be a table", int(number));
    }
    lua_settop(L, -2);
}

} // namespace

bool CLuaCameraUtils::luaLoad(lua_State* L, int setIndex, float actorRadius)
{
    luaL_checktype(L, setIndex, LUA_TTABLE);
    const int32_t count = int32_t(lua_objlen(L, setIndex));
    if (count > kMaxCameras)
        return false;
    // Read whole before anything changes, so a malformed entry leaves the
    // loaded set as it was.
    CReplayCamera read[kMaxCameras];
    for (int32_t i = 0; i < count; ++i) {
        lua_rawgeti(L, setIndex, i + 1);
        if (!lua_istable(L, -1))
            luaL_error(L, "CLuaCameraUtils: camera %d is not a table", int(i + 1));
        readCamera(L, lua_gettop(L), i + 1, &read[i]);
        lua_settop(L, -2);
    }
    return load(read, count, actorRadius);
}

int CLuaCameraUtils::luaSelect(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    luaL_checktype(L, 3, LUA_TTABLE);
    const vec2 point = luaCheckArgument<vec2>(L, 4);
    Random* random = static_cast<Random*>(luaCheckClassArgument(L, &g_RandomClassInfo, 5));
    int32_t selection = 0, tagFilter = 0;
    lua_getfield(L, 2, "selection");
    if (!lua_isnil(L, -1))
        selection = luaCheckArgument<CReplayCameraSelection>(L, lua_gettop(L));
    lua_getfield(L, 2, "tagFilter");
    if (!lua_isnil(L, -1))
        tagFilter = luaCheckArgument<CReplayCameraTags>(L, lua_gettop(L));
    lua_settop(L, 5);
    vec2 actors[kMaxActors];
    const int32_t actorCount = int32_t(lua_objlen(L, 3));
    for (int32_t i = 0; i < actorCount && i < kMaxActors; ++i) {
        lua_rawgeti(L, 3, i + 1);
        const vec2* a = static_cast<const vec2*>(luaToClassInstance(L, &g_vec2ClassInfo, -1));
        if (!a)
            luaL_error(L, "CLuaCameraUtils: actor %d is not a vec2", int(i + 1));
        actors[i] = *a;
        lua_settop(L, -2);
    }
    return luaPushValue(L, select(selection, tagFilter, actors, actorCount, point, *random));
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CReplayCameraSelectionClassInfo;
paLuaClassInfo g_CReplayCameraTagsClassInfo;
paLuaClassInfo g_CLuaCameraUtilsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLuaCameraUtils, g_CLuaCameraUtilsRegistration);

namespace {

bool loadCameras(CLuaCameraUtils& self, paLuaAny set, float radius, lua_State* L)
{
    return self.luaLoad(L, set.index, radius);
}

// The options table, the actors and the point are read by luaSelect.
paLuaPushed selectCamera(CLuaCameraUtils& self, lua_State* L)
{
    const paLuaCurrentState current(L);
    return paLuaPushed{self.luaSelect(L)};
}

} // namespace

void luaRegisterCLuaCameraUtils(paLuaTableScope& scope)
{
    lua_State* L = scope.state();
    paLuaEnumBuilder selection;
    luaBeginEnum(L, selection, &g_CReplayCameraSelectionClassInfo, "CReplayCameraSelection");
    selection.addValue(kCameraSelectNone, "None")
        .addValue(kCameraSelectClosest, "Closest")
        .addValue(kCameraSelectFarthest, "Farthest")
        .addValue(kCameraSelectLineOfSight, "LineOfSight")
        .addValue(kCameraSelectRandom, "Random")
        .addValue(kCameraSelectOppositeEnd, "OppositeEnd")
        .setCount(6);
    selection.close();
    // ORDER: the tag values are the bits of a camera's mask.
    static const char* const kTagNames[kCameraTagCount] = {
        "None",         "Broadcast", "Bowling", "Batter",    "LbwCam",   "Crease",   "Outfield",
        "CrossBoundary", "FallOfWicketA", "FallOfWicketB", "HighHit", "Stump", "BowlersView", "Sweet",
        "LbwFarCam",    "BallCam",   "PlayerFace", "HotSpot"};
    paLuaEnumBuilder tags;
    luaBeginEnum(L, tags, &g_CReplayCameraTagsClassInfo, "CReplayCameraTags");
    for (int32_t v = 0; v < kCameraTagCount; ++v)
        tags.addValue(v, kTagNames[v]);
    tags.setCount(kCameraTagCount);
    tags.close();
    // The two hand-written methods read tables of cameras and actors.
    luaBeginClass<CLuaCameraUtils>(scope, "CLuaCameraUtils")
        .ownedConstructor<>()
        .method("loadReplayCameras", &loadCameras)
        .method("selectReplayCamera", &selectCamera);
}
