#pragma once
// The scene library's byte streams: a buffered base over four raw
// operations that each kind of stream supplies. Readers peek, read and
// skip; writers write and close. Status is 11 until a stream is opened.
#include "engine/scene/types/PResult.h"
#include "engine/scene/types/PTypedBase.h"

#include <cstdint>

class PStream : public PTypedBase {
public:
    static constexpr int32_t kMinBufferBytes = 2048;
    static constexpr int32_t kEngineBufferBytes = 32768;

    // A buffer of at least 2,048 bytes; status 13 when it cannot be had.
    explicit PStream(int32_t bufferBytes = kMinBufferBytes);
    ~PStream() override;
    PStream(const PStream&) = delete;
    PStream& operator=(const PStream&) = delete;

    const PElementType* getType() const override;

    virtual int64_t readRaw(void* destination, int64_t bytes) = 0;
    virtual bool skipRaw(int64_t bytes);
    virtual bool writeRaw(const void* source, int64_t bytes) = 0;
    virtual void closeRaw() = 0;
    virtual bool isOpen() const = 0;
    virtual int64_t size() const = 0;

    // The count read: short only at the end of the stream.
    int64_t read(void* destination, int64_t bytes);
    // 0 to 255, or -1 at the end.
    int32_t readByte() { return m_position < m_valid ? m_buffer[m_position++] : readByteSlow(); }
    // Copies what the buffer holds (filling it first when empty) without
    // consuming it; 17 when fewer than `bytes` were there.
    PResult peek(void* destination, int32_t bytes, int32_t* got);
    bool skip(int64_t bytes);
    bool write(const void* source, int64_t bytes);
    // Writes what is waiting, closes the raw stream and resets the buffer.
    void close();

    PResult getStatus() const { return m_status; }
    // The file name the stream was opened with (null for none).
    const char* getName() const { return m_name; }
    // 13 when the copy cannot be had.
    PResult setName(const char* name);

protected:
    bool flushWrites();
    int32_t readByteSlow();

    PResult m_status = kPAccessDenied;
    uint8_t* m_buffer = nullptr;
    int32_t m_bufferBytes = 0;
    int32_t m_valid = 0;    // bytes of the buffer read from the stream
    int32_t m_position = 0; // read position in the buffer
    int32_t m_pending = 0;  // bytes waiting to be written
    char* m_name = nullptr;
};
