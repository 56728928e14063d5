#pragma once
// Where a fielder backing up a throw should stand at each end: a ground
// segment per end, from the end nearer the stumps to the end farther away,
// and the ball position the step took as its reference. The backup job
// ("paBackupKnowledge_job_", game/fielding/ball/detail/paBackupKnowledgeJob.h) writes it
// each step; the fielding decisions read it. A fetch record, all zero when
// new; each optional value is followed by its presence byte.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Ground points are (x, z); the pitch's long axis is z.
struct CBackupSegment {
    vec2 start;  // nearer the stumps
    vec2 finish; // farther away
};

struct CBackupKnowledge {
    static constexpr int32_t kFetchSize = 64;

    // The alignment gaps are members, so that every byte of a record is
    // set: peers hash and compare the records they hold.
    vec2 reserved;               // always written as zero
    uint8_t reservedPresent = 0; // always written as 0
    uint8_t gap0[3] = {};
    CBackupSegment strikerEndBackup;
    uint8_t strikerEndBackupPresent = 0;
    uint8_t gap1[3] = {};
    CBackupSegment nonStrikerEndBackup;
    uint8_t nonStrikerEndBackupPresent = 0;
    uint8_t gap2[3] = {};
    vec2 referencePosition;
    uint8_t referencePositionPresent = 0;
    uint8_t gap3[3] = {};

    void reset() { *this = CBackupKnowledge(); }
};

static_assert(sizeof(CBackupSegment) == 16 && offsetof(CBackupKnowledge, strikerEndBackup) == 12 &&
                  offsetof(CBackupKnowledge, nonStrikerEndBackup) == 32 &&
                  offsetof(CBackupKnowledge, referencePosition) == 52 &&
                  offsetof(CBackupKnowledge, referencePositionPresent) == 60 &&
                  sizeof(CBackupKnowledge) == CBackupKnowledge::kFetchSize &&
                  std::is_trivially_copyable_v<CBackupKnowledge>,
              "backup knowledge layout");

PA_LUA_VALUE_CLASS(CBackupSegment, g_CBackupSegmentClassInfo);
PA_LUA_VALUE_CLASS(CBackupKnowledge, g_CBackupKnowledgeClassInfo);
extern int32_t g_CBackupKnowledgeRegistration;
// "CBackupSegment" (start, finish; read-only) and "CBackupKnowledge"
// (constructible: strikerEndBackup and nonStrikerEndBackup, nil when absent,
// and getFetchSize).
void luaRegisterCBackupKnowledge(paLuaTableScope& scope);
