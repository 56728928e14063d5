#pragma once
// The attribute update kernel, "paPlayerAttributeUpdate_job_": for each
// listed player, the current attributes from the base attributes and their
// influences, then the derived attributes from those.
//
// Inputs: 0 the CIdList of players, 1 the CPlayerAttributeModifiers pool,
// 2 CTeamAttributeModifiers, 3 CGlobalAttributeModifiers, 4 the base
// CAttributes pool, 5 CPlayerAttributeModifiersConfig, 6 the current
// CAttributes pool, 7 the CDerivedAttributes pool. Outputs: 0 the current
// attributes pool, 1 the derived attributes pool, each the size of its
// input. The two pools are copied to the outputs first; then the players are
// computed in list order. A player missing from any pool is skipped.
//
// Every buffer's size must be its fetch size (a pool's at least its
// header), and the outputs the sizes of their inputs; anything else stops
// the program, as any kernel does on a bad buffer. What the buffers hold
// may change after a script's push: a list count outside 0 to 128, or a
// pool header that does not fit its buffer or names another record, writes
// nothing. A script's push checks all of it first and raises a Lua error.
#include "engine/core/jobs/paJob.h"

#include <cstdint>

constexpr const char* kPlayerAttributeUpdateJobName = "paPlayerAttributeUpdate_job_";
constexpr int32_t kPlayerAttributeUpdateInputs = 8;
constexpr int32_t kPlayerAttributeUpdateOutputs = 2;

// The push check: false, with the kernel's message, for any of the above.
bool checkPlayerAttributeUpdateBuffers(const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs,
                                       int32_t outputCount, paJobFault* fault);

void playerAttributeUpdateKernel(CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount);

extern paJobType g_playerAttributeUpdateJobType;
