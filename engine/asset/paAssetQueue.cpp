#include "engine/asset/paAssetQueue.h"

#include "engine/asset/CAssetBase.h"
#include "platform/sys/atomic.h"

void paAssetQueue::append(List& list, CAssetBase* asset)
{
    asset->m_next = nullptr;
    asset->m_link = list.end;
    *list.end = asset;
    list.end = &asset->m_next;
}

void paAssetQueue::add(CAssetBase* asset)
{
    append(m_waiting, asset);
    plat::interlockedIncrement(&m_count);
}

void paAssetQueue::retry(CAssetBase* asset)
{
    append(m_waiting, asset);
}

void paAssetQueue::countDown()
{
    // A pass that found both lists empty zeroed the count; an asset taken
    // before that must not take it below 0.
    for (;;) {
        const int32_t count = plat::atomicLoad(&m_count);
        if (count <= 0 || plat::interlockedCompareExchange(&m_count, count - 1, count) == count)
            return;
    }
}

bool paAssetQueue::beginPass()
{
    if (!m_current.first && m_waiting.first) {
        // The waiting list is not empty, so its end is the last asset's link.
        m_current.first = m_waiting.first;
        m_current.first->m_link = &m_current.first;
        m_current.end = m_waiting.end;
        m_waiting.first = nullptr;
        m_waiting.end = &m_waiting.first;
    }
    if (!m_current.first) {
        plat::interlockedExchange(&m_count, 0);
        return false;
    }
    return true;
}

CAssetBase* paAssetQueue::take()
{
    CAssetBase* asset = m_current.first;
    if (!asset)
        return nullptr;
    m_current.first = asset->m_next;
    if (m_current.first)
        m_current.first->m_link = &m_current.first;
    else
        m_current.end = &m_current.first;
    asset->m_next = nullptr;
    asset->m_link = nullptr;
    return asset;
}
