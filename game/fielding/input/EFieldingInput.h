#pragma once
// The six fielding inputs a person can give, one bit each. Gather units and
// reflex planes keep the inputs they require as such a set; the input
// entity keeps one "pressed until" time per input in this bit order.
#include <cstdint>

enum EFieldingInput : uint8_t {
    kFieldingInput_DiveForward = 1,
    kFieldingInput_DiveLeft = 2,
    kFieldingInput_DiveRight = 4,
    kFieldingInput_TapOrStopBall = 8,
    kFieldingInput_Slide = 16,
    kFieldingInput_Reflex = 32,
};

inline constexpr int32_t kFieldingInputCount = 6;

// The input's name as scripts write it in a table of required inputs, by bit
// index 0..5.
const char* fieldingInputName(int32_t index);
// The bit of an input name, or 0 for a name that is no input.
uint8_t fieldingInputBit(const char* name);
