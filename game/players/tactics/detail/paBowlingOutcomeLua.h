#pragma once
// The script methods of a bowling outcome, shared by the outcome itself
// ("CBowlingOutcome") and the team tactics' handle to one
// ("CTacticsBowlingOutcome"): OutcomeOf(self, L) gives the outcome (a handle
// finds it again on every call, a Lua error once it is gone). Included only
// by the two binding sources, after paLuaBind.h.
#include "game/players/tactics/CBowlingOutcome.h"

template <class Self, CBowlingOutcome& (*OutcomeOf)(Self&, lua_State*)>
struct paBowlingOutcomeLua {
    using Zone = paLuaRange<1, CBowlingOutcome::kZones, "the bowling zone is 1 to 15">;
    using Line = paLuaRange<1, 5, "the bowling line is 1 to 5">;
    using Length = paLuaRange<1, 3, "the bowling length is 1 to 3">;

    static int32_t zoneIndex(Self& self, lua_State* L, Line line, Length length)
    {
        OutcomeOf(self, L);
        return CBowlingOutcome::zoneIndex(int32_t(line.value - 1), int32_t(length.value - 1)) + 1;
    }
    static float runRate(Self& self, lua_State* L, Zone z)
    {
        return OutcomeOf(self, L).averageRunRate(int32_t(z.value - 1));
    }
    static int32_t bouncers(Self& self, lua_State* L, Zone z) { return OutcomeOf(self, L).zones[z.value - 1].bouncersBowled; }
    // Counters wrap like the 32-bit integers they are.
    template <int32_t CBowlingZoneOutcome::*Counter>
    static void add(Self& self, lua_State* L, Zone z, int32_t n)
    {
        int32_t& counter = OutcomeOf(self, L).zones[z.value - 1].*Counter;
        counter = int32_t(uint32_t(counter) + uint32_t(n));
    }
    static int32_t wicketSideChange(Self& self, lua_State* L) { return OutcomeOf(self, L).wicketSideChange; }
    static void setWicketSideChange(Self& self, lua_State* L, int32_t value, CBowlerWicketSide side)
    {
        OutcomeOf(self, L).setWicketSideChange(value, side);
    }

    // Every method but clone, which each class makes its own way.
    static void entries(paLuaClass<Self>& outcome)
    {
        using Z = CBowlingZoneOutcome;
        outcome.method("getBowlingZoneIndex", &zoneIndex)
            .method("getAverageRunRate", &runRate)
            .method("getBouncersBowled", &bouncers)
            .method("addRuns", &add<&Z::runsConceded>)
            .method("addBallsBowled", &add<&Z::ballsBowled>)
            .method("addBouncers", &add<&Z::bouncersBowled>)
            .method("getWicketSideChange", &wicketSideChange)
            .method("setWicketSideChange", &setWicketSideChange);
    }
};
