/*
 * Puts a movement command into a player's queue when the request is applied to a game state, and
 * codes the request's fields for marshalling. The queue is given the guid and the time, while the
 * game state gets the command object under the same guid, so apply has to keep the two in step.
 * accepts holds all the conditions and changes nothing itself; apply asks it again before touching
 * the state.
 */
#include "game/movement/requests/CMovementRequest.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/movement/CMovementCommandQueue.h"
#include "game/sim/movement/CMovementCommandQueueConfig.h"

#include <cstdio>

namespace {

CMovementCommandQueue* findQueue(CGameEntityManager* state, uint8_t id)
{
    if (!state || id >= CMovementRequest::kNoPlayer)
        return nullptr;
    CIdPool* pool = state->findPool(CMovementCommandQueue::kPoolName, int32_t(sizeof(CMovementCommandQueue)));
    return pool ? static_cast<CMovementCommandQueue*>(pool->find(id)) : nullptr;
}

} // namespace

// An id above kNoPlayer is folded into kNoPlayer, so m_id stays within the range that
// serialiseFields codes, and findQueue gives no queue for it.
CMovementRequest::CMovementRequest(uint8_t playerId, CGuid guid, CMovementCommand* command)
    : m_guid(guid), m_command(command), m_id(playerId < kNoPlayer ? playerId : kNoPlayer)
{
}

CMovementRequest::CMovementRequest(paLuaId playerId, paLuaOptional<CGuid> guid,
                                   paLuaOptional<CMovementCommand*> command)
    : CMovementRequest(playerId.value, guidOrZero(guid),
                       command.present ? command.value : nullptr)
{
}

paString CMovementRequest::typeName() const { return registeredName(); }

bool CMovementRequest::accepts(Time, StateRef state)
{
    CMovementCommandQueue* queue = findQueue(state.gameState, m_id);
    // The configuration is checked here because apply dereferences it without a test of its own. A
    // request built by a script without a guid or command ends here too, with a zero guid or a
    // null.
    if (!queue || !m_command || m_guid.isZero() || !CMovementCommandQueueConfig::find(*state.gameState))
        return false;
    // Queued already (the second application of the request), or a guid
    // the state holds another object under, which entering would replace.
    return !queue->getMovementCommandByGuid(m_guid, *state.gameState) && !state.gameState->findReference(m_guid);
}

void CMovementRequest::apply(Time time, StateRef state, bool&)
{
    if (!accepts(time, state))
        return;
    CGameEntityManager& gameState = *state.gameState;
    CMovementCommandQueue* queue = findQueue(state.gameState, m_id);
    CMovementCommandReleased released;
    queue->push(m_guid, time, *CMovementCommandQueueConfig::find(gameState), &released);
    CMovementCommand* command = m_command.get();
    gameState.addReference(m_guid, command, command, nullptr);
    // The push may report queued commands it let go. The state's references to them are dropped
    // here, or those objects would stay behind with no place in the queue.
    for (int32_t i = 0; i < released.count; ++i)
        gameState.releaseReference(released.guids[i]);
}

void CMovementRequest::debugName(char* text, int32_t capacity) const
{
    // The name is held in a local so that its characters outlive the snprintf call, which cuts the
    // text to capacity.
    const paString instance = m_command ? m_command->instanceName() : paString();
    snprintf(text, size_t(capacity), "%s - %s", kRegisteredName, m_command ? instance.c_str() : "none");
}

bool CMovementRequest::serialiseFields(paSerialiser& s)
{
    // One more than kNoPlayer, so that the no-player id itself can be coded.
    serialiseRangedUInt8(s, &m_id, uint32_t(kNoPlayer) + 1);
    serialiseRangedUInt64(s, &m_guid.value, ~uint64_t(0));
    // The marshaller codes no null object: a flag says whether one follows.
    bool hasCommand = bool(m_command);
    serialiseBool(s, &hasCommand);
    // After a failed read the flag means nothing, so it must not decide what is read next.
    if (!s.isOk())
        return false;
    if (hasCommand && !serialiseCountedObject(s, m_command))
        return false;
    // The object being read into may already hold a command; it is let go so that the result
    // matches what was written.
    if (s.isReading() && !hasCommand)
        m_command.release();
    return s.isOk();
}

bool CMovementRequest::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CMovementRequest>(context, &g_CMovementRequestClassInfo);
}

// ---------------------------------------------------------------- Lua class "CMovementRequest"

paLuaClassInfo g_CMovementRequestClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementRequest, g_CMovementRequestRegistration);

namespace {

paLuaId requestId(const CMovementRequest& request) { return paLuaId{request.playerId()}; }
paLuaOptional<CGuid> requestGuid(const CMovementRequest& request) { return luaOptionalGuid(request.guid()); }
CMovementCommand* requestCommand(const CMovementRequest& request) { return request.command(); }

} // namespace

void luaRegisterCMovementRequest(paLuaTableScope& scope)
{
    // The base class is registered first, as the class below is declared on top of CRequest.
    luaRunClassRegistration(scope, g_CRequestRegistration);
    // CMovementRequest(player id, guid, command)
    luaBeginClass<CMovementRequest, CRequest>(scope, "CMovementRequest")
        .handleConstructor<paLuaId, paLuaOptional<CGuid>, paLuaOptional<CMovementCommand*>>()
        .property("m_id", &requestId)
        .property("m_guid", &requestGuid)
        .property("command", &requestCommand);
}
