// Stamina and confidence requests through the lock-step simulation: two
// machines apply the same requests at the same times and end with
// byte-identical pools; and the requests' coding, value by value.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "game/players/stamina/CConfidenceInfo.h"
#include "game/players/stamina/CConfidenceRequest.h"
#include "game/players/stamina/CStaminaFunction.h"
#include "game/players/stamina/CStaminaRequest.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/CSimulation.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/game/sim/request_machines.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/game/players/players_lua_fixture.h"
#include "tests/support/extra_names.h"
#include "tests/support/marshal_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

struct PlayerTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    PlayerTypes()
    {
        requesttest::registerTypes(registrar);
        // Function names travel through the network's string table, whose
        // acknowledgements are messages of their own.
        paNetworkStringTable::StringTableMessageStringAck::registerType(registrar);
        CConfidenceRequest::registerType(registrar);
        CStaminaRequest::registerType(registrar);
        if (!marshaller.build(nullptr, &registrar))
            paFatal("player request fixture: %s", marshaller.lastError());
    }
};

constexpr int32_t kPlayers = 6;
const char* const kFunctions[] = {"recoveryFn", "nilFn", "runDrainFn", "sprintDrainFn", "instantDrainFn"};

// Players' stamina and confidence records, alike on both machines: confidence
// records for all, stamina records for half (requests make the others).
struct PlayerMachine : simtest::RequestMachine {
    Random inputs;

    PlayerMachine(lockstep::Machine& machine, int32_t seed) : RequestMachine(machine, kPlayers), inputs(seed)
    {
        CGameEntityManager* solid = simulation.solidState();
        const uint32_t stamina = solid->allocate(
            uint32_t(CIdPool::totalSize(8, int32_t(sizeof(CStaminaFunction)))), "staminaFunctionPool");
        const uint32_t confidence =
            solid->allocate(uint32_t(CIdPool::totalSize(8, int32_t(sizeof(CConfidenceInfo)))), "confidenceInfoPool");
        CIdPool* records = ::new (solid->data() + stamina) CIdPool(8, int32_t(sizeof(CStaminaFunction)));
        CIdPool* infos = ::new (solid->data() + confidence) CIdPool(8, int32_t(sizeof(CConfidenceInfo)));
        for (uint8_t id = 0; id < kPlayers; ++id) {
            ::new (infos->insert(id, &ids)) CConfidenceInfo{0.5f, 0.6f, 0.4f};
            if (id % 2 == 0)
                ::new (records->insert(id, &ids)) CStaminaFunction();
        }
    }

    // Up to two random requests.
    int32_t addRequests(CRequestList& list)
    {
        const int32_t count = inputs.nextIntBelow(3);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t id = uint8_t(inputs.nextIntBelow(kPlayers));
            if (inputs.nextBool())
                list.add(new CConfidenceRequest(id, float(inputs.nextFloat01()) * 0.4f - 0.2f));
            else
                list.add(new CStaminaRequest(id, paString::fromCString(kFunctions[inputs.nextIntBelow(5)]),
                                             float(inputs.nextFloat01()), 0.5f, 0.5f));
        }
        return count;
    }
};

using PlayerRequestsTwoMachines = playertest::PlayersLuaTest;

TEST_F(PlayerRequestsTwoMachines, ApplyTheSameRequestsIntoByteIdenticalPools)
{
    lockstep::BasicPair<PlayerTypes> pair;
    PlayerMachine a(pair.a, 31);
    PlayerMachine b(pair.b, 47);
    simtest::runToSolid(
        L, a, b, 40, [&](CRequestList& list) { return a.addRequests(list); },
        [&](CRequestList& list) { return b.addRequests(list); });
    const CGameEntityManager* solidA = a.simulation.solidState();
    const CGameEntityManager* solidB = b.simulation.solidState();
    ASSERT_EQ(solidA->size(), solidB->size());
    EXPECT_EQ(memcmp(solidA->data(), solidB->data(), solidA->size()), 0);
    // The requests did something: every player has a stamina record now,
    // and some confidence moved.
    const CIdPool* records = static_cast<const CIdPool*>(solidA->findNamed("staminaFunctionPool"));
    EXPECT_EQ(records->count, kPlayers);
    const CIdPool* infos = static_cast<const CIdPool*>(solidA->findNamed("confidenceInfoPool"));
    int32_t moved = 0;
    for (int32_t p = 0; p < infos->count; ++p)
        moved += static_cast<const CConfidenceInfo*>(infos->elementAt(p))->confidence != 0.5f ? 1 : 0;
    EXPECT_GT(moved, 0);
}

TEST(PlayerRequestCoding, CodesEachValueInItsRange)
{
    using Coded = requesttest::ValueLog::Coded;
    PlayerTypes types;
    {
        CStaminaRequest* request = new CStaminaRequest(5, paString::fromCString("runDrainFn"), 0.00004f, 0.5f, 1.0f);
        requesttest::ValueLog log;
        paSerialiser s(&log, &types.marshaller, log.mode());
        ASSERT_TRUE(request->serialiseFields(s));
        // The name goes through the string coding, which logs nothing.
        const std::vector<Coded> expected = {{5, 129}, {1, 10001}, {5000, 10001}, {10000, 10001}};
        EXPECT_EQ(log.values, expected);
        request->destroy();
    }
    {
        CConfidenceRequest* request = new CConfidenceRequest(kNoId, -0.00004f);
        requesttest::ValueLog log;
        paSerialiser s(&log, &types.marshaller, log.mode());
        ASSERT_TRUE(request->serialiseFields(s));
        const std::vector<Coded> expected = {{128, 129}, {10000, 20001}};
        EXPECT_EQ(log.values, expected);
        request->destroy();
    }
}

TEST(PlayerRequestCoding, RoundTripsKeepTheSteps)
{
    PlayerTypes types;
    CStaminaRequest* stamina = new CStaminaRequest(9, paString::fromCString("sprintDrainFn"), 0.12341f, 0.3f, 0.7f);
    const std::vector<uint8_t> block = tvtest::writeObject(types.marshaller, stamina);
    ASSERT_FALSE(block.empty());
    paMarshalObject* read = tvtest::readObject(types.marshaller, block);
    CStaminaRequest* copy = dynamic_cast<CStaminaRequest*>(read);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->id(), 9);
    EXPECT_STREQ(copy->fn().c_str(), "sprintDrainFn");
    for (int32_t i = 0; i < CStaminaRequest::kValueCount; ++i)
        EXPECT_EQ(copy->valueStep(i), stamina->valueStep(i)) << i;
    EXPECT_EQ(copy->valueStep(0), 1235u);
    EXPECT_EQ(copy->typeName(), paString::fromCString("paStaminaRequest"));
    read->destroy();
    stamina->destroy();

    CConfidenceRequest* confidence = new CConfidenceRequest(3, -0.25f);
    const std::vector<uint8_t> confidenceBlock = tvtest::writeObject(types.marshaller, confidence);
    read = tvtest::readObject(types.marshaller, confidenceBlock);
    CConfidenceRequest* confidenceCopy = dynamic_cast<CConfidenceRequest*>(read);
    ASSERT_NE(confidenceCopy, nullptr);
    EXPECT_EQ(confidenceCopy->id(), 3);
    EXPECT_EQ(confidenceCopy->changeStep(), confidence->changeStep());
    EXPECT_EQ(confidenceCopy->typeName(), paString::fromCString("paConfidenceRequest"));
    read->destroy();
    confidence->destroy();
}

} // namespace
