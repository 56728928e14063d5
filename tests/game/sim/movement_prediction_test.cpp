// The movement prediction: the message's grids and wire form, peers' bytes
// that must fail or be skipped, the service's record, read and merge rules,
// the correction impulse, and the processes from a script.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paQuantise.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "game/characters/CMovementConfig.h"
#include "game/sim/prediction/CMovementPredictionService.h"
#include "game/sim/prediction/detail/CPredictionImpulseProcess.h"
#include "game/sim/prediction/detail/CSendPredictedPosProcess.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/objects/CGamerControlState.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/prediction/kuMovementPredictionMessage.h"
#include "tests/fuzz/movement_prediction_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using Message = kuMovementPredictionMessage;

Time seconds(double s) { return Time::fromSeconds(s); }

// Codes through the real range coder; the bytes of the finished block.
std::vector<uint8_t> encode(const std::function<void(paSerialiser&)>& write)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    std::vector<uint8_t> bytes;
    {
        paRangeCoderStream stream(buffer);
        {
            paSerialiser s(&stream, nullptr, stream.mode());
            write(s);
        }
        if (stream.finish())
            bytes.assign(buffer->data(), buffer->data() + buffer->position());
    }
    paMessageBuffer::destroy(buffer);
    return bytes;
}

// Decodes a block into a new message; null when the block fails.
paCountedRef<Message> decode(const std::vector<uint8_t>& bytes)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(bytes.data(), int32_t(bytes.size()));
    paCountedRef<Message> message(new Message());
    bool ok;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        ok = message->serialiseFields(s) && s.isOk();
    }
    paMessageBuffer::destroy(buffer);
    return ok ? message : paCountedRef<Message>();
}

// A service entry put in place through a message of one record.
void receiveOne(CMovementPredictionService& service, uint8_t id, Time time, vec2 position, vec2 target)
{
    paCountedRef<Message> message(new Message(time));
    ASSERT_TRUE(message->addPrediction(id, position, target));
    service.receiveMessage(*message.get());
}

TEST(MovementPredictionMessage, GridsHave4999And39StepsCodedIn5000And40)
{
    const range2D& p = Message::positionTable();
    const range2D& m = Message::motionTable();
    EXPECT_EQ(quantiseStepCount(p.min.x, p.max.x, p.resolution.x), 4999u);
    EXPECT_EQ(quantiseStepCount(p.min.y, p.max.y, p.resolution.y), 4999u);
    EXPECT_EQ(quantiseStepCount(m.min.x, m.max.x, m.resolution.x), 39u);
    EXPECT_EQ(quantiseStepCount(m.min.y, m.max.y, m.resolution.y), 39u);

    // The ranges each value is coded in, in wire order.
    struct Recorder final : paStreamCoder {
        std::vector<uint64_t> ranges;
        void codeBytes(void*, int32_t) override {}
        void codeValue(uint64_t*, uint64_t n) override { ranges.push_back(n); }
        void codeString(paString*, const paString*) override {}
        void forward(void*, int32_t) override {}
        int32_t mode() const override { return kModeWrite; }
        int32_t size() const override { return 0; }
        bool isOk() const override { return true; }
        void setFailed() override {}
    } coder;
    paCountedRef<Message> message(new Message(Time{5}));
    ASSERT_TRUE(message->addPrediction(7, {1.0f, 2.0f}, {1.5f, 2.5f}));
    paSerialiser s(&coder, nullptr, coder.mode());
    ASSERT_TRUE(message->serialiseFields(s));
    // time: the flag in 2 and the difference in 2^24; the count in 2^31;
    // then the id, the position steps and the motion steps.
    const std::vector<uint64_t> expected{2, uint64_t(1) << 24, uint64_t(1) << 31, 129, 5000, 5000, 40, 40};
    EXPECT_EQ(coder.ranges, expected);
}

