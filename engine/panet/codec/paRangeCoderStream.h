#pragma once
// The range coder as a stream coder over a message buffer. The coded block in
// the buffer is a 4-byte little-endian length N followed by N coded bytes.
// A reading stream takes its block from the buffer when it is made.
#include "engine/panet/codec/paStreamCoder.h"

#include <cstddef>
#include <cstdint>

class paMessageBuffer;
class paRangeEncoder;
class paRangeDecoder;

class paRangeCoderStream final : public paStreamCoder {
public:
    // Writes when the buffer is a writing one, reads otherwise. The buffer
    // is not owned and must outlive the stream.
    explicit paRangeCoderStream(paMessageBuffer* buffer);
    ~paRangeCoderStream() override;
    paRangeCoderStream(const paRangeCoderStream&) = delete;
    paRangeCoderStream& operator=(const paRangeCoderStream&) = delete;

    void codeBytes(void* bytes, int32_t count) override;
    void codeValue(uint64_t* value, uint64_t n) override;
    void codeString(paString* string, const paString* category) override;
    void forward(void* bytes, int32_t count) override;
    int32_t mode() const override { return m_mode; }
    int32_t size() const override;
    bool isOk() const override;
    void setFailed() override { m_failed = true; }

    // Writing only: writes the coded block into the buffer. True when the
    // whole block fitted and nothing coded was outside the format.
    bool finish();
    bool isFinished() const { return m_finished; }
    // The coded block's length: as read, or as written by finish.
    uint32_t length() const { return m_length; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    int32_t m_mode;
    paRangeEncoder* m_encoder = nullptr;
    paRangeDecoder* m_decoder = nullptr;
    paMessageBuffer* m_buffer;
    uint32_t m_length = 0;
    bool m_finished = false;
    bool m_failed = false;
};
