#pragma once
// A session task that failed before it started (a refused operation, no
// memory): it holds the error it was built with.
#include "engine/panet/session/PANetSessionTask.h"

// A task that failed before it started: status error from the start,
// update does nothing, cancel answers false and there is no session.
class PANetFailedSessionTask final : public PANetSessionTask {
public:
    explicit PANetFailedSessionTask(CPANetErrorInfo error) : m_error(error) {}
    void update(float) override {}
    ETaskStatus getStatus() override { return kTaskError; }
    CPANetErrorInfo getLastError() override { return m_error; }
    bool cancel() override { return false; }
    PANetSession* getResult() override { return nullptr; }

private:
    CPANetErrorInfo m_error;
};
