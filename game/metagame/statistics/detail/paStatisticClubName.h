#pragma once
// The club-name test both statistics filters share.
#include "engine/core/text/paString.h"

#include <cstring>

// Whether part (byte for byte, case-sensitive) lies within clubName; an
// empty part lies within every name.
inline bool statisticClubNameContains(const paString& clubName, const paString& part)
{
    const int32_t partLength = part.isNull() ? 0 : part.length();
    if (partLength == 0)
        return true;
    const int32_t nameLength = clubName.isNull() ? 0 : clubName.length();
    for (int32_t at = 0; at + partLength <= nameLength; ++at)
        if (memcmp(clubName.c_str() + at, part.c_str(), size_t(partLength)) == 0)
            return true;
    return false;
}
