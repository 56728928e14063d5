#pragma once
// One outgoing message of the developer sync protocol, framed as the server
// reads it: a u32 frame length (9 + body bytes), the 9-byte header {u16 type,
// u16 (flags << 12) | version, u8 reply expected, u32 body length} and the
// body. Fields are little-endian; a string is a u16 byte count and the bytes,
// without a terminator. The game always sends the flags 1.
//
// Small messages are built in a 256-byte buffer inside the writer; a longer
// one chains 32768-byte buffers (at most 32) as it grows. A writer built over
// a caller's buffer never grows. Running out of room is the native caller's
// broken contract, a fatal stop.
#include <cstdint>

// The protocol's sends: in pieces of at most 512 bytes, stopping at the first
// piece that fails (the rest of the message is dropped). send answers the
// bytes it took or a negative number. True when every piece went.
using paSyncPieceSend = int32_t (*)(void* context, const void* data, int32_t size);
constexpr int32_t kSyncPieceBytes = 512;
bool syncSendInPieces(const uint8_t* data, int32_t size, paSyncPieceSend send, void* context);

class paSyncMessageWriter {
public:
    static constexpr int32_t kLengthBytes = 4;
    static constexpr int32_t kHeaderBytes = 9;
    static constexpr uint16_t kFlags = 1;
    static constexpr int32_t kMaxStringBytes = 65535;
    static constexpr int32_t kFirstBufferBytes = 256;
    static constexpr int32_t kExtraBufferBytes = 32768;
    static constexpr int32_t kMaxExtraBuffers = 32;

    paSyncMessageWriter(uint16_t type, uint16_t version, bool replyExpected);
    // Over the caller's buffer (at least 13 bytes), which it never outgrows.
    paSyncMessageWriter(uint8_t* buffer, int32_t capacity, uint16_t type, uint16_t version, bool replyExpected);
    ~paSyncMessageWriter();
    paSyncMessageWriter(const paSyncMessageWriter&) = delete;
    paSyncMessageWriter& operator=(const paSyncMessageWriter&) = delete;

    void writeU8(uint8_t value);
    void writeBool(bool value);
    void writeU16(uint16_t value);
    void writeU32(uint32_t value);
    void writeU64(uint64_t value);
    void writeBytes(const void* data, int32_t count);
    // A text longer than 65535 bytes keeps its first 65535; null is empty.
    void writeString(const char* text, int32_t length);
    void writeString(const char* text);

    // Fills in the frame length and the header (again after later writes).
    void finish();
    int32_t getBodySize() const { return m_written - kHeaderBytes; }
    int32_t getFrameSize() const { return kLengthBytes + m_written; }
    int32_t getBufferCount() const { return m_extraCount + 1; }
    // The bytes of one buffer of the frame, in order; valid until the next write.
    const uint8_t* getBuffer(int32_t index, int32_t* size) const;
    // Finishes, then sends each buffer in pieces of at most 512 bytes.
    bool send(paSyncPieceSend send, void* context);
    // The whole frame into out; the bytes copied (less than the frame when
    // out is too small).
    int32_t copyFrame(uint8_t* out, int32_t capacity);

private:
    void writeRaw(const void* bytes, int32_t count);
    int32_t currentCapacity() const;
    uint8_t* currentData() const;

    uint8_t m_inline[kFirstBufferBytes];
    uint8_t* m_first;
    int32_t m_firstCapacity;
    uint8_t* m_extra[kMaxExtraBuffers] = {};
    int32_t m_extraCount = 0;
    int32_t m_currentUsed; // bytes in the current buffer (the first counts its length slot)
    int32_t m_written;     // bytes after the length slot: header and body
    bool m_growable;
    uint16_t m_type;
    uint16_t m_version;
    bool m_replyExpected;
};
