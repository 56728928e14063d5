// The movement inputs every time-to-reach kernel lists: each kind checked
// with its own record size and named in faults by its own words, and one
// player's records read from the slot the run puts it in.
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/capability/paCapabilityJobs.h"
#include "game/fielding/control/CPlayerCommittedCollect.h"
#include "tests/game/fielding/capability_world.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fieldingtest::CapabilityPool;
using fieldingtest::CapabilityWorld;

// The order is a contract: entry i names what MovementRun puts in inputs[i], and the names array
// of the fault test follows it too. Moving an entry means moving it in those places as well. The
// first six kinds are id pools, the last two plain blocks of bytes.
constexpr EMovementInput kEveryInput[] = {
    EMovementInput::kPosition,   EMovementInput::kVelocity, EMovementInput::kCommittedCollect,
    EMovementInput::kDerived,    EMovementInput::kAttributes, EMovementInput::kState,
    EMovementInput::kMotionSet,  EMovementInput::kAnimUnits,
};

// The capability world's movement records bound in the order of kEveryInput.
struct MovementRun {
    CapabilityWorld w;
    CapabilityPool<CPlayerCommittedCollect> committed;
    // Pairs of byte size and address. The addresses lead into w and committed, so the run has to
    // outlive the kernel arguments built on it, and a copied run would still point at the records
    // of the first.
    CJobBuffer inputs[8];

    MovementRun()
    {
        // Ids 0 to 10 get a committed collect with a time of their own, 1000 for id 0 up to 1010
        // for id 10.
        for (uint8_t id = 0; id < 11; ++id)
            committed.add(id, w.ids)->interceptTime = Time{1000 + id};
        inputs[0] = {w.positions.size(), w.positions.pool};
        inputs[1] = {w.velocities.size(), w.velocities.pool};
        inputs[2] = {committed.size(), committed.pool};
        inputs[3] = {w.derived.size(), w.derived.pool};
        inputs[4] = {w.movement.size(), w.movement.pool};
        inputs[5] = {w.states.size(), w.states.pool};
        // The motion set and the animation units are single blocks without ids, so their size
        // comes from the block itself and no player lookup applies.
        inputs[6] = {int32_t(w.mover.motions->getFetchSize()), w.motionBytes.data()};
        inputs[7] = {int32_t(w.mover.units->getFetchSize()), w.unitBytes.data()};
    }
};

TEST(MovementInputs, ASoundRunPassesAndReadsEachRecordFromItsSlot)
{
    MovementRun r;
    paJobFault fault;
    const paKernelArgs a("movementRun", r.inputs, 8, nullptr, 0, &fault);
    // The room check comes first because it settles that a slot is large enough for its header,
    // which the second check then reads.
    ASSERT_TRUE(movementInputsRoom(a, 0, kEveryInput)) << fault.text;
    ASSERT_TRUE(movementInputsArg(a, 0, kEveryInput)) << fault.text;

    // A recognisable address and no real config: the test compares the pointer and must not read
    // through it.
    const auto* config = reinterpret_cast<const CMovementConfig*>(&r);
    paMovementRecords m;
    // Player 7 is in the pools filled above. The expectations compare addresses, so the records
    // have to be the pool's own and not copies.
    ASSERT_TRUE(movementRecordsOf(a, 0, kEveryInput, config, 7, 0.25f, &m));
    EXPECT_EQ(m.player.position, r.w.positions.find(7));
    EXPECT_EQ(m.player.velocity, r.w.velocities.find(7));
    EXPECT_EQ(m.committed, r.committed.find(7));
    EXPECT_EQ(m.derived, r.w.derived.find(7));
    EXPECT_EQ(m.player.attributes, r.w.movement.find(7));
    EXPECT_EQ(m.player.state, r.w.states.find(7));
    EXPECT_EQ(static_cast<const void*>(m.player.motions), r.w.motionBytes.data());
    EXPECT_EQ(static_cast<const void*>(m.player.units), r.w.unitBytes.data());
    EXPECT_EQ(m.player.config, config);
    EXPECT_EQ(m.player.factor, 0.25f);

    // A run in another order, without the two records the time to reach
    // itself does not take.
    const EMovementInput shortRun[] = {EMovementInput::kVelocity, EMovementInput::kPosition};
    CJobBuffer reordered[2] = {r.inputs[1], r.inputs[0]};
    const paKernelArgs b("movementRun", reordered, 2, nullptr, 0, &fault);
    ASSERT_TRUE(movementInputsArg(b, 0, shortRun)) << fault.text;
    // The same m is filled a second time on purpose. It still holds the derived, committed and
    // motion pointers of the full run, so the nulls below show that kinds the run does not list
    // are reset.
    ASSERT_TRUE(movementRecordsOf(b, 0, shortRun, config, 7, 1.0f, &m));
    EXPECT_EQ(m.player.position, r.w.positions.find(7));
    EXPECT_EQ(m.player.velocity, r.w.velocities.find(7));
    EXPECT_EQ(m.derived, nullptr);
    EXPECT_EQ(m.committed, nullptr);
    EXPECT_EQ(m.player.motions, nullptr);
}

