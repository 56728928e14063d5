#pragma once
// The debugger host's incoming bytes: a ring that the socket writes into and
// the message handlers read from. Reads wrap around the ring's end (a number
// or a string may be split across it).
//
// The peer's bytes are checked: while a message is being handled, reads are
// bounded by its payload, and a read that would pass the payload's end (or a
// string longer than its destination) reads nothing and marks the message
// malformed, so that its connection can be dropped.
#include <cstdint>

struct lua_State;

class ReceiveMessageBuffer {
public:
    static constexpr int32_t kDefaultSize = 4096;

    explicit ReceiveMessageBuffer(int32_t size = kDefaultSize);
    ~ReceiveMessageBuffer();
    ReceiveMessageBuffer(const ReceiveMessageBuffer&) = delete;
    ReceiveMessageBuffer& operator=(const ReceiveMessageBuffer&) = delete;

    // Copies up to the free room into the ring; answers the bytes taken.
    int32_t write(const uint8_t* bytes, int32_t count);

    // Peeks the int at the read position without consuming it; false when
    // fewer than 4 bytes are there.
    bool peekInt(int32_t* value) const;

    // Bounds the reads that follow to `payloadSize` bytes (the message being
    // handled); endPayload skips what the handler left unread and answers
    // whether every read stayed within the payload.
    void beginPayload(int32_t payloadSize);
    bool endPayload();

    // 0 (and the message marked malformed) when the int is not there.
    int32_t readInt();
    double readNumber();
    // Reads a string into `destination` (`size` bytes, zero-terminated by
    // the host whether or not the peer sent a terminator). A length below 0,
    // past the payload, or too long for the destination reads nothing,
    // leaves the empty text and answers false.
    bool readString(char* destination, int32_t size);
    // The same, pushing the bytes as a Lua string (nothing pushed on failure).
    bool readLuaString(lua_State* L);
    void skip(int32_t count);

    // Whether a read of the current payload failed.
    bool isMalformed() const { return m_malformed; }
    // Bytes of the current payload not read yet (-1: no payload bound).
    int32_t getPayloadLeft() const { return m_payloadLeft; }
    int32_t getReadAvail() const { return m_readAvail; }
    int32_t getWriteAvail() const { return m_writeAvail; }
    int32_t getReadPosition() const { return m_readPosition; }
    // Empties the ring (the bytes of a connection that has ended).
    void reset();

private:
    // Takes `count` bytes of the payload into `out` (null: drops them); false,
    // taking nothing, when they are not all there.
    bool take(void* out, int32_t count);
    void copyOut(int32_t from, void* out, int32_t count) const;
    bool readStringLength(int32_t* length, int32_t* padded);

    int32_t m_bufsize;
    uint8_t* m_data;
    int32_t m_readPosition = 0;
    int32_t m_writePosition = 0;
    int32_t m_readAvail = 0;
    int32_t m_writeAvail;
    int32_t m_payloadLeft = -1; // -1: no payload bound (reads bounded by the ring)
    bool m_malformed = false;
};
