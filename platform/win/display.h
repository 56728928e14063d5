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

} // namespace plat::win
