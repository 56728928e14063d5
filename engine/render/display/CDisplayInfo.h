#pragma once
// The display settings: the display mode number (0-12), the window's client
// size and the output size the mode gives, and how the window is shown and
// presents. The window keeps its own copy, and scripts read that copy.
//
// Modes (update): 0 the desktop size; 1-10 fixed sizes whose window size
// depends on whether the desktop is wide (aspect at least 1.4); 11 keeps
// the window size with a 1280 x 720 output; 12 a custom size whose output
// equals it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDisplayInfo {
public:
    static constexpr uint32_t kCustomMode = 12;
    static constexpr float kWideAspect = 1.4f;

    // Mode 0 at the desktop size, full screen, vsync and resizable set,
    // borderless clear; the window size becomes the output size.
    CDisplayInfo();
    // Mode 12 at that size, full screen, vsync and resizable set.
    CDisplayInfo(int32_t width, int32_t height);

    // Window size, output size and wideScreen from the mode and the desktop.
    void update();

    uint32_t mode = 0;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool resizable = true;
    bool vsync = true;
    bool wideScreen = false;
    bool fullScreen = true;
    bool borderless = false;
};

PA_LUA_CLASS(CDisplayInfo, g_CDisplayInfoClassInfo);
extern int32_t g_CDisplayInfoRegistration;
// "CDisplayInfo": the read-only properties wideScreen and fullScreen.
void luaRegisterCDisplayInfo(paLuaTableScope& scope);
