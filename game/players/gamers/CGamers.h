#pragma once
// The gamers of a match: seven local slots (this machine's people) and seven
// remote ones (the other machine's), made once and kept for the life of the
// set; a gamer is in play when it has a side. Each step the map from every
// controlled game object to its gamer is rebuilt from the state's control
// records (pointGamersToObjects), and the scripts ask it who controls what,
// who has a side, and whose input did something.
//
// Owned by the scripts, not part of game state. The gamers are Lua handles
// that stay strong while the set lives: the collector never takes one.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CGameEntityManager;
class CGamer;
class GamerId;
class paLuaTable;

class CGamers {
public:
    static constexpr int32_t kLocalSlots = 7;
    static constexpr int32_t kRemoteSlots = 7;
    // What the scripts are told: seven local gamers, four remote ones.
    static constexpr int32_t kMaxLocalGamers = 7;
    static constexpr int32_t kMaxRemoteGamers = 4;
    static constexpr int32_t kNoParticipant = -1;

    CGamers();
    ~CGamers();
    CGamers(const CGamers&) = delete;
    CGamers& operator=(const CGamers&) = delete;

    // index 0 to 6.
    CGamer* localGamer(int32_t index) const { return m_local[index]; }
    CGamer* remoteGamer(int32_t index) const { return m_remote[index]; }
    // The gamer controlling the object, or null.
    CGamer* gamerFor(uint8_t objectId) const { return m_objects[objectId]; }
    // The local or remote gamer holding the id (locals first), or null.
    CGamer* gamerWithGamerId(const GamerId* id) const;
    bool isAnyOnSideLocal(int32_t side) const;
    bool isAnyOnSideRemote(int32_t side) const;
    // The first local gamer, in slot order, whose live input reports it.
    bool getInputOccurred(const char* group, const char* action) const;

    // 0-based participant; every local (remote) gamer takes the GamerId of
    // (participant, its index) from the factory. False when the factory has
    // no such participant (nothing changes).
    bool setLocalParticipantId(int32_t participant);
    bool setRemoteParticipantId(int32_t participant);
    int32_t participantId() const { return m_participantId; }
    void setInputEnabled(bool enabled);
    void update(float seconds);
    // Each gamer's side from the state's "gamerSideEntity" by its GamerId; a
    // gamer without an id, or a state without the record, gives None.
    void updateGamerSides(const CGameEntityManager& state);
    // localParticipant is 0-based (-1: none, so every object is remote).
    void pointGamersToObjects(const CGameEntityManager& state, int32_t localParticipant, Time now);
    // Empties the object map; every local gamer releases its object.
    void deinitialise();

    // Whether the gamer is one of a live CGamers' gamers: a record that keeps
    // a gamer's address (a copy may outlive its CGamers) asks before use.
    static bool isLiveGamer(const CGamer* gamer);

    bool renderRemoteMarkers = false;

private:
    CGamer* chooseGamer(int32_t gamerIndex, uint8_t objectId, const CGameEntityManager& state,
                        int32_t localParticipant) const;

    CGamer* m_local[kLocalSlots];
    CGamer* m_remote[kRemoteSlots];
    // By object id: 8-bit ids index it directly.
    CGamer* m_objects[256] = {};
    int32_t m_participantId = kNoParticipant;
    CGamers* m_nextLive = nullptr;
};

PA_LUA_CLASS(CGamers, g_CGamersClassInfo);
extern int32_t g_CGamersRegistration;
// "CGamers" (indices 1-based; a gamer index outside 1 to 7 and a participant
// the gamer ids do not have are argument errors), with the constants
// maxLocalGamers (7) and maxRemoteGamers (4).
void luaRegisterCGamers(paLuaTableScope& scope);
