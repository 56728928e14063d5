#pragma once
// One call of the session connector: the life of one session from the task
// that hosts or joins it to its close. Records come from the connector's
// call pool.
#include "engine/core/tasks/CPANetErrorInfo.h"

#include <cstdint>

class PANetSession;
class PANetSessionTask;
struct PFreeList;

struct PANetSessionCall {
    enum State : int32_t {
        kRunningTask = 0, // the host or join task runs
        kLive = 1,        // the session is live
        kClosing = 2,     // the close task runs
        kClosed = 3,
        kFailed = 4,
    };

    PANetSessionTask* task = nullptr;      // the host or join task while it runs
    PANetSession* session = nullptr;       // once the task produced it, until closed
    PANetSessionTask* closeTask = nullptr; // destroys the session
    PFreeList* sessionPool = nullptr;      // where the session's block returns
    int32_t id = -1;                       // the session handle id
    int32_t state = kRunningTask;
    bool closeRequested = false;
    CPANetErrorInfo lastError;
};
