// The attribute update kernel: run through the job system for a side of
// players it matches the two computations called directly, and a buffer of
// the wrong size stops the program.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "game/fielding/capability/paPlayerAttributeUpdateJob.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/modifiers/CGlobalAttributeModifiers.h"
#include "game/players/modifiers/CPlayerAttributeModifiers.h"
#include "game/players/update/CPlayerAttributeModifiersConfig.h"
#include "game/players/modifiers/CTeamAttributeModifiers.h"
#include "game/players/update/paAttributeComputation.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// A pool of T records in its own 16-byte aligned storage.
template <class T>
struct OwnedPool {
    // The vector allocates whole chunks, so its data starts on a 16-byte boundary and can hold the
    // pool header and records.
    struct alignas(16) Chunk {
        uint8_t bytes[16];
    };
    // Must stay declared before pool: members are initialised in declaration order, and the pool
    // is constructed inside this storage. The vector is not resized afterwards, so the pointer
    // stays good.
    std::vector<Chunk> storage;
    CIdPool* pool;
    // The division drops any remainder, so the storage covers the pool only because totalSize is
    // taken to be a multiple of 16.
    explicit OwnedPool(int32_t capacity)
        : storage(size_t(CIdPool::totalSize(capacity, int32_t(sizeof(T)))) / 16),
          pool(::new (storage.data()) CIdPool(capacity, int32_t(sizeof(T))))
    {
    }
    // insert() gives the place for the record, and the placement new resets it to T's defaults
    // before the caller fills it in.
    T* add(uint8_t id, const CIdManager& ids) { return ::new (pool->insert(id, &ids)) T(); }
    T* find(uint8_t id) { return static_cast<T*>(pool->find(id)); }
    int32_t size() const { return pool->getTotalSize(); }
};

// Jobs bound to a World hold pointers into it, so it must outlive them and stay where it is.
struct World {
    CIdManager ids;
    CIdList players;
    OwnedPool<CPlayerAttributeModifiers> modifiers{32};
    CTeamAttributeModifiers team;
    CGlobalAttributeModifiers global;
    OwnedPool<CAttributes> base{32};
    CPlayerAttributeModifiersConfig config;
    OwnedPool<CAttributes> current{32};
    OwnedPool<CDerivedAttributes> derived{32};
    // The two output pools start empty and no test adds records to them. Whatever is found there
    // after a run came from the kernel, which copies the input pools and then updates the listed
    // players.
    OwnedPool<CAttributes> currentOut{32};
    OwnedPool<CDerivedAttributes> derivedOut{32};

    // Twenty-two players (ids 0 to 21) of two sides with varied records; a
    // twenty-third (id 30) is listed but has no base attributes.
    World()
    {
        // The values differ by attribute and by side, so reading the wrong row or the wrong team
        // changes the result.
        for (int32_t i = 0; i < 13; ++i) {
            team.sides[0].values[i] = 0.01f * float(i);
            team.sides[1].values[i] = -0.02f * float(i);
            global.weather.values[i] = i % 3 == 0 ? -0.05f : 0.0f;
            config.confidenceConfig.values[i] = {-0.1f - 0.01f * float(i), 0.2f};
            config.staminaModifiersConfig.values[i] = -0.3f;
        }
        // An override replaces the computed value, so every updated player must end with exactly
        // 0.9 here whatever the other modifiers do.
        global.overrides.values[kAttribute_consistency] = 0.9f;
        config.speedConfig = CSpeedConfig{9.0f, 7.0f, 5.0f, 6.0f, 3.0f, 1.5f, 0.6f, 1.2f, {0.9f, 0.8f, 0.5f}};
        config.reachConfig = CReachConfig{1.6f, 2.1f, 1.1f, 1.5f, 0.4f, 0.6f, 1.04f, 1.3f};
        for (uint8_t id = 0; id < 22; ++id) {
            players.insertSorted(id, ids);
            CPlayerAttributeModifiers* m = modifiers.add(id, ids);
            // Confidence runs from 0 to 1 in tenths within each side of eleven, and stamina falls
            // from 1.0 for id 0 to 0.3 for id 21.
            m->confidence = float(id % 11) / 10.0f;
            m->stamina = 1.0f - float(id) / 30.0f;
            m->side = id < 11 ? 1 : 2;
            // The two indexes each run through 0 to 3 and are one step apart, so they never agree
            // for a player and swapping them would show.
            m->movementPenaltyIndex = id % 4;
            m->armPenaltyIndex = (id + 1) % 4;
            CAttributes* b = base.add(id, ids);
            // Gives values from 0 to 1 in steps of 1/22. For id 1 and attribute 2 it is (7 + 10) %
            // 23 = 17, so 17/22.
            for (int32_t i = 0; i < 13; ++i)
                b->values[i] = float((id * 7 + i * 5) % 23) / 22.0f;
            current.add(id, ids)->values[0] = -1.0f; // overwritten by the update
            derived.add(id, ids)->height = -1.0f;
        }
        // Id 30 has a record in the modifier, current and derived pools but not in base, so the
        // kernel must skip it. The 0.25 marks let the test see that its records came through
        // unchanged.
        players.insertSorted(30, ids);
        modifiers.add(30, ids);
        current.add(30, ids)->values[0] = 0.25f;
        derived.add(30, ids)->height = 0.25f;
    }

