#pragma once
// Feeds arbitrary bytes to the coder two ways: as a block a peer sent, read
// field by field through every value coder until the block fails or ends,
// and as values that are coded and must decode unchanged. Shared by the fuzz
// target and the replay of its corpus. Answers false when a decoded value
// lies outside its coder's range or a round trip changed a value.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paQuantise.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace codedtest {

inline bool readPeerBlock(const uint8_t* data, size_t size)
{
    const range2D grid = {vec2(-250.0f, -250.0f), vec2(250.0f, 250.0f), vec2(0.01f, 0.1f)};
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(data, int32_t(size));
    paRangeCoderStream* stream = new paRangeCoderStream(buffer);
    bool sound = true;
    {
        paSerialiser s(stream, nullptr, stream->mode());
        s.pushContext(&paSerialiser::kTimeContext, 123456789);
        // Reads past the end give zeros, so the rounds are bounded here.
        for (int round = 0; round < 64 && s.isOk(); ++round) {
            bool b;
            uint8_t u8;
            int16_t i16;
            int32_t i32;
            int64_t time, i64;
            uint64_t ranged;
            vec3 v3;
            paString raw, coded;
            quantisedVec2 steps;
            uint8_t bytes[5];
            serialiseBool(s, &b);
            serialiseUInt8(s, &u8);
            serialiseInt16(s, &i16);
            serialiseInt32(s, &i32);
            serialiseInt64Delta(s, &time);
            serialiseInt64(s, &i64);
            serialiseRangedUInt64(s, &ranged, (uint64_t(1) << 40) + 3);
            serialiseVec3(s, &v3);
            serialiseStringRaw(s, &raw);
            serialiseString(s, {&coded, nullptr});
            serialiseQuantisedVec2(s, &steps, grid);
            serialiseBytes(s, bytes, 5);
            sound = sound && ranged < (uint64_t(1) << 40) + 3 && raw.length() <= 127 && coded.length() <= 127 &&
                    steps.x <= 50000 && steps.y <= 4999;
        }
        s.popContext(&paSerialiser::kTimeContext);
    }
    delete stream;
    paMessageBuffer::destroy(buffer);
    return sound;
}

// Each 9 bytes: a range (1 to 2^32) and a value reduced into it.
inline bool roundTripValues(const uint8_t* data, size_t size)
{
    const size_t count = size / 9;
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    paRangeCoderStream* writer = new paRangeCoderStream(buffer);
    auto entry = [data](size_t i, uint64_t* value, uint64_t* n) {
        uint32_t range, v;
        memcpy(&range, data + 9 * i, 4);
        memcpy(&v, data + 9 * i + 4, 4);
        *n = data[9 * i + 8] & 1 ? uint64_t(range) + 1 : (uint64_t(1) << 32) - (range & 0xFF);
        *value = v % *n;
    };
    for (size_t i = 0; i < count; ++i) {
        uint64_t value, n;
        entry(i, &value, &n);
        writer->codeValue(&value, n);
    }
    bool sound = writer->finish();
    paMessageBuffer* received = paMessageBuffer::makeReaderOf(*buffer);
    paRangeCoderStream* reader = new paRangeCoderStream(received);
    for (size_t i = 0; i < count && sound; ++i) {
        uint64_t value, n, back = 0;
        entry(i, &value, &n);
        reader->codeValue(&back, n);
        sound = back == value;
    }
    sound = sound && reader->isOk();
    delete reader;
    delete writer;
    paMessageBuffer::destroy(received);
    paMessageBuffer::destroy(buffer);
    return sound;
}

inline bool feedCodedInput(const uint8_t* data, size_t size)
{
    if (size > 0x20000)
        size = 0x20000; // the values of one 256 KB block at most
    return readPeerBlock(data, size) && roundTripValues(data, size);
}

} // namespace codedtest
