#include "engine/panet/connector/CSessionSettings.h"

#include <cstring>

CSessionSettings makeSessionSettings(const CSessionMember& member, const CSessionMatchingInfo& matchingInfo)
{
    CSessionSettings settings;
    std::memcpy(settings.name, member.name, sizeof settings.name);
    settings.name[sizeof settings.name - 1] = 0;
    settings.matchingInfo = matchingInfo;
    return settings;
}
