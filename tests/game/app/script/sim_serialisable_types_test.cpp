// The simulation's serialisable types: the 67 names in their wire order and
// group, values coded through their entries (the zero guid as nil), the hash
// result and match types through the marshaller, script messages through the
// "CMessage" base, re-registration, and placeholders that refuse by name.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/panet/sync/paBandwidthSink.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/transport/UserId.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "game/app/script/paSimSerialisableTypes.h"
#include "game/metagame/clubs/CFieldingManager.h"
#include "game/metagame/clubs/CMatchClubSerialisable.h"
#include "game/players/delivery/CBattingEntity.h"
#include "game/players/delivery/CPlayerStartInfoData.h"
#include "game/players/modifiers/CWeatherModifier.h"
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/rules/format/CMatchType.h"
#include "game/rules/format/CMatchTypeSerialisable.h"
#include "game/sim/state/CGameStateHashResult.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/state/CSimulationRequest.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/marshal_blocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

enum class Kind { Value, LuaClass, Object, Message, MovementFamily };

struct Expected {
    const char* name;
    Kind kind;
};

// The wire order: the registrar numbers each group in this order.
const Expected kExpected[] = {
    {"vec2", Kind::Value},
    {"vec3", Kind::Value},
    {"vec4", Kind::Value},
    {"quat", Kind::Value},
    {"Time", Kind::Value},
    {"CMatchType", Kind::Value},
    {"WeatherModifierType", Kind::Value},
    {"CGuid", Kind::Value},
    {"CPlayerStartInfoData", Kind::Value},
    {"CPhysicsEnum", Kind::Value},
    {"CContactType", Kind::Value},
    {"CConnectionType", Kind::Value},
    {"UserId", Kind::Value},
    {"GamerId", Kind::Value},
    {"CMatchClubSerialisable", Kind::Value},
    {"CPlayerSerialisable", Kind::Value},
    {"CFieldingManager", Kind::Value},
    {"COnlineTournament", Kind::Value},
    {"CMessage", Kind::LuaClass},
    {"CSimulationRequest", Kind::LuaClass},
    {"CDeferredRequest", Kind::Object},
    {"kuMovementRequest", Kind::Object},
    {"paGamerChangeRequest", Kind::Object},
    {"CGameStateHashResult", Kind::Object},
    {"kuMovementPredictionMessage", Kind::Message},
    {"paTimeMessage", Kind::Message},
    {"paSessionPackage", Kind::Message},
    {"paSimulationPackage", Kind::Message},
    {"paSyncStringTable", Kind::Message},
    {"paSyncStringTableEntry", Kind::Message},
    {"paSessionState", Kind::Message},
    {"paSolidSessionState", Kind::Message},
    {"paWelcomeMessage", Kind::Message},
    {"paNetworkStringTable::StringTableMessageStringAck", Kind::Message},
    {"paPacketFragment", Kind::Message},
    {"paMessageFragmentsHeader", Kind::Message},
    {"paMessageFragmentAck", Kind::Message},
    {"paMessageFragment", Kind::Message},
    {"paBarrierArrivalMessage", Kind::Message},
    {"paBarrierReleaseTimeMessage", Kind::Message},
    {"paMemberConnectedMessage", Kind::Message},
    {"kuSetWriteStateRequest", Kind::Message},
    {"paIdleContextRequest", Kind::Message},
    {"paIdleContextBatchRequest", Kind::Message},
    {"paCancelIdleContextRequest", Kind::Message},
    {"paCancelIdleContextBatchRequest", Kind::Message},
    {"paRequestList", Kind::Object},
    {"CMovementCommand", Kind::MovementFamily},
    {"kuStrafeCommand", Kind::Object},
    {"kuMoveToTarget", Kind::Object},
    {"paMoveToTargetInArc", Kind::Object},
    {"paMoveInCircleAroundPoint", Kind::Object},
    {"kuMoveHeading", Kind::Object},
    {"kuIdleCommand", Kind::Object},
    {"kuHitTargetAtTime", Kind::Object},
    {"kuMoveGamer", Kind::Object},
    {"kuStrafeAroundCircle", Kind::Object},
    {"kuStrafeToTargetAtTime", Kind::Object},
    {"kuRotateGamer", Kind::Object},
    {"paDampenedMoveGamer", Kind::Object},
    {"CConfidenceRequest", Kind::Object},
    {"CStaminaRequest", Kind::Object},
    {"CMatchStateSerialisable", Kind::Object},
    {"CMatchTypeSerialisable", Kind::Object},
    {"CPhysicsObjectStateSerialisable", Kind::Object},
    {"CPitchCrackImpactData", Kind::Object},
    {"CStrikerMovementInfo", Kind::Object},
};
static_assert(sizeof kExpected / sizeof kExpected[0] == kSimSerialisableTypeCount);

