/*
 * Polls whether the Steam user is logged on and queues each flip for a reader. init takes the
 * starting answer, beginWatching lets update compare against it, and getNextChange rebuilds both
 * states from one stored bool, as the earlier state is the opposite one.
 */
#include "game/online/CSignInMonitor.h"

#include "game/online/CPlatformUser.h"
#include "platform/steam/services.h"

namespace {
bool platformLoggedOn()
{
    plat::steam::User* user = plat::steam::user();
    return user && user->loggedOn();
}
} // namespace

// Neither starts watching nor empties the queue.
void CSignInMonitor::init(int32_t controllerIndex, bool queueChanges)
{
    plat::steam::User* user = plat::steam::user();
    m_userId = user ? user->steamId() : 0;
    m_leadControllerIndex = controllerIndex;
    m_queueChanges = queueChanges;
    m_loggedOn = platformLoggedOn();
}

void CSignInMonitor::deinit()
{
    m_leadControllerIndex = -1;
    m_queueChanges = false;
}

void CSignInMonitor::update(float seconds)
{
    (void)seconds;
    if (!m_watching)
        return;
    const bool loggedOn = platformLoggedOn();
    if (loggedOn == m_loggedOn)
        return;
    // Stored even when changes are not queued, so the same flip is not seen again next frame.
    m_loggedOn = loggedOn;
    if (!m_queueChanges)
        return;
    if (m_queued == kQueueCapacity) {
        // Slots 1 to 3 move to 0 to 2, and the new answer goes into slot 3.
        for (int32_t i = 1; i < kQueueCapacity; ++i)
            m_queue[i - 1] = m_queue[i];
        --m_queued;
    }
    m_queue[m_queued++] = loggedOn;
}

// The out pointers must not be null; they are left untouched when the queue is empty.
bool CSignInMonitor::getNextChange(int32_t* controllerIndex, int32_t* state, int32_t* lastState,
                                   uint64_t* offlineId, uint64_t* onlineId)
{
    if (m_queued == 0)
        return false;
    const bool loggedOn = m_queue[0];
    for (int32_t i = 1; i < m_queued; ++i)
        m_queue[i - 1] = m_queue[i];
    --m_queued;
    const int32_t online = SignInState::signedIn | SignInState::signedInOnline;
    *controllerIndex = m_leadControllerIndex;
    *state = loggedOn ? online : SignInState::signedIn;
    *lastState = loggedOn ? SignInState::signedIn : online;
    *offlineId = m_userId;
    *onlineId = m_userId;
    return true;
}
