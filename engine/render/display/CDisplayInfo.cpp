/*
 * Turns a display mode into two sizes, the one asked for (width, height) and the output size.
 * update works both out from the mode, the desktop and the screen's shape, and must run again
 * after the mode or a custom size changes.
 */
#include "engine/render/display/CDisplayInfo.h"

#include "engine/luabind/paLuaBind.h"
#include "platform/win/display.h"

namespace {

struct DisplayModeSizes {
    int32_t wideWidth, wideHeight;
    int32_t narrowWidth, narrowHeight;
    int32_t outputWidth, outputHeight;
};

// Modes 0-10; mode 0's sizes are the desktop's (zeros here).
constexpr DisplayModeSizes kDisplayModeSizes[11] = {
    {0, 0, 0, 0, 0, 0},
    {720, 480, 800, 600, 720, 480},        {720, 480, 800, 600, 720, 480},
    {720, 576, 1024, 768, 720, 576},       {720, 576, 1024, 768, 720, 576},
    {1280, 720, 1280, 1024, 1280, 720},    {1920, 1080, 1280, 1024, 1920, 1080},
    {1920, 1080, 1280, 1024, 1920, 1080},  {1280, 720, 1280, 1024, 1280, 720},
    {1280, 720, 1280, 1024, 1280, 720},    {1920, 1080, 1280, 1024, 1920, 1080},
};

} // namespace

CDisplayInfo::CDisplayInfo()
{
    update();
    // The output size replaces the one update chose, which can differ on a narrow screen.
    width = outputWidth;
    height = outputHeight;
}

CDisplayInfo::CDisplayInfo(int32_t customWidth, int32_t customHeight)
    : mode(kCustomMode), width(customWidth), height(customHeight)
{
    // The mode is already custom here, so update keeps the given size and copies it to the output.
    update();
}

void CDisplayInfo::update()
{
    int sizeWidth = 0, sizeHeight = 0;
    plat::win::screenSize(&sizeWidth, &sizeHeight);
    const int32_t desktopWidth = sizeWidth, desktopHeight = sizeHeight;
    // A custom size is judged wide by its own shape, not the desktop's.
    if (mode == kCustomMode) {
        sizeWidth = width;
        sizeHeight = height;
    }
    // A zero height is no wide screen (and no division by zero).
    wideScreen = sizeHeight > 0 && float(sizeWidth) / float(sizeHeight) >= kWideAspect;
    if (mode == 0) {
        width = outputWidth = desktopWidth;
        height = outputHeight = desktopHeight;
    } else if (mode <= 10) {
        // Only width and height depend on the shape: mode 5 gives 1280 x 720 on a wide screen and
        // 1280 x 1024 on a narrow one, with 1280 x 720 output for both.
        const DisplayModeSizes& sizes = kDisplayModeSizes[mode];
        width = wideScreen ? sizes.wideWidth : sizes.narrowWidth;
        height = wideScreen ? sizes.wideHeight : sizes.narrowHeight;
        outputWidth = sizes.outputWidth;
        outputHeight = sizes.outputHeight;
    } else if (mode == kCustomMode) {
        outputWidth = width;
        outputHeight = height;
    } else {
        // For an unknown mode width and height stay as they were.
        outputWidth = 1280;
        outputHeight = 720;
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CDisplayInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDisplayInfo, g_CDisplayInfoRegistration);

void luaRegisterCDisplayInfo(paLuaTableScope& scope)
{
    // Read-only, so scripts cannot change the flags behind the window's back.
    luaBeginClass<CDisplayInfo>(scope, "CDisplayInfo")
        .readOnlyField("wideScreen", &CDisplayInfo::wideScreen)
        .readOnlyField("fullScreen", &CDisplayInfo::fullScreen);
}
