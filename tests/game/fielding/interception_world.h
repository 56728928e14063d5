#pragma once
// The records of the interception jobs for a side of fielders (ids 1 to 11;
// 1 keeps wicket, 2 bowls) in 16-byte aligned storage of their fetch sizes,
// with the binders of the jobs.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/text/paPermanentNames.h"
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
    static constexpr int32_t kFielders = 11;

    CIdManager ids;
    CIdList fielders;
    CapabilityPool<CPlayerInterceptionKnowledge> interceptions;
    CIdList refreshed; // whose attempts the knowledge job refreshes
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
            fielders.insertSorted(id, ids);
            refreshed.insertSorted(id, ids);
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
        job->setType(&g_interceptionKnowledgeJobType);
        job->addParam(index);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(&refreshed, CIdList::kFetchSize);
        job->addInput(&f.position, paFetchSizeOf<CPositionInfo>());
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

    // What the sources offer at step s: gathers, reflexes ranked in turn, catches
    // on the full for two fielders until the ball bounces, and a script holding
    // fielder 2's gather in use for a while.
    void step(int32_t s)
    {
        const int64_t now = 1000000 + int64_t(s) * 50000;
        clock.time = Time{now};
        ball.position = vec2(0.5f * float(s), 30.0f - 0.4f * float(s));
        ball.height = 3.0f - 0.05f * float(s);
        ball.groundVelocity = vec2(1.0f, -12.0f + 0.2f * float(s));
        ball.hasBounced = s > 40 ? 1 : 0;
        ball.disposalId = CGuid{77};
        setDelivery(s < 10);
        for (uint8_t n = 1; n <= kFielders; ++n) {
            InterceptionFielder& f = fielder(n);
            f.position.set(vec2(3.0f * float(n) - 9.0f, 20.0f + 0.1f * float(s)), vec2(0.0f, 1.0f));
            CGatherAttemptResult& g = f.gather.bestAttemptResult;
            g.valid = (s + n) % 3 != 0;
            g.interceptionPosition = vec2(2.0f * float(n) - 6.0f, 18.0f + 0.15f * float(s));
            g.interceptTime = Time{now + 300000 + 50000 * n};
            g.priority = uint8_t(n % 3);
            g.resultName = paPermanentNames::idOf(n % 2 ? "GatherLow" : "GatherHigh");
            f.gather.bestUnit = paPermanentNames::idOf("Unit");
            f.reflexQuery.reset();
            if ((s + n) % 4 != 1) {
                CReflexAnimationWeight weight;
                weight.planePriority = n;
                weight.interceptTime = Time{now + 200000 + 30000 * ((s * n) % 5)};
                weight.isDivePlane = n % 2;
                f.reflexQuery.setResult(paPermanentNames::idOf("Dive"), weight);
                f.reflexQuery.position = f.position.position;
            }
            f.reflexBest.name = paPermanentNames::idOf("Dive");
            f.reflexBest.rank = int16_t((n + s) % 3);
            f.reflexBest.success = (n + s) % 2;
            f.reflexBest.timeUntilStart = Time{100000};
            if (n == 3 || n == 4) {
                CIntercept c;
                c.interceptTime = Time{now + 400000 + 100000 * n};
                c.interceptPosition = vec2(float(n), 19.0f);
                c.caughtOnFull = 1;
                c.disposalId = CGuid{77};
                f.intercept.setActiveIntercept(c);
            }
        }
        CInterceptAttempt& held = fielder(2).knowledge.gather();
        if (s % 20 == 5)
            held.inUse = 1;
        if (s % 20 == 15)
            held.inUse = 0;
    }

    // The scripts' part between the jobs: the records into the pool, and the
    // arbitrated pool back into the records.
    void gatherRecords()
    {
        for (uint8_t n = 1; n <= kFielders; ++n)
            of(n) = fielder(n).knowledge;
    }
    void scatterRecords()
    {
        for (uint8_t n = 1; n <= kFielders; ++n)
            fielder(n).knowledge = of(n);
    }

    void bindArbitration(CJob* job)
    {
        job->setType(&g_interceptionArbitrationJobType);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(interceptions.pool, interceptions.size());
        job->addOutput(interceptions.pool, interceptions.size());
    }
};

} // namespace fieldingtest
