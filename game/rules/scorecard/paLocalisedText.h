#pragma once
// Localised texts with one argument, as the result sentence and the
// scorecards build them. The texts come from the string table, a data file,
// so they are never used as printf formats: the argument takes the place of
// the text's first conversion of its kind ('d' a number, 's' a name), "%%"
// gives "%", and any other conversion stays as it is written.
#include <cstdint>

struct paFixedString;

// Appends the localised text of key; kind 0 takes no argument.
void appendLocalised(paFixedString* text, const char* key, char kind, int32_t number, const char* name);
