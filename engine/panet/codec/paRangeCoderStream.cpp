#include "engine/panet/codec/paRangeCoderStream.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paString.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/detail/paRangeDecoder.h"
#include "engine/panet/codec/detail/paRangeEncoder.h"

#include <cstring>

paStreamCoder::~paStreamCoder() = default;

void* paRangeCoderStream::operator new(size_t size) { return paAllocObject(size, nullptr, "a range coder stream"); }
void paRangeCoderStream::operator delete(void* block) { paFree(block); }

paRangeCoderStream::paRangeCoderStream(paMessageBuffer* buffer) : m_mode(buffer->mode()), m_buffer(buffer)
{
    if (m_mode == kModeWrite) {
        m_encoder = new paRangeEncoder(paRangeEncoder::kDefaultCapacity);
        return;
    }
    paByteStream& stream = buffer->stream();
    uint8_t lengthBytes[4] = {};
    stream.serialiseBytes(lengthBytes, 4);
    m_length = uint32_t(lengthBytes[0]) | uint32_t(lengthBytes[1]) << 8 | uint32_t(lengthBytes[2]) << 16 |
               uint32_t(lengthBytes[3]) << 24;
    // A peer's length is believed only as far as the buffer holds bytes: the
    // rest is missing, which the byte stream's ok flag records.
    const size_t remaining = stream.size - stream.position;
    const size_t available = m_length < remaining ? m_length : remaining;
    m_decoder = new paRangeDecoder(int32_t(available));
    stream.serialiseBytes(m_decoder->input(), available);
    if (available < m_length)
        stream.skip(m_length - available);
    m_decoder->start();
}

paRangeCoderStream::~paRangeCoderStream()
{
    delete m_encoder;
    delete m_decoder;
}

void paRangeCoderStream::codeValue(uint64_t* value, uint64_t n)
{
    if (n == 0 || n > kMaxRange)
        paFatal("range coder: range %llu outside 1 to 2^32", static_cast<unsigned long long>(n));
    if (m_mode == kModeWrite) {
        uint64_t v = *value;
        if (v >= n) {
            // Would decode as another value, or shift every later one.
            m_failed = true;
            v = 0;
        }
        m_encoder->encode(v, n);
        return;
    }
    const uint64_t v = m_decoder->decode(n);
    if (v >= n) {
        m_failed = true;
        *value = 0;
        return;
    }
    *value = v;
}

void paRangeCoderStream::codeBytes(void* bytes, int32_t count)
{
    uint8_t* p = static_cast<uint8_t*>(bytes);
    for (int32_t i = 0; i < count; ++i) {
        uint64_t v = p[i];
        codeValue(&v, 256);
        p[i] = uint8_t(v);
    }
}

void paRangeCoderStream::forward(void* bytes, int32_t count) { codeBytes(bytes, count); }

void paRangeCoderStream::codeString(paString* string, const paString* /*category*/)
{
    char chars[kMaxStringLength + 1];
    uint64_t length = 0;
    if (m_mode == kModeWrite) {
        length = string->isNull() ? 0 : uint64_t(string->length());
        if (length > uint64_t(kMaxStringLength)) {
            // The length has 128 values: a longer string cannot be coded.
            paLogLine("range coder: a string of %llu characters is refused (at most %d)\n",
                      static_cast<unsigned long long>(length), kMaxStringLength);
            m_failed = true;
            length = 0;
        }
        codeValue(&length, kMaxStringLength + 1);
        if (length > 0) {
            memcpy(chars, string->c_str(), size_t(length));
            codeBytes(chars, int32_t(length));
        }
        return;
    }
    codeValue(&length, kMaxStringLength + 1);
    codeBytes(chars, int32_t(length));
    chars[length] = 0;
    *string = paString::fromChars(chars, int32_t(length));
}

int32_t paRangeCoderStream::size() const
{
    return m_mode == kModeWrite ? m_encoder->length() : int32_t(m_length);
}

bool paRangeCoderStream::isOk() const
{
    if (m_failed || !m_buffer->stream().ok)
        return false;
    return m_encoder == nullptr || m_encoder->isOk();
}

bool paRangeCoderStream::finish()
{
    if (m_mode != kModeWrite || m_finished)
        paFatal("range coder: finish on a reading or finished stream");
    m_encoder->finish();
    m_length = uint32_t(m_encoder->length());
    const uint8_t lengthBytes[4] = {uint8_t(m_length), uint8_t(m_length >> 8), uint8_t(m_length >> 16),
                                    uint8_t(m_length >> 24)};
    paByteStream& stream = m_buffer->stream();
    stream.serialiseBytes(const_cast<uint8_t*>(lengthBytes), 4);
    stream.serialiseBytes(const_cast<uint8_t*>(m_encoder->bytes()), size_t(m_length));
    m_finished = true;
    return isOk();
}
