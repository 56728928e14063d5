// The striker's movement records from scripts: planning a step with
// executeQuery, the params' views and optional fields, the condition, the
// movement info's ranged values, facings and hand text, its coding through
// the registrar, and an info sent between the two machines of a match.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/transport/CMessage.h"
#include "game/app/script/paSimSerialisableTypes.h"
#include "game/sim/locomotion/CStrikerMovementInfo.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/game/characters/locomotion_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tvtest::runLua;

// Runs Lua scripts against the striker's movement records and checks the outcome from C++, then
// exercises the info's coding without scripts. The script tests share this fixture: it registers
// the classes, copies the native library into globals and publishes the motions, animation units,
// attributes and config that the planner takes. Scripts leave results in globals, which the C++
// side reads back once the script has ended without error. The coding tests go through the
// registered class entry instead, writing an info to bytes and reading a second one from them. One
// test joins both halves by planning a step in Lua and sending it across a pair of networks.
class StrikerMovementScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunAllClassRegistrations(scope);
        luaRegisterVec2(scope);
        luaRegisterTime(scope);
        luaRegisterCMarshallingRegistrar(scope);
    }
    void SetUp() override
    {
        // The base goes first because the lines below already use L, and the classes must be
        // registered before objects of them can be pushed.
        LuaStateTest::SetUp();
        // Scripts can then write CMotionQueryParams() instead of native.CMotionQueryParams().
        // runLua answers the error text, so an empty answer means the script ran to its end.
        ASSERT_EQ(runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        // The const_cast is there because the pointer passed on is a plain one, while the fixture
        // holds the motions as const. The animation units below need the same.
        g_CMotionSetClassInfo.push(L, &g_CMotionSetClassInfo, const_cast<CMotionSet*>(f.motions));
        lua_setglobal(L, "motions");
        g_CAnimUnitsClassInfo.push(L, &g_CAnimUnitsClassInfo, const_cast<CAnimUnits*>(f.animUnits));
        lua_setglobal(L, "animUnits");
        g_CMovementAttributesClassInfo.push(L, &g_CMovementAttributesClassInfo, &f.attributes);
        lua_setglobal(L, "attributes");
        g_CMovementConfigClassInfo.push(L, &g_CMovementConfigClassInfo, &f.config);
        lua_setglobal(L, "config");
    }
    // Source of the four planner globals that SetUp makes. GoogleTest builds a new fixture object
    // for each test, so no test sees another's config or attributes.
    tvtest::LocomotionPlannerFixture f;
};