    // The order is the kernel's contract, since it tells buffers apart only by position: input 4
    // is base, 6 current and 7 derived, with outputs 0 and 1 matching 6 and 7. configSize is a
    // parameter so that a test can attach a wrong size.
    void bind(CJob* job, int32_t configSize)
    {
        job->addInput(&players, CIdList::kFetchSize);
        job->addInput(modifiers.pool, modifiers.size());
        job->addInput(&team, team.getFetchSize());
        job->addInput(&global, global.getFetchSize());
        job->addInput(base.pool, base.size());
        job->addInput(&config, configSize);
        job->addInput(current.pool, current.size());
        job->addInput(derived.pool, derived.size());
        job->addOutput(currentOut.pool, currentOut.size());
        job->addOutput(derivedOut.pool, derivedOut.size());
    }
};

TEST(PlayerAttributeUpdateJob, MatchesTheComputationsCalledDirectly)
{
    World w;
    // The first number of each pair is the worker count, so the queue used below has two workers.
    const CJobQueueConfig configs[2] = {{2, 0}, {1, 1}};
    std::unique_ptr<CJobManager> manager(new CJobManager(configs, 64, 16));
    // The types must be registered before find() can return the kernel by name.
    paJobType::registerAll();
    const paJobType* type = paJobType::find(kPlayerAttributeUpdateJobName);
    ASSERT_NE(type, nullptr);
    CJob* job = manager->createJob();
    job->setType(type);
    // The buffers are bound before the push because a worker may start the job as soon as it is
    // queued.
    w.bind(job, CPlayerAttributeModifiersConfig::kFetchSize);
    manager->getDefaultJobQueue(0)->pushJob(job, 3);
    // The outputs may be read, and the job deleted, only once it is done. A timeout ends the test
    // here.
    ASSERT_TRUE(tvtest::waitUntil([&] { return job->getState() == CJob::kDone; })) << "the update never ran";
    manager->deleteJob(job);

    for (uint8_t id = 0; id < 22; ++id) {
        CAttributes expected;
        computeCurrentAttributes(*w.base.find(id), *w.modifiers.find(id), w.team, w.global, w.config, &expected);
        CDerivedAttributes expectedDerived;
        // The derived values are computed from the new current attributes, not from the stored
        // ones, so this also checks the order of the kernel's two computations.
        computeDerivedAttributes(expected, &expectedDerived, *w.modifiers.find(id), w.config);
        // A byte comparison allows no rounding difference: the kernel must produce exactly what
        // the direct calls do.
        EXPECT_EQ(memcmp(w.currentOut.find(id), &expected, sizeof expected), 0) << int(id);
        EXPECT_EQ(memcmp(w.derivedOut.find(id), &expectedDerived, sizeof expectedDerived), 0) << int(id);
        EXPECT_EQ(w.currentOut.find(id)->values[kAttribute_consistency], 0.9f); // the override
    }
    // The player without base attributes keeps the copied records; the inputs
    // are unchanged.
    EXPECT_EQ(w.currentOut.find(30)->values[0], 0.25f);
    EXPECT_EQ(w.derivedOut.find(30)->height, 0.25f);
    // The input still holds its -1 mark, so the kernel wrote to its outputs and not back into its
    // inputs.
    EXPECT_EQ(w.current.find(3)->values[0], -1.0f);
    // 22 updated players and the skipped one: the pool's header is copied along with its records.
    EXPECT_EQ(w.currentOut.pool->count, 23);
}

TEST(PlayerAttributeUpdateJob, UpdatesInPlaceWhenTheOutputsAreTheInputs)
{
    World w;
    // The kernel is called directly on a local job, without a manager or a worker. reset() clears
    // the job before buffers are added.
    CJob job;
    job.reset();
    w.bind(&job, CPlayerAttributeModifiersConfig::kFetchSize);
    // Each whole buffer is replaced, pointer and size, so the outputs are exactly the input pools.
    // That is the one form of overlap the kernel accepts.
    job.outputs[0] = job.inputs[6];
    job.outputs[1] = job.inputs[7];
    playerAttributeUpdateKernel(job.inputs, job.inputCount, job.outputs, job.outputCount);
    CAttributes expected;
    computeCurrentAttributes(*w.base.find(5), *w.modifiers.find(5), w.team, w.global, w.config, &expected);
    // Player 5's record began with -1 in its first value, so a match shows that the input pool
    // itself was updated.
    EXPECT_EQ(memcmp(w.current.find(5), &expected, sizeof expected), 0);
}

