#pragma once
// Small value helpers the widgets share: colours faded by a factor, numbers
// with thousands separators, and cyclic list indices.
#include "engine/core/math/paVector.h"

#include <cstdint>

struct paFixedString;

// The colour with its alpha multiplied by factor (how a widget folds its
// fader value into a colour).
vec4 colourWithAlpha(const vec4& colour, float factor);
// The colour as the four floats of a quad's colour (RGBA).
void copyColour(const vec4& colour, float out[4]);

// The value in decimal with "," between groups of three digits, counted from
// the right (a leading minus is no digit): 1234567 is "1,234,567", -123 is
// "-123". Cut at out's capacity.
void formatIntWithThousands(paFixedString& out, int32_t value);

// index + step, wrapped round [0, last]: last when below 0, 0 when above last.
int32_t wrapIndex(int32_t index, int32_t step, int32_t last);
