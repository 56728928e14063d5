// The LAN finder: its broadcast reaches hosts through the loopback fan-out,
// which replies it keeps (only whole replies for its game; the version byte
// is not compared), one result per host address, at most 32, and what it
// answers once its window has ended.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/lan/PANetSocketSessionFinder.h"
#include "tests/engine/panet/lan/lan_join_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kLanFinderGameId = 747474;

std::vector<uint8_t> lanFinderReply(const char* description, uint32_t gameId = kLanFinderGameId,
                                    uint8_t version = paLan::kProtocolVersion)
{
    paLanFindReply reply;
    reply.version = version;
    reply.gameId = gameId;
    reply.hostUserId = UserId::fromPlatformId(77);
    std::memcpy(reply.description, description, std::strlen(description));
    std::vector<uint8_t> out(paLan::kFindReplySize);
    writeLanFindReply(out.data(), int32_t(out.size()), reply);
    return out;
}

std::string lanFinderDescription(PANetSessionFinder& finder, int32_t index)
{
    std::unique_ptr<PANetSessionInfo> info(finder.getSessionInfo(index));
    return info ? std::string(reinterpret_cast<const char*>(info->getData())) : std::string("<none>");
}

PANetSocketAddress lanFinderAddress(const PANetSocketSessionFinder& finder)
{
    PANetSocketAddress address;
    const_cast<PANetSocket&>(finder.socket()).GetLocalAddress(&address);
    return address;
}

// Updates the finder (no time passing) until it holds `count` results and
// the last one's description is `description`.
bool lanFinderWaitFor(PANetSocketSessionFinder& finder, int32_t count, const std::string& description)
{
    return tvtest::waitUntil([&] {
        finder.update(0.0f);
        return finder.sessionCount() == count && lanFinderDescription(finder, count - 1) == description;
    });
}

class LanFinder : public lanjointest::LanPortsTest {};

// One reply judged, then a marker reply from the same host: the first result
// the finder shows tells whether it kept the judged one.
struct LanFinderReplyRow {
    const char* name;
    uint32_t gameId;
    uint8_t version;
    int32_t size; // bytes sent of the reply
    bool kept;
};

class LanFinderReplies : public lanjointest::LanPortsTest, public ::testing::WithParamInterface<LanFinderReplyRow> {};

TEST_P(LanFinderReplies, BroadcastReachesTheHostAndItsReplyIsJudged)
{
    const LanFinderReplyRow& row = GetParam();
    lanjointest::LanFakePeer host;
    ASSERT_TRUE(host.open(lanjointest::lanJoinFirstAddress(), paLan::kHostPort));
    PANetSocketSessionFinder finder;
    finder.start(kLanFinderGameId);
    ASSERT_EQ(finder.getStatus(), PANetSessionFinder::kSearching);

    // The request went to 255.255.255.255 and arrives at the host's port.
    std::vector<uint8_t> request;
    PANetSocketAddress from;
    ASSERT_TRUE(host.receive(&request, &from)) << "the broadcast never reached the host";
    paLanFindRequest body;
    ASSERT_TRUE(readLanFindRequest(request.data(), int32_t(request.size()), &body));
    EXPECT_EQ(body.version, paLan::kProtocolVersion);
    EXPECT_EQ(body.gameId, kLanFinderGameId);
    EXPECT_TRUE(from == lanFinderAddress(finder));

    const std::vector<uint8_t> judged = lanFinderReply("judged", row.gameId, row.version);
    host.send(from, judged.data(), row.size);
    const std::vector<uint8_t> marker = lanFinderReply("marker");
    host.send(from, marker.data(), int32_t(marker.size()));
    ASSERT_TRUE(tvtest::waitUntil([&] {
        finder.update(0.0f);
        return finder.sessionCount() > 0;
    }));
    EXPECT_EQ(lanFinderDescription(finder, 0), row.kept ? "judged" : "marker");
    std::unique_ptr<PANetSessionInfo> info(finder.getSessionInfo(0));
    auto* lan = dynamic_cast<PANetSocketSessionInfo*>(info.get());
    ASSERT_NE(lan, nullptr);
    EXPECT_TRUE(lan->hostAddress() == host.address());
    EXPECT_EQ(lan->getSessionId(), uint64_t(lanjointest::lanJoinFirstAddress()));
    EXPECT_EQ(lan->hostUserId().platformId(), 77u);
}

