/*
 * Counts packets and bytes over three spans at once (totals, minute and frame) and turns the
 * totals into analytics rows. Packets and typed items are recorded by separate calls, so the TOTAL
 * row comes from the packet counters and is not the sum of the type rows. The caller drives time
 * through tick.
 */
#include "engine/panet/transport/detail/paNetworkBandwidthStats.h"

#include "engine/core/base/paFatal.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/transport/analytics/paAnalyticsRow.h"

#include <cstdint>
#include <initializer_list>

namespace {

// Counters stop at the top rather than wrapping negative in a long session.
int32_t add(int32_t total, int32_t amount)
{
    // Adding in 64 bits avoids signed overflow: 2147483600 + 100 is computed in full and then held
    // at 2147483647.
    const int64_t sum = int64_t(total) + amount;
    return sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : int32_t(sum));
}

void countType(paNetworkBandwidthStats::Counters& block, int32_t typeIndex, int32_t bytes)
{
    paGrowArray<paNetworkBandwidthStats::TypeCount>& perType = block.perType;
    // Fills the gap up to the index with zero counts: type 5 on an empty array adds six entries.
    // Types never seen thus stay at count 0, which report skips.
    while (perType.getCount() <= typeIndex) {
        paNetworkBandwidthStats::TypeCount* slot = perType.pushBack();
        if (!slot)
            return; // no memory: this one goes uncounted
        *slot = {0, 0};
    }
    perType[typeIndex].count = add(perType[typeIndex].count, 1);
    perType[typeIndex].bytes = add(perType[typeIndex].bytes, bytes);
}

void clearBlock(paNetworkBandwidthStats::Counters& block)
{
    block.seconds = 0;
    block.packets = 0;
    block.bytes = 0;
    block.perType.clear();
}

} // namespace

void paNetworkBandwidthStats::recordPacket(int32_t bytes)
{
    for (Counters* block : {&m_totals, &m_minute, &m_frame}) {
        block->packets = add(block->packets, 1);
        block->bytes = add(block->bytes, bytes);
    }
}

void paNetworkBandwidthStats::recordType(int32_t typeIndex, int32_t bytes)
{
    // Must come before countType, whose loop would grow the array to reach any index, and which
    // would index before the array for a negative one.
    if (typeIndex < 0 || typeIndex >= CMarshaller::kCapacity)
        paFatal("paNetworkBandwidthStats: type index %d is outside the marshaller's %d", typeIndex,
                CMarshaller::kCapacity);
    for (Counters* block : {&m_totals, &m_frame, &m_minute})
        countType(*block, typeIndex, bytes);
}

void paNetworkBandwidthStats::tick(float seconds)
{
    // The check runs before the new time is added, so a minute closes on the tick after it reaches
    // 60. At 60.5 seconds the counters restart and 0.5 carries over. One tick closes at most one
    // minute, so a jump of 130 seconds takes two further ticks to work off.
    if (m_minute.seconds >= 60.0f) {
        ++m_minuteNumber;
        m_minute.packets = 0;
        m_minute.bytes = 0;
        m_minute.perType.clear();
        m_minute.seconds -= 60.0f;
    }
    m_totals.seconds += seconds;
    m_minute.seconds += seconds;
    m_frame.seconds += seconds;
}

// Keeps the minute number, which only clear sets back to 0.
void paNetworkBandwidthStats::reset()
{
    clearBlock(m_totals);
    clearBlock(m_minute);
    clearBlock(m_frame);
}

void paNetworkBandwidthStats::clear()
{
    reset();
    m_minuteNumber = 0;
}

void paNetworkBandwidthStats::report(paAnalyticsRowFactory newRow, void* user)
{
    // Rows store numbers at single precision; counts stay exact up to 2^24.
    const paString numberSent = paString::fromCString("numberSent");
    const paString totalBytes = paString::fromCString("totalBytes");
    const paString duration = paString::fromCString("durationInSeconds");
    const paString packetType = paString::fromCString("packetType");
    for (int32_t i = 0; i < m_totals.perType.getCount(); ++i) {
        const TypeCount& type = m_totals.perType[i];
        if (type.count <= 0)
            continue;
        paAnalyticsRow* row = newRow(user);
        // A null row ends the whole report, including the TOTAL row; rows already filled remain.
        if (!row)
            return;
        // The array position is the marshaller's type index. A type without a name still gets its
        // row, with empty text in place of a null string.
        const paString name = m_marshaller ? m_marshaller->typeName(i) : paString();
        row->setString(paString::fromCString("__ROWTYPE"), paString::fromCString("BandwidthUsage"));
        row->setString(packetType, name.isNull() ? paString::fromCString("") : name);
        row->setNumber(numberSent, float(type.count));
        row->setNumber(totalBytes, float(type.bytes));
        // Every row carries the duration of the totals, not a time of its own type.
        row->setNumber(duration, m_totals.seconds);
    }
    if (paAnalyticsRow* row = newRow(user)) {
        row->setString(packetType, paString::fromCString("TOTAL"));
        row->setNumber(numberSent, float(m_totals.packets));
        row->setNumber(totalBytes, float(m_totals.bytes));
        row->setNumber(duration, m_totals.seconds);
    }
}
