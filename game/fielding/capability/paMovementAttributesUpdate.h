#pragma once
// The movement attributes of every player of both sides from his current
// acceleration and agility and his derived sprint speed, as the job
// "paPlayerMovementAttributesUpdate_job_" computes them (paCapabilityJobs.h).
class CIdList;
class CIdPool;
struct CMovementRangesConfig;

// For side 0's list and then side 1's, in list order: the player's record of
// `movement` through updateMovementAttributes. A player missing from any of
// the three pools is skipped; ids outside 0 to 127 too.
void updatePlayersMovementAttributes(const CIdList* const sides[2], CIdPool& current, CIdPool& derived,
                                     const CMovementRangesConfig& ranges, CIdPool& movement);
