#pragma once
// What only tests read of a paLegalScreens, through its friend: the class's
// public functions are the ones its users call.
#include "game/app/shell/paLegalScreens.h"

class paLegalScreensTestPeer {
public:
    explicit paLegalScreensTestPeer(const paLegalScreens& target) : m_target(target) {}
    int32_t getScreenCount() const { return m_target.m_count; }
    CTexture2* getScreen(int32_t index) const { return m_target.m_screens[index]; }

private:
    const paLegalScreens& m_target;
};
