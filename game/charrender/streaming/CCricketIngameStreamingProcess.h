#pragma once
// Streams the people of a match in and out: for up to 128 ids it keeps what
// the scripts say of each person (role, helmet, handedness, shirt details,
// prepared-head id) and the uniforms of the two sides and the umpires; each
// update hands a changed appearance to the person's character visual, hides
// the actor until the new model has streamed in, and shows it again when the
// scripts let new loads become visible. It picks each person's shirt variant
// from the ground's temperature and starts everybody's skin and decal maps
// at the start of a match.
//
// The pools (appearance records, actor models, sides, scales) are the
// scripts' values, held and fetched again at every call; ids the scripts
// name are checked before anything changes.
#include "engine/core/ids/CIdSet.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/characters/CCricketUniformVisualConfig.h"
#include "game/characters/appearance/CCricketPlayerExtraConfig.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CAppGpuTaskService;
class CBrenvaskCharacterVisual;
class CCricketCharacterTextureCompressionQueue;
class CCricketCharacterTextureSource;
class CIdList;
class CIdPool;
class CPostProcessing;
struct CActorModel;

class CCricketIngameStreamingProcess {
public:
    static constexpr int32_t kIds = 128;
    static constexpr int32_t kUmpireCategory = 5;
    // ORDER: the properties.
    enum Slot : int32_t {
        kVisualConfigPool,
        kActorModelPool,
        kSidePool,
        kScalePool,
        kCharacterManager,
        kCharacterAssetMap,
        kSlotCount,
    };

    // The pools of one call; sides and scales may be null.
    struct Pools {
        CIdPool* configs;
        CIdPool* actors;
        const CIdPool* sides;
        const CIdPool* scales;
    };

    // Variant seeds drawn from a generator of the seed, ids 0 to 127 in order.
    explicit CCricketIngameStreamingProcess(int32_t seed);
    ~CCricketIngameStreamingProcess() { textureSourceValue.release(); }
    CCricketIngameStreamingProcess(const CCricketIngameStreamingProcess&) = delete;
    CCricketIngameStreamingProcess& operator=(const CCricketIngameStreamingProcess&) = delete;

    // The category a role gives ("batter" 1, "bowler" 2, "fielder" 3,
    // "keeper" 4, anything else 0); a side of None makes an umpire (5).
    static int32_t categoryOf(const paString& role, int32_t side);
    // The shirt variant (0 to 4) of a category at a temperature for a
    // person's variant seed.
    static int32_t shirtVariant(int32_t temperature, int32_t category, int32_t seed);

    // ---- per id (0 to 127)
    // Nothing when role and helmet flag are the ones stored (the handedness
    // is then not stored either); else stores all three and marks a reload.
    void setRole(uint8_t id, const paString& role, bool shouldWearHelmet, bool isRightHanded);
    const paString& getRole(uint8_t id) const { return m_roles[id]; }
    bool getShouldWearHelmet(uint8_t id) const { return m_shouldWearHelmet[id]; }
    bool getIsRightHanded(uint8_t id) const { return m_isRightHanded[id]; }
    bool isReloadPending(uint8_t id) const { return m_reloadPending[id]; }
    void setExtra(uint8_t id, const CCricketPlayerExtraConfig& extra) { m_extras[id] = extra; }
    void setOnDiscId(uint8_t id, int32_t onDiscId) { m_onDiscIds[id] = onDiscId; }
    void reloadPlayer(uint8_t id);
    void reloadAll();

    void setHomeUniform(const CCricketUniformVisualConfig& uniform, const CCricketUniformTeamIdentityConfig& identity);
    void setAwayUniform(const CCricketUniformVisualConfig& uniform, const CCricketUniformTeamIdentityConfig& identity);
    void setUmpireUniform(const CCricketUniformVisualConfig& uniform) { m_umpireUniform = uniform; }

    // ---- the steps (every id they reach has its records and a visual: the
    // binding checks first)
    void update(const Pools& pools, const CIdList& ids);
    void setWantLoaded(const Pools& pools, uint8_t id, bool want);
    void makeNewLoadsVisible(const Pools& pools);
    void kickLoadOfAllDynamicTextures(const Pools& pools, CCricketCharacterTextureCompressionQueue* queue,
                                      CAppGpuTaskService* tasks, CPostProcessing* post,
                                      CCricketCharacterTextureSource* source);
    bool isDynamicTextureLoadFinished(const Pools& pools) const;

    const CIdSet& activeIds() const { return m_activeIds; }
    const CIdSet& pendingVisible() const { return m_pendingVisible; }
    bool dynamicTexturesKicked() const { return m_dynamicTexturesKicked; }

    int32_t temperature = 25;

    // The script side: the held pools and objects (paProcessSlots.h), and
    // the texture source kept while the maps it draws may still run.
    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    // The pools, fetched again; sides and scales null when unset.
    Pools luaFetchPools(lua_State* L) const;
    paLuaRef textureSourceValue;

private:
    // The side's uniform and identity (a default uniform for a side outside
    // the table); umpires get the umpires' uniform and a default identity.
    const CCricketUniformVisualConfig& uniformOf(int32_t side, CCricketUniformTeamIdentityConfig* identity) const;
    CCricketPlayerExtraConfig extrasOf(const Pools& pools, uint8_t id) const;

    CIdSet m_activeIds;
    paString m_roles[kIds];
    bool m_shouldWearHelmet[kIds] = {};
    bool m_reloadPending[kIds] = {};
    bool m_isRightHanded[kIds];
    int32_t m_variantSeeds[kIds];
    CCricketPlayerExtraConfig m_extras[kIds];
    int32_t m_onDiscIds[kIds];
    CIdSet m_pendingVisible;
    CCricketUniformVisualConfig m_homeUniform;
    CCricketUniformVisualConfig m_awayUniform;
    CCricketUniformVisualConfig m_umpireUniform;
    CCricketUniformVisualConfig m_noUniform;
    CCricketUniformTeamIdentityConfig m_homeIdentity;
    CCricketUniformTeamIdentityConfig m_awayIdentity;
    paProcessSlotValues<kSlotCount> m_values;
    bool m_reloadAllPending = false;
    bool m_dynamicTexturesKicked = false;
    Random m_random;
};

// The side of a CSide record, None without a pool or a record.
int32_t streamingSideOf(const CIdPool* sides, uint8_t id);

PA_LUA_CLASS(CCricketIngameStreamingProcess, g_CCricketIngameStreamingProcessClassInfo);
extern int32_t g_CCricketIngameStreamingProcessRegistration;
// "CCricketIngameStreamingProcess"(seed): the pools and objects as
// properties (visualConfigPool, actorModelPool, sidePool, scalePool,
// characterManager, characterAssetMap), temperature, and update, setRole,
// getRole, getShouldWearHelmet, getIsRightHanded, setExtra, setOnDiscId,
// setHomeUniform, setAwayUniform, setUmpireUniform, reloadPlayer, reloadAll,
// setWantLoaded, makeNewLoadsVisible, kickLoadOfAllDynamicTextures,
// isDynamicTextureLoadFinished. An id that is none, or a listed id without
// its records or its actor's visual, is a Lua error.
void luaRegisterCCricketIngameStreamingProcess(paLuaTableScope& scope);
