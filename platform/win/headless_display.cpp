// The headless display: a virtual 1280x720 screen. Its mode list is fixed
// and, like a real display's, holds modes a game would not use (too small,
// too wide) and the same size at two refresh rates. Tests may set another
// screen and list; mode changes are recorded and change the screen's size.
#include "platform/win/display.h"

#include <vector>

namespace plat::win {

namespace {

constexpr DisplayModeInfo kModes[] = {
    {1280, 720, 32, 60}, {1280, 720, 32, 50}, {1920, 1080, 32, 60}, {1600, 900, 32, 60}, {1366, 768, 32, 60},
    {1024, 768, 32, 60}, {800, 600, 32, 60},  {640, 480, 32, 60},   {3840, 2160, 32, 60},
};
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr int kCaptionHeight = 23;

// Main thread only, as the display calls are.
struct DisplayState {
    int ownWidth = kScreenWidth;
    int ownHeight = kScreenHeight;
    int width = kScreenWidth;
    int height = kScreenHeight;
    bool ownModes = true;
    std::vector<DisplayModeInfo> modes;
    bool refuseChanges = false;
    int changes = 0;
    DisplayModeInfo lastChange{};
};

DisplayState& display()
{
    static DisplayState state;
    return state;
}

} // namespace

void screenSize(int* width, int* height)
{
    *width = display().width;
    *height = display().height;
}

bool enumDisplayMode(int index, DisplayModeInfo* mode)
{
    const DisplayState& d = display();
    const int count = d.ownModes ? int(sizeof kModes / sizeof kModes[0]) : int(d.modes.size());
    if (index < 0 || index >= count)
        return false;
    *mode = d.ownModes ? kModes[index] : d.modes[size_t(index)];
    return true;
}

bool changeDisplayMode(int width, int height, int bitsPerPixel)
{
    DisplayState& d = display();
    ++d.changes;
    d.lastChange = DisplayModeInfo{width, height, bitsPerPixel, 0};
    if (d.refuseChanges || width <= 0 || height <= 0)
        return false;
    d.width = width;
    d.height = height;
    return true;
}

void restoreDisplayMode()
{
    display().width = display().ownWidth;
    display().height = display().ownHeight;
}

int systemMetric(SystemMetric metric)
{
    switch (metric) {
    case SystemMetric::ScreenWidth: return display().width;
    case SystemMetric::ScreenHeight: return display().height;
    case SystemMetric::CaptionHeight: return kCaptionHeight;
    }
    return 0;
}

namespace testing {

void setScreenSize(int width, int height)
{
    display().ownWidth = display().width = width;
    display().ownHeight = display().height = height;
}

void setDisplayModes(const DisplayModeInfo* modes, int count)
{
    DisplayState& d = display();
    d.ownModes = modes == nullptr;
    d.modes.assign(modes ? modes : kModes, modes ? modes + (count > 0 ? count : 0) : kModes);
}

void refuseDisplayModeChanges(bool refuse) { display().refuseChanges = refuse; }
int displayModeChangeCount() { return display().changes; }
DisplayModeInfo lastDisplayModeChange() { return display().lastChange; }

void resetDisplay() { display() = DisplayState{}; }

} // namespace testing

} // namespace plat::win
