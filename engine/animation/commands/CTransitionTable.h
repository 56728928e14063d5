#pragma once
// Transitions between body commands: how many frames the blend from one
// command to the next lasts and how the two combine, looked up by the pair
// of the commands' transition names, with "default" as the wildcard.
// Scripts fill a table and hand it to a player's animation. Main thread only.
#include "engine/core/containers/paHashMap.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum CTransitionType : int32_t {
    kTransition_None = 0,  // the new command shows at full weight at once
    kTransition_Blend = 1, // its weight rises over the blend time
    kTransition_Synch = 2, // as Blend, with the play rates synchronised by cycle
    kTransition_Invalid = 3,
    kTransitionTypeCount = 4,
};

struct CTransition {
    int32_t frameCount = 0;
    CTransitionType transitionType = kTransition_None;
};

class CTransitionTable {
public:
    CTransitionTable() = default;
    CTransitionTable(const CTransitionTable&) = delete;
    CTransitionTable& operator=(const CTransitionTable&) = delete;

    // Inserts the pair's entry or replaces its frames and type; false (and
    // nothing stored) when a name is empty, since such a pair is never found.
    bool addTransition(const char* from, const char* to, int32_t frameCount, CTransitionType type);
    // The pair's entry; false when a name is empty or the pair is absent.
    bool getTransition(const char* from, const char* to, CTransition* out) const;
    // Removes every entry; the storage stays.
    void clear() { m_entries.clear(); }
    int32_t getCount() const { return m_entries.getCount(); }

private:
    // The two names as ids of the permanent name table, from in the high
    // word: names in a table are few and live as long as their scripts.
    struct PairKey {
        using Type = uint64_t;
        static constexpr bool kStrings = false;
        // The sum of the two names' stored hashes.
        static uint32_t hash(const void* key);
        static Type defaultEmpty() { return 0; }
    };
    struct Slot {
        uint64_t names;
        CTransition transition;
    };
    paHashMap<Slot, PairKey> m_entries;
};

// A blend between two commands: its length in seconds (only the magnitude
// is used) and its type.
struct paTransitionBlend {
    float seconds;
    CTransitionType type;
};

// The transition from the command named `from` (null when nothing plays:
// "default") to the one named `to`, whose time parameter (127: not given)
// replaces the frame count: the first entry of (from, to), ("default", to),
// (from, "default"), ("default", "default"); without a table, or with none
// of the four, -6 frames "Blend". The frames times frameTime.
paTransitionBlend resolveTransition(const CTransitionTable* table, const char* from, const char* to,
                                    int32_t timeParameter, float frameTime);

PA_LUA_VALUE_CLASS(CTransitionType, g_CTransitionTypeClassInfo);
PA_LUA_VALUE_CLASS(CTransition, g_CTransitionClassInfo);
PA_LUA_CLASS(CTransitionTable, g_CTransitionTableClassInfo);
extern int32_t g_CTransitionTableRegistration;
// "CTransitionType" (an enum), "CTransition", "CTransitionTable".
void luaRegisterCTransitionTable(paLuaTableScope& scope);
