#pragma once
// Chooses, each simulation step, the one player the ball may hit, and
// rebuilds that player's collision shapes (body parts, bat and pads) in the
// physics world through a CPlayerCollision. Every other player is invisible
// to the ball.
//
// updateCollidable refreshes each candidate's `collidable` flag from its
// current action's "CanCollideWithBall" (a script callback may run, so every
// record is found again by id after it) and picks the enabled, collidable
// candidate nearest the ball's ground path; update rebuilds the shapes of
// that player from its actor model's skeleton, with the bat and pads sets
// added by name.
//
// The pools are held script values (paProcessSlots.h), fetched again at each
// use. The collision sets added by name are held with a mesh reference each,
// so an unloaded set cannot be reached through the process.
//
// Main thread only; update changes the world's static shapes and must not
// run while a physics task steps the world.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaHeld.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CCollisionSet;
class CIdList;
class CPlayerCollision;

class CBallPlayerCollisionProcess {
public:
    enum Slot : int32_t {
        kPositionInfoPool,
        kVelocityInfoPool,
        kActorModelPool,
        kAttachmentInfoPool,
        kPlayerCollisionHandlePool,
        kSlotCount,
    };
    static constexpr uint8_t kNone = 128;
    static constexpr int32_t kPropSetsSized = 32;

    CBallPlayerCollisionProcess();
    ~CBallPlayerCollisionProcess();
    CBallPlayerCollisionProcess(const CBallPlayerCollisionProcess&) = delete;
    CBallPlayerCollisionProcess& operator=(const CBallPlayerCollisionProcess&) = delete;

    void setCollidable(uint8_t id) { m_collidable = id < kNone ? id : kNone; }
    uint8_t collidable() const { return m_collidable; }

    // The player collision at the stack index (kept alive by the process);
    // nil drops it.
    void setPlayerCollision(lua_State* L, int index);
    // Null before one is given and after dispose.
    bool hasPlayerCollision() const { return m_playerCollision.isSet(); }
    void dispose();

    // Stores the set under the name, replacing (and letting go of) an
    // earlier one; null removes the name.
    void addPropCollisionSet(const char* name, CCollisionSet* set);
    CCollisionSet* findPropCollisionSet(const char* name) const;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

    // The arguments sit at these stack indices of the call in progress (the
    // process itself at 1). Script code may run inside.
    struct CollidableArgs {
        const CIdList* candidates; // copied before any script code runs
        int ballIndex;
        int stateIndex;
        int objectsIndex; // CGameObjectManager or nil
        int gamersIndex;  // passed on to the callbacks
        Time time;
        float lookAheadSeconds;
    };
    void luaUpdateCollidable(lua_State* L, const CollidableArgs& args);

    // Rebuilds the chosen player's shapes (kNone for an absent first or
    // second id). Without a player collision it only counts the call.
    void update(lua_State* L, uint8_t firstId, uint8_t secondId, bool withBat, bool firstCollides,
                bool secondCollides);

    // What update was last asked, for the replay and the tools.
    int32_t updateCount = 0;
    uint8_t lastPlayers[2] = {kNone, kNone};
    int32_t lastFlags[3] = {};

    struct PropSetSlot {
        paString name;
        CCollisionSet* set;
    };

private:
    paProcessSlotValues<kSlotCount> m_values;
    paHashMap<PropSetSlot, paStringKey> m_propSets;
    paLuaHeld<CPlayerCollision> m_playerCollision;
    uint8_t m_collidable = kNone;
};

PA_LUA_CLASS(CBallPlayerCollisionProcess, g_CBallPlayerCollisionProcessClassInfo);
extern int32_t g_CBallPlayerCollisionProcessRegistration;
// "CBallPlayerCollisionProcess"(idManager or nil, playerCollision or nil):
// the pool properties, updateCollidable, setCollidable, update,
// addPropCollisionSet, dispose, and collidable, updateCount and lastPlayer.
void luaRegisterCBallPlayerCollisionProcess(paLuaTableScope& scope);
