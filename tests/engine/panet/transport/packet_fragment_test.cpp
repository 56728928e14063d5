// Packet fragments: a packet cut into 256-byte pieces round-trips through the
// marshaller and joins back byte for byte; pieces whose claims break the
// format fail their block and hold nothing of what was claimed.
#include "engine/core/serial/paByteStream.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Registry {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    Registry()
    {
        // Another message type first, so the fragment's index is not 0.
        registrar.registerMessageType("Other", nullptr, nullptr);
        paPacketFragment::registerType(registrar);
        EXPECT_TRUE(marshaller.build(nullptr, &registrar));
    }
};

// Cuts the bytes as the network does: ceil(size / 256) pieces.
std::vector<paPacketFragment*> cut(const std::vector<uint8_t>& bytes, int16_t group)
{
    paMessageBuffer* source = paMessageBuffer::makeForReading(bytes.data(), int32_t(bytes.size()));
    const uint16_t count = uint16_t((bytes.size() + 255) / 256);
    std::vector<paPacketFragment*> pieces;
    for (uint16_t i = 0; i < count; ++i)
        pieces.push_back(new paPacketFragment(*source, group, i, count));
    EXPECT_EQ(source->remaining(), 0);
    paMessageBuffer::destroy(source);
    return pieces;
}

TEST(PacketFragment, CutCodedAndJoined)
{
    Registry r;
    std::vector<uint8_t> packet(1025);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = uint8_t(i * 7 + 3);
    std::vector<paPacketFragment*> pieces = cut(packet, -2);
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[3]->dataLength(), 256);
    EXPECT_EQ(pieces[4]->dataLength(), 1);
    EXPECT_EQ(pieces[0]->typeId(), 1);
    EXPECT_STREQ(pieces[0]->typeName().c_str(), "paPacketFragment");

    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, &r.marshaller, stream.mode());
        for (paPacketFragment* piece : pieces) {
            paMarshalObject* object = piece;
            ASSERT_TRUE(r.marshaller.serialiseTyped(s, &object));
        }
        ASSERT_TRUE(stream.finish());
    }
    paMessageBuffer* reading = paMessageBuffer::makeReaderOf(*buffer);
    paMessageBuffer* joined = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(reading);
        paSerialiser s(&stream, &r.marshaller, stream.mode());
        for (size_t i = 0; i < pieces.size(); ++i) {
            paMarshalObject* object = nullptr;
            ASSERT_TRUE(r.marshaller.serialiseTyped(s, &object));
            ASSERT_NE(object, nullptr);
            ASSERT_EQ(object->typeId(), 1);
            const paPacketFragment* piece = static_cast<paPacketFragment*>(object);
            EXPECT_EQ(piece->groupId(), -2);
            EXPECT_EQ(piece->fragmentIndex(), i);
            EXPECT_EQ(piece->fragmentCount(), 5);
            EXPECT_TRUE(piece->appendTo(joined->stream()));
            paReleasable::destroy(object);
        }
    }
    ASSERT_EQ(joined->contentLength(), int32_t(packet.size()));
    EXPECT_EQ(std::vector<uint8_t>(joined->data(), joined->data() + packet.size()), packet);
    for (paPacketFragment* piece : pieces)
        paReleasable::destroy(static_cast<paMarshalObject*>(piece));
    paMessageBuffer::destroy(joined);
    paMessageBuffer::destroy(reading);
    paMessageBuffer::destroy(buffer);
}

// What a peer may claim, coded field by field with the real coder.
struct Claim {
    int16_t group;
    uint16_t index;
    uint16_t count;
    uint16_t length;
    int32_t bytesPresent; // data bytes actually coded after the fields
    bool decodes;
    const char* why;
};

const Claim kClaims[] = {
    {1, 0, 1, 256, 256, true, "a full piece"},
    {1, 1023, 1024, 0, 0, true, "the last piece of the largest packet, empty"},
    {1, 0, 1, 257, 257, false, "more data than a piece holds"},
    {1, 0, 1, 65535, 300, false, "a length far beyond the piece"},
    {1, 3, 3, 10, 10, false, "index at the count"},
    {1, 0, 0, 10, 10, false, "no pieces at all"},
    {1, 0, 1025, 10, 10, false, "more pieces than a packet can need"},
};

TEST(PacketFragment, MalformedClaimsFailTheBlock)
{
    Registry r;
    for (const Claim& c : kClaims) {
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        {
            paRangeCoderStream stream(buffer);
            paSerialiser s(&stream, &r.marshaller, stream.mode());
            uint64_t index = 1;
            stream.codeValue(&index, uint64_t(r.marshaller.typeCount()));
            int16_t group = c.group;
            uint16_t fields[3] = {c.index, c.count, c.length};
            serialiseInt16(s, &group);
            for (uint16_t& field : fields)
                serialiseUInt16(s, &field);
            std::vector<uint8_t> data(size_t(c.bytesPresent), 0xAB);
            serialiseBytes(s, data.data(), c.bytesPresent);
            ASSERT_TRUE(stream.finish());
        }
        paMessageBuffer* reading = paMessageBuffer::makeReaderOf(*buffer);
        {
            paRangeCoderStream stream(reading);
            paSerialiser s(&stream, &r.marshaller, stream.mode());
            paMarshalObject* object = nullptr;
            EXPECT_EQ(r.marshaller.serialiseTyped(s, &object), c.decodes) << c.why;
            EXPECT_EQ(s.isOk(), c.decodes) << c.why;
            if (!c.decodes && object) {
                const paPacketFragment* piece = static_cast<paPacketFragment*>(object);
                EXPECT_LE(piece->dataLength(), paPacketFragment::kMaxDataLength) << c.why;
            }
            paReleasable::destroy(object);
        }
        paMessageBuffer::destroy(reading);
        paMessageBuffer::destroy(buffer);
    }
}

// A writer refuses a piece it made wrongly rather than sending a claim the
// receiver will reject.
TEST(PacketFragment, WriterRefusesAPieceOutsideItsCount)
{
    Registry r;
    std::vector<uint8_t> bytes(10, 1);
    paMessageBuffer* source = paMessageBuffer::makeForReading(bytes.data(), 10);
    paPacketFragment* piece = new paPacketFragment(*source, 0, 2, 2);
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, &r.marshaller, stream.mode());
        paMarshalObject* object = piece;
        EXPECT_FALSE(r.marshaller.serialiseTyped(s, &object));
        EXPECT_FALSE(stream.finish());
    }
    paReleasable::destroy(static_cast<paMarshalObject*>(piece));
    paMessageBuffer::destroy(buffer);
    paMessageBuffer::destroy(source);
}

} // namespace
