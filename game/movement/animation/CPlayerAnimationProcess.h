#pragma once
// The per-step driver of the players' animation: for every listed player, in
// list order, it advances the player's animation, writes the root position,
// facing and velocity into the position records, fires the animation's Lua
// listeners, names the joints that hold ball and bat from the playing clips'
// events, copies the primary body command's hand targets and the feet's
// sticking into the IK record, and raises "onBodyCommandStart" and
// "onBlendCommandStart" on the game object.
//
// A listed player whose animation record, position, velocity or IK record or
// game object is missing, or whose animation is not initialised, is skipped:
// scripts keep those in step, and a gap must not stop the match. Listeners
// and events run script code, which may move pools or end objects, so every
// record is found again by id after them.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CAnimation;
class CBodyCommand;
class CIdList;
class CIdManager;
class CPlayerAnimation;
struct CIKTargetInfo;

class CPlayerAnimationProcess {
public:
    enum Slot : int32_t {
        kPlayerAnimationPool,
        kPositionInfoPool,
        kVelocityInfoPool,
        kIKTargetInfoPool,
        kAttachmentInfoPool, // optional
        kSlotCount,
    };

    // A clip the player plays and where in it he stands (seconds).
    struct PlayingClip {
        const CAnimation* clip;
        float time;
    };
    static constexpr int32_t kMaxPlayingClips = 4;

    // What the playing clips' events say: the ball and bat joints (null when
    // none; the name lives as long as the clip) and whether each foot is stuck.
    struct EventScan {
        const char* ballJoint = nullptr;
        float ballTime = -1.0f;
        const char* batJoint = nullptr;
        float batTime = -1.0f;
        bool leftFootStuck = false;
        bool rightFootStuck = false;
    };

    explicit CPlayerAnimationProcess(const CIdManager&);
    CPlayerAnimationProcess(const CPlayerAnimationProcess&) = delete;
    CPlayerAnimationProcess& operator=(const CPlayerAnimationProcess&) = delete;

    // The primary body command's valid context clips at its time fraction of
    // each clip's duration, then the primary blend command's clip at its time;
    // answers their count (at most kMaxPlayingClips).
    static int32_t gatherPlayingClips(const CPlayerAnimation& animation, PlayingClip* out);
    // The clips' events in order: a "balljoint" or "batjoint" event (by
    // substring) is taken when none is held, else once the clip has reached
    // it and it is not earlier than the held one; the exact foot events count
    // once the clip has reached them.
    static EventScan scanEvents(const PlayingClip* clips, int32_t count);
    // The hands of the primary body command (null: none) into the record.
    static void copyHandTargets(lua_State* L, const CBodyCommand* primary, CIKTargetInfo& out);
    // A foot's stick-started flag is set for the step in which it is stuck
    // without a position; a free foot's position is cleared.
    static void updateFeet(const EventScan& scan, CIKTargetInfo& out);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    // The game object manager is at its stack slot, checked again before
    // every use.
    void luaUpdate(lua_State* L, const CIdList& ids, int objectsIndex, float dt, Time time);

private:
    void updatePlayer(lua_State* L, uint8_t id, int objectsIndex, float dt, Time time);
    CIdPool* pool(lua_State* L, int32_t slot) const { return static_cast<CIdPool*>(m_values.fetch(L, slot)); }

    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CPlayerAnimationProcess, g_CPlayerAnimationProcessClassInfo);
extern int32_t g_CPlayerAnimationProcessRegistration;
void luaRegisterCPlayerAnimationProcess(paLuaTableScope& scope);