TEST(MovementPredictionMessage, RecordsSurviveTheWireWithinHalfAStep)
{
    paCountedRef<Message> out(new Message(seconds(12345.678)));
    struct Case {
        uint8_t id;
        vec2 position;
        vec2 target;
    };
    const Case cases[] = {
        {0, {0.0f, 0.0f}, {1.0f, 0.0f}},
        {3, {12.34f, -56.78f}, {12.84f, -57.08f}},
        {127, {-250.0f, 250.0f}, {-248.0f, 248.0f}},
        {64, {249.95f, -249.95f}, {249.95f, -249.95f}},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(out->addPrediction(c.id, c.position, c.target));
    const std::vector<uint8_t> bytes = encode([&](paSerialiser& s) { EXPECT_TRUE(out->serialiseFields(s)); });
    ASSERT_FALSE(bytes.empty());
    paCountedRef<Message> in = decode(bytes);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->time, out->time);
    ASSERT_EQ(in->entries.getCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        const CMovementPredictionRecord& a = out->entries[i];
        const CMovementPredictionRecord& b = in->entries[i];
        EXPECT_EQ(b.objectId, a.objectId);
        EXPECT_EQ(b.positionX, a.positionX);
        EXPECT_EQ(b.positionZ, a.positionZ);
        EXPECT_EQ(b.motionX, a.motionX);
        EXPECT_EQ(b.motionZ, a.motionZ);
        const vec2 position = Message::positionOf(b);
        const vec2 target = Message::targetOf(b);
        // Half a step of each grid: 500 / 4999 m for positions, and for
        // targets that plus 4 / 39 m (no motion lies between two steps).
        EXPECT_NEAR(position.x, cases[i].position.x, 0.05002) << i;
        EXPECT_NEAR(position.y, cases[i].position.y, 0.05002) << i;
        EXPECT_NEAR(target.x, cases[i].target.x, 0.1014) << i;
        EXPECT_NEAR(target.y, cases[i].target.y, 0.1014) << i;
    }
}

TEST(MovementPredictionMessage, ValuesOffTheGridsAreClampedWhenMade)
{
    paCountedRef<Message> message(new Message());
    ASSERT_TRUE(message->addPrediction(200, {1000.0f, NAN}, {1010.0f, -5.0f}));
    const CMovementPredictionRecord& r = message->entries[0];
    EXPECT_EQ(r.objectId, 128);
    EXPECT_EQ(r.positionX, 4999);
    EXPECT_EQ(r.positionZ, 0);
    EXPECT_EQ(r.motionX, 39);
    EXPECT_EQ(r.motionZ, 0);
    for (int i = 1; i < Message::kMaxEntries; ++i)
        ASSERT_TRUE(message->addPrediction(uint8_t(i % 128), {}, {}));
    EXPECT_FALSE(message->addPrediction(1, {}, {}));
    EXPECT_EQ(message->entries.getCount(), Message::kMaxEntries);
}

TEST(MovementPredictionMessage, WritingFailsForStepsOffTheGridOrTooManyRecords)
{
    paCountedRef<Message> message(new Message());
    ASSERT_TRUE(message->addPrediction(1, {}, {}));
    message->entries[0].motionX = 40;
    EXPECT_TRUE(encode([&](paSerialiser& s) { EXPECT_FALSE(message->serialiseFields(s)); }).empty());
    message->entries[0].motionX = -1;
    EXPECT_TRUE(encode([&](paSerialiser& s) { EXPECT_FALSE(message->serialiseFields(s)); }).empty());
}

// Peers' blocks written value by value: the count is capped before anything
// is allocated, and a short block fails.
TEST(MovementPredictionMessage, HostileBlocksFailBeforeAllocating)
{
    struct Case {
        const char* what;
        uint64_t count;
        int32_t recordsWritten;
        bool decodes;
    };
    const Case cases[] = {
        {"the largest count", (uint64_t(1) << 31) - 1, 0, false},
        {"one record more than ids", 129, 129, false},
        {"more records than the block's bits", 127, 0, false},
        {"every id once", 128, 128, true},
        {"none", 0, 0, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = encode([&](paSerialiser& s) {
            int64_t time = 77;
            uint64_t count = c.count;
            serialiseInt64Delta(s, &time);
            serialiseRangedUInt64(s, &count, uint64_t(1) << 31);
            for (int32_t i = 0; i < c.recordsWritten; ++i) {
                uint64_t id = uint64_t(i % 128);
                quantisedVec2 position{uint64_t(i), 4999}, motion{39, 0};
                serialiseRangedUInt64(s, &id, 129);
                serialiseQuantisedVec2(s, &position, Message::positionTable());
                serialiseQuantisedVec2(s, &motion, Message::motionTable());
            }
        });
        ASSERT_FALSE(bytes.empty()) << c.what;
        paCountedRef<Message> message = decode(bytes);
        EXPECT_EQ(bool(message), c.decodes) << c.what;
        if (message)
            EXPECT_EQ(uint64_t(message->entries.getCount()), c.count) << c.what;
    }
}

TEST(MovementPredictionMessage, ArbitraryBytesNeverStopTheReader)
{
    // A seeded walk over short blocks: each decodes or fails, nothing more.
    uint32_t state = 12345;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes(4 + round % 60);
        for (uint8_t& b : bytes) {
            state = state * 1664525u + 1013904223u;
            b = uint8_t(state >> 24);
        }
        // A block length that fits, so the coded bytes are what is read.
        const uint32_t length = uint32_t(bytes.size() - 4);
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = uint8_t(length >> (8 * i));
        paCountedRef<Message> message = decode(bytes);
        if (message) {
            CMovementPredictionService service;
            service.receiveMessage(*message.get());
            EXPECT_LE(service.count(), 128);
        }
    }
}

