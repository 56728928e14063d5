// Analytics sessions from scripts and from statistics sources: the header,
// the property rules for keys and values, rows, and single-precision numbers.
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/panet/transport/UserId.h"
#include "engine/panet/transport/analytics/paAnalyticsRow.h"
#include "engine/panet/transport/analytics/paAnalyticsStatsSource.h"
#include "game/app/analytics/CAnalyticsService.h"
#include "game/app/analytics/detail/CAnalyticsSession.h"
#include "tests/engine/panet/transport/analytics_row_test_peer.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t kStartSeconds = 1700000123;

int64_t fixedClock()
{
    return kUnixEpochFileTime + kStartSeconds * 10000000;
}

paString text(const char* value)
{
    return paString::fromCString(value);
}

class Analytics : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterUTCTime(scope);
        luaRunClassRegistration(scope, g_UserIdRegistration);
        luaRegisterCAnalyticsService(scope);
    }
    void SetUp() override
    {
        previousClock = setUtcFileTimeClock(&fixedClock);
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        luaPushObjectPointer(L, &g_CAnalyticsServiceClassInfo, &service);
        lua_setglobal(L, "service");
    }
    void TearDown() override
    {
        LuaStateTest::TearDown();
        setUtcFileTimeClock(previousClock);
    }

    // The session a script left in the global `name`.
    CAnalyticsSession* sessionOf(const char* name)
    {
        lua_getglobal(L, name);
        auto* session = static_cast<CAnalyticsSession*>(luaCheckSelf(L, &g_CAnalyticsSessionClassInfo, -1));
        lua_settop(L, -2);
        return session;
    }

    paFileTimeClock previousClock = nullptr;
    CAnalyticsService service;
};

TEST_F(Analytics, HeaderWithoutUserId)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        s = native.CAnalyticsSession()
        assert(s.blobIndex == 0, "a new session reads blob index 0")
        s:addHeaderInfo(service, "match", "details unused")
        assert(s.hashedUserId == "<nullkey>")
        assert(s.sessionName == "match")
        assert(s.hashedConsoleId == "")
        assert(s.blobIndex == 1)
        key = s.sessionKey
        seconds = tostring(s.startTime)
    )"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "key"), ":" + std::to_string(kStartSeconds));
    EXPECT_EQ(tvtest::globalText(L, "seconds"), std::to_string(kStartSeconds));
    EXPECT_EQ(sessionOf("s")->getBlobIndex(), 0);
}

