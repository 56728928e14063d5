#pragma once
// What only tests read of a paLegalScreens, through its friend: the class's
// public functions are the ones its users call.
#include "engine/render/textures/CTexture2.h"
#include "game/app/shell/paLegalScreens.h"

class paLegalScreensTestPeer {
public:
    explicit paLegalScreensTestPeer(const paLegalScreens& target) : m_target(target) {}
    int32_t getScreenCount() const { return m_target.m_count; }
    CTexture2* getScreen(int32_t index) const { return m_target.m_screens[index]; }
    // The picture the slideshow shows, null without one.
    CTexture2* getShown() const { return m_target.m_slideshow ? m_target.m_slideshow->getCurrent() : nullptr; }
    // Which screen a device texture (as a draw records it) is, -1 for none.
    int32_t indexOfDeviceTexture(const void* texture) const
    {
        for (int32_t i = 0; texture && i < m_target.m_count; ++i)
            if (static_cast<const void*>(m_target.m_screens[i]->getDeviceTexture()) == texture)
                return i;
        return -1;
    }

private:
    const paLegalScreens& m_target;
};