// The fuzz corpus (seeds and inputs that once failed) through the fuzz
// target's path, under the sanitizers.
TEST(MovementPredictionCorpus, EveryInputRunsSafely)
{
    int inputs = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/movement_prediction")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(predictiontest::feedPredictionInput(bytes.data(), bytes.size())) << file.path();
        ++inputs;
    }
    EXPECT_GE(inputs, 3);
}

// ---- The service

TEST(MovementPredictionService, WithoutAPredictionTheFallback)
{
    CMovementPredictionService service;
    const vec2 p = service.getPredictedPosition(4, seconds(1), {3.0f, 4.0f});
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 4.0f);
    EXPECT_EQ(service.getPredictedPosition(128, seconds(1), {1.0f, 1.0f}).x, 1.0f);
}

TEST(MovementPredictionService, ReadsInterpolateUntilThePredictionIsStale)
{
    CMovementPredictionService service;
    service.beginFrame(Time{0});
    service.recordPrediction(5, {0.0f, 0.0f}, {1.0f, 0.0f}, false);
    struct Case {
        double at;
        vec2 expected;
    };
    const vec2 current{9.0f, 9.0f};
    const Case cases[] = {
        {0.0, {0.0f, 0.0f}}, {0.05, {0.5f, 0.0f}}, {0.1, {1.0f, 0.0f}},
        {0.5, {1.0f, 0.0f}}, {1.0, {1.0f, 0.0f}},  {1.5, current},
    };
    for (const Case& c : cases) {
        const vec2 p = service.getPredictedPosition(5, seconds(c.at), current);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.at;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.at;
    }
}

TEST(MovementPredictionService, NoLookAheadReadsTheTargetWithoutNaN)
{
    CMovementPredictionService service;
    for (float ahead : {0.0f, -1.0f}) {
        service.setPredictAhead(ahead);
        service.recordPrediction(5, {0.0f, 0.0f}, {2.0f, 1.0f}, true);
        for (double at : {0.0, 0.05}) {
            const vec2 p = service.getPredictedPosition(5, seconds(at), {});
            EXPECT_EQ(p.x, 2.0f) << ahead << " " << at;
            EXPECT_EQ(p.y, 1.0f) << ahead << " " << at;
        }
    }
}

TEST(MovementPredictionService, OfTwoMessagesWithEqualTimesTheFirstStays)
{
    CMovementPredictionService service;
    receiveOne(service, 2, seconds(1), {1.0f, 1.0f}, {1.0f, 1.0f});
    receiveOne(service, 2, seconds(1), {5.0f, 5.0f}, {5.0f, 5.0f});
    EXPECT_NEAR(service.find(2)->position.x, 1.0f, 0.05f);
    // An earlier one leaves it too; a later one replaces it.
    receiveOne(service, 2, seconds(0.5), {7.0f, 7.0f}, {7.0f, 7.0f});
    EXPECT_NEAR(service.find(2)->position.x, 1.0f, 0.05f);
    receiveOne(service, 2, seconds(2), {3.0f, 0.0f}, {3.5f, 0.0f});
    EXPECT_NEAR(service.find(2)->position.x, 3.0f, 0.05f);
    EXPECT_NEAR(service.find(2)->target.x, 3.5f, 0.1f);
    EXPECT_EQ(service.find(2)->time, seconds(2));
}

TEST(MovementPredictionService, ARecordForNoObjectIsSkipped)
{
    CMovementPredictionService service;
    paCountedRef<Message> message(new Message(seconds(1)));
    ASSERT_TRUE(message->addPrediction(128, {1.0f, 1.0f}, {1.0f, 1.0f}));
    ASSERT_TRUE(message->addPrediction(9, {1.0f, 1.0f}, {1.0f, 1.0f}));
    service.receiveMessage(*message.get());
    EXPECT_EQ(service.count(), 1);
    EXPECT_NE(service.find(9), nullptr);
    service.recordPrediction(128, {}, {}, true);
    EXPECT_EQ(service.count(), 1);
}