TEST(PlayerAttributeUpdateJobDeathTest, ABufferOfTheWrongSizeStops)
{
    World w;
    CJob job;
    job.reset();
    // A configuration attached at its 232 bytes of blocks, not its fetch size.
    w.bind(&job, 232);
    // The death test runs the call in a child process, so this process goes on and w can be used
    // again below.
    EXPECT_DEATH(playerAttributeUpdateKernel(job.inputs, job.inputCount, job.outputs, job.outputCount),
                 "the configuration has 232 bytes");
    CJob shortPool;
    shortPool.reset();
    w.bind(&shortPool, CPlayerAttributeModifiersConfig::kFetchSize);
    // Only the stated size changes and the pool itself stays whole, so the kernel has to judge the
    // buffer by its size.
    shortPool.inputs[4].size = 100;
    EXPECT_DEATH(
        playerAttributeUpdateKernel(shortPool.inputs, shortPool.inputCount, shortPool.outputs, shortPool.outputCount),
        "the base attributes pool is not a pool \\(100 bytes\\)");
}

// The copy step would read what it already wrote: an output that overlaps its
// input without being it stops before anything is copied.
TEST(PlayerAttributeUpdateJobDeathTest, AnOutputPartlyOverItsInputStops)
{
    World w;
    CJob job;
    job.reset();
    w.bind(&job, CPlayerAttributeModifiersConfig::kFetchSize);
    // Moves the output 16 bytes into its input. The address keeps its 16-byte alignment, so the
    // overlap is what the message reports.
    job.outputs[0].data = static_cast<uint8_t*>(job.inputs[6].data) + 16;
    EXPECT_DEATH(playerAttributeUpdateKernel(job.inputs, job.inputCount, job.outputs, job.outputCount),
                 "the current attributes output overlaps its input without being it");
}

// What the list and the pools' headers say can change after a script's push
// was checked, so the kernel writes nothing for it; the push check names it.
TEST(PlayerAttributeUpdateJob, AListOrPoolHeaderThatDoesNotFitWritesNothing)
{
    struct Case {
        // The text after the job name's prefix, which the comparison below adds.
        const char* message;
        void (*spoil)(World& w, CJob& job);
    };
    // Attribute records are 13 floats, 52 bytes, so putting the 48-byte derived pool in the base
    // slot shows as a wrong record size. The next two rows break a header so that it contradicts
    // itself or its buffer: a count of 40 over a capacity of 32, and a capacity of 200 in a pool
    // made for 32.
    const Case cases[] = {
        {"the base attributes pool holds 48-byte records, not 52",
         [](World&, CJob& job) { job.inputs[4] = job.inputs[7]; }},
        {"the modifier pool has a bad header (count 40, capacity 32, element size 20)",
         [](World& w, CJob&) { w.modifiers.pool->count = 40; }},
        {"the current attributes pool has a bad header (count 23, capacity 200, element size 52)",
         [](World& w, CJob&) { w.current.pool->capacity = 200; }},
        {"the player list holds 129 ids", [](World& w, CJob&) { w.players.count = 129; }},
    };
    for (const Case& c : cases) {
        World w;
        CJob job;
        job.reset();
        w.bind(&job, CPlayerAttributeModifiersConfig::kFetchSize);
        paJobFault fault;
        // The untouched binding has to pass first, so that the later failure can only come from
        // spoil().
        EXPECT_TRUE(checkPlayerAttributeUpdateBuffers(job.inputs, job.inputCount, job.outputs, job.outputCount,
                                                      &fault))
            << fault.text;
        c.spoil(w, job);
        EXPECT_FALSE(checkPlayerAttributeUpdateBuffers(job.inputs, job.inputCount, job.outputs, job.outputCount,
                                                       &fault));
        EXPECT_STREQ(fault.text, (std::string("paPlayerAttributeUpdate_job_: ") + c.message).c_str());
        // The snapshot is taken after spoil() and before the kernel, so any difference is the
        // kernel's own writing.
        const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(w.currentOut.pool),
                                          reinterpret_cast<const uint8_t*>(w.currentOut.pool) + w.currentOut.size());
        // Unlike a wrong buffer size, which stops the program, a bad header or list makes the
        // kernel return with its output untouched.
        playerAttributeUpdateKernel(job.inputs, job.inputCount, job.outputs, job.outputCount);
        EXPECT_EQ(memcmp(before.data(), w.currentOut.pool, before.size()), 0) << c.message;
    }
}

} // namespace
