#pragma once
// Texts from data used as formats. A string table is replaceable data: one
// of its texts handed to printf as the format could read or write wild
// memory ("%s", "%n", more conversions than arguments). These fill in the
// expected value themselves and never pass the text to printf.
#include <cstdint>

struct paFixedString;

// Writes `format` into out with its one "%d" or "%i" replaced by value and
// each "%%" by "%". False, with out cleared, when the text holds any other
// conversion, flags or width, or not exactly one integer conversion.
bool formatDataWithInt(paFixedString& out, const char* format, int32_t value);

// formatDataWithInt, or when the text is refused, "<key> <value>" so the
// screen still shows what was meant.
void formatDataWithIntOrKey(paFixedString& out, const char* format, const char* key, int32_t value);