template <class Entry>
int32_t orderOrNone(const Entry* entry)
{
    return entry ? entry->order : -1;
}

// The registration order of a name in its group, or -1 when the group lacks it.
int32_t orderOf(const CMarshallingRegistrar& registrar, const Expected& e)
{
    const paString name = paString::fromCString(e.name);
    switch (e.kind) {
    case Kind::Value: return orderOrNone(registrar.findValueType(name));
    case Kind::LuaClass: return orderOrNone(registrar.findBaseClass(name));
    case Kind::Object: return orderOrNone(registrar.findClass(name));
    case Kind::MovementFamily: return orderOrNone(registrar.findObjectType(name));
    case Kind::Message: {
        const CMarshallingRegistrar::MessageType* messages[128];
        const int32_t count = registrar.messageTypesInOrder(messages, 128);
        for (int32_t i = 0; i < count && i < 128; ++i)
            if (messages[i]->name == name)
                return messages[i]->order;
        return -1;
    }
    }
    return -1;
}

TEST(SimSerialisableTypes, SixtySevenNamesInOrder)
{
    CMarshallingRegistrar registrar;
    registerSimSerialisableTypes(registrar);
    int32_t previous = -1;
    int32_t classes = 0;
    int32_t messages = 0;
    for (const Expected& e : kExpected) {
        const int32_t order = orderOf(registrar, e);
        ASSERT_GE(order, 0) << e.name << " is not registered in its group";
        EXPECT_GT(order, previous) << e.name << " is out of order";
        previous = order;
        classes += e.kind == Kind::Object;
        messages += e.kind == Kind::Message;
    }
    const CMarshallingRegistrar::Class* classList[64];
    const CMarshallingRegistrar::MessageType* messageList[64];
    EXPECT_EQ(registrar.classesInOrder(classList, 64), classes);
    EXPECT_EQ(registrar.messageTypesInOrder(messageList, 64), messages);

    // Without script types the indices are the objects, then the messages.
    CMarshaller marshaller;
    ASSERT_TRUE(marshaller.build(nullptr, &registrar)) << marshaller.lastError();
    ASSERT_EQ(marshaller.typeCount(), classes + messages);
    EXPECT_STREQ(marshaller.typeName(0).c_str(), "CDeferredRequest");
    EXPECT_STREQ(marshaller.typeName(3).c_str(), "CGameStateHashResult");
    EXPECT_STREQ(marshaller.typeName(classes).c_str(), "kuMovementPredictionMessage");
    EXPECT_STREQ(marshaller.typeName(classes + 2).c_str(), "paSessionPackage");
    EXPECT_STREQ(marshaller.typeName(classes + 3).c_str(), "paSimulationPackage");
    EXPECT_STREQ(marshaller.typeName(classes + messages - 1).c_str(), "paCancelIdleContextBatchRequest");
    marshaller.clear();
}

TEST(SimSerialisableTypes, RegisteringAgainReplaces)
{
    CMarshallingRegistrar registrar;
    registerSimSerialisableTypes(registrar);
    const int32_t order = registrar.findValueType(paString::fromCString("vec2"))->order;
    auto replacement = [](paMarshalContext&) { return true; };
    registrar.registerValueType("vec2", replacement);
    const CMarshallingRegistrar::ValueType* vec2 = registrar.findValueType(paString::fromCString("vec2"));
    EXPECT_EQ(vec2->serialise, static_cast<paValueSerialiseFn>(replacement));
    EXPECT_EQ(vec2->order, order);
    // Registering everything twice keeps one entry of each.
    registerSimSerialisableTypes(registrar);
    const CMarshallingRegistrar::Class* classList[64];
    const CMarshallingRegistrar::MessageType* messageList[64];
    int32_t natives = 0;
    for (const Expected& e : kExpected)
        natives += e.kind == Kind::Object || e.kind == Kind::Message;
    EXPECT_EQ(registrar.classesInOrder(classList, 64) + registrar.messageTypesInOrder(messageList, 64), natives);
}

// ---- Values through their entries, with scripts' values

class SimSerialisableTypesLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRunClassRegistration(scope, g_vec3Registration);
        luaRegisterVec4(scope);
        luaRegisterQuat(scope);
        luaRegisterTime(scope);
        luaRegisterUserId(scope);
        luaRegisterCGuid(scope);
        luaRegisterCMatchTypeSerialisable(scope);
        luaRegisterCMessage(scope);
        luaRegisterCSimulationRequest(scope);
        luaRegisterCMarshallingRegistrar(scope);
        luaRunClassRegistration(scope, g_CPlayerStartInfoDataRegistration);
        luaRunClassRegistration(scope, g_CFieldingManagerRegistration);
        luaRunClassRegistration(scope, g_CMatchClubSerialisableRegistration);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        registerSimSerialisableTypes(registrar);
    }
    void TearDown() override
    {
        marshaller.clear();
        LuaStateTest::TearDown();
    }

    // Runs the scripts' type descriptions with the registrar in the global
    // "registrar" and m(name, code, extra) making a member description: ""
    // when they ran, else the error.
    std::string bindDescriptions(const char* descriptions)
    {
        luaPushValue<CMarshallingRegistrar*>(L, &registrar);
        lua_setglobal(L, "registrar");
        return tvtest::runLua(L, std::string(R"(
            local function m(name, code, extra)
                local d = extra or {}
                d.name, d.__marshalling_type = name, code
                return d
            end
        )") + descriptions);
    }

    // Codes the value on top with the named value type and pushes what reading
    // the block gives back; false with the error otherwise.
    bool roundTripValue(const char* type, std::string* error)
    {
        const CMarshallingRegistrar::ValueType* entry = registrar.findValueType(paString::fromCString(type));
        if (!entry) {
            *error = "no entry";
            return false;
        }
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        bool ok;
        {
            paRangeCoderStream stream(buffer);
            {
                paSerialiser s(&stream, &marshaller, stream.mode());
                paMarshalContext context{L, &marshaller, &s, s.mode(), 0, 1000, {}};
                ok = entry->serialise(context) && s.isOk();
                *error = context.error;
            }
            ok = stream.finish() && ok;
        }
        if (ok) {
            paMessageBuffer* reading = paMessageBuffer::makeReaderOf(*buffer);
            {
                paRangeCoderStream stream(reading);
                paSerialiser s(&stream, &marshaller, stream.mode());
                paMarshalContext context{L, &marshaller, &s, s.mode(), 0, 1000, {}};
                ok = entry->serialise(context) && s.isOk();
                *error = context.error;
            }
            paMessageBuffer::destroy(reading);
        }
        paMessageBuffer::destroy(buffer);
        return ok;
    }

    // Round-trips the global `name` through the type into the global `name .. "Back"`.
    std::string roundTripGlobal(const char* name, const char* type)
    {
        lua_getglobal(L, name);
        std::string error;
        const bool ok = roundTripValue(type, &error);
        if (!ok) {
            lua_settop(L, 0);
            return error.empty() ? "failed" : error;
        }
        lua_setglobal(L, (std::string(name) + "Back").c_str());
        lua_settop(L, 0);
        return "";
    }
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
};

TEST_F(SimSerialisableTypesLua, ValuesTravel)
{
    luaPushValue(L, CGuid::make(2, 0, 0, 41));
    lua_setglobal(L, "guid");
    ASSERT_EQ(tvtest::runLua(L, R"(
        local N = native
        v2 = N.vec2(1.5, -2)
        v3 = N.vec3(1, 2, 3)
        v4 = N.vec4(4, 5, 6, 7)
        q = N.quat(0.5, 0.5, 0.5, 0.5)
        t2 = N.Time.FromMicroseconds(99)
        t = N.Time.FromSeconds(5000.25) -- beyond the 24-bit difference
        id = N.getUserId(1)
        zero = nil
        mt = N.CMatchType()
        mt.name = "Values"
    )"),
              "");
    struct Row {
        const char* global;
        const char* type;
    } rows[] = {{"v2", "vec2"}, {"v3", "vec3"}, {"v4", "vec4"}, {"q", "quat"}, {"t", "Time"}, {"t2", "Time"},
                {"id", "UserId"}, {"zero", "CGuid"}, {"guid", "CGuid"}, {"mt", "CMatchType"}};
    for (const Row& row : rows)
        EXPECT_EQ(roundTripGlobal(row.global, row.type), "") << row.global;
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(v2Back == v2 and v3Back == v3)
        assert(v4Back.x == 4 and v4Back.y == 5 and v4Back.z == 6 and v4Back.w == 7)
        assert(qBack.x == 0.5 and qBack.w == 0.5)
        assert(tBack == t and t2Back == t2)
        assert(idBack == id)
        assert(zeroBack == nil)                 -- the zero id reads back as nil
        assert(guidBack == guid and guidBack ~= nil)
        assert(mtBack.name == "Values")
    )"),
              "");

    // A value of the wrong class is refused with the expected class named.
    lua_pushinteger(L, 4);
    std::string error;
    EXPECT_FALSE(roundTripValue("vec3", &error));
    EXPECT_NE(error.find("vec3"), std::string::npos) << error;
    lua_settop(L, 0);
}

