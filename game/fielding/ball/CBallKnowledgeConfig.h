#pragma once
// The thresholds of the ball's path (CBallKnowledgeConfig) and which of the
// ball's trajectory rings the path may be sampled from
// (CBallTrajectoryKnowledge): fetch records the scripts set through their
// properties. Distances in metres, speeds in metres per second, durations in
// seconds.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

struct CBallKnowledgeConfig {
    static constexpr int32_t kFetchSize = 48;

    float minimumDistancePerPathNode = 0.0f; // a sample further than this from the last node is a node
    float maximumTimePerPathNode = 0.0f;     // as is one later than this after it
    float stationaryThreshold = 0.0f;
    float verySlowThreshold = 0.0f;
    float veryFastThreshold = 0.0f;
    float stationaryTime = 0.0f; // added to the last node's time when the ball ends stationary
    float heldTime = 0.0f;       // how far ahead of now a held ball's one node lies
    float minReachHeight = 0.0f; // read by the per-player jobs
    float minChestHeight = 0.0f;
    float maxChestHeight = 0.0f;
    float interceptStrafeDistance = 0.0f; // read by the per-player jobs
    uint8_t reserved[4] = {};
};

struct CBallTrajectoryKnowledge {
    static constexpr int32_t kFetchSize = 16;

    uint8_t isValid = 0;       // the high-resolution ring may be read
    uint8_t isLowResValid = 0; // the low-resolution ring may be read
    uint8_t reserved[14] = {};
};

static_assert(sizeof(CBallKnowledgeConfig) == CBallKnowledgeConfig::kFetchSize &&
                  sizeof(CBallTrajectoryKnowledge) == CBallTrajectoryKnowledge::kFetchSize &&
                  std::is_trivially_copyable_v<CBallKnowledgeConfig> &&
                  std::is_trivially_copyable_v<CBallTrajectoryKnowledge>,
              "ball knowledge configuration layouts");

PA_LUA_VALUE_CLASS(CBallKnowledgeConfig, g_CBallKnowledgeConfigClassInfo);
PA_LUA_VALUE_CLASS(CBallTrajectoryKnowledge, g_CBallTrajectoryKnowledgeClassInfo);
extern int32_t g_CBallKnowledgeConfigRegistration;
// "CBallKnowledgeConfig" and "CBallTrajectoryKnowledge".
void luaRegisterCBallKnowledgeConfig(paLuaTableScope& scope);
