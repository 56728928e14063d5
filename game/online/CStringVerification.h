#pragma once
// A check of user texts for online use: strings are added, the check is
// begun and then advanced each frame until it reaches a final state (failed,
// passed or cancelled), with the strings that did not pass. This platform
// has no text-check service: a check reports success from the start and
// rejects nothing. The texts are kept for native checks that derive from it
// (a test stands in a failing one); nothing sends them anywhere.
#include "engine/core/tasks/CTask.h"
#include "engine/core/text/paString.h"
#include "game/online/CStringVerificationWhitelist.h"

#include <cstdint>
#include <vector>

class CAuthToken;

class CStringVerification : public CTask {
public:
    enum State : int32_t { kIdle = 0, kRunning = 1, kFailed = 2, kPassed = 3, kCancelled = 4 };

    // The sharing requests' check, for the signed-in user's token.
    explicit CStringVerification(const CAuthToken* token) : m_token(token) {}
    // The scripts' check: a name and the names let through.
    CStringVerification(const paString& name, const CStringVerificationWhitelist* whitelist)
        : m_token(nullptr), m_name(name), m_whitelist(whitelist)
    {
    }
    CStringVerification(const CStringVerification&) = delete;
    CStringVerification& operator=(const CStringVerification&) = delete;

    // Answers true.
    bool addString(const paString& text);
    virtual void beginValidation() {}
    void update(float) override {}
    virtual int32_t state() const { return m_state; }
    ETaskStatus getStatus() override { return ETaskStatus(state()); }
    CPANetErrorInfo getLastError() override { return {}; }
    bool cancel() override { return true; }
    static bool isFinal(int32_t state) { return state == kFailed || state == kPassed || state == kCancelled; }
    const std::vector<paString>& invalidStrings() const { return m_invalid; }
    const std::vector<paString>& strings() const { return m_strings; }
    const paString& name() const { return m_name; }
    const CStringVerificationWhitelist* whitelist() const { return m_whitelist; }
    const CAuthToken* token() const { return m_token; }

protected:
    int32_t m_state = kPassed;
    std::vector<paString> m_strings;
    std::vector<paString> m_invalid;

private:
    const CAuthToken* m_token; // lifetime: borrowed for the request; unused on this platform
    paString m_name;
    const CStringVerificationWhitelist* m_whitelist = nullptr; // lifetime: never followed on this platform
};

PA_LUA_CLASS(CStringVerification, g_CStringVerificationClassInfo);
extern int32_t g_CStringVerificationRegistration;
// "CStringVerification" (base CTask; constructed with a name and a
// CStringVerificationWhitelist or nil): addString, beginValidation,
// getInvalidStrings (a new array).
void luaRegisterCStringVerification(paLuaTableScope& scope);
