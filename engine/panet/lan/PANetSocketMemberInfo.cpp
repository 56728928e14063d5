// The LAN member info, pending member and session info records.
#include "engine/panet/lan/PANetSocketMemberInfo.h"

#include <cstring>

namespace {

// Copies length bytes when they fit capacity (zeroing the rest) and answers
// the length kept: 0 when they do not fit or there is no source.
uint32_t lanCopyField(uint8_t* field, int32_t capacity, const void* source, int32_t length)
{
    std::memset(field, 0, size_t(capacity));
    if (source == nullptr || length <= 0 || length > capacity)
        return 0;
    std::memcpy(field, source, size_t(length));
    return uint32_t(length);
}

// Copies up to capacity bytes, zeroing the rest; a null source zeroes all.
void lanCopyClipped(uint8_t* field, int32_t capacity, const void* source, int32_t length)
{
    std::memset(field, 0, size_t(capacity));
    if (source == nullptr || length <= 0)
        return;
    std::memcpy(field, source, size_t(length < capacity ? length : capacity));
}

} // namespace

void PANetSocketMemberInfo::set(const void* data, int32_t dataLength, const void* extra, int32_t extraLength,
                                const PANetSocketAddress* address, const UserId& userId)
{
    setData(data, dataLength);
    m_extraLength = lanCopyField(m_extra, sizeof(m_extra), extra, extraLength);
    m_address = address ? *address : PANetSocketAddress();
    m_userId = userId;
}

void PANetSocketMemberInfo::assign(const PANetSocketMemberInfo& other)
{
    set(other.getData(), other.getDataLength(), other.m_extra, int32_t(other.m_extraLength), &other.m_address,
        other.m_userId);
}

PANetSessionInfo* PANetSocketSessionInfo::copy() const
{
    PANetSocketSessionInfo* info = new PANetSocketSessionInfo();
    if (info)
        info->assign(*this);
    return info;
}

void PANetSocketSessionInfo::assign(const PANetSocketSessionInfo& other)
{
    std::memcpy(m_description, other.m_description, sizeof(m_description));
    std::memcpy(m_sessionData, other.m_sessionData, sizeof(m_sessionData));
    m_hostAddress = other.m_hostAddress;
    m_hostUserId = other.m_hostUserId;
}

void PANetSocketSessionInfo::setDescription(const void* description, int32_t length)
{
    lanCopyClipped(m_description, paLan::kDescriptionSize, description, length);
}

void PANetSocketSessionInfo::setData(const void* data, int32_t length)
{
    lanCopyClipped(m_sessionData, paLan::kSessionDataSize, data, length);
}

void PANetSocketSessionInfo::setHost(const PANetSocketAddress& address, const UserId& userId)
{
    m_hostAddress = address;
    m_hostUserId = userId;
}