TEST(MovementPredictionService, ToleranceHoldsASlowDriftWhileASteeredPlayerIsRecordedEveryStep)
{
    CMovementPredictionService service;
    service.setPositionTolerance(0.5f);
    service.setTimeTolerance(seconds(1));
    struct Step {
        double at;
        float x;
        double heldTimeDrifting; // the entry's time for the drifting player
        double heldTimeStanding; // for a player who stands still
    };
    // 0.2 m per step: kept at 0.2 and 0.4, replaced at 0.6. Standing: kept
    // until a second has passed.
    const Step steps[] = {
        {0.0, 0.0f, 0.0, 0.0}, {0.3, 0.2f, 0.0, 0.0}, {0.6, 0.4f, 0.0, 0.0},
        {0.9, 0.6f, 0.9, 0.0}, {1.2, 0.8f, 0.9, 1.2}, {1.5, 1.0f, 0.9, 1.2},
    };
    for (const Step& s : steps) {
        service.beginFrame(seconds(s.at));
        service.recordPrediction(1, {s.x, 0.0f}, {s.x, 0.0f}, false);
        service.recordPrediction(2, {0.0f, 0.0f}, {0.0f, 0.0f}, false);
        service.recordPrediction(3, {s.x, 0.0f}, {s.x, 0.0f}, true);
        EXPECT_EQ(service.find(1)->time, seconds(s.heldTimeDrifting)) << s.at;
        EXPECT_EQ(service.find(2)->time, seconds(s.heldTimeStanding)) << s.at;
        EXPECT_EQ(service.find(3)->time, seconds(s.at)) << s.at;
    }
}

TEST(MovementPredictionService, APeersEntryForAnObjectNowLocalIsReplacedAtOnce)
{
    CMovementPredictionService service;
    service.setPositionTolerance(100.0f);
    service.setTimeTolerance(seconds(100));
    receiveOne(service, 4, seconds(1), {1.0f, 0.0f}, {1.0f, 0.0f});
    service.beginFrame(seconds(1.1));
    service.recordPrediction(4, {1.2f, 0.0f}, {1.2f, 0.0f}, false);
    EXPECT_EQ(service.find(4)->time, seconds(1.1));
}

TEST(MovementPredictionService, ABarrierDropsEntriesAndOlderMessages)
{
    CMovementPredictionService service;
    receiveOne(service, 1, seconds(1), {1.0f, 0.0f}, {1.0f, 0.0f});
    service.setBarrier(seconds(5));
    EXPECT_EQ(service.count(), 0);
    EXPECT_EQ(service.barrierTime(), seconds(5));
    receiveOne(service, 1, seconds(4.999), {1.0f, 0.0f}, {1.0f, 0.0f});
    EXPECT_EQ(service.count(), 0);
    receiveOne(service, 1, seconds(5), {2.0f, 0.0f}, {2.0f, 0.0f});
    EXPECT_EQ(service.count(), 1);
}

TEST(MovementPredictionService, TheMessageCarriesOnlyLocalEntriesAtTheFrameTime)
{
    CMovementPredictionService service;
    EXPECT_EQ(service.makeMessage(), nullptr);
    receiveOne(service, 1, seconds(1), {1.0f, 0.0f}, {1.0f, 0.0f});
    EXPECT_EQ(service.makeMessage(), nullptr);
    service.beginFrame(seconds(2));
    service.recordPrediction(9, {3.0f, 4.0f}, {3.5f, 4.0f}, false);
    service.recordPrediction(2, {-3.0f, 4.0f}, {-3.0f, 4.5f}, false);
    paCountedRef<Message> message(service.makeMessage());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->time, seconds(2));
    ASSERT_EQ(message->entries.getCount(), 2);
    EXPECT_EQ(message->entries[0].objectId, 2);
    EXPECT_EQ(message->entries[1].objectId, 9);
    // The other machine reads what this one predicted.
    CMovementPredictionService other;
    other.receiveMessage(*message.get());
    const vec2 p = other.getPredictedPosition(9, seconds(2.1), {});
    EXPECT_NEAR(p.x, 3.5f, 0.1f);
    EXPECT_NEAR(p.y, 4.0f, 0.1f);
}

// ---- The local side

// A pool of T records named in a game state; found again through its offset.
template <class T>
uint32_t addPool(CGameEntityManager& state, const char* name)
{
    const int32_t size = CIdPool::totalSize(8, int32_t(sizeof(T)));
    const uint32_t offset = state.allocate(uint32_t(size), name);
    ::new (state.data() + offset) CIdPool(8, int32_t(sizeof(T)));
    return offset;
}

