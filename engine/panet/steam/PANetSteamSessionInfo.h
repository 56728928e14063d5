#pragma once
// A Steam session as a finder reports it and a joiner uses it: the host's
// published description (at most 255 bytes), the lobby id as the session id,
// and the host's id.
#include "engine/panet/session/PANetSessionInfo.h"

class PANetSteamSessionInfo final : public PANetSessionInfo {
public:
    static constexpr int32_t kDataBytes = 255;

    PANetSteamSessionInfo() = default;
    // Copies at most kDataBytes of data.
    void set(const void* data, int32_t length, uint64_t lobbyId, const UserId& hostId);
    void copyFrom(const PANetSessionInfo& other);
    void setHostId(const UserId& hostId) { m_hostId = hostId; }

    uint64_t getSessionId() const override { return m_lobbyId; }
    const uint8_t* getData() const override { return m_data; }
    int32_t getDataSize() const override { return m_length; }
    UserId getHostId() const override { return m_hostId; }
    PANetSessionInfo* copy() const override;

private:
    uint8_t m_data[kDataBytes] = {};
    int32_t m_length = 0;
    uint64_t m_lobbyId = 0;
    UserId m_hostId;
};
