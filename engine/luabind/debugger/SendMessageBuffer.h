#pragma once
// The debugger host's outgoing messages: one linear buffer, filled message by
// message and handed to the socket as a whole. Values are little-endian as
// the processor stores them; a message is {int total length, int id,
// payload}, padded to a multiple of 4.
#include <cstdint>

class SendMessageBuffer {
public:
    static constexpr int32_t kDefaultSize = 0x80000;

    explicit SendMessageBuffer(int32_t size = kDefaultSize);
    ~SendMessageBuffer();
    SendMessageBuffer(const SendMessageBuffer&) = delete;
    SendMessageBuffer& operator=(const SendMessageBuffer&) = delete;

    // Opens a message; a message must not be open already.
    void beginMessage(int32_t id);
    // Each write answers the position it wrote at (-1 when the message has
    // outgrown the buffer: the writes that follow are dropped too).
    int32_t writeInt(int32_t value);
    int32_t writeShort(uint16_t value);
    int32_t writeNumber(double value);
    // Length n = text length + 1, the text and its zero, padded to 4; a null
    // text is the length 0 alone.
    int32_t writeString(const char* text);
    // Overwrites the int written at `position` (a count known only later).
    void patchInt(int32_t value, int32_t position);
    // Pads and closes the message; answers the padded position. A message
    // that did not fit is taken back whole and -1 is answered: that reply
    // fails alone and the messages before it stay.
    int32_t endMessage();

    const uint8_t* getData() const { return m_buffer; }
    int32_t getSize() const { return m_position; }
    bool isMessageOpen() const { return m_messageStart >= 0; }
    // Forgets the content (after a flush, or when the connection ends).
    void reset();

private:
    int32_t append(const void* bytes, int32_t count);

    int32_t m_bufsize;
    uint8_t* m_buffer;
    int32_t m_position = 0;
    int32_t m_messageStart = -1;
    bool m_overflow = false;
};
