// A physics scene's bodies between two machines of the lock-step fixture:
// one sends every object state as its serialised record in a script's
// message, the other restores its scene from what arrived, and both states
// then agree byte for byte. Also the collider kinds' value coders.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/physics/paCollisionShape.h"
#include "game/app/script/paSimSerialisableTypes.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsState.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using tvtest::runLua;

struct PhysicsStateSimTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    PhysicsStateSimTypes() { registerSimSerialisableTypes(registrar); }
};

class PhysicsStateWire : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunAllClassRegistrations(scope);
        luaRegisterVec2(scope);
        luaRegisterQuat(scope);
        luaRegisterFrame(scope);
        luaRegisterTime(scope);
        luaRegisterCIdManager(scope);
        luaRegisterCMarshallingRegistrar(scope);
    }
    void SetUp() override
    {
        // Other tests of this program may leave the pool with shapes a script kept.
        wasInitialised = collisionShapesInitialised();
        if (!wasInitialised)
            collisionShapesInitialise(64);
        inUse = collisionShapesInUse();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        LuaStateTest::SetUp();
        ASSERT_EQ(runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
    void TearDown() override
    {
        LuaStateTest::TearDown();
        g_luaBridgeState = nullptr;
        EXPECT_EQ(collisionShapesInUse(), inUse);
        if (!wasInitialised)
            collisionShapesFinalise();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    bool wasInitialised = false;
    int32_t inUse = 0;
    CPhysicsPoseDictionary positions, orientations;
};

TEST_F(PhysicsStateWire, AReceivedSceneMatchesTheSendersByteForByte)
{
    lockstep::BasicPair<PhysicsStateSimTypes> pair;
    luaPushValue<CMarshallingRegistrar*>(L, &pair.types.registrar);
    lua_setglobal(L, "registrar");
    ASSERT_EQ(runLua(L, R"(
        local members = {}
        for i = 1, 11 do
            members[i] = {name = "s" .. i, __marshalling_type = 5, instance_type = "CPhysicsObjectStateSerialisable"}
        end
        Bodies = {__type = "Bodies", __ctype = "CMessage", Members = {ByIndex = members}}
        Bodies.__index = Bodies
        _CLASSES = {Bodies = Bodies}
        registrar:bind("Bodies", Bodies)
        names = {"ball", "stump00", "stump01", "stump02", "stump10", "stump11", "stump12",
                 "bail00", "bail01", "bail10", "bail11"}
        function build()
            local scene = CPhysicsScene(CIdManager())
            createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.072, mass = 0.16,
                                            friction = 0.6, restitution = 0.5})
            for e = 0, 1 do
                local z = e == 0 and -10.06 or 10.06
                for k = 0, 2 do
                    scene:createStump(nil, e, k, vec2((k - 1) * 0.1143, z), nil, 0.711, 0.2, 0.018, 0.3, 0.5)
                end
                for b = 0, 1 do scene:createBail(e, b, vec2(b * 0.11 - 0.055, z), nil, 0.72, 0.008, 0.11, 0.02, 0.3) end
            end
            return scene
        end
        sender, receiver = build(), build()
        -- The sender's delivery: a ball in flight, a stump knocked back, a bail struck.
        sender.rigidBodyBall.position = vec3(0.05, 0.4, 9.7)
        sender.rigidBodyBall.linearVelocity = vec3(-1.5, 2.25, 31)
        sender.rigidBodyBall.angularVelocity = vec3(0, 120, -40)
        local stump = sender:getStump(1, 1).physicsObject.rigidBody
        stump.linearVelocity = vec3(0, 2, 1.5)
        stump.position = vec3(0, 0.26, 10.1)
        sender:getBail(1, 0).physicsObject.rigidBody.linearVelocity = vec3(0.5, 3, 4)

        sent = CPhysicsState()
        sender:writeToPhysicsState(sent)
        message = setmetatable({}, Bodies)
        for i, name in ipairs(names) do
            local record = CPhysicsObjectStateSerialisable()
            record:readFromState(sent:getObjectState(name))
            message["s" .. i] = record
            -- What the sender keeps is what it sent.
            sent:getObjectState(name):readFromSerialisable(record)
        end
        CMessage.init(message)
    )"), "");
    ASSERT_TRUE(pair.types.marshaller.build(L, &pair.types.registrar)) << pair.types.marshaller.lastError();
    lua_getglobal(L, "message");
    CMessage* message = static_cast<CMessage*>(luaToClassInstance(L, &g_CMessageClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(pair.a.network->broadcastReliable(message));
    pair.a.network->updateSend(lockstep::kFrameSeconds);
    paCountedRef<CMessage> received;
    int32_t from = -1;
    for (int32_t step = 1; step < 10 && !received.get(); ++step) {
        pair.b.network->updateReceive(lockstep::kFrameSeconds, lockstep::stepTime(step));
        pair.b.network->takeMessage(paString::fromCString("Bodies"), received, from);
    }
    ASSERT_NE(received.get(), nullptr);
    received->push(L);
    lua_setglobal(L, "arrived");
    ASSERT_EQ(runLua(L, R"(
        restored = CPhysicsState()
        receiver:writeToPhysicsState(restored)
        for i, name in ipairs(names) do
            restored:getObjectState(name):readFromSerialisable(arrived["s" .. i])
        end
        receiver:readFromPhysicsState(restored)
        sender:readFromPhysicsState(sent)
        senderNow, receiverNow = CPhysicsState(), CPhysicsState()
        sender:writeToPhysicsState(senderNow)
        receiver:writeToPhysicsState(receiverNow)
        arrived = nil
    )"), "");
    const auto state = [&](const char* name) {
        lua_getglobal(L, name);
        const void* p = luaToClassInstance(L, &g_CPhysicsStateClassInfo, -1);
        lua_settop(L, -2);
        return static_cast<const CPhysicsState*>(p);
    };
    EXPECT_EQ(std::memcmp(state("sent"), state("restored"), sizeof(CPhysicsState)), 0);
    EXPECT_EQ(std::memcmp(state("senderNow"), state("receiverNow"), sizeof(CPhysicsState)), 0);
    EXPECT_NEAR(state("receiverNow")->ball().linearVelocity.z, 31.0f, 0.05f);
    EXPECT_EQ(runLua(L, "sender:dispose() receiver:dispose() sender, receiver = nil, nil collectgarbage()"), "");
}

} // namespace
