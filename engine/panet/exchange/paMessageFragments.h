#pragma once
// The messages of a large data transfer (CLargeDataSerialiser): the header
// that announces a block (its fragment count and size), one fragment of up
// to 1,024 bytes of it, and the receiver's acknowledgement of a fragment.
//
// Decoding fails the block for a fragment that claims more than 1,024
// bytes; whether a header or fragment fits the transfer is the receiver's
// check.
#include "engine/panet/marshal/paSerialisable.h"
#include "engine/panet/transport/CMessage.h"

#include <cstdint>

class paMessageFragmentsHeader final : public paSerialisable<paMessageFragmentsHeader, CMessage> {
public:
    static constexpr const char* kRegisteredName = "paMessageFragmentsHeader";

    paMessageFragmentsHeader() = default;
    paMessageFragmentsHeader(uint8_t fragmentCount, uint32_t totalSize)
        : fragmentCount(fragmentCount), totalSize(totalSize)
    {
    }

    uint8_t fragmentCount = 0;
    uint32_t totalSize = 0;

    paString typeName() const override { return registeredName(); }
    bool serialiseFields(paSerialiser& s);
};

// A fragment owns a copy of its bytes, so that one queued for sending never
// depends on the sender's block living until the network codes it.
class paMessageFragment final : public paSerialisable<paMessageFragment, CMessage> {
public:
    static constexpr const char* kRegisteredName = "paMessageFragment";
    static constexpr int32_t kMaxSize = 1024;

    paMessageFragment() = default;
    // size (at most kMaxSize) bytes from data.
    paMessageFragment(uint8_t index, const uint8_t* data, int32_t size);

    uint8_t index = 0;
    uint16_t size = 0;
    uint8_t data[kMaxSize] = {};

    paString typeName() const override { return registeredName(); }
    bool serialiseFields(paSerialiser& s);
};

class paMessageFragmentAck final : public paSerialisable<paMessageFragmentAck, CMessage> {
public:
    static constexpr const char* kRegisteredName = "paMessageFragmentAck";

    paMessageFragmentAck() = default;
    explicit paMessageFragmentAck(uint8_t index) : index(index) {}

    uint8_t index = 0;

    paString typeName() const override { return registeredName(); }
    bool serialiseFields(paSerialiser& s);
};
