#pragma once
// Watches whether the platform user is logged on and queues each change for
// the party to act on. On this platform a change is only ever between signed
// in (1) and signed in online (3); sign-in work never runs in the
// background, so no change is ever in progress.
#include <cstdint>

class CSignInMonitor {
public:
    static constexpr int32_t kQueueCapacity = 4;

    CSignInMonitor() = default;

    void init(int32_t controllerIndex, bool queueChanges);
    void deinit();
    void beginWatching() { m_watching = true; }
    void endWatching() { m_watching = false; }
    // While watching, asks whether the user is logged on; a changed answer is
    // queued when changes are queued (the oldest is dropped when full).
    void update(float seconds);
    // Pops the oldest change; false when none is queued.
    bool getNextChange(int32_t* controllerIndex, int32_t* state, int32_t* lastState, uint64_t* offlineId,
                       uint64_t* onlineId);
    bool signInChangeInProgress() const { return false; }

    bool isWatching() const { return m_watching; }
    int32_t getLeadControllerIndex() const { return m_leadControllerIndex; }

private:
    bool m_queue[kQueueCapacity] = {}; // the new logged-on answer of each change
    int32_t m_queued = 0;
    int32_t m_leadControllerIndex = -1;
    uint64_t m_userId = 0;
    bool m_queueChanges = false;
    bool m_watching = false;
    bool m_loggedOn = false;
};
