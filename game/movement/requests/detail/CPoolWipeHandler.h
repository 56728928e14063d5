#pragma once
// Returns the per-player records of play to rest between deliveries without
// taking the players out of their pools: one operation per pool type. Each
// visits the ids 0 to 127 present in its first pool, in increasing order;
// an id missing from one of the other pools (or from a pool of the wrong
// record size) has that record skipped. Records holding references release
// them from the state first.
//
// CPoolOperations: the bulk operations over an id set.
#include "engine/luabind/paLuaClassInfo.h"

class CGameEntityManager;
class CIdPool;
class CIdSet;
class CPoolWipeHandler;
class CPoolOperations;

// Tables of functions for the scripts: no instances, no state.
class CPoolWipeHandler {
public:

    static void wipeActionContextPool(CIdPool& pool, CGameEntityManager& state);
    static void wipeActionNamePool(CIdPool& pool, CGameEntityManager& state);
    static void wipePlayerCommittedCollectPool(CIdPool& pool, CGameEntityManager& state);
    static void wipeIdleContextPool(CIdPool& pool, CGameEntityManager& state);
    static void wipeIdleAnimateContextPool(CIdPool& pool, CGameEntityManager& state);
    static void wipeIdleAnimateChannelsPool(CIdPool& pool, CGameEntityManager& state);
    static void wipeActionSequencePool(CIdPool& pool, CGameEntityManager& state);
    static void wipeSequenceStatePool(CIdPool& pool, CGameEntityManager& state);
// Adds one to each wipe counter (255 wraps to 0), then resets the record.
    static void wipePlayerAnimationPool(CIdPool& pool, CGameEntityManager& state);
// For each id of the queue pool: clears its queue (releasing its commands),
// resets its movement controller against its state context and its command
// context.
    static void wipeMovementPools(CIdPool& queues, CIdPool& stateContexts, CIdPool& controllers, CIdPool& commandContexts,
                           CGameEntityManager& state);

};

class CPoolOperations {
public:

// Shows or hides the actor model of every id of the set, in increasing
// order; ids the pool lacks are skipped.
    static void setActorModelVisibility(const CIdSet& ids, CIdPool& actorModels, bool visible);

};

PA_LUA_CLASS(CPoolWipeHandler, g_CPoolWipeHandlerClassInfo);
PA_LUA_CLASS(CPoolOperations, g_CPoolOperationsClassInfo);
// Binds "CPoolWipeHandler" and "CPoolOperations".
extern int32_t g_CPoolWipeHandlerRegistration;
void luaRegisterCPoolWipeHandler(paLuaTableScope& scope);
