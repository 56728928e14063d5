#pragma once
// The records of the interception jobs for a side of fielders (ids 1 to 6;
// 1 keeps wicket, 2 bowls) in 16-byte aligned storage of their fetch sizes,
// with the binders of the jobs.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/interception/CPlayerInterceptionKnowledge.h"
#include "game/fielding/interception/paInterceptionJobs.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/rules/format/CRuleDict.h"
#include "tests/game/fielding/capability_world.h"

namespace fieldingtest {

struct InterceptionWorld {
    static constexpr uint8_t kKeeper = 1;
    static constexpr uint8_t kBowler = 2;
    static constexpr int32_t kFielders = 6;

    CIdManager ids;
    CIdList fielders{&ids};
    CapabilityPool<CPlayerInterceptionKnowledge> interceptions;
    CTimeKnowledge clock;
    CBallInfo ball;
    AlignedBytes rulesBytes{CRuleDict::kFetchSize};
    CRuleDict* rules;

    InterceptionWorld()
    {
        rules = ::new (rulesBytes.data()) CRuleDict();
        rules->set("bowlerId", CRuleValue::number(kBowler));
        rules->set("keeperId", CRuleValue::number(kKeeper));
        for (uint8_t id = 1; id <= kFielders; ++id) {
            fielders.insertSorted(id);
            interceptions.add(id, ids);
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
