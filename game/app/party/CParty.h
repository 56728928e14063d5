#pragma once
// The local players at this machine: two member slots, each bound to a
// controller, one of which may be the primary (lead) member who owns the
// profile. The application makes the one party on the init thread, updates
// it once a frame and destroys it at shutdown; scripts reach it through its
// Lua class.
//
// Each frame: the sign-in monitor polls the platform, its queued changes are
// drained (a sign-out would free the slot on that controller; this platform
// never reports one), then both members' updates advance their profile work.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/app/party/CPartyMember.h"

#include <cstdint>

class CGameEngine;
class CIInputControlManager;
class CSignInMonitor;
class paCommandLine;

// Controller indices count from 0 here (the platform's and the fielding
// decisions' numbering); the Lua class takes and gives them from 1.
class CParty {
public:
    static constexpr int32_t kMemberSlots = 2;

    // The options "nosave" and "nosignin".
    explicit CParty(const paCommandLine* options);
    CParty(bool noSave, bool noSignIn);
    ~CParty();
    CParty(const CParty&) = delete;
    CParty& operator=(const CParty&) = delete;

    void update(CGameEngine* engine, float seconds);

    // The first free slot (slot 0 first) as a new member on the controller;
    // null when both slots are valid.
    CPartyMember* addNewMember(int32_t controllerIndex);
    // Resets the slot holding the member's local index; nothing when none.
    void removeMember(const CPartyMember& member);
    void setLeadPartyMember(const CPartyMember& member);
    void unsetLeadPartyMember();
    bool isFull() const;
    void swapControllerIndex(int32_t a, int32_t b);
    CPartyMember* getPartyMemberForLocalIndex(int32_t localIndex);
    // The n-th valid slot (0-based), counting valid slots only.
    CPartyMember* getPartyMemberByIterator(int32_t n);
    CPartyMember* getPartyMemberForDevice(const char* deviceName, int32_t controllerIndex);
    CPartyMember* getPrimaryPartyMember();
    CPartyMember* checkAllForRelease(CIInputControlManager* manager, int32_t inputType);
    CPartyMember* checkAllForRepeatingInput(Time now, CIInputControlManager* manager, int32_t inputType);
    float getChannelValueFromAll(CIInputControlManager* manager, int32_t inputType, bool whenReleased);
    bool hasAsyncJobInProgress() const;
    bool hasProfileSaveInProgress() const;
    void increaseMemoryFootprint(bool flag);
    void reduceMemoryFootprintBegin();
    // Whether the first valid slot with that device has semi-automated
    // fielding in the settings it answers with; false when none has it.
    bool isSemiAutomatedFieldingForDevice(const char* deviceName, int32_t controllerIndex);

    int32_t getLocalMemberCount() const;
    bool getRequireLeadPartyMember() const { return m_requireLeadPartyMember; }
    void setRequireLeadPartyMember(bool require) { m_requireLeadPartyMember = require; }
    void setDisconnectionSimulation(bool on);
    static bool isDisconnectionSimulationOn();
    bool getNoSave() const { return m_noSave; }
    bool getNoSignIn() const { return m_noSignIn; }
    CSignInMonitor* getSignInMonitor() const { return m_signInMonitor; }
    CPartyMember& getSlot(int32_t slot) { return m_members[slot]; }
    int32_t getUpdateCount() const { return m_updateCount; }

private:
    void construct();

    CPartyMember m_members[kMemberSlots];
    CSignInMonitor* m_signInMonitor = nullptr;
    int32_t m_nextLocalMemberIndex = 0;
    bool m_noSignIn;
    bool m_noSave;
    bool m_requireLeadPartyMember = false;
    bool m_disconnectionSimulation = false;
    int32_t m_updateCount = 0;
};

PA_LUA_CLASS(CParty, g_CPartyClassInfo);
extern int32_t g_CPartyRegistration;
// "CParty": its methods and the properties localMemberCount and
// requireLeadPartyMember (no constructor: the application makes the party).
void luaRegisterCParty(paLuaTableScope& scope);
