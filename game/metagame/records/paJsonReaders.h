#pragma once
// Readers of one named member of a JSON object of the sharing service's
// replies (parsed by cJSON), each with the caller's default for a member
// that is missing or of a kind it does not take. Member names match
// ignoring case, as the service's replies are not consistent in it.
#include "engine/core/text/paString.h"
#include "engine/panet/transport/UserId.h"

#include <cstdint>

struct cJSON;

// A number: its integer value; a string: its optional minus sign and the
// digits that follow, up to the first other character.
int32_t jsonGetInt(const cJSON* object, const char* name, int32_t fallback);
// false, true, or a number (true when its integer value is above 0).
bool jsonGetBool(const cJSON* object, const char* name, bool fallback);
// A number, or a string (its first 259 characters) read as a decimal number.
float jsonGetFloat(const cJSON* object, const char* name, float fallback);
// A string's text, interned.
paString jsonGetString(const cJSON* object, const char* name, paString fallback);
// A string's first 259 characters with every "\'" made "'", interned.
paString jsonGetUnescapedString(const cJSON* object, const char* name, paString fallback);
// The replies carry no platform identity the game can use: always the
// empty, invalid id.
UserId jsonGetUserId(const cJSON* object, const char* name);