// Each slot in turn holds a pool of 4-byte records (a pool slot's contents
// fault) or too few bytes for its header (a shape fault).
TEST(MovementInputs, EachInputIsCheckedAndNamedAsItsKind)
{
    const char* const names[8] = {"the position pool",          "the velocity pool",
                                  "the committed collect pool", "the derived attributes pool",
                                  "the movement attributes pool", "the movement state pool",
                                  "the motion set",             "the animation units"};
    for (int32_t slot = 0; slot < 8; ++slot) {
        // A new run for each slot keeps the wrong buffer of the last round out of this one.
        MovementRun r;
        CapabilityPool<uint32_t> words;
        fieldingtest::AlignedBytes few(4);
        paJobFault fault;
        // A pool of 4-byte words has a whole header, so the room check passes and the contents
        // check has to find the wrong record size.
        if (slot < 6) {
            r.inputs[slot] = {words.size(), words.pool};
            const paKernelArgs a("movementRun", r.inputs, 8, nullptr, 0, &fault);
            EXPECT_TRUE(movementInputsRoom(a, 0, kEveryInput)) << slot << ": " << fault.text;
            EXPECT_FALSE(movementInputsArg(a, 0, kEveryInput)) << slot;
            EXPECT_NE(std::string(fault.text).find(std::string(names[slot]) + " holds 4-byte records"),
                      std::string::npos)
                << slot << ": " << fault.text;
        } else {
            // Four bytes cannot hold the header, so the fault must come from the room check
            // already.
            r.inputs[slot] = {4, few.data()};
            const paKernelArgs a("movementRun", r.inputs, 8, nullptr, 0, &fault);
            EXPECT_FALSE(movementInputsRoom(a, 0, kEveryInput)) << slot;
            EXPECT_NE(std::string(fault.text).find(std::string(names[slot]) + " has 4 bytes, less than"),
                      std::string::npos)
                << slot << ": " << fault.text;
        }
    }
}

TEST(MovementInputs, APlayerMissingFromAnyPoolHasNoRecords)
{
    // Stops at slot 5, since the two blocks after the pools have no record per player to remove.
    for (int32_t slot = 0; slot < 6; ++slot) {
        MovementRun r;
        auto* pool = static_cast<CIdPool*>(r.inputs[slot].data);
        // Takes player 5 out of one pool and leaves him in the other five.
        pool->removeAt(5, pool->positionOf(5));
        paJobFault fault;
        const paKernelArgs a("movementRun", r.inputs, 8, nullptr, 0, &fault);
        // The pool is still well formed, so a missing player is no fault; it shows up as a false
        // result from movementRecordsOf.
        ASSERT_TRUE(movementInputsArg(a, 0, kEveryInput)) << slot << ": " << fault.text;
        paMovementRecords m;
        EXPECT_FALSE(movementRecordsOf(a, 0, kEveryInput, nullptr, 5, 1.0f, &m)) << slot;
        // Player 6 is still in every pool, which ties the refusal to the missing record and not to
        // the changed pool. The null config is accepted here.
        EXPECT_TRUE(movementRecordsOf(a, 0, kEveryInput, nullptr, 6, 1.0f, &m)) << slot;
    }
}

} // namespace
