#pragma once
// The display-mode record: how the window and the device are to be made.
// The application fills it before it creates the window.
#include <cstdint>

struct paDisplayMode {
    paDisplayMode(int32_t width, int32_t height) : width(width), height(height) {}

    int32_t width;
    int32_t height;
    bool fullscreen = false;
    bool borderless = false;
    // Set: the device presents at the default interval, waiting for the
    // vertical retrace; clear: immediately.
    bool synchronisedPresentation = false;
    // Set by the application's initialisation.
    bool ownWindow = false;
    int32_t refreshRate = 0;
    bool vsync = false;
    bool performanceAnalysis = false;
};
