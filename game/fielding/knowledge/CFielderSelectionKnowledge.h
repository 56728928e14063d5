#pragma once
// Least form of the fielding decisions' selection result: who fields the
// ball, who backs up and guards each end's stumps, and where the ball is to
// be fielded. The fielder selection job writes it and grows its interface;
// the player simulation reads `ballFieldedPosition`.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CFielderSelectionKnowledge {
    static constexpr int32_t kFetchSize = 20;

    bool active = false;
    uint8_t primaryFielder = 128;
    uint8_t backupFielder = 128;
    uint8_t strikerEndStumpGuard = 128;
    uint8_t nonStrikerEndStumpGuard = 128;
    uint8_t strikerEndStumpBackup = 128;
    uint8_t nonStrikerEndStumpBackup = 128;
    bool keepersBall = false;
    float ballFieldedX = 0.0f; // the optional ground point ballFieldedPosition
    float ballFieldedZ = 0.0f;
    bool ballFieldedValid = false;
    bool backupShouldSupport = false;
    uint8_t reserved[2] = {};

    void reset() { *this = CFielderSelectionKnowledge(); }
};

static_assert(sizeof(CFielderSelectionKnowledge) == CFielderSelectionKnowledge::kFetchSize &&
                  offsetof(CFielderSelectionKnowledge, ballFieldedX) == 8 &&
                  offsetof(CFielderSelectionKnowledge, ballFieldedValid) == 16 &&
                  std::is_trivially_copyable_v<CFielderSelectionKnowledge>,
              "fielder selection knowledge layout");

PA_LUA_VALUE_CLASS(CFielderSelectionKnowledge, g_CFielderSelectionKnowledgeClassInfo);
extern int32_t g_CFielderSelectionKnowledgeRegistration;
void luaRegisterCFielderSelectionKnowledge(paLuaTableScope& scope);
