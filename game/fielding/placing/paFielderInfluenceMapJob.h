#pragma once
// "paFielderInfluenceMap_job_": the fielding side's influence map, faded,
// blurred and stamped with its fielders at most every 0.2 s of simulation
// time. Inputs: 0 CRuleDict ("fieldingSide"), 1 CTimeKnowledge, 2
// CInfluenceMapJobControl (not read), 3 CFielderInfluenceMapConfig, 4 the
// side pair of player lists, 5 a pool of player records whose first two
// floats are the ground position, 6 the side pair of heat maps of the
// previous step; output 0 the side pair of heat maps (input 6's size),
// which input 6 is copied over first. Map 1 for "fieldingSide" 1 from list
// 0, map 0 otherwise from list 1; a side other than 1 or 2 leaves the copy.
// Fielders without a record are skipped. The blur's scratch map belongs to
// the worker thread, sized once to the largest map it has met, so worker
// stacks never hold a map.
#include <cstdint>

constexpr const char* kFielderInfluenceMapJobName = "paFielderInfluenceMap_job_";

class paJobType;
extern paJobType g_fielderInfluenceMapJobType;

class paKernelArgs;
struct CJobBuffer;
// A push check's contents step: the buffer is a side pair of two heat maps
// whose headers name the pair's element size.
bool influenceMapPairArg(const paKernelArgs& a, const CJobBuffer& b, const char* what);
