#pragma once
// Network tests and the frame packet fuzz target: a marshaller with a few
// native message types, a connection that records what it is given and hands
// out what a test queues, and a helper that runs frames on networks.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/core/text/paString.h"
#include "engine/panet/transport/CConnection.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/paSessionLink.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace nettest {

// A message with raw bytes (to size a packet), a few padding bits and a text
// that travels through the string table.
class Blob final : public CMessage {
public:
    static inline int32_t s_typeId = -1;
    int32_t typeId() const override { return s_typeId; }
    paString typeName() const override { return paString::fromCString("netTestBlob"); }

    std::vector<uint8_t> bytes;
    uint8_t padBits = 0; // 0 to 7 extra bools
    paString text;
    int32_t tag = 0;

    bool serialise(paSerialiser& s)
    {
        uint32_t length = uint32_t(bytes.size());
        serialiseRangedUInt64Length(s, &length);
        if (!s.isOk())
            return false;
        if (s.isReading())
            bytes.resize(length);
        serialiseBytes(s, bytes.data(), int32_t(length));
        uint64_t pad = padBits;
        serialiseRangedUInt64(s, &pad, 8);
        padBits = uint8_t(pad);
        for (uint8_t i = 0; i < padBits; ++i) {
            bool bit = false;
            serialiseBool(s, &bit);
        }
        serialiseString(s, {&text, nullptr});
        serialiseInt32(s, &tag);
        return s.isOk();
    }

private:
    static void serialiseRangedUInt64Length(paSerialiser& s, uint32_t* length)
    {
        uint64_t value = *length;
        serialiseRangedUInt64(s, &value, 0x10000);
        *length = uint32_t(value);
    }
};

// A message whose type name is a field: a peer can claim any name with it.
class Named final : public CMessage {
public:
    static inline int32_t s_typeId = -1;
    int32_t typeId() const override { return s_typeId; }
    paString typeName() const override { return name; }
    paString name;
    bool serialise(paSerialiser& s)
    {
        serialiseStringRaw(s, &name);
        return s.isOk();
    }
};

template <class T>
bool codeMessage(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    if (context.serialiser->isReading())
        *object = new T();
    return static_cast<T*>(*object)->serialise(*context.serialiser);
}

// Session machinery without session state: stamps of 8 zero bytes, every
// stamp accepted unless a test makes it refuse them, the session time the
// last frame time given to update.
class StubSession final : public paSessionLink {
public:
    void init(int32_t) override {}
    void deinit() override { time = Time{}; }
    void update(float, Time frameTime, CNetwork&) override { time = frameTime; }
    uint32_t receiveStep(CNetwork&) override { return 0; }
    void sendStep(CNetwork&) override {}
    void writeStamp(uint8_t (&stamp)[kStampSize]) const override { memset(stamp, 0, kStampSize); }
    bool readStamp(const uint8_t (&)[kStampSize]) override { return !refuseStamps; }
    Time sessionTime() const override { return time; }
    bool hasClockSyncStarted() const override { return false; }
    void syncTime() override {}
    paSolidSessionState* makeSolidSessionState() const override { return nullptr; }
    void restoreSolidSessionState(const paSolidSessionState&) override {}

    Time time;
    bool refuseStamps = false;
};

inline StubSession& stubOf(CNetwork& network) { return static_cast<StubSession&>(network.session()); }

struct Registry {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    Registry()
    {
        registrar.registerMessageType("netTestBlob", codeMessage<Blob>, [](int32_t i) { Blob::s_typeId = i; });
        registrar.registerMessageType("netTestNamed", codeMessage<Named>, [](int32_t i) { Named::s_typeId = i; });
        paPacketFragment::registerType(registrar);
        paNetworkStringTable::StringTableMessageStringAck::registerType(registrar);
        marshaller.build(nullptr, &registrar);
    }
};

// Records every packet it is asked to send; hands out the packets a test queues.
class RecordingConnection final : public CConnection {
public:
    enum Operation { kUnreliable, kUnsequenced, kReliable };
    struct Sent {
        Operation operation;
        std::vector<uint8_t> bytes;
    };

    explicit RecordingConnection(int32_t remoteId) : m_remoteId(remoteId) {}

    void update(float) override {}
    int32_t sendUnreliable(const paMessageBuffer& m) override { return record(kUnreliable, m); }
    int32_t sendUnsequenced(const paMessageBuffer& m) override { return record(kUnsequenced, m); }
    int32_t sendReliable(const paMessageBuffer& m) override { return record(kReliable, m); }
    paMessageBuffer* receive() override
    {
        if (incoming.empty())
            return nullptr;
        std::vector<uint8_t> bytes = std::move(incoming.front());
        incoming.pop_front();
        return paMessageBuffer::makeForReading(bytes.data(), int32_t(bytes.size()));
    }
    void getRoundTripInfo(float, double* mean, double* deviation) override { *mean = *deviation = 0; }
    int32_t remoteParticipantId() const override { return m_remoteId; }
    CPANetErrorInfo getLastError() const override { return {}; }

    std::vector<Sent> sent;
    std::deque<std::vector<uint8_t>> incoming;

private:
    int32_t record(Operation operation, const paMessageBuffer& m)
    {
        sent.push_back({operation, std::vector<uint8_t>(m.data(), m.data() + m.contentLength())});
        return m.contentLength();
    }
    int32_t m_remoteId;
};

inline Blob* makeBlob(size_t byteCount, const char* text = "", int32_t tag = 0, uint8_t padBits = 0)
{
    Blob* blob = new Blob();
    blob->bytes.resize(byteCount);
    for (size_t i = 0; i < byteCount; ++i)
        blob->bytes[i] = uint8_t(i * 31 + 7);
    blob->text = paString::fromCString(text);
    blob->tag = tag;
    blob->padBits = padBits;
    return blob;
}

// The 16-bit little-endian word at a packet offset.
inline int32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }

} // namespace nettest
