/*
 * Builds host and client sessions on freshly bound sockets, feeds them packets written by hand and
 * turns what they hold into plain values that a test compares. Both makers return null when the
 * bind fails, so callers check the result before use. The builder and the join feeder encode with
 * the protocol's own writers, and lanDescribe goes the other way, from queued bytes back to words.
 * What a session produces is seen at two points: messages through lanDrain, which pulls them out
 * of the receive queue, and membership changes through the listener, which just appends text.
 */
#pragma once
// LAN sessions for tests: pools, a host bound to an ephemeral port on a
// loopback address of the policy, a client made by hand, a listener that
// records what it hears, and helpers that build datagrams from a member.
// Ephemeral ports keep test programs that run at once apart.
#include "engine/panet/lan/PANetSocketSession.h"
#include "platform/net/loopback_policy.h"
#include "tests/engine/panet/lan/lan_session_test_peer.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lantest {

constexpr uint32_t kLanTestGameId = 747474;

inline uint32_t lanTestIp(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    const uint8_t octets[4] = {a, b, c, d};
    uint32_t address;
    std::memcpy(&address, octets, 4);
    return address;
}

class LanTestListener : public PANetSessionListener {
public:
    // Texts in the order of the callbacks. Tests compare this list as a whole, so the exact
    // wording, such as "joined 1" or "lost 3", is part of what they check.
    std::vector<std::string> heard;

    void onMemberJoined(PANetSession*, int32_t member) override { heard.push_back("joined " + std::to_string(member)); }
    void onMemberLeft(PANetSession*, int32_t member) override { heard.push_back("left " + std::to_string(member)); }
    void onSessionControlLost(PANetSession*, int32_t reason) override
    {
        heard.push_back("lost " + std::to_string(reason));
    }
    // The length decides where the text ends, so data needs no terminating zero. Five bytes
    // "hello" from member 1 become "message hello from 1".
    void onListenerMessage(const void* data, int32_t length, int32_t fromMember) override
    {
        heard.push_back("message " + std::string(static_cast<const char*>(data), size_t(length)) + " from " +
                        std::to_string(fromMember));
    }
    bool has(const std::string& event) const
    {
        for (const std::string& e : heard)
            if (e == event)
                return true;
        return false;
    }
};

// One message as receive handed it.
struct LanReceived {
    std::vector<uint8_t> bytes;
    int32_t from = -1;
    bool reliable = false;
};

// Everything deliverable now. receive answers false after each internal
// message it consumes, so it is called again while the queue shrinks.
inline std::vector<LanReceived> lanDrain(PANetSocketSession& session)
{
    std::vector<LanReceived> out;
    PANetSocketSessionTestPeer peer(session);
    for (;;) {
        uint8_t buffer[PANetSession::kReceiveBufferBytes];
        int32_t length = 0;
        LanReceived message;
        // The count before the call tells two kinds of false apart. With an internal message ahead
        // of a user message, the first call answers false but the count falls from 2 to 1, so the
        // loop goes on. A record that still waits for an earlier sequence leaves the count as it
        // was, and the drain ends with that record in the queue.
        const int32_t before = peer.receiveQueueCount();
        if (session.receive(buffer, sizeof(buffer), &length, &message.from, &message.reliable)) {
            message.bytes.assign(buffer, buffer + length);
            out.push_back(message);
        } else if (peer.receiveQueueCount() >= before) {
            return out;
        }
    }
}

inline std::unique_ptr<PANetSocketSession> lanMakeHost(const paLanPoolSet& pools, uint32_t address)
{
    PANetSocket socket;
    // Port 0 lets the system pick a free port. The real one is known after this call and is read
    // back with lanLocalAddress.
    if (!socket.Initialise(false, address, 0, false, false))
        return nullptr;
    auto host = std::make_unique<PANetSocketSession>(pools.pools());
    const char description[] = "a test match";
    const char data[] = "host member";
    // The sizes from sizeof count the terminating zero, which lets a test read the description
    // back as a C string.
    host->initialiseHost(socket, paLan::kProtocolVersion, kLanTestGameId, description, sizeof(description), data,
                         sizeof(data));
    return host;
}

// A client admitted as member 1 by a host at hostAddress, bound to address.
inline std::unique_ptr<PANetSocketSession> lanMakeClient(const paLanPoolSet& pools, uint32_t address,
                                                         const PANetSocketAddress& hostAddress)
{
    PANetSocket socket;
    if (!socket.Initialise(false, address, 0, false, false))
        return nullptr;
    PANetSocketAddress local;
    // Read after the bind, because the port was asked for as 0 and the client's own member entry
    // needs the real one.
    socket.GetLocalAddress(&local);
    auto client = std::make_unique<PANetSocketSession>(pools.pools());
    PANetSocketSessionInfo info;
    info.setHost(hostAddress, UserId());
    PANetSocketMemberInfo host;
    host.set(nullptr, 0, nullptr, 0, &hostAddress, UserId());
    PANetSocketMemberInfo self;
    const char data[] = "client member";
    self.set(data, sizeof(data), nullptr, 0, &local, UserId::forLocalUser(0, false));
    // The client takes id 1 without any join exchange, so the host knows nothing of it yet. A test
    // that wants both sides to agree must also have the host admit this address, as makePair does.
    client->initialiseClient(socket, paLan::kProtocolVersion, kLanTestGameId, 1, info, host, self);
    return client;
}

