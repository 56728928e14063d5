#pragma once
// Several Steam users in one process on the stand-in's hub, each with a
// session of its own: pump runs each user's callbacks and session update
// as that user.
#include "engine/panet/session/PANetSessionListener.h"
#include "engine/panet/steam/PANetSteamSession.h"
#include "engine/panet/steam/paSteamProtocol.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace steamtest {

namespace steam = plat::steam;


// Ids are consecutive, so an index maps straight to an id: userId(3) is 0x0110000100001003.
inline steam::SteamId userId(int i) { return 0x0110000100001000ull + uint64_t(i); }

// Records listener callbacks in arrival order so that a test can compare them afterwards; losing
// session control is deliberately not recorded.
struct Events : PANetSessionListener {
    std::vector<int> joined;
    std::vector<int> left;
    std::vector<std::vector<uint8_t>> listenerMessages;
    void onMemberJoined(PANetSession*, int32_t member) override { joined.push_back(member); }
    void onMemberLeft(PANetSession*, int32_t member) override { left.push_back(member); }
    void onSessionControlLost(PANetSession*, int32_t) override {}
    void onListenerMessage(const void* data, int32_t length, int32_t) override
    {
        // The bytes are copied out, so a test can still read them after the callback has returned.
        const uint8_t* p = static_cast<const uint8_t*>(data);
        listenerMessages.emplace_back(p, p + length);
    }
};

class Hub {
public:
    // users: how many clients the hub has (client 0 is the host's user).
    explicit Hub(int users)
    {
        // Users share their index with the fixed events array, which has 12 entries.
        EXPECT_LE(users, 12);
        steam::testing::reset();
        steam::init();
        steam::testing::setUserId(userId(0));
        // User 0 already exists through setUserId, so clients start at 1 and are added in index
        // order, which as() relies on.
        for (int i = 1; i < users; ++i)
            steam::testing::addClient(userId(i), ("user" + std::to_string(i)).c_str());
        sessions.resize(size_t(users));
    }
    ~Hub()
    {
        // Sessions go before the final reset, each with its own user active. Left to member
        // destruction they would outlive events, which is declared later and so destroyed earlier,
        // while still holding listeners in it.
        for (size_t i = 0; i < sessions.size(); ++i) {
            as(int(i));
            sessions[i].reset();
        }
        steam::testing::reset();
    }
    void as(int user) { steam::testing::setActiveClient(user); }

    // Must run before join(), which uses both the lobby and sessions[0].
    PANetSteamSession& host()
    {
        as(0);
        // A real lobby: peers are let in only as its members.
        struct Created {
            uint64_t lobby = 0;
            void onCreated(const steam::LobbyCreated& created, bool) { lobby = created.lobby; }
        } created;
        steam::PendingCall<Created, steam::LobbyCreated> call;
        call.set(steam::matchmaking()->createLobby(steam::kLobbyPublic, 8), &created, &Created::onCreated);
        // The lobby id arrives only through this callback run; created and call are locals, so the
        // result has to be delivered before host() returns.
        steam::runCallbacks();
        lobby = created.lobby;
        sessions[0] = std::make_unique<PANetSteamSession>(nullptr, nullptr);
        const char info[] = "settings";
        const uint8_t member[4] = {'h', 'o', 's', 't'};
        sessions[0]->initialiseAsHost(lobby, info, sizeof info, member, sizeof member);
        sessions[0]->addListener(&events[0]);
        return *sessions[0];
    }

    // The joiner's request, raw, as its join task sends it.
    void request(int user)
    {
        as(user);
        steam::matchmaking()->joinLobby(lobby);
        // User 1 sends 'b' followed by zeros, with its Steam id written at offset 64.
        uint8_t packet[steamwire::kJoinRequestBytes] = {uint8_t('a' + user)};
        steamwire::put64(packet + 64, userId(user));
        steam::networking()->sendP2PPacket(userId(0), packet, sizeof packet, steam::kReliable, steamwire::kJoinRequest);
    }

