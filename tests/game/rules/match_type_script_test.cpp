// Match types as scripts and peers see them: the Lua classes (properties,
// 1-based indices, views into the record, errors instead of stray reads),
// a script that builds, categorises and saves one, and the network form of
// the value and of CMatchTypeSerialisable, with damaged records refused.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "game/rules/format/CMatchType.h"
#include "game/rules/format/CMatchTypeSerialisable.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class MatchTypeScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCMatchTypeSerialisable(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    }

    // The CMatchType in the global, copied out.
    CMatchType global(const char* name)
    {
        lua_getglobal(L, name);
        const void* value = luaToClassInstance(L, &g_CMatchTypeClassInfo, -1);
        CMatchType m;
        if (value)
            m = *static_cast<const CMatchType*>(value);
        else
            ADD_FAILURE() << name << " is not a CMatchType";
        lua_settop(L, -2);
        return m;
    }
};

TEST_F(MatchTypeScript, BuildCategoriseAndSave)
{
    const char* script = R"(
        local N = native
        local m = N.CMatchType()
        assert(m:categoriseMatchType() == N.EMatchType.MT_Other)
        assert(N.CMatchType.MAX_FIELDING_RESTRICTIONS() == 4 and N.CMatchType.MAX_SESSIONS() == 4)
        assert(N.CMatchType.MAX_MATCH_TYPE_NAME_LENGTH() == 24)
        m.name = "Club Twenty"
        local first = m:getInnings(1)
        first.compulsoryClosureOversA = 20
        first.compulsoryClosureOversB = 20
        assert(m:categoriseMatchType() == N.EMatchType.MT_T20)
        assert(m:getMaxOversForInnings(1, 0) == 20 and m:getMaxOversForInnings(3, 0) == 1)
        m.oversPerDay = 40          -- sessions follow, then fixRestrictions: the new ball at 40
        assert(m:getSession(1).sessionLengthIn4MinuteIntervals == 40 and m:getSession(1).sessionLength == 160)
        assert(m.newBallAvailableAfterXOversWithCurrentBall == 40)
        assert(m:getSessionCount() == 1)
        m.havePowerplays = true
        m.haveMandatoryPowerplay = true
        m.powerplayEndOver = 6
        m.numFieldingRestrictions = 2
        m:getFieldingRestriction(1).duration = 10
        m:getFieldingRestriction(2).powerPlayIsForBattingTeam = true
        m:fixRestrictions()
        assert(m.numFieldingRestrictions == 1 and m:getFieldingRestriction(1).duration == 6)
        assert(m:getFieldingRestriction(2).powerPlayIsForBattingTeam == true)
        m.ballColourIndex = 2      -- 1-based in scripts
        assert(m.ballColourIndex == 2)
        m.ropeDistance = 256 + 2   -- byte fields keep the low 8 bits
        assert(m.ropeDistance == 2)
        m.decideWinnerOfDrawnMatch = N.EDecideWinnerOfDrawnMatch.PlaySuperOverToDecide
        assert(m:getFieldingRestrictionsRopeToUseInGame() == N.ERopeDistance.RD_Long)
        assert(N.ERestrictionMarks.RM_Solid ~= nil)

        local copy = N.CMatchType()
        copy:set(m)
        assert(copy == m and copy:compareOptions(m))
        copy.ballsPerOver = 8
        assert(copy == m and not copy:compareOptions(m))   -- equality is by name alone
        assert(copy:categoriseMatchType() == N.EMatchType.MT_Other)

        local box = N.CMatchTypeSerialisable()
        assert(box.matchType:categoriseMatchType() == N.EMatchType.MT_Other)
        box.matchType = m
        assert(box.matchType.name == "Club Twenty")
        built = m
    )";
    ASSERT_EQ(tvtest::runLua(L, script, "=build"), "");
    const CMatchType built = global("built");
    EXPECT_EQ(built.ballColourIndex, 1);
    EXPECT_EQ(built.decideWinnerOfDrawnMatch, PlaySuperOverToDecide);

    // Saved as the match state saves it, and read back whole.
    paKeyedBlob blob;
    CMatchType::declareSaveFields(&blob, "matchState");
    CDataBuffer buffer(blob.headerSize() + int32_t(blob.getDataSize()));
    const int32_t base = blob.writeHeader(&buffer, 0);
    built.writeSaveData(blob, &buffer, base, "matchState");
    paKeyedBlob readBlob;
    ASSERT_EQ(readBlob.readHeader(&buffer, 0), base);
    CMatchType read;
    ASSERT_TRUE(read.readSaveData(readBlob, &buffer, base, "matchState"));
    EXPECT_EQ(memcmp(&read, &built, sizeof read), 0);
    EXPECT_EQ(read.categoriseMatchType(), MT_T20);
}

