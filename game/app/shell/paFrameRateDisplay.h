#pragma once
// The frame-rate display the option "fpshud" switches on: frames per second,
// measured over about a second, drawn each frame at (1040, 200) on the
// virtual screen, green at 25 or more, red below.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paFixedString.h"

#include <cstdint>

class CFontRenderer;

struct paFrameRateDisplay {
    int32_t frameCount = 0;
    float seconds = 0.0f;
    paFixedString260 text{"-"};
    vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};

    void update(float dt, CFontRenderer* fonts);
};

// The application's display: created by the init thread, updated once a
// frame by the frame update, destroyed at shutdown.
void createFrameRateDisplay();
void destroyFrameRateDisplay();
// Null until created.
paFrameRateDisplay* getFrameRateDisplay();
// Nothing while there is no display.
void updateFrameRateDisplay(float dt, CFontRenderer* fonts);
