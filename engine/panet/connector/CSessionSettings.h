#pragma once
// The description a host publishes for its session (144 bytes, sent as they
// are): the host member's name and the matching info.
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/CSessionMember.h"

#include <cstddef>
#include <cstdint>

struct CSessionSettings {
    char name[CSessionMember::kNameBytes] = {};
    uint8_t padding[3] = {};
    CSessionMatchingInfo matchingInfo;
};

static_assert(sizeof(CSessionSettings) == 144 && offsetof(CSessionSettings, matchingInfo) == 20,
              "session settings are 144 bytes on the wire");

// The member's name and a copy of the matching info.
CSessionSettings makeSessionSettings(const CSessionMember& member, const CSessionMatchingInfo& matchingInfo);
