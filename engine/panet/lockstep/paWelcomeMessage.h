#pragma once
// What a machine that joins a running session receives ("paWelcomeMessage"):
// its participant id, the master's, the solid session state to restore, the
// host's data block and the network string table's snapshot.
//
// The two blocks' sizes come from the peer: each is bounded (host data by 64
// bytes, the snapshot by the string table's snapshot buffer, both together
// by the coded block's length) and a negative or larger size fails the
// block before anything is allocated.
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/lockstep/state/paSolidSessionState.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

class paWelcomeMessage final : public paSerialisable<paWelcomeMessage, CMessage> {
public:
    static constexpr const char* kRegisteredName = "paWelcomeMessage";
    static constexpr int32_t kMaxHostDataBytes = 64;
    // The snapshot buffer of the network string table.
    static constexpr int32_t kMaxStringTableBytes = 0x138000;

    paWelcomeMessage() = default;
    ~paWelcomeMessage() override;

    paString typeName() const override { return registeredName(); }

    int32_t participantId = -1;
    int32_t masterId = -1;
    paSolidSessionState state;

    // Copies of the caller's bytes; false (the block unchanged) when the size
    // is outside its bound or the copy cannot be allocated.
    bool setHostData(const void* bytes, int32_t size);
    bool setStringTable(const void* bytes, int32_t size);
    const uint8_t* hostData() const { return m_hostData; }
    int32_t hostDataSize() const { return m_hostDataSize; }
    const uint8_t* stringTable() const { return m_stringTable; }
    int32_t stringTableSize() const { return m_stringTableSize; }

    bool serialiseFields(paSerialiser& s);

private:
    friend class paWelcomeMessageTestPeer; // what only tests read
    uint8_t* m_hostData = nullptr;
    int32_t m_hostDataSize = 0;
    uint8_t* m_stringTable = nullptr;
    int32_t m_stringTableSize = 0;
};
