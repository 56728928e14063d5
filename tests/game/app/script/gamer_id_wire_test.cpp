// GamerIds on the wire: the registry's value coder, and a script's message
// naming one between two machines of the lock-step fixture.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/transport/CMessage.h"
#include "game/app/script/paSimSerialisableTypes.h"
#include "game/sim/ids/CGamerIdFactory.h"
#include "game/sim/ids/GamerId.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tvtest::runLua;

struct GamerIdSimTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    GamerIdSimTypes() { registerSimSerialisableTypes(registrar); }
};

class GamerIdWire : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CGamerIdFactoryRegistration);
        luaRegisterCMessage(scope);
        luaRegisterCMarshallingRegistrar(scope);
    }
    void SetUp() override
    {
        CGamerIdFactory::create(CGamerIdFactory::kParticipants, CGamerIdFactory::kLocalGamers);
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        ASSERT_EQ(runLua(L, "makeGamerId = native.makeGamerId"), "");
    }
    void TearDown() override
    {
        LuaStateTest::TearDown();
        CGamerIdFactory::destroy();
    }

    // Codes the value on top as "GamerId", then reads it; pushes what was read.
    bool roundTrip(std::string* error)
    {
        const CMarshallingRegistrar::ValueType* entry = types.registrar.findValueType(paString::fromCString("GamerId"));
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        bool ok = true;
        {
            paRangeCoderStream stream(buffer);
            paSerialiser s(&stream, &types.marshaller, stream.mode());
            paMarshalContext context{L, &types.marshaller, &s, s.mode(), 0, 1000, {}};
            ok = entry->serialise(context) && s.isOk();
            *error = context.error;
            ok = stream.finish() && ok;
        }
        lua_settop(L, -2);
        if (ok) {
            paMessageBuffer* reading = paMessageBuffer::makeReaderOf(*buffer);
            {
                paRangeCoderStream stream(reading);
                paSerialiser s(&stream, &types.marshaller, stream.mode());
                paMarshalContext context{L, &types.marshaller, &s, s.mode(), 0, 1000, {}};
                ok = entry->serialise(context) && s.isOk();
                *error = context.error;
            }
            paMessageBuffer::destroy(reading);
        }
        paMessageBuffer::destroy(buffer);
        return ok;
    }
    GamerIdSimTypes types;
};

TEST_F(GamerIdWire, AGamerIdReadsBackAsTheFactorysObject)
{
    ASSERT_EQ(runLua(L, "id = makeGamerId(2, 7)"), "");
    lua_getglobal(L, "id");
    std::string error;
    ASSERT_TRUE(roundTrip(&error)) << error;
    lua_setglobal(L, "back");
    EXPECT_EQ(runLua(L, "assert(rawequal(back, id) and tostring(back) == '[2:7]')"), "");

    lua_pushinteger(L, 4);
    EXPECT_FALSE(roundTrip(&error));
    EXPECT_NE(error.find("GamerId"), std::string::npos) << error;

}

TEST_F(GamerIdWire, WithoutAFactoryTheBlockFails)
{
    ASSERT_EQ(runLua(L, "id = makeGamerId(1, 1)"), "");
    CGamerIdFactory::destroy();
    EXPECT_NE(runLua(L, "return tostring(id)"), "") << "the id's value went with the factory";
    lua_pushinteger(L, 1);
    std::string error;
    EXPECT_FALSE(roundTrip(&error));
    EXPECT_NE(error.find("factory"), std::string::npos) << error;
    EXPECT_NE(runLua(L, "makeGamerId(1, 1)"), "");
}

TEST_F(GamerIdWire, AScriptsMessageCarriesAGamerIdBetweenTwoMachines)
{
    lockstep::BasicPair<GamerIdSimTypes> pair;
    luaPushValue<CMarshallingRegistrar*>(L, &pair.types.registrar);
    lua_setglobal(L, "registrar");
    ASSERT_EQ(runLua(L, R"(
        Handover = {__type = "Handover", __ctype = "CMessage", Members = {ByIndex = {
            {name = "who", __marshalling_type = 6, instance_type = "GamerId"},
            {name = "count", __marshalling_type = 1},
        }}}
        Handover.__index = Handover
        _CLASSES = {Handover = Handover}
        registrar:bind("Handover", Handover)
    )"), "");
    ASSERT_TRUE(pair.types.marshaller.build(L, &pair.types.registrar)) << pair.types.marshaller.lastError();
    ASSERT_EQ(runLua(L, R"(
        sent = setmetatable({who = makeGamerId(2, 1), count = 4}, Handover)
        native.CMessage.init(sent)
    )"), "");
    lua_getglobal(L, "sent");
    CMessage* message = static_cast<CMessage*>(luaToClassInstance(L, &g_CMessageClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(pair.a.network->broadcastReliable(message));
    pair.a.network->updateSend(lockstep::kFrameSeconds);
    paCountedRef<CMessage> received;
    int32_t sender = -1;
    for (int32_t step = 1; step < 10 && !received.get(); ++step) {
        pair.b.network->updateReceive(lockstep::kFrameSeconds, lockstep::stepTime(step));
        pair.b.network->takeMessage(paString::fromCString("Handover"), received, sender);
    }
    ASSERT_NE(received.get(), nullptr);
    EXPECT_EQ(sender, 0);
    received->push(L);
    lua_setglobal(L, "arrived");
    EXPECT_EQ(runLua(L, R"(
        assert(arrived ~= sent and arrived.count == 4)
        assert(rawequal(arrived.who, makeGamerId(2, 1)), "the factory's own object")
    )"), "");
    lua_pushnil(L);
    lua_setglobal(L, "arrived");
}

} // namespace
