#pragma once
// A finder whose search could not start: status error from the start, with
// the error it was built with, and no results.
#include "engine/panet/session/PANetSessionFinder.h"

class PANetFailedSessionFinder final : public PANetSessionFinder {
public:
    explicit PANetFailedSessionFinder(CPANetErrorInfo error) : m_error(error) {}
    void update(float) override {}
    int32_t sessionCount() override { return 0; }
    PANetSessionInfo* getSessionInfo(int32_t) override { return nullptr; }
    int32_t getStatus() override { return kError; }
    CPANetErrorInfo getError() override { return m_error; }
    int32_t searchCycleCount() override { return 0; }

private:
    CPANetErrorInfo m_error;
};
