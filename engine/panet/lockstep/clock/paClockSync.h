#pragma once
// Keeps a network's session time on the master's clock. The master answers
// time requests with its own clock, unchanged; every other machine sends a
// request, takes the first reply (which can only move its clock forward) as
// the start of synchronisation, then runs bursts of requests whose replies
// feed its CSynchronisedClock: five bursts back to back (11, 3, 3, 3 and 5
// requests), then bursts of 5 after waits of 5, 10, 20 and 30 s, and every
// 30 s after that. Requests and replies are "paTimeMessage"s sent with the
// network's unicast.
#include "engine/core/time/paTime.h"
#include "engine/panet/lockstep/clock/CSynchronisedClock.h"

#include <cstdint>

class CNetwork;
class paTimeMessage;

class paClockSync {
public:
    // The states, each with an update and a message handler (null when the
    // state has no use for one).
    struct State {
        const char* name;
        void (*update)(paClockSync& sync, Time now, CNetwork& network);
        void (*onMessage)(paClockSync& sync, Time now, CNetwork& network, const paTimeMessage& message,
                          int32_t sender);
    };
    static const State kStart, kMaster, kAwaitFirstReply, kSynchronised, kAwaitReply, kAdjusting;

    // Back to Start; the clock is reset at the next update.
    void init();
    // Once a frame with the frame time.
    void update(CNetwork& network, Time time);
    // The synchronised time (the master's own clock on the master).
    Time now() const { return m_clock.now; }
    // The master: its clock; otherwise the time since the first reply, 0
    // before it.
    Time timeSinceStart() const;
    // A new burst at the next update of the synchronised state.
    void syncTime() { m_lastRequestTime = Time{}; }

    const State& state() const { return *m_state; }
    const CSynchronisedClock& clock() const { return m_clock; }
    int32_t burstsDone() const { return m_burstsDone; }
    Time syncStartTime() const { return m_syncStartTime; }

private:
    void sendRequest(CNetwork& network, Time sendTime);

    static void startUpdate(paClockSync& sync, Time now, CNetwork& network);
    static void masterMessage(paClockSync& sync, Time now, CNetwork& network, const paTimeMessage& message,
                              int32_t sender);
    static void firstReplyMessage(paClockSync& sync, Time now, CNetwork& network, const paTimeMessage& message,
                                  int32_t sender);
    static void synchronisedUpdate(paClockSync& sync, Time now, CNetwork& network);
    static void replyMessage(paClockSync& sync, Time now, CNetwork& network, const paTimeMessage& message,
                             int32_t sender);
    static void adjustingUpdate(paClockSync& sync, Time now, CNetwork& network);

    const State* m_state = &kStart;
    CSynchronisedClock m_clock;
    Time m_syncStartTime;
    Time m_lastRequestTime;
    int32_t m_repliesLeft = 0;
    int32_t m_burstsDone = 0;
    bool m_started = false;
};