// The start infos travel as their 852 bytes; bytes that would make unsound
// tables fail the block instead of reaching a record.
TEST_F(SimSerialisableTypesLua, StartInfoDataTravelsWholeAndUnsoundBytesFail)
{
    ASSERT_EQ(tvtest::runLua(L, "d = native.CPlayerStartInfoData() bad = d:clone()"), "");
    lua_getglobal(L, "d");
    auto* data = static_cast<CPlayerStartInfoData*>(luaToClassInstance(L, &g_CPlayerStartInfoDataClassInfo, -1));
    ASSERT_NE(data, nullptr);
    lua_settop(L, 0);
    for (int32_t id = 1; id <= 13; ++id) {
        CPlayerStartInfo info;
        info.assetId = id;
        info.position = vec2(float(id), -1.0f);
        ASSERT_TRUE(data->setPlayer(info, 1 + id % 2));
    }
    CUmpireStartInfo umpire;
    umpire.umpireEnd = 1;
    ASSERT_TRUE(data->setUmpire(umpire, 1));
    ASSERT_EQ(roundTripGlobal("d", "CPlayerStartInfoData"), "");
    lua_getglobal(L, "dBack");
    const auto* back = static_cast<const CPlayerStartInfoData*>(luaToClassInstance(L, &g_CPlayerStartInfoDataClassInfo, -1));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(memcmp(back, data, sizeof *data), 0);
    lua_settop(L, 0);

    lua_getglobal(L, "bad");
    auto* bad = static_cast<CPlayerStartInfoData*>(luaToClassInstance(L, &g_CPlayerStartInfoDataClassInfo, -1));
    bad->umpires.count = 2; // no umpire is keyed
    std::string error;
    EXPECT_FALSE(roundTripValue("CPlayerStartInfoData", &error));
    EXPECT_NE(error.find("paPlayerStartInfoData"), std::string::npos) << error;
    lua_settop(L, 0);
}

// A fielding manager travels whole; a peer's block with a position beyond
// the 66 fails the message.
TEST_F(SimSerialisableTypesLua, FieldingManagerTravelsWholeAndUnsoundBytesFail)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        m = native.CFieldingManager()
        local f = native.CPreSetField()
        f.name = "Ring"
        f:setPosition(9, native.FieldingPosition.WicketKeeper)
        m:add(f)
        m:add(f)
        m:getCriteria(native.FieldingPosition.Gully).agility = true
    )lua"),
              "");
    ASSERT_EQ(roundTripGlobal("m", "CFieldingManager"), "");
    lua_getglobal(L, "m");
    const auto* sent = static_cast<const CFieldingManager*>(luaToClassInstance(L, &g_CFieldingManagerClassInfo, -1));
    lua_getglobal(L, "mBack");
    const auto* back = static_cast<const CFieldingManager*>(luaToClassInstance(L, &g_CFieldingManagerClassInfo, -1));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(memcmp(back, sent, sizeof *sent), 0);
    auto* damaged = const_cast<CFieldingManager*>(sent);
    damaged->fields[1].positions[0] = 66;
    lua_settop(L, 0);
    std::string error;
    lua_getglobal(L, "m");
    EXPECT_FALSE(roundTripValue("CFieldingManager", &error));
    EXPECT_NE(error.find("position"), std::string::npos) << error;
    lua_settop(L, 0);
}

// A match club travels whole through the registry's entry, its players with it.
TEST_F(SimSerialisableTypesLua, MatchClubTravelsThroughItsEntry)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        mc = native.CMatchClubSerialisable()
        local p = native.CPlayer()
        p.id = 9
        mc.matchClub:addPlayer(p)
        mc.matchClub.name = "Wire"
    )lua"),
              "");
    ASSERT_EQ(roundTripGlobal("mc", "CMatchClubSerialisable"), "");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(mcBack ~= mc and mcBack.matchClub.name == "Wire" and mcBack.matchClub:getPlayer(9) ~= nil)
    )lua"),
              "");
}

TEST_F(SimSerialisableTypesLua, PlaceholdersRefuseByName)
{
    for (const char* type : {"COnlineTournament"}) {
        lua_pushinteger(L, 1);
        std::string error;
        EXPECT_FALSE(roundTripValue(type, &error)) << type;
        EXPECT_NE(error.find(type), std::string::npos) << error;
        EXPECT_NE(error.find("not built"), std::string::npos) << error;
        lua_settop(L, 0);
    }
}

