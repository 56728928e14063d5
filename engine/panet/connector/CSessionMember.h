#pragma once
// The application data a member carries in a session (55 bytes, sent as
// they are): the player's name and user id.
#include "engine/panet/transport/UserId.h"

#include <cstdint>

struct CSessionMember {
    // At most 16 bytes of text, zero-terminated and zero-padded.
    static constexpr int32_t kNameBytes = 17;

    char name[kNameBytes] = {};
    // Its last byte (`platform`) is the platform flag.
    UserId userId;
};

static_assert(sizeof(CSessionMember) == 55, "a session member record is 55 bytes on the wire");

// The local member of a LAN session: the computer's name (cut to 16 bytes at
// a character boundary), a zero user id and the flag clear.
CSessionMember makeLanSessionMember();
// The local member of a Steam session: the persona name (cut to 16 bytes at a
// character boundary) and the local user's id.
CSessionMember makeSteamSessionMember();