TEST_F(MatchTypeScript, SettersAndErrors)
{
    const char* script = R"(
        local N = native
        local m = N.CMatchType()
        m.decideWinnerOfDrawnMatch = N.EDecideWinnerOfDrawnMatch.PlaySuperOverToDecide
        m.inningsPerSide = 2
        assert(m.decideWinnerOfDrawnMatch == N.EDecideWinnerOfDrawnMatch.NoWinnerIsFine)
        assert(m:categoriseMatchType() == N.EMatchType.MT_FirstClass)
        m.powerplayStartOver = 120
        assert(m.powerplayEndOver == 120)
        m.name = string.rep("x", 40)
        assert(#m.name == 24)
        assert(m:haveCompulsoryClosureInInnings(1) == false)
        expectError(function() m:getInnings(3) end, "innings 3 is outside 1-2")
        expectError(function() m:getInnings(0) end, "outside")
        expectError(function() m:getFieldingRestriction(5) end, "outside 1-4")
        expectError(function() m:getSession(-1) end, "outside 1-4")
        expectError(function() m:haveCompulsoryClosureInInnings(3) end, "outside 1-2")
        expectError(function() m.decideWinnerOfDrawnMatch = 1 end)
        -- A count a script sets beyond the records is only read up to them.
        m.inningsPerSide = 9
        m.numFieldingRestrictions = 200
        m:fixRestrictions()
        assert(m:getMaxOversInMatch() >= 0 and m:getPowerplayOversFree() >= 0)
        -- A view keeps its match type alive.
        local view = N.CMatchType():getSession(2)
        collectgarbage(); collectgarbage()
        view.intervalDurationMinutes = 15
        assert(view.intervalDurationMinutes == 15)
        -- Names go to a verification object; it says whether it took them.
        local taken = {}
        local verifier = {addString = function(self, s) taken[#taken + 1] = s; return #taken == 1 end}
        m.name = "Sunday"
        assert(m:addStringsToBeVerified(verifier) == '"Sunday"\n')
        assert(m:addStringsToBeVerified(verifier) == "")
        assert(taken[2] == "Sunday")
        m:print()
    )";
    EXPECT_EQ(tvtest::runLua(L, script, "=setters"), "");
}

TEST_F(MatchTypeScript, AVerifierThatMovesTheMatchTypeGetsItsNameStill)
{
    // The verifier is script code: finding its addString (a metamethod) or
    // running it grows the game-state block the match type is viewed in (the
    // block moves); the name it is given and the answer are the match
    // type's, read before, never the old block's.
    lua_getglobal(L, "native");
    {
        paLuaTableScope scope(L);
        luaRegisterCGameEntityManager(scope);
    }
    luaPushObjectHandle(L, new CGameEntityManager());
    lua_setglobal(L, "state");
    EXPECT_EQ(tvtest::runLua(L, R"(
        local Manager = native.CGameEntityManager
        local members = {}
        Manager.decorate(members, state, native.CMatchType, nil, "m",
                         Manager.allocFromGameState(native.CMatchType, state, "m"))
        members.m(state).name = "Sunday"
        local grown = 0
        local function grow()
            grown = grown + 1
            for k = 1, 8 do Manager.allocFromGameState(native.CMatchType, state, "grown" .. grown .. "." .. k) end
        end
        local given = {}
        local function addString(_, name)
            given[#given + 1] = name
            grow()
            return true
        end
        local verifiers = {{addString = addString},
                           setmetatable({}, {__index = function() grow() return addString end})}
        for _, verifier in ipairs(verifiers) do
            assert(members.m(state):addStringsToBeVerified(verifier) == '"Sunday"\n')
        end
        assert(grown == 3 and given[1] == "Sunday" and given[2] == "Sunday")
    )"),
              "");
}

TEST_F(MatchTypeScript, HostileScriptsGetLuaErrorsOnly)
{
    EXPECT_EQ(tvtest::runHostileSweep(L, R"lua(
        local N = native
        report = hostileSweep(N, {makers = {
            CMatchTypeInnings = function() return N.CMatchType():getInnings(2) end,
            CFieldingRestriction = function() return N.CMatchType():getFieldingRestriction(4) end,
            CSession = function() return N.CMatchType():getSession(4) end,
        }})
        for _, name in ipairs({"CMatchType", "CMatchTypeInnings", "CFieldingRestriction", "CSession",
                               "CMatchTypeSerialisable"}) do
            assert(report.live[name], "no live " .. name .. " was swept")
        end
    )lua"),
              "");
}

// ---- Network form

struct Block {
    std::vector<uint8_t> bytes;
};

// Codes the Lua value on top through the value type's coding.
Block writeValue(lua_State* L)
{
    Block block;
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        bool ok;
        {
            paSerialiser s(&stream, nullptr, stream.mode());
            paMarshalContext context{L, nullptr, &s, s.mode(), 0, 1000, {}};
            ok = serialiseMatchTypeValue(context);
        }
        if (stream.finish() && ok)
            block.bytes.assign(buffer->data(), buffer->data() + buffer->position());
    }
    paMessageBuffer::destroy(buffer);
    return block;
}

// Pushes the decoded value, or returns false with the context's error.
bool readValue(lua_State* L, const Block& block, std::string* error)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(block.bytes.data(), int32_t(block.bytes.size()));
    bool ok;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        paMarshalContext context{L, nullptr, &s, s.mode(), 0, 1000, {}};
        ok = serialiseMatchTypeValue(context) && s.isOk();
        *error = context.error;
    }
    paMessageBuffer::destroy(buffer);
    return ok;
}