TEST_F(SimSerialisableTypesLua, WeatherModifierTypesTravelAsOneOfThree)
{
    lua_getglobal(L, "native");
    {
        paLuaTableScope scope(L);
        luaRunClassRegistration(scope, g_CWeatherModifierRegistration);
    }
    ASSERT_EQ(tvtest::runLua(L, "rain = native.WeatherModifierType.Raining"), "");
    EXPECT_EQ(roundTripGlobal("rain", "WeatherModifierType"), "");
    EXPECT_EQ(tvtest::runLua(L, "assert(rainBack == native.WeatherModifierType.Raining)"), "");
    // Anything but a WeatherModifierType is refused, naming the type.
    lua_pushinteger(L, 2);
    std::string error;
    EXPECT_FALSE(roundTripValue("WeatherModifierType", &error));
    EXPECT_NE(error.find("WeatherModifierType"), std::string::npos) << error;
    lua_settop(L, 0);
}

TEST_F(SimSerialisableTypesLua, ConnectionTypesTravelAsOneOfFive)
{
    lua_getglobal(L, "native");
    {
        paLuaTableScope scope(L);
        luaRunClassRegistration(scope, g_CBattingEntityRegistration);
    }
    for (const char* name : {"None", "Connect", "Physics"}) {
        ASSERT_EQ(tvtest::runLua(L, std::string("hit = native.CConnectionType.") + name), "");
        EXPECT_EQ(roundTripGlobal("hit", "CConnectionType"), "") << name;
        EXPECT_EQ(tvtest::runLua(L, std::string("assert(hitBack == native.CConnectionType.") + name + ")"), "");
    }
    // Anything but a CConnectionType is refused, naming the type.
    lua_pushinteger(L, 3);
    std::string error;
    EXPECT_FALSE(roundTripValue("CConnectionType", &error));
    EXPECT_NE(error.find("CConnectionType"), std::string::npos) << error;
    lua_settop(L, 0);
}

TEST_F(SimSerialisableTypesLua, HashResultAndMatchTypeObjectsTravel)
{
    ASSERT_TRUE(marshaller.build(L, &registrar)) << marshaller.lastError();
    CGameStateHashResult* result = new CGameStateHashResult();
    ASSERT_TRUE(result->addDetail(paString::fromCString("ruleEntity"), 16, 512, 0));
    ASSERT_TRUE(result->addDetail(paString::fromCString("matchState"), 528, 236272, 0));
    ASSERT_TRUE(result->addReference(paString::fromCString("CMoveGamer"), CGuid::make(1, 0, 0, 77), 0));
    // Results carry hash 0: the states are not digested, so peers that
    // compare them never see a difference.
    EXPECT_EQ(result->hash, 0u);
    const std::vector<uint8_t> block = requesttest::writeObject(marshaller, result);
    ASSERT_FALSE(block.empty());
    paMarshalObject* read = requesttest::readObject(marshaller, block);
    CGameStateHashResult* back = dynamic_cast<CGameStateHashResult*>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->hash, 0u);
    ASSERT_EQ(back->details.getCount(), 2);
    ASSERT_EQ(back->references.getCount(), 1);
    EXPECT_EQ(back->details[1].size, 236272u);
    EXPECT_EQ(back->references[0].guid, CGuid::make(1, 0, 0, 77));
    back->destroy();
    result->destroy();

    CMatchTypeSerialisable* matchType = new CMatchTypeSerialisable();
    matchType->matchType.setName("Registered");
    const std::vector<uint8_t> typeBlock = requesttest::writeObject(marshaller, matchType);
    paMarshalObject* typeRead = requesttest::readObject(marshaller, typeBlock);
    CMatchTypeSerialisable* typeBack = dynamic_cast<CMatchTypeSerialisable*>(typeRead);
    ASSERT_NE(typeBack, nullptr);
    EXPECT_STREQ(typeBack->matchType.name, "Registered");
    typeBack->destroy();
    matchType->destroy();
}