TEST(SendPredictedPos, PlayersAGamerSteersAreRecordedEveryStep)
{
    CGameEntityManager* state = new CGameEntityManager();
    CIdManager manager;
    const uint32_t controls = addPool<CGamerControlState>(*state, "gamerControlStatePool");
    const uint32_t positions = addPool<CPositionInfo>(*state, "positionInfoPool");
    const uint32_t animations = addPool<CPlayerAnimationRecord>(*state, "playerAnimationPool");
    auto pool = [&](uint32_t offset) { return reinterpret_cast<CIdPool*>(state->data() + offset); };
    CIdList ids;
    CIdSet local;
    for (uint8_t id = 0; id < 4; ++id) {
        ids.insertSorted(id, manager);
        ::new (pool(positions)->insert(id, &manager)) CPositionInfo{{float(id), 0.0f}, {0.0f, 1.0f}};
        if (id > 0)
            local.insert(id);
    }
    CGamerControlState* steered = ::new (pool(controls)->insert(1, &manager)) CGamerControlState();
    steered->localGamerIndex = 0;
    steered->hasLocalGamerIndex = true;
    ::new (pool(controls)->insert(2, &manager)) CGamerControlState(); // no gamer
    ::new (pool(animations)->insert(3, &manager)) CPlayerAnimationRecord();

    CMovementPredictionService service;
    service.setPositionTolerance(10.0f);
    service.setTimeTolerance(seconds(10));
    for (double at : {0.0, 0.1, 0.2}) {
        service.beginFrame(seconds(at));
        // The last frame's step is 0: nothing is recorded.
        CSendPredictedPosProcess::update(ids, service, *pool(positions), local, *pool(animations), state,
                                         at < 0.15 ? 1.0f / 60.0f : 0.0f);
    }
    EXPECT_EQ(service.find(0), nullptr); // not this machine's
    ASSERT_NE(service.find(1), nullptr);
    EXPECT_EQ(service.find(1)->time, seconds(0.1));
    EXPECT_EQ(service.find(2)->time, seconds(0));
    EXPECT_EQ(service.find(3)->time, seconds(0));
    // Without an animation running, the target is where the player is.
    EXPECT_EQ(service.find(3)->target.x, 3.0f);
    delete state;
}

// ---- The correction impulse

TEST(PredictionImpulse, GapsAreTakenWholeSpreadOrLeft)
{
    CMovementConfig config;
    config.teleportThreshold = 5.0f;
    config.impulseThreshold = 0.1f;
    config.convergenceSpeedThreshold = 4.0f;
    config.convergenceTime = 1.0f;
    config.minimumConvergenceTime = 0.5f;
    struct Case {
        const char* what;
        vec2 predicted;
        float speed;
        float step;
        CMovementConfig config;
        vec2 expected;
    };
    CMovementConfig noSpeedThreshold = config;
    noSpeedThreshold.convergenceSpeedThreshold = 0.0f;
    CMovementConfig noTime = config;
    noTime.convergenceTime = 0.0f;
    noTime.minimumConvergenceTime = 0.0f;
    const Case cases[] = {
        {"10 m past a teleport threshold of 5", {10.0f, 0.0f}, 0.0f, 0.1f, config, {10.0f, 0.0f}},
        {"below the impulse threshold", {0.05f, 0.0f}, 0.0f, 0.1f, config, {0.0f, 0.0f}},
        {"standing: over the minimum time", {2.0f, 0.0f}, 0.0f, 0.1f, config, {0.4f, 0.0f}},
        {"at full speed: over the whole time", {2.0f, 0.0f}, 8.0f, 0.1f, config, {0.2f, 0.0f}},
        {"half speed", {0.0f, 2.0f}, 2.0f, 0.15f, config, {0.0f, 0.4f}},
        {"no speed threshold counts as full speed", {2.0f, 0.0f}, 0.0f, 0.1f, noSpeedThreshold, {0.2f, 0.0f}},
        {"no convergence time: all at once", {2.0f, 0.0f}, 0.0f, 0.1f, noTime, {2.0f, 0.0f}},
        {"a step past the time: at most the gap", {2.0f, 0.0f}, 0.0f, 3.0f, config, {2.0f, 0.0f}},
        {"a step that is not a number", {2.0f, 0.0f}, 0.0f, NAN, config, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const vec2 impulse = CPredictionImpulseProcess::impulseFor({0.0f, 0.0f}, c.predicted, c.speed, c.step, c.config);
        EXPECT_NEAR(impulse.x, c.expected.x, 1e-5f) << c.what;
        EXPECT_NEAR(impulse.y, c.expected.y, 1e-5f) << c.what;
    }
}

} // namespace