inline PANetSocketAddress lanLocalAddress(const PANetSocketSession& session)
{
    PANetSocketAddress address;
    const_cast<PANetSocket&>(session.socket()).GetLocalAddress(&address);
    return address;
}

// A join request as a joiner at `from` sends it, fed to the host.
inline void lanFeedJoinRequest(PANetSocketSession& host, const PANetSocketAddress& from,
                               uint32_t gameId = kLanTestGameId)
{
    paLanJoinRequest request;
    request.gameId = gameId;
    // One recognisable byte, by which a test can tell that the member data travelled with the
    // request.
    request.memberData[0] = 'j';
    uint8_t out[paLan::kJoinRequestSize];
    writeLanJoinRequest(out, sizeof(out), request);
    // Handed straight to the session, past its socket, so nothing has to be sent from the joiner's
    // address.
    host.receiveDatagram(out, sizeof(out), from);
}

// Builds datagrams of packets from one member.
class LanDatagramBuilder {
public:
    // Grows with each chained call, so several packets end up back to back in one datagram.
    std::vector<uint8_t> bytes;

    LanDatagramBuilder& reliable(uint8_t type, uint8_t sender, uint16_t sequence, const std::string& payload)
    {
        return append([&](uint8_t* out, int32_t room) {
            return writeLanReliable(out, room, PANetSocketPacketType(type), sender, sequence,
                                    reinterpret_cast<const uint8_t*>(payload.data()), int32_t(payload.size()));
        });
    }
    LanDatagramBuilder& unreliable(uint8_t sender, const std::string& payload)
    {
        return append([&](uint8_t* out, int32_t room) {
            return writeLanUnreliable(out, room, sender, reinterpret_cast<const uint8_t*>(payload.data()),
                                      int32_t(payload.size()));
        });
    }
    LanDatagramBuilder& ack(uint16_t sequence)
    {
        return append([&](uint8_t* out, int32_t room) { return writeLanAck(out, room, sequence); });
    }
    LanDatagramBuilder& keepAlive()
    {
        return append([&](uint8_t* out, int32_t room) { return writeLanKeepAlive(out, room); });
    }

private:
    // The writer gets a scratch buffer of one full datagram and must return the number of bytes it
    // wrote. That number bounds the copy, so a payload has to fit a single packet.
    template <class F>
    LanDatagramBuilder& append(F&& write)
    {
        uint8_t packet[paLan::kMaxDatagram];
        const int32_t size = write(packet, int32_t(sizeof(packet)));
        bytes.insert(bytes.end(), packet, packet + size);
        return *this;
    }
};

// The packets of queued datagrams as (type, sub-type or sequence) words:
// "ack 3", "reliable 6/0", "keepalive", "control 8".
inline std::vector<std::string> lanDescribe(const std::vector<std::vector<uint8_t>>& datagrams)
{
    std::vector<std::string> out;
    for (const std::vector<uint8_t>& datagram : datagrams) {
        size_t at = 0;
        while (at + paLan::kHeaderSize <= datagram.size()) {
            const uint8_t type = datagram[at + 4];
            const uint16_t length = uint16_t(datagram[at + 5] | datagram[at + 6] << 8);
            // A length below the header size would move the walk too little, and 0 would keep it
            // in place for ever, so the rest of the datagram is given up.
            if (length < paLan::kHeaderSize)
                break;
            if (type == kLanPacketAck)
                out.push_back("ack " + std::to_string(paLanBytes::getU16(&datagram[at + 7])));
            else if (type == kLanPacketKeepAlive)
                out.push_back("keepalive");
            else if (type == kLanPacketControl)
                out.push_back("control " + std::to_string(datagram[at + 7]));
            else if (type == kLanPacketUnreliable)
                out.push_back("unreliable");
            else
                out.push_back("reliable " + std::to_string(type) + "/" +
                              std::to_string(paLanBytes::getU16(&datagram[at + 8])));
            // The length covers header and body: an ack has its sequence at bytes 7 and 8, so the
            // next packet starts 9 bytes on.
            at += length;
        }
    }
    return out;
}

// A wall-clock bound for loops that wait on sockets.
class LanDeadline {
public:
    // The steady clock is not moved by changes of the system time, so such a change neither cuts a
    // wait short nor stretches it.
    explicit LanDeadline(int seconds) : m_end(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}
    bool passed() const { return std::chrono::steady_clock::now() > m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
};

} // namespace lantest