TEST_F(SimSerialisableTypesLua, ScriptMessagesTravelThroughTheMessageBase)
{
    ASSERT_EQ(bindDescriptions(R"(
        Greeting = {__type = "Greeting", __ctype = "CMessage", Members = {ByIndex = {
            m("count", 1), m("text", 2), m("where", 6, {instance_type = "vec2"}),
            m("who", 6, {instance_type = "CGuid"}),
        }}}
        Greeting.__index = Greeting
        _CLASSES = {Greeting = Greeting}
        registrar:bind("Greeting", Greeting)
    )"),
              "");
    ASSERT_TRUE(marshaller.build(L, &registrar)) << marshaller.lastError();
    ASSERT_EQ(tvtest::runLua(L, R"(
        sent = setmetatable({count = 3, text = "hello", where = native.vec2(1, 2)}, Greeting)
        native.CMessage.init(sent)
    )"),
              "");

    // From Lua, as the value on top.
    lua_getglobal(L, "sent");
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        {
            paSerialiser s(&stream, &marshaller, stream.mode());
            ASSERT_TRUE(marshaller.serialiseLuaObject(s)) << marshaller.lastError();
        }
        ASSERT_TRUE(stream.finish());
    }
    lua_settop(L, 0);
    paMessageBuffer* reading = paMessageBuffer::makeReaderOf(*buffer);
    paMessageBuffer::destroy(buffer);
    {
        paRangeCoderStream stream(reading);
        paSerialiser s(&stream, &marshaller, stream.mode());
        ASSERT_TRUE(marshaller.serialiseLuaObject(s)) << marshaller.lastError();
    }
    paMessageBuffer::destroy(reading);
    lua_setglobal(L, "received");
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(received ~= sent and received.count == 3 and received.text == "hello")
        assert(received.where == native.vec2(1, 2) and received.who == nil)
        assert(getmetatable(received) == Greeting and received.__cinstance ~= nil)
    )"),
              "");

    // Natively, as the network codes a script's message: by its type index.
    lua_getglobal(L, "sent");
    CMessage* message = static_cast<CMessage*>(luaToClassInstance(L, &g_CMessageClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(message, nullptr);
    const std::vector<uint8_t> block = requesttest::writeObject(marshaller, message);
    ASSERT_FALSE(block.empty());
    paMarshalObject* read = requesttest::readObject(marshaller, block);
    CMessage* back = dynamic_cast<CMessage*>(read);
    ASSERT_NE(back, nullptr);
    lua_gc(L, LUA_GCCOLLECT, 0); // the new message's table survives until it is held
    back->hold();
    back->push(L);
    lua_setglobal(L, "nativeBack");
    EXPECT_EQ(tvtest::runLua(L, "assert(nativeBack.count == 3 and nativeBack.text == 'hello')"), "");
    back->drop();
}

} // namespace

