#pragma once
// The permanent-name id of a text, as the fielding libraries key their
// units, animations and planes: one helper for every fielding test, since a
// unity batch puts the test files' using-declarations side by side.
#include "engine/core/text/paPermanentNames.h"

#include <cstdint>

namespace fieldingtest {

inline uint32_t nameId(const char* text) { return paPermanentNames::idOf(text); }

} // namespace fieldingtest
