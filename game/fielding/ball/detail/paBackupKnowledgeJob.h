#pragma once
// The backup kernel, "paBackupKnowledge_job_": for each end, the ground
// segment on which a fielder stands behind the stumps to stop an overthrow.
//
// Inputs: 0 CBoundaryConfig, 1 CFielderSelectionKnowledge, 2 CBallInfo,
// 3 CBallKnowledge, 4 the rule dictionary (CRuleDict), 5 the previous
// CBackupKnowledge. Output: 0 the CBackupKnowledge written. Every buffer's
// size must be its record's fetch size; anything else stops the program, as
// any kernel does on a bad buffer (a script's push checks the same first and
// raises a Lua error instead).
//
// The output is cleared first and rebuilt from this step's inputs alone: the
// previous record is checked for its size and otherwise never read, so a
// stale reference position cannot steer a later step's segments.
#include "engine/core/jobs/paJob.h"

#include <cstdint>

struct CBallInfo;
struct CBallKnowledge;
struct CBackupKnowledge;
struct CBoundaryConfig;
struct CFielderSelectionKnowledge;
class CRuleDict;

constexpr const char* kBackupKnowledgeJobName = "paBackupKnowledge_job_";
constexpr int32_t kBackupKnowledgeInputs = 6;
constexpr int32_t kBackupKnowledgeOutputs = 1;

// The computation on records in place; out is cleared first.
void computeBackupKnowledge(const CBoundaryConfig& field, const CFielderSelectionKnowledge& selection,
                            const CBallInfo& ball, const CBallKnowledge& path, const CRuleDict& rules,
                            CBackupKnowledge* out);

// The kernel's check of its buffers: false, with the kernel's message, where
// it would stop.
bool checkBackupKnowledgeBuffers(const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs,
                                 int32_t outputCount, paJobFault* fault);

void backupKnowledgeKernel(CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount);

extern paJobType g_backupKnowledgeJobType;
