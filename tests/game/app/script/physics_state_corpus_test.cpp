// The serialised physics state's fuzz corpus, replayed: every input that once
// failed stays a unit test here.
#include "engine/luabind/paLuaBridgeState.h"
#include "tests/fuzz/physics_state_input.h"
#include "tests/support/corpus.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

TEST(PhysicsStateCorpus, EveryInputDecodesSafely)
{
    // Other tests of this program may leave the pool with shapes a script kept.
    const bool wasInitialised = collisionShapesInitialised();
    const int32_t inUse = wasInitialised ? collisionShapesInUse() : 0;
    // The harness's wicket fills dictionaries of this test's own.
    CPhysicsPoseDictionary positions, orientations;
    knownPositions().swap(positions);
    knownOrientations().swap(orientations);
    // The scene's bodies forget their script views in a bridge of our own.
    tvtest::LuaState L;
    lua_settop(L, 0);
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_PHYSICS_STATE_FUZZ_CORPUS);
    EXPECT_FALSE(inputs.empty());
    int32_t decoded = 0;
    {
        physicsstatefuzz::Harness harness;
        for (const tvtest::CorpusInput& input : inputs) {
            CPhysicsObjectStateSerialisable* record =
                physicsstatefuzz::decode(harness, input.bytes.data(), input.bytes.size());
            if (record) {
                ++decoded;
                record->destroy();
            }
            physicsstatefuzz::runInput(harness, input.bytes.data(), input.bytes.size());
        }
    }
    EXPECT_GT(decoded, 0) << "the seeds include blocks that decode";
    L.close();
    g_luaBridgeState = nullptr;
    EXPECT_EQ(collisionShapesInUse(), inUse);
    if (!wasInitialised)
        collisionShapesFinalise();
    knownPositions().swap(positions);
    knownOrientations().swap(orientations);
}

} // namespace
