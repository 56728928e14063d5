/*
 * Sends movement commands between two lockstep machines and checks that both steer players the
 * same way. One builder makes a command of each kind; the tests write each to a block and read it
 * back alone, then let one machine issue them while the other rebuilds them from packets, and
 * compare the steering intents bit for bit. A command's place in the builder's list is also its
 * player id, and later checks cast by that id, so the order of the list is part of the contract. A
 * further test puts numbers that are not finite into blocks and expects the reader to refuse them.
 */
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/lockstep/packages/paPackage.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "game/movement/travel/CDampenedMoveGamer.h"
#include "game/movement/travel/CHitTargetAtTime.h"
#include "game/movement/turning/CIdleCommand.h"
#include "game/movement/travel/CMoveGamer.h"
#include "game/movement/travel/CMoveHeading.h"
#include "game/movement/travel/CMoveInCircleAroundPoint.h"
#include "game/movement/travel/CMoveToTarget.h"
#include "game/movement/travel/CMoveToTargetInArc.h"
#include "game/movement/requests/CMovementRequest.h"
#include "game/movement/turning/CRotateGamer.h"
#include "game/movement/turning/CStrafeAroundCircle.h"
#include "game/movement/turning/CStrafeCommand.h"
#include "game/movement/turning/CStrafeToTargetAtTime.h"
#include "game/movement/requests/paMovementCommandTypes.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/game/movement/movement_state_fixture.h"
#include "tests/support/extra_names.h"
#include "tests/support/marshal_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using movetest::MovementState;
using movetest::sec;

// The type set the marshaller needs, complete once constructed. The registrar is declared first
// because the marshaller is built from its address: members are destroyed in reverse order, so the
// registrar outlives the marshaller.
struct MovementTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    MovementTypes()
    {
        // Registration has to be finished before build runs below, since build is what turns the
        // registrar's contents into a usable marshaller. A new type that movement requests carry
        // belongs in this block, above that call.
        requesttest::registerTypes(registrar);
        // Idle policies travel through the network's string table.
        paNetworkStringTable::StringTableMessageStringAck::registerType(registrar);
        CMovementRequest::registerType(registrar);
        registerMovementCommandTypes(registrar);
        if (!marshaller.build(nullptr, &registrar))
            paFatal("movement fixture: %s", marshaller.lastError());
    }
};

// Applies the requests of the packages that became solid to the state.
void applySolid(lockstep::Machine& machine, MovementState& state)
{
    // Only the game state is filled in. Each machine gets a reference to its own state, so the
    // requests of one can't touch the queues of the other.
    StateRef ref;
    ref.gameState = state.state;
    machine.applySolid(ref);
}