// An empty params (entry at the origin facing +z) and a target 10 m ahead:
// the plan ends within 0.3 m of it, and the records iterate in order.
TEST_F(StrikerMovementScript, StepAcrossPlansToTheTarget)
{
    // count, lastX, lastY, lastIsStop and stepCount are left without "local" on purpose, since the
    // checks after the script read them as globals. The second plan works on a clone and sets hand
    // and then clears it with nil, which shows that an optional field can be emptied again. The
    // last assert holds the original's x at 0 although the clone's target moved to 1.5.
    ASSERT_EQ(runLua(L, R"(
        local params = CMotionQueryParams()
        assert(params.hand == nil and params.maxSpeed == nil)
        params.targetState.position = vec2(0, 10) -- through the view
        assert(params.targetState.position.y == 10)
        local sequence = CLocomotionSequenceAccurate()
        CStrikerMovementController():executeQuery(params, motions, attributes, config, config.animUnits, animUnits,
                                                  Time.FromSeconds(3), sequence)
        count, previous = 0, nil
        for i, a in sequence:iterLocomotionAnimations() do
            count = count + 1
            assert(a.startTime <= a.endTime)
            if previous then assert(previous.startTime <= a.startTime) end
            previous = a
        end
        lastY, lastX = previous.endPos.y, previous.endPos.x
        lastIsStop = previous.state == CMotionStateEnum.Stop
        -- A step across: a target to the side, facing the bowler.
        local across = params:clone()
        across.targetState.position = vec2(1.5, 0)
        across.targetState.facing = vec2(0, 1)
        across.hand = CHand.Right
        across.hand = nil
        across.maxSpeed = 3
        local step = CLocomotionSequenceAccurate()
        CStrikerMovementController():executeQuery(across, motions, attributes, config, config.animUnits, animUnits,
                                                  Time.FromSeconds(3), step)
        stepCount = 0
        for _ in step:iterLocomotionAnimations() do stepCount = stepCount + 1 end
        assert(params.targetState.position.x == 0, "the clone is its own record")
    )"), "");
    // More than one record is required, or the ordering asserts inside the loop would never have
    // compared a pair.
    EXPECT_GT(tvtest::globalNumber(L, "count"), 1);
    EXPECT_NEAR(tvtest::globalNumber(L, "lastY"), 10.0, 0.3);
    EXPECT_NEAR(tvtest::globalNumber(L, "lastX"), 0.0, 0.3);
    // lastIsStop is a boolean, so it is asserted in Lua rather than read with globalNumber.
    EXPECT_EQ(runLua(L, "assert(lastIsStop)"), "");
    EXPECT_GT(tvtest::globalNumber(L, "stepCount"), 0);
}

// Values that are not finite are named; bad bound types are the bridge's errors.
TEST_F(StrikerMovementScript, NonFiniteFieldsAreNamed)
{
    // In Lua 0/0 gives a NaN and 1/0 an infinity, so both kinds of non-finite value are covered.
    // The second column is the field path that the error text has to contain.
    const struct {
        const char* set;
        const char* named;
    } cases[] = {
        {"p.targetState.position = vec2(0/0, 1)", "targetState.position"},
        {"p.targetState.velocity = vec2(1/0, 1)", "targetState.velocity"},
        {"p.targetState.facing = vec2(0, -1/0)", "targetState.facing"},
        {"p.entryAnimation.endPos = vec2(0/0, 0)", "entryAnimation.endPos"},
        {"p.playerScale = 1/0", "playerScale"},
        {"p.defaultBlendTime = 0/0", "defaultBlendTime"},
        {"p.maxSpeed = 1/0", "maxSpeed"},
    };
    // Each script makes a new p and spoils a single field, so the name found in the error can only
    // come from that field.
    for (const auto& c : cases) {
        const std::string script = std::string("p = CMotionQueryParams() ") + c.set + R"(
            CStrikerMovementController():executeQuery(p, motions, attributes, config, config.animUnits, animUnits,
                                                      Time.FromSeconds(0), CLocomotionSequenceAccurate()))";
        // Were the bad value accepted, error would be empty, the search would find nothing and the
        // check would fail. One expectation therefore covers both the raising and the naming.
        const std::string error = runLua(L, script);
        EXPECT_NE(error.find(c.named), std::string::npos) << c.set << ": " << error;
    }
    // Numbers stand where objects are expected and the other arguments are absent. Only the
    // presence of an error is checked, not its wording.
    EXPECT_NE(runLua(L, "CStrikerMovementController():executeQuery(CMotionQueryParams(), 1, 2)"), "");
}

