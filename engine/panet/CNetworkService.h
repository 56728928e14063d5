#pragma once
// The network service, as far as the shell needs it yet. Sessions are not
// built: no asynchronous job ever runs, and the session operations have
// nothing to act on, so they only count their calls.
#include <cstdint>

class CNetworkService {
public:
    // True while an asynchronous network job runs: never, yet.
    bool asyncJobInProgress() const { return false; }

    // Stops the custom match, the session controller, the connector glue
    // and voice, then shuts all sessions down.
    void closeAllSessions() { ++m_closeAllCalls; }
    void pauseFrontEndJobs() { ++m_pauseCalls; }
    // Hands the matched session to the session controller.
    void proceedToGameplay() { ++m_proceedCalls; }

    int32_t getCloseAllCalls() const { return m_closeAllCalls; }
    int32_t getPauseCalls() const { return m_pauseCalls; }
    int32_t getProceedCalls() const { return m_proceedCalls; }

private:
    int32_t m_closeAllCalls = 0;
    int32_t m_pauseCalls = 0;
    int32_t m_proceedCalls = 0;
};