// One of each kind, with its optional fields set, for the player of its index.
std::vector<CMovementCommand*> everyKind()
{
    CMoveToTarget* toTarget = new CMoveToTarget({12.0f, 30.0f}, {2.0f, 3.0f}, {0.0f, 1.0f});
    // A number stored with set is read back with value and the same grid, as the final check on
    // the arc command does. Naming a different grid on one side would give another number.
    toTarget->faceBallDist.set(4.0f, DISTANCE_GRID);
    toTarget->slowDist.set(6.0f, DISTANCE_GRID);
    toTarget->speed.set(7.5f, SPEED_GRID);
    toTarget->idlePolicy.setName(paString::fromCString("ready"));
    toTarget->movePolicy = {3, true};
    // The option and the flag that marks it as given are separate fields, so both are set; the
    // value alone would leave the option looking absent.
    toTarget->hasStopAtTarget = toTarget->stopAtTarget = true;
    toTarget->faceTime = {sec(40), true};
    // The 9 s given here is the bound used in the pair test, which skips this command's samples
    // later than that.
    CHitTargetAtTime* hit = new CHitTargetAtTime({-20.0f, 15.0f}, sec(9));
    hit->maxSpeed.set(6.0f, SPEED_GRID);
    hit->desiredTargetSpeed.set(2.0f, SPEED_GRID);
    // This facing and its flag stay behind on the issuing machine. They are set so that the last
    // checks can tell a field that did not travel from one that was never filled in.
    hit->faceAtTarget = {1.0f, 0.0f};
    hit->hasFaceAtTarget = true;
    CMoveGamer* gamer = new CMoveGamer({0.6f, 0.8f}, {1.0f, 0.0f}, 4.0f);
    // Set to true for the same reason: the copy on the other machine must read false.
    gamer->isGamer = true;
    gamer->urgency.set(0.5f, UNIT_GRID);
    gamer->inheritPriorContext = true;
    // The times 1 s and 5 s fall between the sampled ones: 0.5 s lies before both, 2 s and 4 s
    // between them, and 13 s after both.
    CDampenedMoveGamer* dampened = new CDampenedMoveGamer({0.0f, 0.0f}, {20.0f, 5.0f}, sec(1), sec(5), 3.0f);
    dampened->dampeningFactor = paGridStep::of(2.5f, DAMPENING_GRID);
    CIdleCommand* idle = new CIdleCommand(paString::fromCString("idle_ready"));
    idle->target = {paGroundPoint::of({3.0f, -4.0f}), true};
    CMoveToTargetInArc* arc = new CMoveToTargetInArc({10.0f, 10.0f}, {0.0f, 0.0f}, sec(1), sec(60), 5.0f);
    // The number the pair test reads back on the receiving machine, both as a present flag and as
    // 20.
    arc->faceBallDist.set(20.0f, DISTANCE_GRID);
    arc->stopDist.set(1.0f, DISTANCE_GRID);
    // Both points lie at distance 8 from the centre, equal to the number passed as the second
    // argument.
    CMoveInCircleAroundPoint* circle = new CMoveInCircleAroundPoint({0.0f, 0.0f}, 8.0f, {8.0f, 0.0f}, {-8.0f, 0.0f});
    circle->speed = paGridStep::of(2.0f, SPEED_GRID);
    circle->idlePolicy = paString::fromCString("watch");
    circle->slowDistance = 3.0f;
    circle->slowSpeed = 1.0f;
    circle->strafePolicy = 4;
    // The index is the player id. The pair test relies on 1 being the hit command, 2 the gamer
    // move and 10 the arc; inserting a command before them shifts those ids and makes its static
    // casts wrong. The commands come back as plain pointers with no hold taken, so the caller must
    // hold them or hand them to a request.
    return {toTarget,
            hit,
            gamer,
            dampened,
            new CMoveHeading({0.0f, -1.0f}, 2.5f),
            new CRotateGamer({-1.0f, 0.0f}, paString::fromCString("turn")),
            idle,
            new CStrafeCommand({1.0f, 0.0f}, {0.0f, 1.0f}, 1.5f),
            new CStrafeToTargetAtTime({3.0f, 4.0f}, {6.0f, 6.0f}, sec(12), paString::fromCString("set")),
            new CStrafeAroundCircle({5.0f, 5.0f}, 6.0f, -1.0f, 2.0f, paString()),
            arc,
            circle};
}

// Compares two intents group by group. On a difference it returns false and leaves the name of the
// first unequal group in why; when they are equal, why is not touched.
bool sameIntent(const CMovementIntent& a, const CMovementIntent& b, std::string* why)
{
    // Compares the bits, because lockstep needs identical results and not merely close ones.
    // Unlike ==, this tells 0.0 from -0.0 and takes two NaNs with the same bits as equal.
    auto same = [](float x, float y) { return memcmp(&x, &y, sizeof x) == 0; };
    const struct {
        const char* name;
        bool equal;
    } fields[] = {
        {"facing", same(a.facing.x, b.facing.x) && same(a.facing.y, b.facing.y)},
        {"velocity", same(a.velocity.x, b.velocity.x) && same(a.velocity.y, b.velocity.y)},
        {"targetPosition", same(a.targetPosition.x, b.targetPosition.x) && same(a.targetPosition.y, b.targetPosition.y)},
        {"flags", a.hasTargetPosition == b.hasTargetPosition && a.idleNow == b.idleNow &&
                      a.idleDecided == b.idleDecided && a.canMove == b.canMove && a.idleWithPoseOffset == b.idleWithPoseOffset},
        {"policies", a.movePolicy == b.movePolicy && a.strafePolicy == b.strafePolicy &&
                         a.hasIdlePolicy == b.hasIdlePolicy && a.idlePolicy == b.idlePolicy},
        {"urgency", same(a.urgency, b.urgency) && same(a.distanceToTarget, b.distanceToTarget)},
        {"idleVariation", a.idleVariation == b.idleVariation && a.turnBias == b.turnBias},
        {"targetTime", a.targetTime == b.targetTime && a.hasTargetTime == b.hasTargetTime},
    };
    // The table order decides which name is reported: if facing and urgency both differ, the
    // answer is facing.
    for (const auto& field : fields)
        if (!field.equal) {
            *why = field.name;
            return false;
        }
    return true;
}

