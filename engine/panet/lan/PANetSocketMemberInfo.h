#pragma once
// The LAN forms of a session member's info, of a pending join request and of
// the session info: member data and extra data with their lengths, the
// member's socket address and user id; the session description and data
// with the host's address and user id.
#include "engine/panet/lan/paLanProtocol.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "engine/panet/session/PANetSessionMemberInfo.h"
#include "engine/panet/socket/PANetSocketAddress.h"
#include "engine/panet/transport/UserId.h"

#include <cstdint>

class PANetSocketMemberInfo : public PANetSessionMemberInfo {
public:
    PANetSocketMemberInfo() = default;
    ~PANetSocketMemberInfo() override = default;

    UserId getUserId() const override { return m_userId; }

    // Data is copied only when it holds at most 64 bytes and extra data at
    // most 80 (a longer one leaves its length 0); the rest is zeroed. A null
    // address gives zeros.
    void set(const void* data, int32_t dataLength, const void* extra, int32_t extraLength,
             const PANetSocketAddress* address, const UserId& userId);
    // Everything of another record (the script's userdata stays this one's).
    void assign(const PANetSocketMemberInfo& other);

    const uint8_t* extra() const { return m_extra; }
    uint32_t extraLength() const { return m_extraLength; }
    const PANetSocketAddress& address() const { return m_address; }
    const UserId& userId() const { return m_userId; }

private:
    uint32_t m_extraLength = 0;
    uint8_t m_extra[paLan::kMemberExtraSize] = {};
    PANetSocketAddress m_address;
    UserId m_userId;
};

// A join request awaiting the host's decision, on its session's pending list.
// Pending members live in a pool block of the session's owner.
class PANetSocketPendingMember : public PANetSocketMemberInfo {
public:
    PANetSocketPendingMember* next = nullptr; // lifetime: the session's own list of its own records
};

class PANetSocketSessionInfo : public PANetSessionInfo {
public:
    PANetSocketSessionInfo() = default;
    // Description, data, host address and host user id of another.
    PANetSocketSessionInfo(const PANetSocketSessionInfo& other) : PANetSessionInfo() { assign(other); }
    ~PANetSocketSessionInfo() override = default;
    void assign(const PANetSocketSessionInfo& other);

    // The host's IPv4 address as the low 32 bits.
    uint64_t getSessionId() const override { return m_hostAddress.address; }
    const uint8_t* getData() const override { return m_description; }
    int32_t getDataSize() const override { return paLan::kDescriptionSize; }
    UserId getHostId() const override { return m_hostUserId; }
    PANetSessionInfo* copy() const override;

    // Up to 256 bytes of description and 600 of data, the rest zeroed; a null
    // source zeroes the whole field.
    void setDescription(const void* description, int32_t length);
    void setData(const void* data, int32_t length);
    void setHost(const PANetSocketAddress& address, const UserId& userId);

    const uint8_t* description() const { return m_description; }
    const uint8_t* sessionData() const { return m_sessionData; }
    const PANetSocketAddress& hostAddress() const { return m_hostAddress; }
    const UserId& hostUserId() const { return m_hostUserId; }

private:
    uint8_t m_description[paLan::kDescriptionSize] = {};
    uint8_t m_sessionData[paLan::kSessionDataSize] = {};
    PANetSocketAddress m_hostAddress;
    UserId m_hostUserId;
};
