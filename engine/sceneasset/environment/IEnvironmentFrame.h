#pragma once
// What the frame renderer reads of the environment objects each frame: the
// time of day (the sun and the rebake request) and the lighting (the lamp
// the shadows follow). The time of day lives with the world in the game, so
// the renderer reaches it through this interface alone.
#include "engine/core/math/paVector.h"

class ITimeOfDayFrame {
public:
    virtual ~ITimeOfDayFrame() = default;
    virtual vec3 sunPosition() const = 0;
    virtual bool isNight() const = 0;
    virtual bool rebakeRequested() const = 0;
    virtual void clearRebakeRequest() = 0;
};

class ILightingFrame {
public:
    virtual ~ILightingFrame() = default;
    // "lamp0Pos": the sun's direction as the lights see it.
    virtual vec4 lamp0Pos() const = 0;
    // "lightmapTimeMasks" (x, y, z).
    virtual vec3 lightmapTimeMasks() const = 0;
};
