#pragma once
// One object coded alone in a block, and read back: the round trips the
// marshalling tests, their corpus replays and the fuzz targets share.
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/CMarshaller.h"

#include <cstdint>
#include <vector>

class paMarshalObject;
class paSerialiserObserver;

namespace tvtest {

// The coded block (length and bytes) of one native object; empty when the
// writer refused it.
inline std::vector<uint8_t> writeObject(CMarshaller& marshaller, paMarshalObject* object,
                                        paSerialiserObserver* observer = nullptr)
{
    std::vector<uint8_t> block;
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        bool ok;
        {
            paSerialiser s(&stream, &marshaller, stream.mode());
            s.setObserver(observer);
            ok = marshaller.serialiseTyped(s, &object);
        }
        if (stream.finish() && ok)
            block.assign(buffer->data(), buffer->data() + buffer->position());
    }
    paMessageBuffer::destroy(buffer);
    return block;
}

// The native object a block holds (the caller's), or null when the block fails.
inline paMarshalObject* readObject(CMarshaller& marshaller, const std::vector<uint8_t>& block)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(block.data(), int32_t(block.size()));
    paMarshalObject* object = nullptr;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, &marshaller, stream.mode());
        if (!marshaller.serialiseTypedCreate(s, &object) || !s.isOk()) {
            if (object)
                object->destroy();
            object = nullptr;
        }
    }
    paMessageBuffer::destroy(buffer);
    return object;
}

// The coded block of the Lua value on top, or empty when it cannot be written.
inline std::vector<uint8_t> writeLuaObject(CMarshaller& marshaller)
{
    std::vector<uint8_t> block;
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        bool ok;
        {
            paSerialiser s(&stream, &marshaller, stream.mode());
            ok = marshaller.serialiseLuaObject(s);
        }
        if (ok && stream.finish())
            block.assign(buffer->data(), buffer->data() + buffer->position());
    }
    paMessageBuffer::destroy(buffer);
    return block;
}

// Decodes one Lua value from a whole block (pushed on success).
inline bool readLuaObject(CMarshaller& marshaller, const std::vector<uint8_t>& block)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(block.data(), int32_t(block.size()));
    bool ok;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, &marshaller, stream.mode());
        ok = marshaller.serialiseLuaObject(s);
    }
    paMessageBuffer::destroy(buffer);
    return ok;
}

} // namespace tvtest
