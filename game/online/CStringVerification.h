#pragma once
// A check of user texts for online use: strings are added, the check is
// begun and then advanced each frame until it reaches a final state (failed,
// passed or cancelled), with the strings that did not pass. This platform
// has no text-check service, so a begun check passes on its first update
// with nothing invalid. Virtual so that a test can stand in a failing one.
#include "engine/core/text/paString.h"

#include <cstdint>
#include <vector>

class CAuthToken;

class CStringVerification {
public:
    enum State : int32_t { kIdle = 0, kRunning = 1, kFailed = 2, kPassed = 3, kCancelled = 4 };

    explicit CStringVerification(const CAuthToken* token) : m_token(token) {}
    virtual ~CStringVerification() = default;
    CStringVerification(const CStringVerification&) = delete;
    CStringVerification& operator=(const CStringVerification&) = delete;

    bool addString(const paString& text);
    void beginValidation();
    virtual void update(float dt);
    virtual int32_t state() const { return m_state; }
    static bool isFinal(int32_t state) { return state == kFailed || state == kPassed || state == kCancelled; }
    const std::vector<paString>& invalidStrings() const { return m_invalid; }
    const std::vector<paString>& strings() const { return m_strings; }

protected:
    int32_t m_state = kIdle;
    std::vector<paString> m_strings;
    std::vector<paString> m_invalid;

private:
    const CAuthToken* m_token; // lifetime: borrowed for the request; unused on this platform
};
