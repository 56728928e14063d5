// The headless display: a virtual 1280x720 screen. Its mode list is fixed
// and, like a real display's, holds modes a game would not use (too small,
// too wide) and the same size at two refresh rates.
#include "platform/win/display.h"

namespace plat::win {

namespace {

constexpr DisplayModeInfo kModes[] = {
    {1280, 720, 32, 60}, {1280, 720, 32, 50}, {1920, 1080, 32, 60}, {1600, 900, 32, 60}, {1366, 768, 32, 60},
    {1024, 768, 32, 60}, {800, 600, 32, 60},  {640, 480, 32, 60},   {3840, 2160, 32, 60},
};

} // namespace

void screenSize(int* width, int* height)
{
    *width = 1280;
    *height = 720;
}

bool enumDisplayMode(int index, DisplayModeInfo* mode)
{
    if (index < 0 || index >= int(sizeof kModes / sizeof kModes[0]))
        return false;
    *mode = kModes[index];
    return true;
}

} // namespace plat::win