TEST_F(MatchTypeScript, ValueTravelsAsItsBytes)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        sent = native.CMatchType()
        sent.name = "Peer"
        sent:getInnings(1).compulsoryClosureOversA = 50
        sent:getInnings(1).compulsoryClosureOversB = 50
    )"),
              "");
    lua_getglobal(L, "sent");
    const Block block = writeValue(L);
    lua_settop(L, 0);
    ASSERT_FALSE(block.bytes.empty());

    std::string error;
    ASSERT_TRUE(readValue(L, block, &error)) << error;
    lua_setglobal(L, "received");
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(received.name == "Peer" and received:categoriseMatchType() == native.EMatchType.MT_ListA)
        assert(received:compareOptions(sent))
    )"),
              "");

    // Not a match type: writing refuses with a message.
    lua_pushinteger(L, 5);
    EXPECT_TRUE(writeValue(L).bytes.empty());
    lua_settop(L, 0);
}

TEST_F(MatchTypeScript, DamagedValueFromAPeerIsRefused)
{
    struct Row {
        const char* what;
        size_t offset;
        uint8_t value;
        const char* fragment;
    } rows[] = {
        {"balls per over 0", 38, 0, "balls"},
        {"innings per side 3", 29, 3, "innings"},
        {"five restrictions", 55, 5, "restrictions"},
        {"unterminated name", 24, 'x', "terminator"},
        {"rope 9", 27, 9, "rope"},
        {"draw decision 3", 58, 3, "drawn"},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(tvtest::runLua(L, "sent = native.CMatchType(); sent.name = string.rep('n', 24)"), "");
        lua_getglobal(L, "sent");
        CMatchType* sent = static_cast<CMatchType*>(luaToClassInstance(L, &g_CMatchTypeClassInfo, -1));
        ASSERT_NE(sent, nullptr);
        reinterpret_cast<uint8_t*>(sent)[row.offset] = row.value;
        const Block block = writeValue(L); // writing does not judge
        lua_settop(L, 0);
        ASSERT_FALSE(block.bytes.empty()) << row.what;
        std::string error;
        EXPECT_FALSE(readValue(L, block, &error)) << row.what;
        EXPECT_NE(error.find(row.fragment), std::string::npos) << row.what << ": " << error;
        EXPECT_EQ(lua_gettop(L), 0) << row.what;
    }
}

TEST(MatchTypeSerialisable, CodedAsTheRecordsBytes)
{
    CMatchType m;
    m.setName("Bytes");
    requesttest::ValueLog log;
    paSerialiser s(&log, nullptr, log.mode());
    ASSERT_TRUE(serialiseMatchType(s, &m));
    ASSERT_EQ(log.values.size(), sizeof(CMatchType));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&m);
    for (size_t i = 0; i < sizeof(CMatchType); ++i) {
        EXPECT_EQ(log.values[i].value, bytes[i]) << i;
        EXPECT_EQ(log.values[i].n, 256u) << i;
    }
}

TEST(MatchTypeSerialisable, TravelsThroughTheMarshaller)
{
    CMarshallingRegistrar registrar;
    CMatchTypeSerialisable::registerType(registrar);
    CMarshaller marshaller;
    ASSERT_TRUE(marshaller.build(nullptr, &registrar)) << marshaller.lastError();

    CMatchTypeSerialisable* sent = new CMatchTypeSerialisable();
    EXPECT_EQ(sent->typeId(), 0);
    EXPECT_STREQ(sent->typeName().c_str(), "paMatchTypeSerialisable");
    sent->matchType.setName("Two Day");
    sent->matchType.inningsPerSide = 2;
    sent->matchType.daysPerMatch = 2;
    const std::vector<uint8_t> block = requesttest::writeObject(marshaller, sent);
    ASSERT_FALSE(block.empty());
    paMarshalObject* read = requesttest::readObject(marshaller, block);
    ASSERT_NE(read, nullptr);
    CMatchTypeSerialisable* received = dynamic_cast<CMatchTypeSerialisable*>(read);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->useCount(), 0);
    EXPECT_EQ(memcmp(&received->matchType, &sent->matchType, sizeof(CMatchType)), 0);
    read->destroy();

    sent->matchType.inningsPerSide = 7; // a peer's damaged record
    const std::vector<uint8_t> damaged = requesttest::writeObject(marshaller, sent);
    ASSERT_FALSE(damaged.empty());
    EXPECT_EQ(requesttest::readObject(marshaller, damaged), nullptr);
    sent->destroy();
}

} // namespace
