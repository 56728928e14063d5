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
