#pragma once
// The reflex jobs, in the order a step runs them:
//
// "paReflexPlaneJobData_job_" (start-up, one per player scale; the service
// pushes it): parameter 0 the seed. Inputs: 0 the animations (a whole number
// of CReflexAnimationJobData), 1 the plane settings map whole, 2 a
// CReflexPlaneJobData. Output: that record (input 2 copied over first when
// apart). Fits the record's planes (fitReflexPlanes).
//
// "paReflexKnowledge_job_" (per fielder): parameter 0 the fielder's position
// in input 2. Inputs: 0 CBoundaryConfig (not read), 1 CTimeKnowledge,
// 2 the fielder list, 3 the fielders allowed reflexes, 4 and 5 any (not
// read), 6 CRuleDict ("fieldingSide", "keeperId"), 7 the fielder's
// CPositionInfo, 8 and 9 flag records (their first byte: the keeper waits
// for a plane's earliest event after a hit; any plane is tested at all),
// 10 CBallTrajectory, 11 CPhysicsState, 12 CBallInfo, 13 CBallEntity,
// 14 the fielder's scale's CReflexPlaneJobData. Output: the fielder's
// CReflexQueryResult, rebuilt with the planes the ball passes through.
//
// "paPlayerReflexSelection_job_" (per fielder): parameter 0 the fielder's
// position in input 0. Inputs: 0 the fielder list, 1 the fielders allowed
// reflexes, 2 the fielder's CReflexQueryResult, 3 CReflexPlaneJobData and
// 4 CReflexPlaneNaturalNeighbours of his scale, 5 CTimeKnowledge, 6 the side
// pair of player lists, 7 CRuleDict ("fieldingSide"). Outputs: 0 the query
// result (input 2 copied over first when apart) with a blend per hit,
// 1 his CReflexBestResult.
//
// "paReflexSort_job_" (per side, after every selection): no parameter.
// Inputs: 0 the fielding side's players, 1 CRuleDict ("keeperId"),
// 2 CBallInfo, 3 the pool of CReflexBestResult. Output: that pool (input 3
// copied over first when apart) with the ranks of the first 13 players.
#include "engine/core/time/paTime.h"
#include "engine/core/math/paVector.h"

#include <cstdint>

class CBallTrajectory;
class CDelaunayBlender;
class CIdList;
class CIdPool;
class paJobType;
struct CBallEntity;
struct CBallInfo;
struct CReflexAnimationWeight;
struct CReflexBestResult;
struct CReflexPlane;
struct CReflexPlaneHits;
struct CReflexPlaneJobData;
struct CReflexQueryResult;

constexpr const char* kReflexPlaneJobName = "paReflexPlaneJobData_job_";
constexpr const char* kReflexKnowledgeJobName = "paReflexKnowledge_job_";
constexpr const char* kReflexSelectionJobName = "paPlayerReflexSelection_job_";
constexpr const char* kReflexSortJobName = "paReflexSort_job_";

const paJobType& reflexPlaneJobType();

// What one fielder's reflex query reads besides the planes.
struct reflexQueryInputs {
    const CBallTrajectory* trajectory;
    const CBallInfo* ball;
    const CBallEntity* ballEntity;
    Time now;
    vec2 position; // the fielder's ground position (x, z)
    vec2 facing;
    int32_t bounceCount; // the physics ball's ground bounces so far
    bool keeper;         // the fielder is "keeperId"
    bool keeperWaits;    // the first flag record
};
// The query's plane tests: the window, the ball facts, the first bounce,
// each plane placed by the fielder's facing and tested; the hits within the
// disc and the window go into out (already reset), and its disposal id.
void queryReflexPlanes(const reflexQueryInputs& in, const CReflexPlaneJobData& planes, CReflexQueryResult* out);

// The blend of one hit on its plane (its triangulation's point k is attempt
// k of the plane).
CReflexAnimationWeight blendReflexHit(const CReflexPlaneHits& hit, const CReflexPlane& plane,
                                      const CDelaunayBlender& blender);
// Blends every hit of the query into its results and chooses the best
// (score = priority + error, less 1000 when successful; the later of equal
// scores in slot order). The best result's rank is left as it was.
void selectReflex(const CReflexPlaneJobData& planes, const struct CReflexPlaneNaturalNeighbours& blenders, Time now,
                  CReflexQueryResult* query, CReflexBestResult* best);

// Ranks the best results (a pool of CReflexBestResult) of the first 13
// players of the list that have one (only the keeper, when keeperId names
// one of them, for a bowled ball): named first, then successful, then the
// earlier intercept, equal ones in list order; then the ball's target, when
// ranked, moves to rank 0. Players not ranked keep their rank.
void rankReflexes(const CIdList& players, uint8_t keeperId, const CBallInfo& ball, CIdPool* pool);