const LanFinderReplyRow kLanFinderReplyRows[] = {
    {"OwnGame", kLanFinderGameId, paLan::kProtocolVersion, paLan::kFindReplySize, true},
    // A finder filters by game; hosts of other games answer every request.
    {"OtherGameIgnored", kLanFinderGameId + 1, paLan::kProtocolVersion, paLan::kFindReplySize, false},
    {"OtherVersionKept", kLanFinderGameId, paLan::kProtocolVersion + 1, paLan::kFindReplySize, true},
    {"ShortDatagramIgnored", kLanFinderGameId, paLan::kProtocolVersion, paLan::kFindReplySize - 1, false},
};

INSTANTIATE_TEST_SUITE_P(LanFinder, LanFinderReplies, ::testing::ValuesIn(kLanFinderReplyRows),
                         [](const ::testing::TestParamInfo<LanFinderReplyRow>& info) { return info.param.name; });

TEST_F(LanFinder, OneResultPerHostAddressAndThe33rdPushesOutTheFirst)
{
    PANetSocketSessionFinder finder;
    finder.start(kLanFinderGameId);
    ASSERT_EQ(finder.getStatus(), PANetSessionFinder::kSearching);
    const PANetSocketAddress to = lanFinderAddress(finder);

    // Two hosts on one IPv4 address (other ports) are one result: the later reply.
    lanjointest::LanFakePeer first, second;
    ASSERT_TRUE(first.open(lantest::lanTestIp(127, 0, 0, 10), 0));
    ASSERT_TRUE(second.open(lantest::lanTestIp(127, 0, 0, 10), 0));
    const std::vector<uint8_t> early = lanFinderReply("early"), late = lanFinderReply("late");
    first.send(to, early.data(), int32_t(early.size()));
    ASSERT_TRUE(lanFinderWaitFor(finder, 1, "early"));
    second.send(to, late.data(), int32_t(late.size()));
    ASSERT_TRUE(lanFinderWaitFor(finder, 1, "late"));
    std::unique_ptr<PANetSessionInfo> info(finder.getSessionInfo(0));
    EXPECT_TRUE(static_cast<PANetSocketSessionInfo*>(info.get())->hostAddress() == second.address());

    // 127.0.0.11 to .42: 32 more addresses; the 33rd distinct one pushes out .10.
    for (uint8_t last = 11; last <= 42; ++last) {
        lanjointest::LanFakePeer host;
        ASSERT_TRUE(host.open(lantest::lanTestIp(127, 0, 0, last), 0));
        const std::string text = "host " + std::to_string(last);
        const std::vector<uint8_t> reply = lanFinderReply(text.c_str());
        host.send(to, reply.data(), int32_t(reply.size()));
        const int32_t expected = last < 42 ? last - 9 : PANetSocketSessionFinder::kMaxResults;
        ASSERT_TRUE(lanFinderWaitFor(finder, expected, text)) << text;
    }
    EXPECT_EQ(lanFinderDescription(finder, 0), "host 11");
    EXPECT_EQ(lanFinderDescription(finder, 31), "host 42");
    EXPECT_EQ(finder.getSessionInfo(32), nullptr);
    EXPECT_EQ(finder.getSessionInfo(-1), nullptr);
}

TEST_F(LanFinder, WindowEndsAfterFourSecondsKeepingItsResults)
{
    PANetSocketSessionFinder finder;
    finder.start(kLanFinderGameId);
    lanjointest::LanFakePeer host;
    ASSERT_TRUE(host.open(lantest::lanTestIp(127, 0, 0, 10), 0));
    const std::vector<uint8_t> reply = lanFinderReply("kept");
    host.send(lanFinderAddress(finder), reply.data(), int32_t(reply.size()));
    ASSERT_TRUE(lanFinderWaitFor(finder, 1, "kept"));

    finder.update(3.9f);
    EXPECT_EQ(finder.getStatus(), PANetSessionFinder::kSearching);
    EXPECT_EQ(finder.searchCycleCount(), 0);
    finder.update(0.1f);
    EXPECT_EQ(finder.getStatus(), PANetSessionFinder::kIdle);
    EXPECT_EQ(finder.searchCycleCount(), 1);
    // Idle: nothing more is read, nothing is lost.
    const std::vector<uint8_t> later = lanFinderReply("later");
    host.send(lanFinderAddress(finder), later.data(), int32_t(later.size()));
    finder.update(0.1f);
    EXPECT_EQ(finder.searchCycleCount(), 1);
    EXPECT_EQ(lanFinderDescription(finder, 0), "kept");
    EXPECT_EQ(finder.getError().errorCode, uint32_t(NET_SUCCESS));
}

} // namespace
