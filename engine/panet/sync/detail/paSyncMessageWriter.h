#pragma once
// One outgoing message of the developer sync protocol, framed as the server
// reads it: a u32 frame length (9 + body bytes), the 9-byte header {u16 type,
// u16 (flags << 12) | version, u8 reply expected, u32 body length} and the
// body. Fields are little-endian; a string is a u16 byte count and the bytes,
// without a terminator. The game always sends the flags 1.
#include <cstdint>

class paSyncMessageWriter {
public:
    static constexpr int32_t kLengthBytes = 4;
    static constexpr int32_t kHeaderBytes = 9;
    static constexpr uint16_t kFlags = 1;
    static constexpr int32_t kMaxStringBytes = 65535;

    paSyncMessageWriter(uint16_t type, uint16_t version, bool replyExpected);
    ~paSyncMessageWriter();
    paSyncMessageWriter(const paSyncMessageWriter&) = delete;
    paSyncMessageWriter& operator=(const paSyncMessageWriter&) = delete;

    void writeU8(uint8_t value);
    void writeBool(bool value);
    void writeU16(uint16_t value);
    void writeU32(uint32_t value);
    // A text longer than 65535 bytes keeps its first 65535; null is empty.
    void writeString(const char* text, int32_t length);
    void writeString(const char* text);

    // Fills in the frame length and the header; the frame's bytes, valid
    // while the writer lives and is not written again.
    const uint8_t* finish(int32_t* size);
    int32_t getBodySize() const { return m_size - kLengthBytes - kHeaderBytes; }

private:
    void append(const void* bytes, int32_t count);

    uint8_t m_inline[256];
    uint8_t* m_data;
    int32_t m_size;
    int32_t m_capacity;
    uint16_t m_type;
    uint16_t m_version;
    bool m_replyExpected;
};

// The protocol's sends: in pieces of at most 512 bytes, stopping at the first
// piece that fails (the rest of the message is dropped). send answers the
// bytes it took or a negative number. True when every piece went.
using paSyncPieceSend = int32_t (*)(void* context, const void* data, int32_t size);
constexpr int32_t kSyncPieceBytes = 512;
bool syncSendInPieces(const uint8_t* data, int32_t size, paSyncPieceSend send, void* context);
