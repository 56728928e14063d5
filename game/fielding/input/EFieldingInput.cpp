#include "game/fielding/input/EFieldingInput.h"

#include <cstring>

namespace {

const char* const kFieldingInputNames[kFieldingInputCount] = {"DiveForward", "DiveLeft", "DiveRight",
                                                              "TapOrStopBall", "Slide", "Reflex"};

} // namespace

const char* fieldingInputName(int32_t index)
{
    return index >= 0 && index < kFieldingInputCount ? kFieldingInputNames[index] : "";
}

uint8_t fieldingInputBit(const char* name)
{
    for (int32_t i = 0; i < kFieldingInputCount; ++i)
        if (strcmp(name, kFieldingInputNames[i]) == 0)
            return uint8_t(1u << i);
    return 0;
}
