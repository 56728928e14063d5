/*
 * Cuts a packet into pieces, codes each piece's fields in either direction and writes its data
 * back out for joining. The constructor moves the source's read position, so building fragments
 * one after another walks through the packet: 600 bytes give pieces of 256, 256 and 88.
 * serialiseFields codes the length ahead of the data, so a reader can judge it before taking any
 * bytes.
 */
#include "engine/panet/transport/paPacketFragment.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/serial/paByteStream.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

#include <algorithm>

paPacketFragment::paPacketFragment(paMessageBuffer& source, int16_t group, uint16_t index, uint16_t count)
    : m_groupId(group), m_fragmentIndex(index), m_fragmentCount(count)
{
    if (source.mode() != paMessageBuffer::kModeRead)
        paFatal("paPacketFragment: the source packet must be a reading buffer");
    const int32_t length = std::min(source.remaining(), kMaxDataLength);
    source.stream().serialiseBytes(m_data, size_t(length));
    m_dataLength = uint16_t(length);
}

bool paPacketFragment::isWellFormed() const
{
    // An index below the count also rules out a count of zero, so a default-made fragment is not
    // well formed and serialiseFields refuses to write it.
    return m_dataLength <= kMaxDataLength && m_fragmentIndex < m_fragmentCount && m_fragmentCount <= kMaxCount;
}

bool paPacketFragment::serialiseFields(paSerialiser& s)
{
    serialiseInt16(s, &m_groupId);
    serialiseUInt16(s, &m_fragmentIndex);
    serialiseUInt16(s, &m_fragmentCount);
    serialiseUInt16(s, &m_dataLength);
    if (!s.isOk() || !isWellFormed()) {
        // Nothing a peer claims past this point is read into the fragment.
        if (s.isReading())
            m_dataLength = 0;
        s.setFailed();
        return false;
    }
    serialiseBytes(s, m_data, m_dataLength);
    return s.isOk();
}

bool paPacketFragment::appendTo(paByteStream& stream) const
{
    if (stream.direction != paByteStream::kWrite)
        paFatal("paPacketFragment: appending to a stream that reads");
    // A writing stream only reads from the bytes it is given.
    return stream.serialiseBytes(const_cast<uint8_t*>(m_data), m_dataLength);
}
