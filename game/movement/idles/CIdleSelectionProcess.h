#pragma once
// Chooses each step the next idle of every player who should idle and has
// none, whose idle is about to end or whose group changed: a weighted draw
// over the group's animations (and its flavour groups' where the player's
// appearance matches) that avoids idles nearby players play and idles the
// player played lately. The choice goes into the player's local idle context
// and, for players this machine has authority over, into the request
// parameter pools the request process sends from; players in the authority
// set who stop idling are cancelled.
//
// Every choice is a pure function of the seed in the player's replicated
// idle context and the service's tables, so every machine chooses alike.
// Only a player who never had a context draws his first seed from the
// process generator (seeded from the clock; tests inject the seed).
//
// Missing records are skipped for that player: a candidate without a
// selection context or position info, a group the service lacks or one
// that yields no candidate selects nothing this step (one log line).
#include "engine/core/ids/CIdList.h"
#include "engine/core/math/paRandom.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/movement/idles/CIdleService.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>
#include <vector>

class CAnimationProvider;
class CIdManager;
class CIdPool;
class CIdSet;
struct CGuidManager;

class CIdleSelectionProcess {
public:
    // ORDER: the Lua properties.
    enum Slot : int32_t {
        kConfig,
        kPositionInfoPool,
        kSelectionContextPool,
        kLocalIdleContextPool,
        kIdleService,
        kAuthoritySet,
        kCancelIdleContextRequestParamsPool,
        kIdleContextRequestParamsPool,
        kIdleContextRequestCache,
        kActorModelPool,
        kSlotCount,
    };

    // The objects an update works on; the optional pools may be null.
    struct Inputs {
        const CIdleSelectionConfig* config = nullptr;
        CIdPool* positions = nullptr;
        CIdPool* selections = nullptr;
        CIdPool* locals = nullptr;
        const CIdleService* service = nullptr;
        const CIdSet* authority = nullptr;
        CIdPool* cancels = nullptr;
        CIdPool* requests = nullptr;
        CIdPool* cache = nullptr;
        CIdPool* actorModels = nullptr;
    };

    struct Candidate {
        uint8_t idleId;
        bool isFlavour;
        int32_t maxLoopCount;
        float nearby, history, frequency, cost, weight, cumulative;
    };
    struct DrawResult {
        uint8_t idleId = CIdleContext::kNoIdle;
        bool isFlavour = false;
        int32_t loopCount = 0;
        int32_t seed = 0;
    };

    CIdleSelectionProcess();
    CIdleSelectionProcess(const CIdleSelectionProcess&) = delete;
    CIdleSelectionProcess& operator=(const CIdleSelectionProcess&) = delete;

    // The selection, once. The provider measures the duration clips (null:
    // every idle lasts 0 s).
    void update(const Inputs& in, const CIdList& ids, CGuidManager& guids, const CIdManager& manager,
                CAnimationProvider* provider, Time now);
    // The draw for one player (false: nothing to draw from). history may be
    // null; the candidates stay readable until the next draw.
    bool draw(const Inputs& in, const CIdleService::Group& group, bool allowFlavours, uint8_t id,
              const CIdleContext* history, int32_t seed, const CIdList& ids, DrawResult* out);
    const std::vector<Candidate>& candidates() const { return m_candidates; }

    // Tests fix the process generator's seed instead of the clock.
    void injectClockSeed(int32_t seed)
    {
        m_hasInjectedSeed = true;
        m_injectedSeed = seed;
    }

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    // The held objects, the optional ones null when unset.
    Inputs luaFetch(lua_State* L) const;
    void luaDispose(lua_State* L);

private:
    struct Nearby {
        uint8_t idleId;
        float score;
    };

    paProcessSlotValues<kSlotCount> m_values;
    std::vector<Candidate> m_candidates;
    std::vector<Nearby> m_nearby;
    bool m_hasInjectedSeed = false;
    int32_t m_injectedSeed = 0;
};

PA_LUA_CLASS(CIdleSelectionProcess, g_CIdleSelectionProcessClassInfo);
extern int32_t g_CIdleSelectionProcessRegistration;
void luaRegisterCIdleSelectionProcess(paLuaTableScope& scope);
