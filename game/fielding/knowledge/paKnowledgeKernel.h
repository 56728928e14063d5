#pragma once
// How the knowledge kernels read the match's rule dictionary: every rule has
// its default, so a dictionary without it, or with another kind of value
// under its name, never stops a kernel.
//
// The knowledge folder: these kernel conventions (rule reads, the
// knowledge-buffer, player list and side pair arguments); the step clock
// CTimeKnowledge; the records' Lua arrays (paKnowledgeListLua.h);
// CKnowledgeBuffer; the side's selection record CFielderSelectionKnowledge;
// the libraries' records per player scale (paScaleRecords.h,
// fieldingScaleKey); in detail/ the backup knowledge job
// (paBackupKnowledgeJob).
#include "engine/core/jobs/paJob.h"
#include "game/sim/ids/CSide.h"

#include <cstdint>

class CRuleDict;

// A boolean rule: false when absent or not a boolean.
bool knowledgeRuleFlag(const CRuleDict& rules, const char* name);
// A player id: 128 (none) when absent, negative or not a number.
uint8_t knowledgeRuleId(const CRuleDict& rules, const char* name);
// A number: fallback when absent or not a finite number.
float knowledgeRuleNumber(const CRuleDict& rules, const char* name, float fallback);
int32_t knowledgeRuleInt(const CRuleDict& rules, const char* name, int32_t fallback);
// The element of the fielding side in a side pair: 0 for "fieldingSide" 1,
// 1 for 2, and -1 (no fielding side) when absent or any other value.
int32_t knowledgeFieldingSideIndex(const CRuleDict& rules);

class paKernelArgs;

// Element `side` (0 or 1) of a side pair argument as the record T it holds,
// once the pair is checked (knowledgeSideListsArg, paKernelArgs::sidePair).
template <class T>
T& knowledgeSideElement(const CJobBuffer& pair, int32_t side)
{
    return *reinterpret_cast<T*>(static_cast<CSidePairBase*>(pair.data)->element(side));
}

// A knowledge buffer argument (CKnowledgeBuffer). Shape: room for its
// header. Contents: capacity 0 up, used 0 to capacity, and the buffer its
// total size.
bool knowledgeBufferRoom(const paKernelArgs& args, const CJobBuffer& b, const char* what);
bool knowledgeBufferArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);

// A player list argument (CIdList) whose count a kernel may walk: 0 to 128
// (contents).
bool knowledgeIdListArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);
// The id at position i of that list, or 128 when i is outside it.
uint8_t knowledgeListedId(const CJobBuffer& b, int64_t i);
// A side pair of player lists (CIdList each) whose counts a kernel may walk
// (contents).
bool knowledgeSideListsArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);
