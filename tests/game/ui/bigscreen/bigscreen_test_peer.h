#pragma once
#include "engine/render/screens/paScreenTexture.h"
#include "game/ui/bigscreen/CBigscreen.h"

class CBigscreenTestPeer {
public:
    // The covering quad last drawn, or null.
    static const paScreenTexture* lastQuad(const CBigscreen& screen) { return screen.m_screen.get(); }
};