namespace {

TEST_F(SimSerialisableTypesLua, ScriptRequestsTravelThroughTheRequestBase)
{
    luaPushValue<CMarshallingRegistrar*>(L, &registrar);
    lua_setglobal(L, "registrar");
    ASSERT_EQ(tvtest::runLua(L, R"(
        local function m(name, code) return {name = name, __marshalling_type = code} end
        Bowl = {__type = "Bowl", __ctype = "CSimulationRequest", Members = {ByIndex = {m("pace", 0), m("line", 1)}}}
        Bowl.__index = Bowl
        Hidden = {__type = "Hidden", __ctype = "CSimulationRequest", Members = {ByIndex = {m("n", 1)}}}
        _CLASSES = {Bowl = Bowl}   -- Hidden's decoded tables cannot find their type
        registrar:bind("Bowl", Bowl)
        registrar:bind("Hidden", Hidden)
    )"),
              "");
    ASSERT_TRUE(marshaller.build(L, &registrar)) << marshaller.lastError();
    ASSERT_EQ(tvtest::runLua(L, R"(
        sent = setmetatable({pace = 140.5, line = 3}, Bowl)
        native.CSimulationRequest.init(sent)
        hidden = setmetatable({n = 1}, {__index = Hidden})
        native.CSimulationRequest.init(hidden)
    )"),
              "");
    lua_getglobal(L, "sent");
    CSimulationRequest* request =
        static_cast<CSimulationRequest*>(luaToClassInstance(L, &g_CSimulationRequestClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(request, nullptr);
    const std::vector<uint8_t> block = requesttest::writeObject(marshaller, request);
    ASSERT_FALSE(block.empty());
    paMarshalObject* read = requesttest::readObject(marshaller, block);
    CSimulationRequest* back = dynamic_cast<CSimulationRequest*>(read);
    ASSERT_NE(back, nullptr);
    lua_gc(L, LUA_GCCOLLECT, 0);
    back->hold();
    back->push(L);
    lua_setglobal(L, "received");
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(received ~= sent and received.pace == 140.5 and received.line == 3)
        assert(getmetatable(received) == Bowl)
    )"),
              "");
    back->drop();

    // A request whose decoded table cannot lead back to its type is refused
    // with the block, instead of raising an error inside the decoder.
    lua_getglobal(L, "hidden");
    CSimulationRequest* hidden =
        static_cast<CSimulationRequest*>(luaToClassInstance(L, &g_CSimulationRequestClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(hidden, nullptr);
    const std::vector<uint8_t> hiddenBlock = requesttest::writeObject(marshaller, hidden);
    ASSERT_FALSE(hiddenBlock.empty());
    EXPECT_EQ(requesttest::readObject(marshaller, hiddenBlock), nullptr);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(SimSerialisableTypesLua, ScriptObjectsNamingAnotherTypeAreRefusedNotCodedAsIt)
{
    luaPushValue<CMarshallingRegistrar*>(L, &registrar);
    lua_setglobal(L, "registrar");
    ASSERT_EQ(tvtest::runLua(L, R"(
        local function m(name, code) return {name = name, __marshalling_type = code} end
        Bowl = {__type = "Bowl", __ctype = "CSimulationRequest", Members = {ByIndex = {m("pace", 0)}}}
        Bowl.__index = Bowl
        Shout = {__type = "Shout", __ctype = "CMessage", Members = {ByIndex = {m("loud", 1)}}}
        Shout.__index = Shout
        Plain = {__type = "Plain", Members = {ByIndex = {m("n", 1)}}}
        _CLASSES = {Bowl = Bowl, Shout = Shout, Plain = Plain}
        registrar:bind("Bowl", Bowl)
        registrar:bind("Shout", Shout)
        registrar:bind("Plain", Plain)
    )"),
              "");
    ASSERT_TRUE(marshaller.build(L, &registrar)) << marshaller.lastError();
    ASSERT_EQ(tvtest::runLua(L, R"(
        sent = setmetatable({pace = 140.5}, Bowl)
        native.CSimulationRequest.init(sent)
    )"),
              "");
    lua_getglobal(L, "sent");
    CSimulationRequest* request =
        static_cast<CSimulationRequest*>(luaToClassInstance(L, &g_CSimulationRequestClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(request, nullptr);
    int32_t hashIndex = -1;
    for (int32_t i = 0; i < marshaller.typeCount(); ++i)
        if (marshaller.typeName(i) == paString::fromCString("CGameStateHashResult"))
            hashIndex = i;
    ASSERT_GE(hashIndex, 0);
    // A script rewrites its class's type id: a native type's (coding the
    // request as a hash result would read it as one), a script type of
    // another base, one with no native part, one past the types.
    const struct {
        const char* what;
        std::string id;
    } cases[] = {
        {"a native type", std::to_string(hashIndex)},
        {"a message type", "Shout.__type_id"},
        {"a plain script type", "Plain.__type_id"},
        {"past the types", "100000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(tvtest::runLua(L, ("Bowl.__type_id = " + c.id).c_str()), "");
        EXPECT_TRUE(requesttest::writeObject(marshaller, request).empty());
    }
}

// A class's object travels natively, never in a script message's polymorphic
// member (its Lua value has no "__type_id" to write there). A peer's block
// that puts one there fails the message's decode, natively and in Lua,
// instead of giving a message that cannot be sent again; the same block
// holding a script's object decodes and codes back to the same bytes.
TEST_F(SimSerialisableTypesLua, AClassObjectInAScriptMessagesPolymorphicMemberFailsTheBlock)
{
    ASSERT_EQ(bindDescriptions(R"(
        Shout = {__type = "Shout", __ctype = "CMessage", Members = {ByIndex = {
            m("request", 5, {instance_type = "Anything"}),
        }}}
        Shout.__index = Shout
        Plain = {__type = "Plain", Members = {ByIndex = {m("n", 1)}}}
        Plain.__index = Plain
        _CLASSES = {Shout = Shout, Plain = Plain}
        registrar:bind("Shout", Shout)
        registrar:bind("Plain", Plain)
        plain = setmetatable({n = 7}, Plain)
    )"),
              "");
    ASSERT_TRUE(marshaller.build(L, &registrar)) << marshaller.lastError();
    ASSERT_EQ(tvtest::runLua(L, "shoutType = Shout.__type_id"), "");
    const int32_t shout = int32_t(tvtest::globalNumber(L, "shoutType", -1));
    // The message's index, then the member's object as a writer would code it.
    const auto shoutHolding = [&](const std::function<bool(paSerialiser&)>& codeMember) {
        std::vector<uint8_t> block;
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        {
            paRangeCoderStream stream(buffer);
            bool ok;
            {
                paSerialiser s(&stream, &marshaller, stream.mode());
                uint64_t index = uint64_t(shout);
                s.coder()->codeValue(&index, uint64_t(marshaller.typeCount()));
                ok = codeMember(s) && s.isOk();
            }
            if (stream.finish() && ok)
                block.assign(buffer->data(), buffer->data() + buffer->position());
        }
        paMessageBuffer::destroy(buffer);
        return block;
    };

    lua_getglobal(L, "plain");
    const std::vector<uint8_t> wellFormed =
        shoutHolding([&](paSerialiser& s) { return marshaller.serialiseLuaObject(s); });
    lua_settop(L, 0);
    ASSERT_FALSE(wellFormed.empty()) << marshaller.lastError();
    paMarshalObject* read = requesttest::readObject(marshaller, wellFormed);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(requesttest::writeObject(marshaller, read), wellFormed);
    read->destroy();

    // A class's Lua form is its object coded typed, behind the class's index.
    CGameStateHashResult* hash = new CGameStateHashResult();
    CMatchTypeSerialisable* matchType = new CMatchTypeSerialisable();
    for (paMarshalObject* object : {static_cast<paMarshalObject*>(hash), static_cast<paMarshalObject*>(matchType)}) {
        const int32_t index = marshaller.typeIndexOf(*object);
        SCOPED_TRACE(marshaller.typeName(index).c_str());
        ASSERT_GE(index, 0);
        const std::vector<uint8_t> block = shoutHolding([&](paSerialiser& s) {
            uint64_t classIndex = uint64_t(index);
            s.coder()->codeValue(&classIndex, uint64_t(marshaller.typeCount()));
            paMarshalObject* typed = object;
            return marshaller.serialiseTyped(s, &typed);
        });
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(requesttest::readObject(marshaller, block), nullptr);
        EXPECT_FALSE(tvtest::readLuaObject(marshaller, block));
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_NE(std::string(marshaller.lastError()).find("never travels as a script's object"), std::string::npos)
            << marshaller.lastError();
    }
    hash->destroy();
    matchType->destroy();
}

// A script request's type id and name are read when it is made, and a list
// holds what it writes until it is done: a script's metamethod that empties
// the list never runs while the list is coded, and could free nothing if it
// did.
CRequestList* g_listEmptiedByScript = nullptr;

int emptyListFromScript(lua_State*)
{
    g_listEmptiedByScript->clear();
    return 0;
}

// Keeps the request names a list reports.
class RequestNameSink final : public paBandwidthSink {
public:
    void publishCategories(const paBandwidthCategory*, int32_t) override {}
    void reportEntry(uint32_t, const paString&, const char* text, uint32_t) override { names.push_back(text); }
    std::vector<std::string> names;
};

TEST_F(SimSerialisableTypesLua, ARequestsMetamethodNeverEmptiesTheListBeingCoded)
{
    const struct {
        const char* what;
        // Gives request `a` a class whose lookups call `trap` for what it misses.
        const char* arm;
        bool written;
    } cases[] = {
        // Its table no longer leads back to its type without a call: refused.
        {"its type id", "setmetatable(a, {__index = trap})", false},
        {"its type name",
         "setmetatable(a, {__index = setmetatable({__type_id = Bowl.__type_id}, {__index = trap})})", true},
    };
    luaPushValue<CMarshallingRegistrar*>(L, &registrar);
    lua_setglobal(L, "registrar");
    lua_register(L, "emptyTheList", emptyListFromScript);
    ASSERT_EQ(tvtest::runLua(L, R"(
        local function m(name, code) return {name = name, __marshalling_type = code} end
        Bowl = {__type = "Bowl", __ctype = "CSimulationRequest", Members = {ByIndex = {m("pace", 0)}}}
        Bowl.__index = Bowl
        _CLASSES = {Bowl = Bowl}
        registrar:bind("Bowl", Bowl)
        function trap(t, k)
            calls = calls + 1
            emptyTheList()
            return Bowl[k]
        end
    )"),
              "");
    ASSERT_TRUE(marshaller.build(L, &registrar)) << marshaller.lastError();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRequestList list;
        RequestNameSink sink;
        CBandwidthMonitor monitor(&sink);
        list.setBandwidthMonitor(&monitor);
        g_listEmptiedByScript = &list;
        ASSERT_EQ(tvtest::runLua(L, R"(
            calls = 0
            a = setmetatable({pace = 1}, Bowl)
            native.CSimulationRequest.init(a)
            b = setmetatable({pace = 2}, Bowl)
            native.CSimulationRequest.init(b)
        )"),
                  "");
        for (const char* name : {"a", "b"}) {
            lua_getglobal(L, name);
            list.add(static_cast<CRequest*>(luaToClassInstance(L, &g_CSimulationRequestClassInfo, -1)));
            lua_settop(L, 0);
        }
        ASSERT_EQ(tvtest::runLua(L, c.arm), "");
        sink.names.clear();

        const std::vector<uint8_t> block = requesttest::writeObject(marshaller, &list);
        EXPECT_EQ(!block.empty(), c.written);
        EXPECT_EQ(tvtest::evalLua(L, "calls"), "0");
        EXPECT_EQ(list.count(), 2);
        if (c.written)
            EXPECT_EQ(sink.names, (std::vector<std::string>{"Bowl", "Bowl"}));
        list.setBandwidthMonitor(nullptr);
        g_listEmptiedByScript = nullptr;
    }
}

} // namespace
