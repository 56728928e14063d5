#pragma once
// What the online services' tests share: game constants of two machines of
// four local players, the Steam stand-in started and reset around each test,
// and two in-memory sessions joined so that each one's listener messages
// reach the other's listeners, with the sender's member id.
#include "engine/panet/session/PANetSession.h"
#include "game/online/CIGameConstants.h"
#include "platform/steam/steam.h"
#include "tests/engine/panet/connector/fake_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace onlinetest {

class TestConstants final : public CIGameConstants {
public:
    uint32_t getGameId() const override { return 10; }
    uint32_t getTitleId() const override { return 11; }
    int32_t getMachinesPerSession() const override { return 2; }
    int32_t maxLocalPlayers() const override { return 4; }
    uint64_t getFacebookApplicationId() const override { return 0; }
    int32_t getMinimumAge() const override { return 0; }
    const char* getServiceConfigurationId() const override { return "00000000-0000-0000-0000-000000000000"; }
    const char* getFurtherText() const override { return ""; }
};

// Starts the Steam stand-in (logged on) and resets it afterwards.
class SteamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::steam::testing::reset();
        ASSERT_TRUE(plat::steam::init());
    }
    void TearDown() override { plat::steam::testing::reset(); }
};

// Hands a message to every listener of the session as its member `from` sent it.
inline void deliver(sessiontest::FakeSession& to, const std::vector<uint8_t>& bytes, int32_t from)
{
    to.listenerList().notify(
        [&](PANetSessionListener* l) { l->onListenerMessage(bytes.data(), int32_t(bytes.size()), from); });
}

// A host (member 0) and a client (member 1) of one session.
struct SessionPair {
    sessiontest::FakeSession host{PANetSession::kRoleHost, 0, nullptr};
    sessiontest::FakeSession client{PANetSession::kRoleClient, 1, nullptr};
    size_t hostSent = 0;
    size_t clientSent = 0;

    SessionPair() { host.setPresent(1, true); }

    // Moves what each side sent since the last pump to the other side.
    void pump()
    {
        move(host, hostSent, client);
        move(client, clientSent, host);
    }

private:
    static void move(sessiontest::FakeSession& from, size_t& cursor, sessiontest::FakeSession& to)
    {
        for (; cursor < from.sent.size(); ++cursor) {
            const auto& s = from.sent[cursor];
            for (int32_t member : s.members)
                if (member == to.getLocalDeviceId())
                    deliver(to, s.bytes, from.getLocalDeviceId());
        }
    }
};

} // namespace onlinetest
