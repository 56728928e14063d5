#pragma once
// printf-style text of a math value into a caller buffer: always terminated
// when capacity > 0, cut to fit; returns the number of characters stored.
#include <cstdint>

int32_t formatMathText(char* out, int32_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
