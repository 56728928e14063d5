#pragma once
// The primary display: its size and the modes it offers, numbered from 0
// in the order the display reports them.

namespace plat::win {

struct DisplayModeInfo {
    int width;
    int height;
    int bitsPerPixel;
    int refreshRate;
};

// The primary screen's size in pixels.
void screenSize(int* width, int* height);

// Mode `index` of the primary display; false past the last one.
bool enumDisplayMode(int index, DisplayModeInfo* mode);

// Switches the primary display to the size (full screen, for the program's
// life): the screen size becomes it. False when the display refuses.
bool changeDisplayMode(int width, int height, int bitsPerPixel);
// Puts back the display's own mode.
void restoreDisplayMode();

enum class SystemMetric { ScreenWidth, ScreenHeight, CaptionHeight };
int systemMetric(SystemMetric metric);

} // namespace plat::win

namespace plat::win::testing {

// The headless display's screen size (1280 x 720 unless set) and mode list
// (null: its own list). The list is copied.
void setScreenSize(int width, int height);
void setDisplayModes(const DisplayModeInfo* modes, int count);
// While set, changeDisplayMode fails.
void refuseDisplayModeChanges(bool refuse);
// Mode changes asked for since the start, and the last one asked for.
int displayModeChangeCount();
DisplayModeInfo lastDisplayModeChange();
// Back to the display's own size, list and mode, nothing recorded.
void resetDisplay();

} // namespace plat::win