TEST_F(Analytics, HeaderWithUserIdAndWritableFields)
{
    const UserId user = UserId::fromPlatformId(0x1234);
    luaPushValue(L, user);
    lua_setglobal(L, "user");
    EXPECT_EQ(tvtest::runLua(L, R"(
        s = native.CAnalyticsSession()
        s:addHeaderInfo(service, "net", "", user)
        hashed = s.hashedUserId
        s.sessionKey = "mine"
        s.blobIndex = 5
        expectError(function() s.sessionName = "other" end)
        expectError(function() s.hashedUserId = "other" end)
        expectError(function() s:addHeaderInfo(nil, "x", "") end)
        expectError(function() s:addHeaderInfo(service, {}, "") end)
        expectError(function() s:addHeaderInfo(service, "x", "", "not a user id") end)
    )"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "hashed"), user.hash().c_str());
    CAnalyticsSession* session = sessionOf("s");
    EXPECT_STREQ(session->getSessionKey().c_str(), "mine");
    EXPECT_EQ(session->getBlobIndex(), 4);
    EXPECT_STREQ(session->getSessionName().c_str(), "net");
}

TEST(AnalyticsSessionKey, CutsTheConsoleIdToSevenCharacters)
{
    struct LongIdService : CAnalyticsService {
        paString getHashedConsoleId() const override { return paString::fromCString("ABCDEFGHIJ"); }
    } longId;
    struct ShortIdService : CAnalyticsService {
        paString getHashedConsoleId() const override { return paString::fromCString("AB"); }
    } shortId;
    const paFileTimeClock previous = setUtcFileTimeClock(&fixedClock);
    CAnalyticsSession a;
    a.addHeaderInfo(longId, text("a"), nullptr);
    EXPECT_EQ(std::string(a.getSessionKey().c_str()), "ABCDEFG:" + std::to_string(kStartSeconds));
    CAnalyticsSession b;
    b.addHeaderInfo(shortId, text("b"), nullptr);
    EXPECT_EQ(std::string(b.getSessionKey().c_str()), "AB:" + std::to_string(kStartSeconds));
    setUtcFileTimeClock(previous);
}

TEST_F(Analytics, PropertyRules)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        s = native.CAnalyticsSession()
        s:addProperty(1, true)
        s:addProperty("table", {})
        s:addProperty("fn", print)
        s:addProperty({}, "key not usable")
        s:addProperty(true, "key not usable")
        s:addProperty("big", 16777217)
        s:addProperty("name", "first")
        s:addProperty("name", "second")
        s:addProperty("name", 3)
        s:addProperty(2.5, false)
        s:addProperty("time", native.UserId())
        s:addProperty("nothing")
    )"),
              "");
    const paAnalyticsRow& p = sessionOf("s")->getProperties();
    ASSERT_NE(paAnalyticsRowTestPeer(p).findBool(text("1")), nullptr);
    EXPECT_TRUE(*paAnalyticsRowTestPeer(p).findBool(text("1")));
    EXPECT_EQ(paAnalyticsRowTestPeer(p).findBool(text("table")), nullptr);
    EXPECT_EQ(paAnalyticsRowTestPeer(p).findString(text("table")), nullptr);
    EXPECT_EQ(paAnalyticsRowTestPeer(p).findString(text("fn")), nullptr);
    ASSERT_NE(paAnalyticsRowTestPeer(p).findNumber(text("big")), nullptr);
    EXPECT_EQ(*paAnalyticsRowTestPeer(p).findNumber(text("big")), 16777216.0f);
    // One name, two types: in two maps; the same type again replaces.
    ASSERT_NE(paAnalyticsRowTestPeer(p).findString(text("name")), nullptr);
    EXPECT_STREQ(paAnalyticsRowTestPeer(p).findString(text("name"))->c_str(), "second");
    ASSERT_NE(paAnalyticsRowTestPeer(p).findNumber(text("name")), nullptr);
    EXPECT_EQ(*paAnalyticsRowTestPeer(p).findNumber(text("name")), 3.0f);
    ASSERT_NE(paAnalyticsRowTestPeer(p).findBool(text("2.5")), nullptr);
    EXPECT_FALSE(*paAnalyticsRowTestPeer(p).findBool(text("2.5")));
    // A userdata goes through its __tostring.
    ASSERT_NE(paAnalyticsRowTestPeer(p).findString(text("time")), nullptr);
    EXPECT_STREQ(paAnalyticsRowTestPeer(p).findString(text("time"))->c_str(), "<INVALID ID>");
    const paAnalyticsRowTestPeer row(p);
    EXPECT_EQ(row.getNumberCount() + row.getStringCount() + row.getBoolCount(), 6);
}

TEST_F(Analytics, RowsTakeEveryPairAndTheRowType)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        s = native.CAnalyticsSession()
        typed = {__type = "Score", runs = 4, [7] = "seven", out = false, skip = {}}
        s:addRow(typed)
        untyped = {__ROWTYPE = "stale", only = 1}
        s:addRow(untyped)
        assert(typed.__ROWTYPE == "Score")
        assert(untyped.__ROWTYPE == nil, "a table without __type loses its old row type")
        expectError(function() s:addRow("not a table") end)
        expectError(function() s:addRow({__type = {}}) end, "__type")
    )"),
              "");
    CAnalyticsSession* session = sessionOf("s");
    ASSERT_EQ(session->getRowCount(), 2);
    const paAnalyticsRow& typed = session->getRow(0);
    EXPECT_STREQ(paAnalyticsRowTestPeer(typed).findString(text("__ROWTYPE"))->c_str(), "Score");
    EXPECT_STREQ(paAnalyticsRowTestPeer(typed).findString(text("__type"))->c_str(), "Score");
    EXPECT_EQ(*paAnalyticsRowTestPeer(typed).findNumber(text("runs")), 4.0f);
    EXPECT_STREQ(paAnalyticsRowTestPeer(typed).findString(text("7"))->c_str(), "seven");
    EXPECT_FALSE(*paAnalyticsRowTestPeer(typed).findBool(text("out")));
    const paAnalyticsRowTestPeer row(typed);
    EXPECT_EQ(row.getNumberCount() + row.getStringCount() + row.getBoolCount(), 5);
    const paAnalyticsRow& untyped = session->getRow(1);
    EXPECT_EQ(paAnalyticsRowTestPeer(untyped).findString(text("__ROWTYPE")), nullptr);
    EXPECT_EQ(*paAnalyticsRowTestPeer(untyped).findNumber(text("only")), 1.0f);
}

