#include "game/metagame/records/paTableCompression.h"

#include <zlib.h>

int32_t paCompressTable(const void* table, size_t size, uint8_t* buffer, int32_t capacity)
{
    if (capacity <= 0)
        return 0;
    uLongf packed = uLongf(capacity);
    const int result =
        compress2(buffer, &packed, static_cast<const Bytef*>(table), uLong(size), Z_DEFAULT_COMPRESSION);
    return result == Z_OK && packed <= uLongf(capacity) ? int32_t(packed) : 0;
}

bool paRestoreTable(void* table, size_t size, const uint8_t* compressed, int32_t compressedSize)
{
    if (compressedSize <= 0)
        return false;
    uLongf produced = uLongf(size);
    const int result = uncompress(static_cast<Bytef*>(table), &produced, compressed, uLong(compressedSize));
    return result == Z_OK && produced == uLongf(size);
}
