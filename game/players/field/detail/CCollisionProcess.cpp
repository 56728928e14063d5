#include "game/players/field/detail/CCollisionProcess.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/paProcessSlotBinding.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/objects/CObstacle.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlots.h"

#include <cmath>

namespace {

constexpr const char* kName = "CCollisionProcess";

// ORDER: CCollisionProcess::Slot.
const paProcessSlot kSlots[] = {
    {"obstaclePool", &g_CObstacleClassInfo, nullptr},
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
};

// A pool slot's record and position as the step found them.
struct Taking {
    uint8_t id;
    CObstacle obstacle;
    vec2 position;
};

} // namespace

CCollisionProcess::CCollisionProcess()
    : m_values(kName, kSlots), m_impulses(static_cast<Impulse*>(paAlloc(int32_t(sizeof(Impulse)) * kMaxImpulses)))
{
}

CCollisionProcess::~CCollisionProcess()
{
    paFree(m_impulses);
}

int32_t CCollisionProcess::computeImpulses(const CIdPool& obstacles, const CIdPool& positions,
                                           const CBoundaryConfig& boundary, float resolveSpeed, float dt,
                                           Impulse* out)
{
    Taking taking[kIdCount];
    int32_t n = 0;
    const uint8_t* ids = obstacles.positionToId();
    const int32_t count = obstacles.count < kIdCount ? obstacles.count : kIdCount;
    for (int32_t slot = 0; slot < count; ++slot) {
        const uint8_t id = ids[slot];
        const CPositionInfo* position =
            static_cast<const CPositionInfo*>(const_cast<CIdPool&>(positions).find(id));
        if (!position)
            continue;
        taking[n].id = id;
        taking[n].obstacle = *static_cast<const CObstacle*>(obstacles.elementAt(slot));
        taking[n].position = position->position;
        ++n;
    }

    int32_t written = 0;
    const float most = resolveSpeed * dt;
    for (int32_t i = 0; i < n; ++i) {
        const CObstacle& a = taking[i].obstacle;
        if (!a.collidable)
            continue;
        for (int32_t j = i + 1; j < n; ++j) {
            const CObstacle& b = taking[j].obstacle;
            if (!b.collidable)
                continue;
            const vec2 d = taking[j].position - taking[i].position;
            const float g = std::sqrt(d.x * d.x + d.y * d.y);
            const float overlap = a.radius + b.radius - g;
            if (!(overlap > 0.0f))
                continue;
            const vec2 normal = g == 0.0f ? vec2(1.0f, 0.0f) : d / g;
            const vec2 alongX(d.x < 0.0f ? -1.0f : 1.0f, 0.0f);
            const float step = overlap < most ? overlap : most;
            const bool iMoves = a.movable && (!b.movable || a.movablePriority <= b.movablePriority);
            const bool jMoves = b.movable && (!a.movable || b.movablePriority <= a.movablePriority);
            if (iMoves && jMoves) {
                out[written++] = {taking[i].id, normal * (-step * 0.5f)};
                out[written++] = {taking[j].id, normal * (step * 0.5f)};
            } else if (iMoves) {
                const vec2& way = a.movablePriority == kMovablePriority_Batsman ? alongX : normal;
                out[written++] = {taking[i].id, way * -step};
            } else if (jMoves) {
                const vec2& way = b.movablePriority == kMovablePriority_Batsman ? alongX : normal;
                out[written++] = {taking[j].id, way * step};
            }
        }
    }

    for (int32_t i = 0; i < n; ++i) {
        if (!taking[i].obstacle.movable)
            continue;
        const vec2 clamped = boundary.clampWithinFenceLine(taking[i].position, taking[i].obstacle.radius);
        const vec2 push = clamped - taking[i].position;
        if (lengthSqr2(push) > 0.0001f)
            out[written++] = {taking[i].id, push};
    }
    return written;
}

void CCollisionProcess::luaUpdate(lua_State* L, int objectsIndex, const CBoundaryConfig& boundary, float dt)
{
    luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objectsIndex);
    const CIdPool* obstacles = static_cast<const CIdPool*>(m_values.fetch(L, kObstaclePool));
    const CIdPool* positions = static_cast<const CIdPool*>(m_values.fetch(L, kPositionInfoPool));
    const int32_t count = computeImpulses(*obstacles, *positions, boundary, resolveSpeed, dt, m_impulses);
    // The handlers are scripts: they may move players at once, dispose the
    // manager or finalise this process. Every push was worked out from the
    // step's positions above and is copied into a userdata of the call (which
    // a Lua error cannot leak), so nothing of the process is read again; the
    // manager is checked again before each event.
    Impulse* impulses = static_cast<Impulse*>(lua_newuserdata(L, sizeof(Impulse) * size_t(count > 0 ? count : 1)));
    for (int32_t k = 0; k < count; ++k)
        impulses[k] = m_impulses[k];
    for (int32_t k = 0; k < count; ++k) {
        const CGameObjectManager* objects = static_cast<const CGameObjectManager*>(
            luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objectsIndex));
        CGameObject* object = objects->getGameObject(impulses[k].id);
        if (!object)
            continue;
        object->pushRaiseEvent(L, "onImpulse");
        luaPushValue(L, impulses[k].displacement);
        CGameObject::callRaiseEvent(L, 1);
    }
    lua_settop(L, -2);
}

// ---------------------------------------------------------------- Lua class "CCollisionProcess"

paLuaClassInfo g_CCollisionProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCollisionProcess, g_CCollisionProcessRegistration);

namespace {

using P = CCollisionProcess;

// update(gameObjects, boundary, dt seconds); the boundary is copied before
// any handler runs.
void updateProcess(P& process, lua_State* L, paLuaAny objects, const CBoundaryConfig* boundary, float dt)
{
    const CBoundaryConfig copy = *boundary;
    process.luaUpdate(L, objects.index, copy, dt);
}

} // namespace

void luaRegisterCCollisionProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CObstacleRegistration);
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CGameObjectManagerRegistration);
    luaRunClassRegistration(scope, g_CBoundaryConfigRegistration);
    luaBeginClass<P>(scope, "CCollisionProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("obstaclePool", P::kObstaclePool)
        TV_PROCESS_SLOT("positionInfoPool", P::kPositionInfoPool)
        .field("resolveSpeed", &P::resolveSpeed)
        .method("update", &updateProcess);
}