TEST(MovementTwoMachines, EveryKindCodesAlone)
{
    MovementTypes types;
    for (CMovementCommand* command : everyKind()) {
        // The test's own reference, paired with the drop at the end of the loop, so the command's
        // lifetime does not hang on the request alone.
        command->hold();
        CMovementRequest* request = new CMovementRequest(3, CGuid(77), command);
        request->hold();
        const std::vector<uint8_t> block = tvtest::writeObject(types.marshaller, request);
        EXPECT_FALSE(block.empty()) << command->instanceName().c_str();
        paMarshalObject* read = tvtest::readObject(types.marshaller, block);
        EXPECT_NE(read, nullptr) << command->instanceName().c_str();
        // The expectation above does not stop the test, so a failed read still gets here with
        // null. A successful read made a new object that nothing else owns, and it is destroyed
        // directly.
        if (read)
            read->destroy();
        request->drop();
        command->drop();
    }
}

TEST(MovementTwoMachines, APeersNumberThatIsNotFiniteFailsTheBlock)
{
    MovementTypes types;
    const float nan = std::nanf("");
    // Each command in this test has exactly one bad number, so a refusal points to that field.
    // They cover a scalar argument, a component of a vector and, further down, plain float
    // members.
    CMovementCommand* commands[] = {
        new CMoveHeading({0.0f, 1.0f}, nan),
        new CStrafeCommand({1.0f, 0.0f}, {0.0f, INFINITY}, 1.0f),
        new CHitTargetAtTime({nan, 0.0f}, sec(1)),
    };
    CMoveInCircleAroundPoint* circle = new CMoveInCircleAroundPoint({0.0f, 0.0f}, 5.0f, {5.0f, 0.0f}, {0.0f, 5.0f});
    circle->slowSpeed = -INFINITY;
    CIdleCommand* idle = new CIdleCommand();
    idle->minSpeedToIdle = nan;
    // The casts give the braced list a single element type; without them the range loop could not
    // deduce one from three different pointer types.
    for (CMovementCommand* command : {commands[0], commands[1], commands[2], static_cast<CMovementCommand*>(circle),
                                      static_cast<CMovementCommand*>(idle)}) {
        CMovementRequest* request = new CMovementRequest(0, CGuid(5), command);
        request->hold();
        const std::vector<uint8_t> block = tvtest::writeObject(types.marshaller, request);
        // Writing goes through and it is the read that must yield null. The name is taken before
        // the request is dropped, because here the test has no hold of its own on the command.
        EXPECT_EQ(tvtest::readObject(types.marshaller, block), nullptr) << command->instanceName().c_str();
        request->drop();
    }
}

