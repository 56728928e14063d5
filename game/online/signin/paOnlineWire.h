#pragma once
// Little-endian fields of the messages the online services exchange between
// machines, and the 37-byte form of a user id in them (36 id bytes, then the
// valid byte).
#include "engine/panet/transport/UserId.h"

#include <cstdint>
#include <cstring>

namespace paOnlineWire {

constexpr int32_t kUserIdBytes = UserId::kIdBytes + 1;

inline void putU32(uint8_t* out, uint32_t v)
{
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}
inline uint32_t getU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}
inline void putI32(uint8_t* out, int32_t v) { putU32(out, uint32_t(v)); }
inline int32_t getI32(const uint8_t* in) { return int32_t(getU32(in)); }

inline void putUserId(uint8_t* out, const UserId& id)
{
    memcpy(out, id.id, UserId::kIdBytes);
    out[UserId::kIdBytes] = id.valid ? 1 : 0;
}
inline UserId getUserId(const uint8_t* in)
{
    UserId id;
    memcpy(id.id, in, UserId::kIdBytes);
    id.valid = in[UserId::kIdBytes] != 0;
    return id;
}

} // namespace paOnlineWire
