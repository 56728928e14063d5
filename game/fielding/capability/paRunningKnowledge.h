#pragma once
// The running knowledge's computations, which its jobs run per batter and
// for the batting side (paRunningKnowledgeJobs.h).
#include <cstdint>

class CIdPool;
class CRuleDict;
struct CBoundaryConfig;
struct CDerivedAttributes;
struct CPositionInfo;
struct CRunnersEntity;
struct CRunnersIntention;
struct CRunningKnowledge;
struct CTeamRunningKnowledge;

// Seconds a batter still leaving his crease for a run he wants is behind.
constexpr float kRunningLeavingPenalty = 0.75f;

// The player's record: cleared, then filled when he is the striker or the
// non-striker of the rules (position and speeds from his records, state from
// the runners).
void computeRunningKnowledge(uint8_t player, const CBoundaryConfig& boundary, const CRuleDict& rules,
                             const CPositionInfo& position, const CDerivedAttributes& derived,
                             const CRunnersEntity& runners, const CRunnersIntention& intention,
                             CRunningKnowledge* record);

// The side's record from the batters' records in the pool; left as it is
// when either batter is absent from the rules or from the pool.
void computeTeamRunningKnowledge(const CRuleDict& rules, CIdPool& running, CTeamRunningKnowledge* record);
