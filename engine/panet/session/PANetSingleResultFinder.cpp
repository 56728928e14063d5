/*
 * Keeps one search result, with m_handedOver deciding whether this finder or the caller who
 * fetched it must delete it.
 */
#include "engine/panet/session/PANetSingleResultFinder.h"

#include "engine/panet/session/PANetSessionInfo.h"

PANetSingleResultFinder::~PANetSingleResultFinder()
{
    if (!m_handedOver)
        delete m_result;
}

void PANetSingleResultFinder::setResult(PANetSessionInfo* result)
{
    // Setting the pointer already held must not destroy it.
    if (!m_handedOver && m_result != result)
        delete m_result;
    m_result = result;
    m_handedOver = false;
}

PANetSessionInfo* PANetSingleResultFinder::getSessionInfo(int32_t index)
{
    if (index != 0 || !m_result || m_handedOver)
        return nullptr;
    m_handedOver = true;
    return m_result;
}
