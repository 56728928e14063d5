#include "game/metagame/records/paProfileTable.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/online/paTimeSeconds.h"

int64_t paProfileTableFieldSize(const paKeyedBlob& entryLayout, int32_t capacity, int32_t countBytes)
{
    return int64_t(entryLayout.headerSize()) + int64_t(capacity) * entryLayout.getDataSize() + countBytes;
}

bool paBeginProfileTableRead(const CDataBuffer* buffer, int32_t fieldPosition, uint32_t fieldSize,
                             int32_t countBytes, int32_t capacity, paKeyedBlob* stored, paProfileTableCursor* cursor)
{
    const int64_t end = int64_t(fieldPosition) + fieldSize;
    if (fieldPosition < 0 || end > buffer->size)
        return false;
    const int32_t header = stored->readHeader(buffer, fieldPosition);
    if (header == paKeyedBlob::kError || int64_t(header) + countBytes > fieldSize)
        return false;
    const uint8_t* at = buffer->data + fieldPosition + header;
    const int32_t count = countBytes == 1 ? at[0] : (at[0] << 8 | at[1]);
    const int64_t stride = stored->getDataSize();
    const int64_t first = int64_t(fieldPosition) + header + countBytes;
    if (count > capacity || (count > 0 && stride == 0) || first + count * stride > end)
        return false;
    cursor->count = count;
    cursor->first = int32_t(first);
    cursor->stride = int32_t(stride);
    cursor->next = 0;
    return true;
}

int32_t paBeginProfileTableWrite(CDataBuffer* buffer, int32_t position, const paKeyedBlob& entryLayout,
                                 int32_t countBytes, int32_t count)
{
    position += entryLayout.writeHeader(buffer, position);
    uint8_t bytes[2] = {uint8_t(count >> 8), uint8_t(count)};
    if (countBytes == 1)
        bytes[0] = uint8_t(count);
    buffer->writeAt(position, bytes, countBytes);
    return position + countBytes;
}

bool paProfileSliceExpired(double start, double budgetSeconds)
{
    return budgetSeconds > 0 && getTimeSeconds() - start >= budgetSeconds;
}

double paProfileSliceStart()
{
    return getTimeSeconds();
}

bool paProfileTableReader::begin(const CDataBuffer* buffer, int32_t position, uint32_t size, int32_t countBytes,
                                 int32_t capacity)
{
    reset();
    m_layout = new paKeyedBlob;
    if (!paBeginProfileTableRead(buffer, position, size, countBytes, capacity, m_layout, &m_cursor)) {
        reset();
        return false;
    }
    return true;
}

void paProfileTableReader::reset()
{
    delete m_layout;
    m_layout = nullptr;
}
