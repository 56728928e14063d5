#pragma once
// The names of a player's twelve skills as the screens show them: the six
// batting skills have fixed names; what the six bowling skills stand for
// depends on the bowler type (pace, or wrist or finger spin) and the arm.
#include <cstdint>

// The string-table key of skill 0-11's name for the bowler type (0-2 pace,
// 3 wrist spin, anything else finger spin) and arm. A skill outside 0-11
// is the caller's fault: the fatal stop.
const char* skillLabelKey(int32_t skill, uint8_t bowlerType, bool bowlRightHanded);
// The key's text in the loaded string table (the key itself without one).
const char* skillLabel(int32_t skill, uint8_t bowlerType, bool bowlRightHanded);
