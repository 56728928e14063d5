#pragma once
// The step clock every knowledge job takes: the simulation time of the step
// and its length. A fetch record of its own size; scripts set both fields
// before pushing the step's jobs.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CTimeKnowledge {
    static constexpr int32_t kFetchSize = 16;

    Time time;       // the step's simulation time (now)
    float dt = 0.0f; // the step's length in seconds
    uint32_t gap = 0; // always zero, so that every byte of a record is set
};

static_assert(offsetof(CTimeKnowledge, time) == 0 && offsetof(CTimeKnowledge, dt) == 8 &&
                  sizeof(CTimeKnowledge) == CTimeKnowledge::kFetchSize &&
                  std::is_trivially_copyable_v<CTimeKnowledge>,
              "the step clock is a 16-byte record that jobs read by layout");

// The seconds from `from` to `t`, negative when t is earlier: the wrapped
// difference as a float, the way the knowledge jobs compare times.
inline float knowledgeSecondsAfter(Time t, Time from) { return float(Time::toSeconds(Time::subtract(t, from))); }

PA_LUA_VALUE_CLASS(CTimeKnowledge, g_CTimeKnowledgeClassInfo);
extern int32_t g_CTimeKnowledgeRegistration;
// "CTimeKnowledge" (constructible: time and dt, read and write, and
// getFetchSize).
void luaRegisterCTimeKnowledge(paLuaTableScope& scope);
