#pragma once
// Charges the coded bytes of each polymorphic object to its type while one
// frame packet is written: installed as the serialiser's observer, it notes
// the coder's size where an object begins and records the difference where
// it ends. Objects inside objects count in full at every level.
#include "engine/panet/codec/paSerialiserObserver.h"

#include <cstdint>

class paNetworkBandwidthStats;
class paStreamCoder;

class paTypeSizeObserver final : public paSerialiserObserver {
public:
    // Neither is owned; both outlive the observer.
    paTypeSizeObserver(const paStreamCoder* coder, paNetworkBandwidthStats* stats) : m_coder(coder), m_stats(stats) {}

    void typeBegin(int32_t typeIndex) override;
    // Ending an object that never began is a fatal stop.
    void typeEnd() override;

    int32_t depth() const { return m_depth; }

private:
    // Deeper than the marshaller lets objects nest; levels beyond it go uncounted.
    static constexpr int32_t kStackCapacity = 64;
    struct Open {
        int32_t typeIndex;
        int32_t start;
    };

    const paStreamCoder* m_coder;
    paNetworkBandwidthStats* m_stats;
    Open m_open[kStackCapacity] = {};
    int32_t m_depth = 0;
};