TEST(MovementTwoMachines, EveryKindArrivesAndSteersAlike)
{
    lockstep::BasicPair<MovementTypes> pair;
    // The pointers are kept to check identity later: machine 0 must end up running these very
    // objects.
    const std::vector<CMovementCommand*> commands = everyKind();
    // One player per command, so each queue receives a single command and the kinds can't replace
    // one another.
    const uint8_t players = uint8_t(commands.size());
    MovementState a(players), b(players);

    // Machine 0 issues the commands, one a step.
    for (int32_t step = 1; step < 200; ++step) {
        const Time time = lockstep::stepTime(step);
        for (lockstep::Machine* m : {&pair.a, &pair.b}) {
            // Both machines go through the same round in each step: take in what has arrived,
            // finish the step with their requests, then send. Machine 1 has nothing of its own to
            // issue, but still finishes each step with an empty list.
            m->receive(time);
            // One command a step keeps each package within one frame packet.
            std::vector<CRequest*> requests;
            // Step 1 issues command 0 for player 0 with guid 1001, and step 12 issues command 11
            // for player 11 with guid 1012. Later steps carry no requests and only give the last
            // ones time to become solid.
            if (m == &pair.a && step <= players)
                requests.push_back(
                    new CMovementRequest(uint8_t(step - 1), CGuid(1000 + step), commands[size_t(step - 1)]));
            m->finishWith(time, requests);
            m->send(time);
        }
        applySolid(pair.a, a);
        applySolid(pair.b, b);
        // Commands go out in player order, so the last player's queue is the one to wait for. If
        // it never fills, the loop runs out at step 199 and the count checks below report it.
        if (a.queue(players - 1)->count > 0 && b.queue(players - 1)->count > 0)
            break;
    }

    vec3 ball{-3.0f, 1.0f, 7.0f};
    for (uint8_t id = 0; id < players; ++id) {
        ASSERT_EQ(a.queue(id)->count, 1) << int(id) << " " << a.queue(players - 1)->count << " " << b.queue(0)->count;
        ASSERT_EQ(b.queue(id)->count, 1) << int(id);
        CMovementCommand* here = a.queue(id)->getActiveMovementCommand(sec(100), *a.state);
        CMovementCommand* there = b.queue(id)->getActiveMovementCommand(sec(100), *b.state);
        // The issuer runs the object it made, with its untravelled fields intact, while the other
        // machine must have a distinct object rebuilt from the packet.
        ASSERT_EQ(here, commands[id]) << int(id);
        ASSERT_NE(there, nullptr) << int(id);
        ASSERT_NE(there, here);
        EXPECT_EQ(std::string(there->instanceName().c_str()), here->instanceName().c_str());
        // The third position is about 0.14 from the first command's target (12, 30), well within
        // its slow distance of 6, so the slowing near a target is sampled as well as open running.
        for (double now : {0.5, 2.0, 4.0, 13.0})
            for (vec2 position : {vec2{1.0f, 2.0f}, vec2{7.5f, -3.25f}, vec2{11.9f, 29.9f}}) {
                // Both states get the same position, motion, ball and settings before each sample,
                // and the context is cleared, so a difference can come only from the command and
                // nothing carries over from the sample before.
                for (MovementState* machine : {&a, &b}) {
                    machine->place(id, position, {0.6f, 0.8f}, {1.5f, -0.5f});
                    machine->ball = ball;
                    machine->movementConfig.gamerShouldStopSpeed = 0.5f;
                    machine->attributes.values[2] = 5.0f; // deceleration
                    machine->context(id)->clear();
                }
                // Past its time the hit command faces its arrival facing, which
                // stays on the machine that made it.
                if (id == 1 && now > 9.0)
                    continue;
                std::string why;
                EXPECT_TRUE(sameIntent(a.intentOf(*here, id, sec(now)), b.intentOf(*there, id, sec(now)), &why))
                    << here->instanceName().c_str() << " at " << now << "s: " << why;
            }
    }
    // What stays on the issuing machine, and what travels.
    EXPECT_FALSE(static_cast<CHitTargetAtTime*>(b.queue(1)->getActiveMovementCommand(sec(100), *b.state))->hasFaceAtTarget);
    EXPECT_FALSE(static_cast<CMoveGamer*>(b.queue(2)->getActiveMovementCommand(sec(100), *b.state))->isGamer);
    const auto* arc = static_cast<CMoveToTargetInArc*>(b.queue(10)->getActiveMovementCommand(sec(100), *b.state));
    EXPECT_TRUE(arc->faceBallDist.present);
    // The distance has passed through its grid, so it is compared with a small float tolerance,
    // not bit for bit.
    EXPECT_FLOAT_EQ(arc->faceBallDist.value(DISTANCE_GRID), 20.0f);
}

} // namespace
