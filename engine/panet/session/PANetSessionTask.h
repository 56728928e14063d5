#pragma once
// A task that hosts, joins or closes a session: a CTask with one more
// operation after cancel, getResult, which hands over the created session
// once the status is success (the task gives up its reference then).
#include "engine/core/tasks/CTask.h"

class PANetSession;

class PANetSessionTask : public CTask {
public:
    // The created session, or null; only meaningful once the status is
    // success (or cancelled, for a join that got its session).
    virtual PANetSession* getResult() = 0;
};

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
