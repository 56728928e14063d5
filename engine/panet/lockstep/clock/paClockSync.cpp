#include "engine/panet/lockstep/clock/paClockSync.h"

#include "engine/panet/lockstep/clock/paTimeMessage.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/transport/CNetwork.h"

namespace {

// Burst i: its requests, and the seconds since the last reply of the
// previous burst before it starts; bursts after the ninth repeat the last.
constexpr int32_t kBursts = 9;
constexpr int32_t kBurstRequests[kBursts] = {11, 3, 3, 3, 5, 5, 5, 5, 5};
constexpr float kBurstWait[kBursts] = {0, 0, 0, 0, 0, 5, 10, 20, 30};
// A burst's requests follow each other at least this long after a reply.
constexpr float kRequestGap = 0.05f;
// A first reply moves the clock only when the master is further ahead.
constexpr int64_t kFirstReplyMargin = 1'000;

float secondsBetween(Time from, Time to) { return float(Time::toSeconds(Time::subtract(to, from))); }

// The queue holds what it takes; the message goes when it is sent (or at
// once, when the queue refused it).
void unicastTime(CNetwork& network, Time sendTime, Time masterTime, int32_t target)
{
    const paCountedRef<CMessage> message(new paTimeMessage(sendTime, masterTime));
    network.unicast(message.get(), target);
}

} // namespace

const paClockSync::State paClockSync::kStart{"Start", &paClockSync::startUpdate, nullptr};
const paClockSync::State paClockSync::kMaster{"Master", nullptr, &paClockSync::masterMessage};
const paClockSync::State paClockSync::kAwaitFirstReply{"AwaitFirstReply", nullptr, &paClockSync::firstReplyMessage};
const paClockSync::State paClockSync::kSynchronised{"Synchronised", &paClockSync::synchronisedUpdate, nullptr};
const paClockSync::State paClockSync::kAwaitReply{"AwaitReply", nullptr, &paClockSync::replyMessage};
const paClockSync::State paClockSync::kAdjusting{"Adjusting", &paClockSync::adjustingUpdate, nullptr};

void paClockSync::init()
{
    m_state = &kStart;
    m_repliesLeft = 0;
    m_burstsDone = 0;
    m_lastRequestTime = Time{};
    m_started = false;
}

Time paClockSync::timeSinceStart() const
{
    if (m_state == &kMaster)
        return m_clock.now;
    if (m_syncStartTime.microseconds <= 0)
        return Time{};
    return Time::subtract(m_clock.now, m_syncStartTime);
}

void paClockSync::update(CNetwork& network, Time time)
{
    if (!m_started) {
        m_clock.reset(time);
        m_started = true;
    }
    m_clock.update(time);
    const Time now = m_clock.now;
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    while (network.takeMessage(paTimeMessage::registeredName(), message, sender)) {
        // Only the registered type carries the name; a script's message
        // that borrowed it is dropped.
        const paTimeMessage* timed = dynamic_cast<const paTimeMessage*>(message.get());
        if (timed && m_state->onMessage)
            m_state->onMessage(*this, now, network, *timed, sender);
    }
    if (m_state->update)
        m_state->update(*this, now, network);
}

void paClockSync::sendRequest(CNetwork& network, Time sendTime)
{
    unicastTime(network, sendTime, Time{}, network.sessionMasterId());
}

void paClockSync::startUpdate(paClockSync& sync, Time now, CNetwork& network)
{
    if (network.isMaster()) {
        sync.m_state = &kMaster;
        return;
    }
    sync.sendRequest(network, now);
    sync.m_state = &kAwaitFirstReply;
}

void paClockSync::masterMessage(paClockSync&, Time now, CNetwork& network, const paTimeMessage& message,
                                int32_t sender)
{
    unicastTime(network, message.sendTime, now, sender);
}

void paClockSync::firstReplyMessage(paClockSync& sync, Time now, CNetwork&, const paTimeMessage& message, int32_t)
{
    // The clock never goes back: a master that is behind (or barely ahead)
    // leaves it alone, and the bursts that follow slew it.
    if (now.microseconds + kFirstReplyMargin < message.masterTime.microseconds)
        sync.m_clock.setCurrentTime(message.masterTime);
    sync.m_syncStartTime = message.masterTime;
    sync.m_state = &kSynchronised;
}

void paClockSync::synchronisedUpdate(paClockSync& sync, Time now, CNetwork& network)
{
    const int32_t burst = sync.m_burstsDone < kBursts - 1 ? sync.m_burstsDone : kBursts - 1;
    if (!(secondsBetween(sync.m_lastRequestTime, now) > kBurstWait[burst]))
        return;
    sync.m_repliesLeft = kBurstRequests[burst];
    sync.m_clock.beginClockAdjustment(burst);
    sync.sendRequest(network, sync.m_clock.now);
    sync.m_lastRequestTime = now;
    sync.m_state = &kAwaitReply;
}

void paClockSync::replyMessage(paClockSync& sync, Time, CNetwork&, const paTimeMessage& message, int32_t)
{
    sync.m_clock.adjustTimeFromReply(message.sendTime, message.masterTime);
    if (--sync.m_repliesLeft > 0) {
        sync.m_state = &kAdjusting;
    } else {
        sync.m_clock.endClockAdjustment();
        ++sync.m_burstsDone;
        sync.m_state = &kSynchronised;
    }
    sync.m_lastRequestTime = sync.m_clock.now;
}

void paClockSync::adjustingUpdate(paClockSync& sync, Time now, CNetwork& network)
{
    if (!(secondsBetween(sync.m_lastRequestTime, now) > kRequestGap))
        return;
    sync.sendRequest(network, now);
    sync.m_state = &kAwaitReply;
}
