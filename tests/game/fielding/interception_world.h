#pragma once
// The records of the interception jobs for a side of fielders (ids 1 to 6;
// 1 keeps wicket, 2 bowls) in 16-byte aligned storage of their fetch sizes,
// with the binders of the jobs.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CInterceptInfo.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/interception/CPlayerInterceptionKnowledge.h"
#include "game/fielding/interception/CSetCatchName.h"
#include "game/fielding/interception/paInterceptionJobs.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/reflex/CReflexBestResult.h"
#include "game/fielding/reflex/CReflexQueryResult.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/game/fielding/capability_world.h"

#include <memory>

namespace fieldingtest {

// One fielder's own inputs of the interception knowledge job and his record
// (bound as both its previous state and its output).
struct InterceptionFielder {
    CPositionInfo position;
    CPlayerGatherKnowledge gather;
    CReflexQueryResult reflexQuery;
    CReflexBestResult reflexBest;
    CInterceptInfo intercept;
    CPlayerInterceptionKnowledge knowledge;
};

struct InterceptionWorld {
    static constexpr uint8_t kKeeper = 1;
    static constexpr uint8_t kBowler = 2;
    static constexpr int32_t kFielders = 6;

    CIdManager ids;
    CIdList fielders{&ids};
    CapabilityPool<CPlayerInterceptionKnowledge> interceptions;
    CIdList refreshed{&ids}; // whose attempts the knowledge job refreshes
    CTimeKnowledge clock;
    CBallInfo ball;
    CBallKnowledge path;
    CSetCatchName setCatchName;
    std::unique_ptr<InterceptionFielder> sources[kFielders]; // fielder id n at n - 1
    AlignedBytes rulesBytes{CRuleDict::kFetchSize};
    CRuleDict* rules;

    InterceptionWorld()
    {
        rules = ::new (rulesBytes.data()) CRuleDict();
        rules->set("bowlerId", CRuleValue::number(kBowler));
        rules->set("keeperId", CRuleValue::number(kKeeper));
        for (uint8_t id = 1; id <= kFielders; ++id) {
            fielders.insertSorted(id);
            refreshed.insertSorted(id);
            interceptions.add(id, ids);
            sources[id - 1].reset(new InterceptionFielder());
        }
        ball.disposalType = paDisposalTypes::kHitBat;
    }

    // The ball still the bowler's delivery, or off the bat.
    void setDelivery(bool delivery)
    {
        ball.disposalType = delivery ? paDisposalTypes::kBowl : paDisposalTypes::kHitBat;
        ball.disposedById = delivery ? kBowler : uint8_t(128);
    }
    CPlayerInterceptionKnowledge& of(uint8_t id) { return *interceptions.find(id); }

    InterceptionFielder& fielder(uint8_t id) { return *sources[id - 1]; }

    // The knowledge job of the fielder at `index` of the list, writing his
    // record in place.
    void bindKnowledge(CJob* job, int32_t index)
    {
        InterceptionFielder& f = *sources[index];
        job->addParam(index);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(&refreshed, CIdList::kFetchSize);
        job->addInput(&f.position, CPositionInfo::kFetchSize);
        job->addInput(&f.gather, CPlayerGatherKnowledge::kFetchSize);
        job->addInput(&f.reflexQuery, CReflexQueryResult::kFetchSize);
        job->addInput(&f.reflexBest, CReflexBestResult::kFetchSize);
        job->addInput(&f.intercept, CInterceptInfo::kFetchSize);
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(&setCatchName, CSetCatchName::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&f.knowledge, CPlayerInterceptionKnowledge::kFetchSize);
        job->addOutput(&f.knowledge, CPlayerInterceptionKnowledge::kFetchSize);
    }

    void bindArbitration(CJob* job)
    {
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(interceptions.pool, interceptions.size());
        job->addOutput(interceptions.pool, interceptions.size());
    }
};

} // namespace fieldingtest
