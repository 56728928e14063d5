#include "engine/core/serial/paByteStream.h"

#include <cstring>

paByteStream::paByteStream(void* data_, size_t size_)
    : paByteStream(kRead, data_, size_)
{
}

paByteStream::paByteStream(uint8_t direction_, void* data_, size_t size_)
    : data(static_cast<uint8_t*>(data_)), size(size_), position(0), direction(direction_), ok(true)
{
}

paByteStream::~paByteStream() = default;

void paByteStream::reset(void* data_, size_t size_)
{
    data = static_cast<uint8_t*>(data_);
    size = size_;
    position = 0;
    direction = kWrite;
    ok = true;
}

void paByteStream::restart()
{
    position = 0;
    ok = true;
}

bool paByteStream::serialiseBytes(void* bytes, size_t n, size_t* transferred)
{
    // A failed stream moves nothing; the count says so rather than being left unset.
    if (transferred)
        *transferred = 0;
    if (n == 0)
        return ok;
    if (!ok)
        return false;
    size_t left = position < size ? size - position : 0;
    size_t m = n < left ? n : left;
    if (data && m > 0) {
        if (direction == kWrite)
            memcpy(data + position, bytes, m);
        else
            memcpy(bytes, data + position, m);
    }
    if (m < n)
        ok = false;
    position += m;
    if (transferred)
        *transferred = m;
    return ok;
}

bool paByteStream::skip(size_t n)
{
    if (!ok)
        return false;
    if (n > size || position > size - n) {
        position = size;
        ok = false;
    } else {
        position += n;
    }
    return ok;
}

bool paByteStream::writeAt(size_t at, const void* bytes, size_t n)
{
    if (at >= size || n >= size - at) {
        ok = false;
        return false;
    }
    // A counting stream has no buffer to patch.
    if (data)
        memcpy(data + at, bytes, n);
    if (at + n > position)
        position = at + n;
    return true;
}
