#include "game/online/CStringVerification.h"

bool CStringVerification::addString(const paString& text)
{
    m_strings.push_back(text);
    return true;
}

void CStringVerification::beginValidation()
{
    if (m_state == kIdle)
        m_state = kRunning;
}

void CStringVerification::update(float)
{
    if (m_state == kRunning)
        m_state = kPassed;
}
