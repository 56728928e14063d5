#include "engine/panet/transport/detail/paTypeSizeObserver.h"

#include "engine/core/base/paFatal.h"
#include "engine/panet/transport/detail/paNetworkBandwidthStats.h"
#include "engine/panet/codec/paStreamCoder.h"

void paTypeSizeObserver::typeBegin(int32_t typeIndex)
{
    if (m_depth < kStackCapacity)
        m_open[m_depth] = {typeIndex, m_coder->size()};
    ++m_depth;
}

void paTypeSizeObserver::typeEnd()
{
    if (m_depth <= 0)
        paFatal("paTypeSizeObserver: an object ended that never began");
    --m_depth;
    if (m_depth < kStackCapacity)
        m_stats->recordType(m_open[m_depth].typeIndex, m_coder->size() - m_open[m_depth].start);
}
