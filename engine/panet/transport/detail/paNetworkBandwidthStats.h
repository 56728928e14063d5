#pragma once
// The network's always-on statistics: packets, bytes and the coded size of
// every message type, over the whole game, the current minute and the frame.
// Flushed as rows, one per message type sent and a "TOTAL" row, into an
// analytics receiver.
#include "engine/core/containers/paGrowArray.h"
#include "engine/panet/transport/analytics/paAnalyticsStatsSource.h"

#include <cstdint>

class CMarshaller;

class paNetworkBandwidthStats final : public paAnalyticsStatsSource {
public:
    struct TypeCount {
        int32_t count;
        int32_t bytes;
    };
    struct Counters {
        float seconds = 0;
        int32_t packets = 0;
        int32_t bytes = 0;
        // By the marshaller's type index.
        paGrowArray<TypeCount> perType{-1, 512};
    };

    // The marshaller's type names label the rows; it is not owned and may be null.
    explicit paNetworkBandwidthStats(const CMarshaller* marshaller) : m_marshaller(marshaller) {}

    // One packet of the given size in every block.
    void recordPacket(int32_t bytes);
    // One object of the type (an index the marshaller gave) in every block.
    void recordType(int32_t typeIndex, int32_t bytes);
    // Adds the elapsed seconds; a minute that has run its 60 seconds is
    // counted and its counters start again first.
    void tick(float seconds);
    // The three blocks start again (a new game).
    void reset();
    // reset, and no minutes counted.
    void clear();

    // A row per type sent ("BandwidthUsage": packetType, numberSent,
    // totalBytes, durationInSeconds), then the "TOTAL" row.
    void report(paAnalyticsRowFactory newRow, void* user) override;

    const Counters& totals() const { return m_totals; }
    const Counters& minute() const { return m_minute; }
    const Counters& frame() const { return m_frame; }

private:
    friend class paNetworkBandwidthStatsTestPeer; // what only tests read
    Counters m_totals;
    Counters m_minute;
    Counters m_frame;
    int32_t m_minuteNumber = 0;
    const CMarshaller* m_marshaller;
};
