#pragma once
// One object coded alone in a block, and read back: the round trips the
// marshalling tests, their corpus replays and the fuzz targets share.
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/CMarshaller.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>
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

// Decodes arbitrary bytes as a peer's block of polymorphic objects: Lua and
// native objects in turn, at most 16, until the block fails or a check does.
// `onNative(object)` takes each native object (and destroys it); `onLua()`
// finds each Lua value on top of the stack, which is reset after it. False
// when a check fails or the stack is not left as it was.
template <class OnNative, class OnLua>
bool decodePeerBlock(CMarshaller& marshaller, lua_State* L, const uint8_t* data, size_t size, OnNative onNative,
                     OnLua onLua)
{
    const int top = lua_gettop(L);
    // The block as a peer's frame carries it: its length, then the coded bytes.
    std::vector<uint8_t> block(4 + size);
    const uint32_t length = uint32_t(size);
    memcpy(block.data(), &length, 4);
    if (size > 0)
        memcpy(block.data() + 4, data, size);
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(block.data(), int32_t(block.size()));
    bool sound = true;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, &marshaller, stream.mode());
        for (int32_t round = 0; round < 16 && s.isOk() && sound; ++round) {
            if (round % 2 == 1) {
                paMarshalObject* object = nullptr;
                if (marshaller.serialiseTypedCreate(s, &object) && s.isOk())
                    sound = onNative(object);
                else if (object)
                    object->destroy();
                continue;
            }
            if (!marshaller.serialiseLuaObject(s))
                break;
            sound = onLua();
            lua_settop(L, top);
        }
    }
    paMessageBuffer::destroy(buffer);
    sound = sound && lua_gettop(L) == top;
    lua_settop(L, top);
    return sound;
}

} // namespace tvtest
