#pragma once
// A task that does nothing by itself: it holds a status and an error, for
// scripts that need a ready-made result.
#include "engine/core/tasks/CTask.h"

class CDummyTask : public CTask {
public:
    // The stored error starts as {API_CALL_FAILURE, 0}.
    CDummyTask(ETaskStatus status, int32_t value);

    void update(float seconds) override;
    ETaskStatus getStatus() override { return m_status; }
    // {SUCCESS, 0} when the status is success, {CANCELLED, 0} when it is
    // cancelled, the stored error otherwise.
    CPANetErrorInfo getLastError() override;
    // Status cancelled, value 0; true.
    bool cancel() override;

    void setStatus(ETaskStatus status) { m_status = status; }
    void setLastError(CPANetErrorInfo error) { m_lastError = error; }
    int32_t getValue() const { return m_value; }

private:
    ETaskStatus m_status;
    int32_t m_value; // given at construction, read by nothing
    CPANetErrorInfo m_lastError;
};

PA_LUA_CLASS(CDummyTask, g_CDummyTaskClassInfo);
extern int32_t g_CDummyTaskRegistration;
void luaRegisterCDummyTask(paLuaTableScope& scope);
