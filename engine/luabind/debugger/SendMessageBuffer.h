#pragma once
// The debugger host's outgoing messages: one linear buffer, filled message by
// message and handed to the socket as a whole. Values are little-endian as
// the processor stores them; a message is {int total length, int id,
// payload}, padded to a multiple of 4.
//
// With a drain, a message that finds the buffer full first sends the
// messages before it, so a reply of many messages goes out whole however
// long it is; only a single message larger than the buffer fails.
#include <cstdint>

class SendMessageBuffer {
public:
    static constexpr int32_t kDefaultSize = 0x80000;

    // Takes bytes of whole messages off the buffer (to the socket).
    using Drain = void (*)(void* userData, const uint8_t* bytes, int32_t count);

    explicit SendMessageBuffer(int32_t size = kDefaultSize);
    ~SendMessageBuffer();
    SendMessageBuffer(const SendMessageBuffer&) = delete;
    SendMessageBuffer& operator=(const SendMessageBuffer&) = delete;

    void setDrain(Drain drain, void* userData);

    // Opens a message; a message must not be open already.
    void beginMessage(int32_t id);
    // Each write answers where it wrote, a position for patchInt within the
    // open message (-1 when the message has outgrown the buffer: the writes
    // that follow are dropped too).
    int32_t writeInt(int32_t value);
    int32_t writeShort(uint16_t value);
    int32_t writeNumber(double value);
    // Length n = text length + 1, the text and its zero, padded to 4; a null
    // text is the length 0 alone.
    int32_t writeString(const char* text);
    // Overwrites the int written at `position` of the open message (a count
    // known only later).
    void patchInt(int32_t value, int32_t position);
    // Pads and closes the message; answers the padded position. A message
    // that did not fit is taken back whole and -1 is answered: that reply
    // fails alone and the messages before it stay (getDropped tells which).
    int32_t endMessage();
    // The id and the size in bytes of the last message that did not fit.
    int32_t getDroppedId() const { return m_droppedId; }
    int64_t getDroppedSize() const { return m_droppedSize; }
    int32_t getCapacity() const { return m_bufsize; }

    const uint8_t* getData() const { return m_buffer; }
    int32_t getSize() const { return m_position; }
    bool isMessageOpen() const { return m_messageStart >= 0; }
    // Forgets the content (after a flush, or when the connection ends).
    void reset();

private:
    int32_t append(const void* bytes, int32_t count);
    // Hands the whole messages before the open one to the drain and moves
    // the open one to the front.
    void drainWhole();

    int32_t m_bufsize;
    uint8_t* m_buffer;
    int32_t m_position = 0;
    int32_t m_messageStart = -1;
    int32_t m_messageId = 0;
    // How far the open message moved to the front since it began: positions
    // handed out stay valid for patchInt.
    int32_t m_shift = 0;
    bool m_overflow = false;
    int64_t m_overflowBytes = 0; // written past the buffer's end by the open message
    int32_t m_droppedId = -1;
    int64_t m_droppedSize = 0;
    Drain m_drain = nullptr;
    void* m_drainUserData = nullptr;
};
