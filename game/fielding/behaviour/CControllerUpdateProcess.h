#pragma once
// Runs the controllers of the players this machine simulates: makes the
// wanted controller by name when it differs from the current one, exits and
// destroys the old one, enters the new one, updates it, and follows the
// hand-overs a controller asks for, at most five passes a step. It then
// publishes the controller's flags as id sets for the next step's
// conditions and stores the name the player ends with.
//
// Ownership: the process owns every controller controllerPool holds and the
// one an update named but that was not entered yet. It keeps each by its
// Lua value and checks that value at every use, so a controller a script
// disposed meanwhile is dropped, never touched. Each controller it owns is
// destroyed once, by the process: onDestroy, then the native object.
//
// Every callback (a controller's creator, onEnter, update, onExit,
// onDestroy and onControllerChange) is a protected call: its Lua error goes
// to the host's error handling and the step goes on. A failed update counts
// as (no next controller, continue false); a failed onEnter leaves the
// controller entered. dispose while an update runs is refused with a Lua
// error.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CController;
class CIdList;
class CIdManager;

class CControllerUpdateProcess {
public:
    enum Slot : int32_t {
        kGamerContextPool,
        kAuthoritySet,
        kStayInCurrentSet,
        kPreferCurrentSet,
        kObeySwitchingGracePeriodSet,
        kControllerPool,
        kControllerNamePool,
        kSlotCount,
    };
    static constexpr int32_t kMaxPasses = 5;

    // Stack slots of update's script values, handed through to the controllers.
    struct Values {
        int gamers;
        int table;
        int guidManager;
        int secondTable;
        int state;
        int objects;
        int requests;
    };

    CControllerUpdateProcess();
    ~CControllerUpdateProcess();
    CControllerUpdateProcess(const CControllerUpdateProcess&) = delete;
    CControllerUpdateProcess& operator=(const CControllerUpdateProcess&) = delete;

    // Whether some live process owns the controller (it is current for a
    // player, or named by an update and not yet entered).
    static bool isHeld(const CController* controller);

    void luaUpdate(lua_State* L, const CIdList& players, const CIdManager& manager, const Values& values, bool reenter,
                   float number, Time now);
    void luaDispose(lua_State* L);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

    paLuaRef onControllerChange;

private:
    struct Call;
    struct Body;
    // A controller kept alive by a registry reference, with the pointer that
    // tells when a script has disposed it.
    struct Held {
        paLuaRef ref;
        CController* pointer = nullptr;

        // The controller, or null; one a script disposed is let go.
        CController* alive(lua_State* L);
        // Holds the controller (null holds none), letting the last one go.
        void hold(lua_State* L, CController* controller);
    };

    void updatePlayers(lua_State* L, const CIdList& players, const CIdManager& manager, const Values& values,
                       bool reenter, float number, Time now);
    // The controller the process holds for the player, or null.
    CController* current(lua_State* L, uint8_t id) { return m_current[id].alive(L); }
    // Runs the held controller's onDestroy, then lets it go and deletes it.
    void destroy(lua_State* L, Held& held, uint8_t id, const Values* values, Time now);
    void publish(lua_State* L, uint8_t id, const CIdManager& manager, CController* controller, uint32_t wantedName);
    bool isHeldHere(const CController* controller) const;
    void disposeAll(lua_State* L);

    paProcessSlotValues<kSlotCount> m_values;
    Held m_current[128];
    // Named by an update and not yet entered.
    Held m_pending;
    bool m_updating = false;
    CControllerUpdateProcess* m_nextLive = nullptr;
};

PA_LUA_CLASS(CControllerUpdateProcess, g_CControllerUpdateProcessClassInfo);
extern int32_t g_CControllerUpdateProcessRegistration;
void luaRegisterCControllerUpdateProcess(paLuaTableScope& scope);
