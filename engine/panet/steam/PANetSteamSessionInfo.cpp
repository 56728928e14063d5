/*
 * Copying and duplicating both go through set, which keeps the stored length within the buffer.
 */
#include "engine/panet/steam/PANetSteamSessionInfo.h"

#include <algorithm>
#include <cstring>

void PANetSteamSessionInfo::set(const void* data, int32_t length, uint64_t lobbyId, const UserId& hostId)
{
    memset(m_data, 0, sizeof m_data);
    // Null data or a negative length stores nothing; 300 bytes are silently cut to 255.
    m_length = data ? std::clamp(length, 0, kDataBytes) : 0;
    if (m_length > 0)
        memcpy(m_data, data, size_t(m_length));
    m_lobbyId = lobbyId;
    m_hostId = hostId;
}

void PANetSteamSessionInfo::copyFrom(const PANetSessionInfo& other)
{
    set(other.getData(), other.getDataSize(), other.getSessionId(), other.getHostId());
}

// Nothing here keeps the new object, so the caller must free it.
PANetSessionInfo* PANetSteamSessionInfo::copy() const
{
    PANetSteamSessionInfo* info = new PANetSteamSessionInfo();
    if (info)
        info->copyFrom(*this);
    return info;
}
