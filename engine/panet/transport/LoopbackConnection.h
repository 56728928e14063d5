#pragma once
// Two connections paired inside one process, for tests and local play. A
// packet sent on one arrives at the other after a simulated delay: a base
// latency plus, drawn per packet, jitter and "losses" (a loss is a late
// arrival, never a missing packet). Unreliable packets arrive when their
// delay runs out; reliable ones also wait for every earlier in-order packet,
// and in-order packets keep their order.
#include "engine/core/math/random/paRandom.h"
#include "engine/panet/transport/CConnection.h"
#include "engine/panet/transport/paMessageQueue.h"

#include <cstdint>

class paMessageBuffer;

class LoopbackConnection final : public CConnection {
public:
    // In flight towards one connection, and received but not yet taken.
    static constexpr int32_t kInFlightCapacity = 2048;
    static constexpr int32_t kReceiveCapacity = paMessageQueue::kCapacity;

    // An extra delay drawn with a probability: least + (greatest - least) * r.
    struct Disturbance {
        float probability;
        float least;
        float greatest;
    };
    static constexpr float kDefaultLatency = 0.06f;
    static constexpr Disturbance kDefaultJitter = {0.1f, -0.009f, 0.055f};
    static constexpr Disturbance kDefaultLoss = {0.02f, 0.5f, 1.5f};

    // Unbound: its own peer, no latency, no disturbances.
    explicit LoopbackConnection(int32_t localParticipantId);
    // Destroys every packet it holds; a bound peer is left without a peer.
    ~LoopbackConnection() override;

    // Pairs a and b with the default latency and disturbances; a connection
    // either was bound to before is left without a peer.
    static void bind(LoopbackConnection* a, LoopbackConnection* b);
    // Pairs a and b with no latency and no disturbances: what one sends
    // arrives at the other's next update, in order.
    static void bindQuiet(LoopbackConnection* a, LoopbackConnection* b);
    void modifyJitterSettings(float probability, float least, float greatest);
    void modifyPacketLoss(float probability, float least, float greatest);
    void modifyLatency(float seconds);

    // Sends answer the packet's size, or 0 when it was not sent: the peer
    // has kInFlightCapacity packets in flight already, or this connection
    // lost its peer. A reliable packet that was not sent sets the error.
    int32_t sendUnreliable(const paMessageBuffer& message) override;
    int32_t sendUnsequenced(const paMessageBuffer& message) override;
    int32_t sendReliable(const paMessageBuffer& message) override;
    // Moves arrived packets to the receive queue. While the queue is full,
    // arrived packets wait in flight, still in their order.
    void update(float dt) override;
    paMessageBuffer* receive() override;
    // The base latency as the mean and no deviation.
    void getRoundTripInfo(float blend, double* mean, double* deviation) override;
    int32_t remoteParticipantId() const override { return m_remoteId; }
    // SUCCESS, or NO_MEMORY once a reliable send was refused.
    CPANetErrorInfo getLastError() const override;

    int32_t localParticipantId() const { return m_localId; }
    const LoopbackConnection* peer() const { return m_peer; }
    float latency() const { return m_latency; }

private:
    friend class LoopbackConnectionTestPeer; // what only tests read
    enum Mode : int32_t { kUnreliable = 0, kUnsequenced = 1, kInOrder = 2 };
    struct InFlight {
        paMessageBuffer* message; // null once delivered
        float delay;
        int32_t mode;
        bool delivered;
    };

    int32_t send(const paMessageBuffer& message, int32_t mode);
    bool accept(paMessageBuffer* message, float delay, int32_t mode);
    void unbind();

    LoopbackConnection* m_peer;
    int32_t m_localId;
    int32_t m_remoteId;
    InFlight m_inFlight[kInFlightCapacity];
    int32_t m_inFlightCount = 0;
    paMessageQueue m_received;
    float m_latency = 0;
    const Disturbance* m_disturbances = nullptr;
    int32_t m_disturbanceCount = 0;
    Disturbance m_table[2] = {};
    Random m_random;
    bool m_sendFailed = false;
};

PA_LUA_CLASS(LoopbackConnection, g_LoopbackConnectionClassInfo);
extern int32_t g_LoopbackConnectionRegistration;
void luaRegisterLoopbackConnection(paLuaTableScope& scope);