// A __tostring that a script wrote runs in the middle of a row: it may add
// rows (moving the array the row lives in) or finalise the session itself.
TEST_F(Analytics, ScriptCodeInsideARowCannotCorruptIt)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        s = native.CAnalyticsSession()
        local id = native.UserId()
        local mt = getmetatable(id)
        local plain = mt.__tostring
        mt.__tostring = function(v)
            for i = 1, 40 do s:addRow({n = i}) end
            return "grown"
        end
        s:addRow({a = id, b = 2})
        mt.__tostring = plain
    )"),
              "");
    CAnalyticsSession* session = sessionOf("s");
    ASSERT_EQ(session->getRowCount(), 41);
    EXPECT_STREQ(paAnalyticsRowTestPeer(session->getRow(0)).findString(text("a"))->c_str(), "grown");
    EXPECT_EQ(*paAnalyticsRowTestPeer(session->getRow(0)).findNumber(text("b")), 2.0f);

    const std::string error = tvtest::runLua(L, R"(
        local victim = native.CAnalyticsSession()
        local id = native.UserId()
        local mt = getmetatable(id)
        local plain = mt.__tostring
        local gc = getmetatable(victim).__gc
        mt.__tostring = function() gc(victim) return "gone" end
        local ok, message = pcall(victim.addProperty, victim, "k", id)
        mt.__tostring = plain
        assert(not ok)
        error(message)
    )");
    EXPECT_NE(error.find("CAnalyticsSession"), std::string::npos) << error;
}

class TwoRowSource : public paAnalyticsStatsSource {
public:
    void report(paAnalyticsRowFactory newRow, void* user) override
    {
        for (int i = 0; i < 2; ++i) {
            paAnalyticsRow* row = newRow(user);
            row->setString(text("__ROWTYPE"), text("BandwidthUsage"));
            row->setNumber(text("numberSent"), float(10 + i));
        }
    }
};

TEST_F(Analytics, StatisticsSourcesAppendRows)
{
    EXPECT_EQ(tvtest::runLua(L, "s = native.CAnalyticsSession() s:addRow({first = true})"), "");
    CAnalyticsSession* session = sessionOf("s");
    TwoRowSource source;
    CAnalyticsStatsReciever* receiver = session;
    receiver->receiveStats(&source);
    ASSERT_EQ(session->getRowCount(), 3);
    EXPECT_TRUE(*paAnalyticsRowTestPeer(session->getRow(0)).findBool(text("first")));
    EXPECT_EQ(*paAnalyticsRowTestPeer(session->getRow(1)).findNumber(text("numberSent")), 10.0f);
    EXPECT_EQ(*paAnalyticsRowTestPeer(session->getRow(2)).findNumber(text("numberSent")), 11.0f);
    EXPECT_STREQ(paAnalyticsRowTestPeer(session->getRow(2)).findString(text("__ROWTYPE"))->c_str(), "BandwidthUsage");
}

TEST_F(Analytics, ServiceAnswers)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(service:isBusy() == false)
        assert(service:getHashedConsoleId() == "")
        local s = native.CAnalyticsSession()
        service:submitSession(s)
        expectError(function() native.CAnalyticsService() end)
    )"),
              "");
}

} // namespace