    // The host's answer to user on the accept channel (0 when none came).
    int readAccept(int user, std::vector<uint8_t>* accept = nullptr)
    {
        as(user);
        uint8_t packet[1400];
        uint32_t length = 0;
        steam::SteamId from = 0;
        if (!steam::networking()->readP2PPacket(packet, sizeof packet, &length, &from, steamwire::kJoinAccept))
            return 0;
        if (accept)
            accept->assign(packet, packet + length);
        // The first byte of an accept is the new member's id, which join() compares with the id
        // the host returned.
        return packet[0];
    }
    // Returns -1 when no reject is waiting, which keeps a reject code of 0 distinguishable.
    int readReject(int user)
    {
        as(user);
        uint8_t packet[16];
        uint32_t length = 0;
        steam::SteamId from = 0;
        if (!steam::networking()->readP2PPacket(packet, sizeof packet, &length, &from, steamwire::kJoinReject))
            return -1;
        return int(steamwire::get32(packet));
    }

    // user asks to join, the host admits it and the client's session starts.
    int join(int user)
    {
        request(user);
        // Zero seconds lets the host take in the request without moving its timers on.
        pumpOne(0, 0);
        PANetSessionMemberInfo* pending = sessions[0]->getPendingMember();
        EXPECT_NE(pending, nullptr);
        const int id = sessions[0]->acceptPendingMember(pending);
        std::vector<uint8_t> accept;
        EXPECT_EQ(readAccept(user, &accept), id);
        as(user);
        sessions[size_t(user)] = std::make_unique<PANetSteamSession>(nullptr, nullptr);
        const uint8_t own[4] = {'c', 'l', 'i', uint8_t('0' + user)};
        sessions[size_t(user)]->initialiseAsClient(userId(0), *sessions[0]->getSessionInfo(), id,
                                                   accept.data() + steamwire::kAcceptHostMemberOffset, own,
                                                   sizeof own);
        sessions[size_t(user)]->addListener(&events[size_t(user)]);
        return id;
    }

    // Every user's application messages, handed out and dropped (receive
    // is also what takes membership news in).
    void drainAll()
    {
        uint8_t buffer[PANetSession::kReceiveBufferBytes];
        int32_t length = 0, from = 0;
        bool reliable = false;
        for (size_t i = 0; i < sessions.size(); ++i) {
            as(int(i));
            // Slots stay null until their user hosts or joins, so those users are skipped.
            while (sessions[i] && sessions[i]->receive(buffer, sizeof buffer, &length, &from, &reliable)) {
            }
        }
    }
    // Rounds of updates with everything handed out in between.
    void settle(float seconds, int rounds)
    {
        for (int r = 0; r < rounds; ++r) {
            pump(seconds);
            drainAll();
        }
    }

    void pumpOne(int user, float seconds)
    {
        as(user);
        // Callbacks run first, so the update already sees what they delivered.
        steam::runCallbacks();
        if (sessions[size_t(user)])
            sessions[size_t(user)]->update(seconds);
    }
    void pump(float seconds, int rounds = 1)
    {
        // The host goes first in each round, so whatever a client sends during its update waits
        // for the host's next turn.
        for (int r = 0; r < rounds; ++r)
            for (size_t i = 0; i < sessions.size(); ++i)
                pumpOne(int(i), seconds);
    }
    PANetSteamSession& session(int user) { return *sessions[size_t(user)]; }

    uint64_t lobby = 0;
    std::vector<std::unique_ptr<PANetSteamSession>> sessions;
    // A fixed array keeps the addresses given to addListener valid for the Hub's lifetime.
    Events events[12];
};

// One channel-7 message: header, optional sequence, payload.
inline std::vector<uint8_t> message(uint8_t type, const std::vector<uint8_t>& payload, uint16_t sequence = 0)
{
    // Types from kReliableApplication upwards carry a sequence number at offset 7, so their header
    // is longer.
    const bool reliable = type >= steamwire::kReliableApplication;
    const int header = reliable ? steamwire::kReliableHeaderBytes : steamwire::kHeaderBytes;
    std::vector<uint8_t> out(size_t(header) + payload.size());
    steamwire::put32(out.data(), steamwire::kMagic);
    out[4] = type;
    // The size field counts the header as well as the payload.
    steamwire::put16(out.data() + 5, uint16_t(out.size()));
    if (reliable)
        steamwire::put16(out.data() + 7, sequence);
    std::copy(payload.begin(), payload.end(), out.begin() + header);
    return out;
}

} // namespace steamtest
