/*
 * Offers movement requests to real game states and checks what ends up in the queues, the state's
 * reference map and the commands' use counts. A test builds a MovementState, wraps a new command
 * in a CMovementRequest and passes both to offer, which applies a request only after accepts
 * agrees. The request and each state that queued the command hold it separately, so the counts
 * show who still keeps it.
 */
#include "game/movement/turning/CIdleCommand.h"
#include "game/movement/travel/CMoveToTarget.h"
#include "game/movement/requests/CMovementRequest.h"
#include "game/movement/requests/paIdleRequests.h"
#include "tests/game/movement/movement_state_fixture.h"
#include "tests/game/sim/movement_test_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using movetest::MovementState;
using movetest::sec;
using simtest::TestMoveCommand;

// Starts in queue order, oldest first, as whole seconds: the division cuts fractions, so 6000000
// microseconds reads 6.
std::vector<int64_t> startsOf(const CMovementCommandQueue& queue)
{
    std::vector<int64_t> starts;
    for (int32_t i = 0; i < queue.count; ++i)
        starts.push_back(queue.entries[i].startTime.microseconds / 1000000);
    return starts;
}

// Accepts, then applies when accepted; answers what accepts said.
bool offer(CMovementRequest& request, Time time, CGameEntityManager* state)
{
    StateRef ref;
    ref.gameState = state;
    if (!request.accepts(time, ref))
        return false;
    bool writeRequested = false;
    request.apply(time, ref, writeRequested);
    return true;
}

TEST(MovementRequest, TentativeThenSolidQueuesOnceInEachState)
{
    MovementState tentative, solid;
    CMovementRequest* request = new CMovementRequest(2, CGuid(41), new CIdleCommand());
    // This hold keeps the heap request alive while both states take its command. Dropping it below
    // ends the request and its reference, so the count falls from 3 to 2 and the command lives on
    // in the states.
    request->hold();
    CMovementCommand* command = request->command();
    for (MovementState* machine : {&tentative, &solid}) {
        EXPECT_TRUE(offer(*request, sec(3), machine->state));
        // The same request again: its guid is queued, nothing changes.
        EXPECT_FALSE(offer(*request, sec(4), machine->state));
        ASSERT_EQ(machine->queue(2)->count, 1);
        EXPECT_EQ(machine->queue(2)->entries[0].guid, CGuid(41));
        EXPECT_EQ(machine->queue(2)->getActiveMovementCommand(sec(3), *machine->state), command);
    }
    // One reference for the request and one for each state's map.
    EXPECT_EQ(command->useCount(), 3);
    request->drop();
    EXPECT_EQ(command->useCount(), 2);
}

TEST(MovementRequest, RefusesWhatNoMachineCouldQueue)
{
    MovementState machine;
    TestMoveCommand* other = new TestMoveCommand();
    machine.state->addReference(CGuid(99), other, other, nullptr);
    struct Case {
        const char* name;
        uint8_t id;
        uint64_t guid;
        bool withCommand;
    };
    // Each row spoils one thing in a request that could otherwise be queued. With kPlayers at 4,
    // id 5 names a player the fixture made no queue for. The rows can share guid 1 because a
    // refused request leaves nothing in the state.
    const Case cases[] = {
        {"no player", 128, 1, true},
        {"an id beyond the players becomes none", 200, 1, true},
        {"a player without a queue", 5, 1, true},
        {"no command", 1, 1, false},
        {"the zero guid", 1, 0, true},
        {"a guid the state holds for another object", 1, 99, true},
    };
    for (const Case& c : cases) {
        CMovementRequest request(c.id, CGuid(c.guid), c.withCommand ? new CIdleCommand() : nullptr);
        EXPECT_FALSE(offer(request, sec(1), machine.state)) << c.name;
    }
    StateRef none;
    CMovementRequest noState(1, CGuid(3), new CIdleCommand());
    EXPECT_FALSE(noState.accepts(sec(1), none));
    for (uint8_t id = 0; id < MovementState::kPlayers; ++id)
        EXPECT_EQ(machine.queue(id)->count, 0);
    EXPECT_EQ(machine.state->referenceCount(), 1);
    // The fixture's destructor clears only the queues, so a reference added by hand is released by
    // hand.
    machine.state->releaseReference(CGuid(99));
}

TEST(MovementRequest, PushesPruneAndReleaseTheirCommands)
{
    struct Case {
        const char* name;
        float validityDelay;
        std::vector<int> starts;
        std::vector<int64_t> kept;
    };
    // With delay 0 each push leaves itself and one older entry: 1,2 then 2,3 then 3,4. That row
    // destroys two commands, the first row one.
    const Case cases[] = {
        {"a seventh within the window drops the fifth of six", 1000.0f, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 6, 7}},
        {"with no delay only the newest older entry stays", 0.0f, {1, 2, 3, 4}, {3, 4}},
    };
    for (const Case& c : cases) {
        // The counter is static and also counts what the previous row's machine let go in its
        // destructor, so it is reset for each row.
        TestMoveCommand::s_destroyed = 0;
        MovementState machine;
        machine.config()->validityDelay = c.validityDelay;
        uint64_t guid = 1;
        for (int start : c.starts) {
            // The guid is new for each push, or the request would be refused as already queued.
            // The request ends with this pass of the loop, leaving the state as the command's only
            // holder.
            CMovementRequest request(0, CGuid(guid++), new TestMoveCommand());
            EXPECT_TRUE(offer(request, sec(start), machine.state)) << c.name;
        }
        EXPECT_EQ(startsOf(*machine.queue(0)), c.kept) << c.name;
        // A removed command had only the state's reference: it is gone.
        EXPECT_EQ(TestMoveCommand::s_destroyed, int32_t(c.starts.size() - c.kept.size())) << c.name;
        EXPECT_EQ(machine.state->referenceCount(), int32_t(c.kept.size())) << c.name;
    }
}

TEST(MovementRequest, DebugNameNamesTheCommandKind)
{
    char text[64];
    CMovementRequest request(1, CGuid(5), new CMoveToTarget({1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}));
    request.debugName(text, sizeof text);
    EXPECT_EQ(std::string(text), "kuMovementRequest - MoveToTarget");
    CMovementRequest empty;
    empty.debugName(text, sizeof text);
    EXPECT_EQ(std::string(text), "kuMovementRequest - none");
}

// The idle controller's service: a movement request for the player whose
// idle command carries the idle unit as its idle policy (none when empty).
TEST(MovementRequest, IdleRequestsCarryAnIdleCommand)
{
    for (const char* unit : {"AnimU_Idle_Challenge", ""}) {
        CRequest* made = idleRequestService().newIdleRequest(6, CGuid(7), paString::fromCString(unit));
        auto* request = dynamic_cast<CMovementRequest*>(made);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->playerId(), 6);
        EXPECT_EQ(request->guid(), CGuid(7));
        auto* idle = dynamic_cast<CIdleCommand*>(request->command());
        ASSERT_NE(idle, nullptr);
        EXPECT_EQ(idle->idlePolicy.present, unit[0] != 0);
        if (unit[0] != 0)
            EXPECT_STREQ(idle->idlePolicy.value.c_str(), unit);
        // No hold was taken on this request, so it is deleted directly through its base class.
        delete made;
    }
}

} // namespace
