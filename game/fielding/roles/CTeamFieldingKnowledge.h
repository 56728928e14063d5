#pragma once
// The side's collects of the ball within the boundary (CTeamFieldingKnowledge,
// one per side, with an index of the list by player id) and the weights of
// the ball-fielding decisions (CFieldBallKnowledgeConfig), both set by the
// fielding scripts.
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"

#include <cstddef>
#include <cstdint>

struct CPlayerCollect {
    uint8_t id = 128; // 128: none
    bool set = false;
    uint8_t reserved[2] = {};
    float value = 0.0f;  // the collect's measure, shown by __tostring only
    int32_t index = -1;    // path node, -1: none
    int32_t endIndex = -1; // path node, -1: none
};

// "%d(%s): %.2f (%d->%d)" of id, set, value, index and endIndex, cut to
// fit; returns the characters stored.
int32_t toText(char* out, int32_t capacity, const CPlayerCollect& collect);

struct CTeamFieldingKnowledge {
    struct IndexSlot {
        uint8_t id;    // the key
        uint8_t entry; // its place in the list
    };
    using Index = paInlineHashMap<IndexSlot, 17, paIdKey>;
    static constexpr int32_t kFetchSize = 368;

    CKnowledgeList<CPlayerCollect, 17> withinBoundsCollects;
    Index index;

    CTeamFieldingKnowledge() { withinBoundsCollects.setCapacity(); }
    // Empties the list and its index.
    void clear();
    // Appends a collect (dropped when the list is full) and indexes it.
    void add(const CPlayerCollect& collect);
    // The player's collect, or null.
    const CPlayerCollect* find(uint8_t id) const;
};

struct CFieldBallKnowledgeConfig {
    static constexpr int32_t kFetchSize = 112;

    float updateFrequency = 0.0f;
    float ballMovementUpdateDistance = 0.0f;
    bool updateOnBallCrossInfieldToOutfield = false;
    bool updateOnBallCrossOutfieldToInfield = false;
    uint8_t gap0[2] = {};
    float noInterceptTime = 0.0f;
    float futureReflexBonus = 0.0f;
    float keeperInfieldBowlBonus = 0.0f;
    float keeperInfieldDistanceThreshold = 0.0f;
    float stumpGuardDistanceThreshold = 0.0f;
    float stumpGuardDistancePenalty = 0.0f;
    float backupMaxDistanceFromBall = 0.0f;
    bool forceBackup = false;
    uint8_t gap1[3] = {};
    float ownInfieldAngle = 0.0f;  // degrees
    float ownOutfieldAngle = 0.0f; // degrees
    float playerCloseInfieldBallCloseInfield = 0.0f;
    float playerCloseInfieldBallInfield = 0.0f;
    float playerCloseInfieldBallOutfield = 0.0f;
    float playerInfieldBallCloseInfield = 0.0f;
    float playerInfieldBallInfield = 0.0f;
    float playerInfieldBallFarInfield = 0.0f;
    float playerInfieldBallOutfield = 0.0f;
    float playerInfieldBallFarOutfield = 0.0f;
    float playerOutfieldBallCloseInfield = 0.0f;
    float playerOutfieldBallInfield = 0.0f;
    float playerOutfieldBallFarInfield = 0.0f;
    float playerOutfieldBallOutfield = 0.0f;
    float playerOutfieldBallFarOutfield = 0.0f;
    uint8_t reserved[8] = {};
};

static_assert(sizeof(CPlayerCollect) == 16 && CTeamFieldingKnowledge::Index::kSlotCount == 22 &&
                  sizeof(CTeamFieldingKnowledge) == CTeamFieldingKnowledge::kFetchSize &&
                  sizeof(CFieldBallKnowledgeConfig) == CFieldBallKnowledgeConfig::kFetchSize,
              "side fielding knowledge layouts");

PA_LUA_VALUE_CLASS(CPlayerCollect, g_CPlayerCollectClassInfo);
PA_LUA_CLASS(CTeamFieldingKnowledge, g_CTeamFieldingKnowledgeClassInfo);
PA_LUA_VALUE_CLASS(CFieldBallKnowledgeConfig, g_CFieldBallKnowledgeConfigClassInfo);
extern int32_t g_CTeamFieldingKnowledgeRegistration;
// "CPlayerCollect" (id, set, index, endIndex; __tostring), "CTeamFieldingKnowledge"
// (withinBoundsCollects, getFetchSize) and "CFieldBallKnowledgeConfig" (every
// field read and written, getFetchSize).
void luaRegisterCTeamFieldingKnowledge(paLuaTableScope& scope);