// Bounds read nil until they are set. A single addEndFacing call fills the target, the tolerance
// and both flags together, while xCoordinateLessThan is a plain optional that nil clears again.
// The flag endFacingActive can't be assigned from a script, which pcall shows by catching the
// error.
TEST_F(StrikerMovementScript, ConditionRecordsItsBounds)
{
    ASSERT_EQ(runLua(L, R"(
        local c = CStrikerMovementCondition()
        assert(c.xCoordinateLessThan == nil and c.endFacingActive == nil and c.targetEndFacing == nil)
        c:addEndFacing(vec2(1, 0), 15)
        assert(c.endFacingActive == true and c.satisfyEndFacingOnce == true)
        assert(c.targetEndFacing.x == 1 and c.targetEndFacing.y == 0)
        assert(c.endFacingToleranceAngle == 15)
        c.xCoordinateLessThan = 2.5
        assert(c.xCoordinateLessThan == 2.5)
        c.xCoordinateLessThan = nil
        assert(c.xCoordinateLessThan == nil)
        c:addEndPosition()
        local ok = pcall(function() c.endFacingActive = false end)
        assert(not ok, "read only")
    )"), "");
}

TEST_F(StrikerMovementScript, InfoConversions)
{
    // Fields are kept in steps of 0.01, so 0.505 may read back as 0.5 or 0.51 and both are
    // accepted. Out-of-range numbers clamp: 1.7 becomes 1, an offset of 1000 becomes 250, and a
    // target 40 s after the start is held to 32 s, giving 132. The target is stored relative to
    // the start, hence 232 once the start moves to 200. Hand text is matched without regard to
    // case. An over-long animName raises an error and leaves the earlier 127 characters in place.
    ASSERT_EQ(runLua(L, R"(
        local info = CStrikerMovementInfo()
        info.startFraction = 0.505
        local f = info.startFraction
        assert(math.abs(f - 0.5) < 1e-6 or math.abs(f - 0.51) < 1e-6, tostring(f))
        info.startFraction = 1.7
        assert(info.startFraction == 1)
        info.startTime = Time.FromSeconds(100)
        info.targetTime = Time.FromSeconds(140)
        -- (Time.ToSeconds passes through single precision.)
        assert(math.abs(Time.ToSeconds(info.targetTime) - 132) < 1e-4, tostring(Time.ToSeconds(info.targetTime)))
        info.startTime = Time.FromSeconds(200)
        assert(math.abs(Time.ToSeconds(info.targetTime) - 232) < 1e-4, "moves with the start time")
        info.endFacing = vec2(0, 1)
        assert(math.abs(info.endFacing.x) < 1e-4 and math.abs(info.endFacing.y - 1) < 1e-4)
        info.endFacing = vec2(-1, 0)
        assert(math.abs(info.endFacing.x + 1) < 1e-4 and math.abs(info.endFacing.y) < 1e-4)
        info.hand = "right"
        assert(info.hand == "Right")
        info.hand = ""
        assert(info.hand == "None")
        info.hand = "LEFT"
        assert(info.hand == "Left")
        info.targetPoseOffset = vec2(1000, -0.004)
        assert(info.targetPoseOffset.x == 250 and info.targetPoseOffset.y == 0)
        info.animName = string.rep("a", 127)
        local ok, err = pcall(function() info.animName = string.rep("a", 128) end)
        assert(not ok and err:find("127"), tostring(err))
        assert(#info.animName == 127)
    )"), "");
}

// The type set that the pair of machines is built with. The constructor registers the sim types
// straight away, so CStrikerMovementInfo is already known when a script binds a class with a
// member of that type.
struct StrikerSimTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    StrikerSimTypes() { registerSimSerialisableTypes(registrar); }
};

// A script plans a step, describes it in an info and sends it in a message
// to the other machine, which reads the same values.
TEST_F(StrikerMovementScript, InfoTravelsBetweenTwoMachines)
{
    // The order matters from here on: bind the script's class, build the marshaller from the
    // registrar, send from a, then poll on b.
    lockstep::BasicPair<StrikerSimTypes> pair;
    luaPushValue<CMarshallingRegistrar*>(L, &pair.types.registrar);
    lua_setglobal(L, "registrar");
    // Step is a script class whose one member names CStrikerMovementInfo as its instance type.
    // "first = first or a" keeps the earliest record while the loop runs on to the end. sentInfo
    // and message stay global, the one for the comparison after arrival and the other for the C++
    // code to fetch. motionState is set to 2 so that its absence on the far side can be told from
    // a default.
    ASSERT_EQ(runLua(L, R"(
        Step = {__type = "Step", __ctype = "CMessage",
                Members = {ByIndex = {{name = "info", __marshalling_type = 5, instance_type = "CStrikerMovementInfo"}}}}
        Step.__index = Step
        _CLASSES = {Step = Step}
        registrar:bind("Step", Step)
        local params = CMotionQueryParams()
        params.targetState.position = vec2(1.5, 0.5)
        local sequence = CLocomotionSequenceAccurate()
        CStrikerMovementController():executeQuery(params, motions, attributes, config, config.animUnits, animUnits,
                                                  Time.FromSeconds(20), sequence)
        local first
        for _, a in sequence:iterLocomotionAnimations() do first = first or a end
        local info = CStrikerMovementInfo()
        info.startTime = first.startTime
        info.targetTime = first.endTime
        info.startFraction = first.startFraction
        info.startPlayrate = first.startPlayRate
        info.endPlayrate = first.endPlayRate
        info.blendTime = first.blendTime
        info.targetPoseOffset = first.endPos - first.startPos
        info.effectiveStartFacing = first.effectiveStartFacing
        info.endFacing = first.endFacing
        info.animName = "startface_r"
        info.hand = "Right"
        info.motionState = 2
        sentInfo = info
        message = setmetatable({info = info}, Step)
        CMessage.init(message)
    )"), "");
    // Building has to follow registrar:bind in the script, because it works from the classes the
    // registrar holds at that moment.
    ASSERT_TRUE(pair.types.marshaller.build(L, &pair.types.registrar)) << pair.types.marshaller.lastError();
    lua_getglobal(L, "message");
    CMessage* message = static_cast<CMessage*>(luaToClassInstance(L, &g_CMessageClassInfo, -1));
    // Clearing the stack doesn't leave the message open to collection, as the global "message"
    // still refers to it.
    lua_settop(L, 0);
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(pair.a.network->broadcastReliable(message));
    // One send update on a is enough here; from then on only b is stepped.
    pair.a.network->updateSend(lockstep::kFrameSeconds);
    paCountedRef<CMessage> received;
    int32_t from = -1;
    // Delivery may take several steps, so b is polled at most nine times and the loop ends as soon
    // as a message is taken. The bound turns a lost message into a failed assert below instead of
    // an endless wait.
    for (int32_t step = 1; step < 10 && !received.get(); ++step) {
        pair.b.network->updateReceive(lockstep::kFrameSeconds, lockstep::stepTime(step));
        pair.b.network->takeMessage(paString::fromCString("Step"), received, from);
    }
    ASSERT_NE(received.get(), nullptr);
    received->push(L);
    lua_setglobal(L, "arrived");
    // Values are compared with == and no tolerance. The setters had already rounded them to the
    // steps that are sent, so coding has nothing further to lose. The first assert makes sure that
    // the arrived info is a different object from the one sent, since otherwise the comparisons
    // would prove nothing.
    ASSERT_EQ(runLua(L, R"(
        local a, s = arrived.info, sentInfo
        assert(a ~= s)
        for _, k in ipairs({"startFraction", "startPlayrate", "endPlayrate", "blendTime", "animName", "hand"}) do
            assert(a[k] == s[k], k)
        end
        assert(a.targetTime == s.targetTime and a.startTime == s.startTime)
        assert(a.targetPoseOffset.x == s.targetPoseOffset.x and a.endFacing.y == s.endFacing.y)
        assert(a.motionState == 0, "the motion state stays home")
        arrived = nil
    )"), "");
}

TEST(StrikerMovementInfoCoding, FacingAngleForm)
{
    // A facing is packed as a fraction of a turn times 65535, with the remainder cut off: 0.75
    // gives 49151.25, stored as 49151, and facing +z gives 0.5, so 32767.5 is stored as 32767.
    EXPECT_EQ(CStrikerMovementInfo::packFacing(vec2(-1, 0)), uint16_t(0.75f * 65535.0f));
    EXPECT_EQ(CStrikerMovementInfo::packFacing(vec2(0, 1)), 32767);
    EXPECT_EQ(CStrikerMovementInfo::packFacing(vec2(0, 7)), 32767) << "z clamped before the arc cosine";
    // quantiseStepCount counts the steps between the bounds, and adding one gives the number of
    // values. For 0 to 32 by 0.01 that is 3200 steps and 3201 values, so the highest valid count
    // is 3200.
    EXPECT_EQ(quantiseStepCount(0.0f, 32.0f, 0.01f) + 1, 3201u);
    EXPECT_EQ(quantiseStepCount(0.0f, 1.0f, 0.01f) + 1, 101u);
    EXPECT_EQ(quantiseStepCount(-250.0f, 250.0f, 0.01f) + 1, 50001u);
    EXPECT_EQ(quantiseStepCount(0.0f, 2.0f, 0.01f) + 1, 201u);
}

// Codes with the registered entry's operation, then reads into a new info.
std::vector<uint8_t> writeInfo(const CMarshallingRegistrar::Class& entry, CStrikerMovementInfo* info,
                               bool* written = nullptr)
{
    bool ok = false;
    CMarshaller marshaller;
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        // The two nested scopes fix the order of the ends: the serialiser goes first, then the
        // stream is finished, and the stream itself is gone before the buffer is read.
        paRangeCoderStream stream(buffer);
        {
            paSerialiser s(&stream, &marshaller, stream.mode());
            paMarshalContext context{nullptr, &marshaller, &s, s.mode(), 0, 1000, {}};
            CMarshallerEntry unused;
            paMarshalObject* object = info;
            ok = entry.nativeSerialise(context, unused, &object);
        }
        // finish() stands on the left so that it runs even when the coding has already failed;
        // with the operands swapped, && would skip it.
        ok = stream.finish() && ok;
    }
    // Without a result pointer a failed write is a test failure. A caller that expects a failure
    // passes one and judges the result itself.
    if (written)
        *written = ok;
    else
        EXPECT_TRUE(ok);
    // The bytes are copied out because the buffer is destroyed on the next line.
    std::vector<uint8_t> bytes(buffer->data(), buffer->data() + buffer->position());
    paMessageBuffer::destroy(buffer);
    return bytes;
}

// Reads one info from bytes, or gives null on failure. The caller owns the result and releases it
// with destroy().
CStrikerMovementInfo* readInfo(const CMarshallingRegistrar::Class& entry, const std::vector<uint8_t>& bytes)
{
    CMarshaller marshaller;
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(bytes.data(), int32_t(bytes.size()));
    // Starting from null leaves it to the registered operation to make the object.
    paMarshalObject* object = nullptr;
    bool ok;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, &marshaller, stream.mode());
        paMarshalContext context{nullptr, &marshaller, &s, s.mode(), 0, 1000, {}};
        CMarshallerEntry unused;
        ok = entry.nativeSerialise(context, unused, &object);
    }
    paMessageBuffer::destroy(buffer);
    // A failed read may already have made an object. It is destroyed here, so a caller that gets
    // null has nothing to release.
    if (!ok && object) {
        object->destroy();
        return nullptr;
    }
    return ok ? static_cast<CStrikerMovementInfo*>(object) : nullptr;
}

TEST(StrikerMovementInfoCoding, RegistrarRoundTripIsBitExact)
{
    CMarshallingRegistrar registrar;
    registerSimSerialisableTypes(registrar);
    const CMarshallingRegistrar::Class* entry = registrar.findClass(paString::fromCString("CStrikerMovementInfo"));
    ASSERT_NE(entry, nullptr);
    auto* sent = new CStrikerMovementInfo();
    // The fields are set as raw step counts rather than through the setters, so every bit can be
    // compared afterwards. 3200 is the top of the target time's range, 50000 the top count of an
    // offset from -250 to 250, and 65535 the largest value a 16-bit facing holds.
    sent->targetTime = 3200;
    sent->startFraction = 57;
    sent->targetPoseOffset = {50000, 12345};
    sent->effectiveStartFacing = 123;
    sent->endFacing = 65535;
    sent->startPlayrate = 200;
    sent->endPlayrate = 1;
    sent->blendTime = 100;
    sent->startTime = Time{987654321};
    sent->animName = paString::fromCString("stepacross_r");
    sent->hand = 1;
    // Set away from 0 so that the check on the info read back shows the field was left out.
    sent->motionState = 5;
    const std::vector<uint8_t> bytes = writeInfo(*entry, sent);
    CStrikerMovementInfo* back = readInfo(*entry, bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->targetTime, sent->targetTime);
    EXPECT_EQ(back->startFraction, sent->startFraction);
    EXPECT_EQ(back->targetPoseOffset.x, sent->targetPoseOffset.x);
    EXPECT_EQ(back->targetPoseOffset.y, sent->targetPoseOffset.y);
    EXPECT_EQ(back->effectiveStartFacing, sent->effectiveStartFacing);
    EXPECT_EQ(back->endFacing, sent->endFacing);
    EXPECT_EQ(back->startPlayrate, sent->startPlayrate);
    EXPECT_EQ(back->endPlayrate, sent->endPlayrate);
    EXPECT_EQ(back->blendTime, sent->blendTime);
    EXPECT_EQ(back->startTime.microseconds, sent->startTime.microseconds);
    EXPECT_EQ(std::string(back->animName.c_str()), "stepacross_r");
    EXPECT_EQ(back->hand, 1);
    EXPECT_EQ(back->motionState, 0) << "not carried";
    EXPECT_EQ(std::string(back->typeName().c_str()), "paStrikerMovementInfo");

    // A peer's hand byte beyond the three reads None.
    sent->hand = 7;
    // The write still has to succeed with 7 in the hand field, as no result pointer is passed. The
    // value read back is 2, the count for None.
    CStrikerMovementInfo* peer = readInfo(*entry, writeInfo(*entry, sent));
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->hand, 2);
    // A ranged count beyond its range fails the block.
    sent->hand = 1;
    // One above the highest count of 3200. The hand was put back to 1 first, leaving the target
    // time as the only cause of the failure.
    sent->targetTime = 3201;
    bool written = true;
    writeInfo(*entry, sent, &written);
    EXPECT_FALSE(written);
    // A block cut short fails too, and makes nothing.
    std::vector<uint8_t> cut = bytes;
    // Half of the block that read correctly above, so the missing bytes are all that is wrong with
    // it.
    cut.resize(cut.size() / 2);
    EXPECT_EQ(readInfo(*entry, cut), nullptr);
    back->destroy();
    peer->destroy();
    sent->destroy();
}

TEST(StrikerMovementInfoCoding, TargetTimeSaturates)
{
    CStrikerMovementInfo info;
    // The start lies 10 microseconds below the largest time and the target is 32 s, or 32,000,000
    // microseconds, later. A plain addition would overflow the signed 64-bit count; the sum stops
    // at INT64_MAX instead.
    info.startTime = Time{INT64_MAX - 10};
    info.targetTime = 3200;
    EXPECT_EQ(info.getTargetTime().microseconds, INT64_MAX);
}

} // namespace
