#pragma once
// Each fielder's role knowledge, one record per fielder:
//   - CPlayerWillGetHitKnowledge: whether the ball's path passes him low and
//     close enough to hit him, and when ("paPlayerWillGetHitKnowledge_job_");
//   - CPlayerBackupKnowledge: where he would guard each set of stumps and
//     meet each end's backup line, with distance and time
//     ("paPlayerBackupKnowledge_job_").
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/records/CRecordOptional.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CPlayerWillGetHitKnowledge {
    static constexpr int32_t kFetchSize = 16;

    Time hitTime{-1}; // when the ball passes him; -1 when it does not
    bool willGetHit = false;
    bool canBowlerCatch = false; // within 1.75 m, low enough, still to come
    uint8_t reserved[6] = {};
};

// A point a fielder makes for, how far it is and how long he needs.
struct CSegmentIntercept {
    vec2 position = vec2(0.0f, 0.0f);
    float distance = 0.0f; // metres
    float time = 0.0f;     // seconds
};

struct CBackupInterception {
    CSegmentIntercept inner;   // the line's inner end, and the way along the line from it
    CSegmentIntercept closest; // the point of the line nearest the fielder
};

struct CPlayerBackupKnowledge {
    static constexpr int32_t kFetchSize = 112;

    CSegmentIntercept strikerEndGuard;
    CSegmentIntercept nonStrikerEndGuard;
    CRecordOptional<CBackupInterception> strikerEndBackup;
    CRecordOptional<CBackupInterception> nonStrikerEndBackup;
    uint8_t reserved[8] = {};

    void reset() { *this = CPlayerBackupKnowledge(); }
};

static_assert(sizeof(CPlayerWillGetHitKnowledge) == CPlayerWillGetHitKnowledge::kFetchSize &&
                  sizeof(CSegmentIntercept) == 16 && sizeof(CBackupInterception) == 32 &&
                  offsetof(CPlayerBackupKnowledge, nonStrikerEndBackup) == 68 &&
                  sizeof(CPlayerBackupKnowledge) == CPlayerBackupKnowledge::kFetchSize &&
                  std::is_trivially_copyable_v<CPlayerBackupKnowledge> &&
                  std::is_trivially_copyable_v<CPlayerWillGetHitKnowledge>,
              "fielder role knowledge layouts");

PA_LUA_VALUE_CLASS(CPlayerWillGetHitKnowledge, g_CPlayerWillGetHitKnowledgeClassInfo);
PA_LUA_VALUE_CLASS(CSegmentIntercept, g_CSegmentInterceptClassInfo);
PA_LUA_VALUE_CLASS(CBackupInterception, g_CBackupInterceptionClassInfo);
PA_LUA_VALUE_CLASS(CPlayerBackupKnowledge, g_CPlayerBackupKnowledgeClassInfo);
extern int32_t g_CPlayerBackupKnowledgeRegistration;
// "CPlayerWillGetHitKnowledge" (willGetHit, hitTime, getFetchSize),
// "CSegmentIntercept" and "CBackupInterception" (value types) and
// "CPlayerBackupKnowledge" (read-only; a backup absent reads nil).
void luaRegisterCPlayerBackupKnowledge(paLuaTableScope& scope);
