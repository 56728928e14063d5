/*
 * Turns the raw bytes of a blend-shape file into a checked view made of offsets. open works from
 * the header through the attributes, the base data and the shape table to each shape's name,
 * ranges and deltas. The members are set only after the last check, so a failed open leaves the
 * object closed. shape then decodes one table record per call without checks of its own. Offsets
 * in the file are self-relative: they count from the position of the field that holds them.
 */
#include "game/charrender/blendshapes/paBlendShapeFile.h"

#include "engine/animation/blob/paBlobBytes.h"

#include <cstring>

namespace {

// The target of the self-relative field at `field`, or -1 when it is none (0)
// or lies outside [0, size].
int64_t blendTarget(const uint8_t* data, int32_t size, int64_t field)
{
    const int32_t value = paReadBlob<int32_t>(data, field);
    if (value == 0)
        return -1;
    // Summed in 64 bits, so a large value cannot wrap. A field at byte 24 that holds 40 points to
    // byte 64. A target equal to size passes here, so callers still have to check the length of
    // what they read there.
    const int64_t target = field + value;
    return target >= 0 && target <= size ? target : -1;
}

} // namespace

bool paBlendShapeFile::open(const uint8_t* data, int32_t size, char* error, int32_t capacity)
{
    *this = paBlendShapeFile();
    if (!data || size < kHeaderSize)
        return paBlobFail(error, capacity, "%d bytes are less than the 32-byte header", size);

    const int32_t attributeCount = paReadBlob<int32_t>(data, 12);
    if (attributeCount < 1 || attributeCount > kMaxAttributes)
        return paBlobFail(error, capacity, "attribute count %d is outside 1 to %d", attributeCount, kMaxAttributes);
    const int64_t attributes = blendTarget(data, size, 8);
    if (!paBlobRangeInside(attributes, int64_t(attributeCount) * kAttributeSize, size))
        return paBlobFail(error, capacity, "the %d attributes lie outside the file", attributeCount);
    int32_t stride = 0;
    for (int32_t i = 0; i < attributeCount; ++i) {
        const uint8_t* attribute = data + attributes + int64_t(i) * kAttributeSize;
        if (!memchr(attribute, 0, 16))
            return paBlobFail(error, capacity, "attribute %d has an unterminated name", i);
        // Bytes by attribute type, indexed only once the type is known to be 0 to 4. Attributes of
        // types 0 and 1 make a stride of 12 + 8 = 20.
        static const int32_t sizes[] = {12, 8, 16, 8, 4};
        const int32_t type = paReadBlob<int32_t>(attribute, 16);
        if (type < 0 || type > 4)
            return paBlobFail(error, capacity, "attribute %d has type %d, outside 0 to 4", i, type);
        stride += sizes[type];
    }
    if (stride < kMinStride)
        return paBlobFail(error, capacity, "a vertex of %d bytes has no position and normal", stride);

    const int32_t baseLength = paReadBlob<int32_t>(data, 20);
    const int64_t base = blendTarget(data, size, 16);
    // At a stride of 20, 640 bytes are 32 vertices and 650 are refused. The stride is at least 12
    // by now, so neither the remainder nor the division below can divide by zero.
    if (baseLength <= 0 || baseLength % stride != 0)
        return paBlobFail(error, capacity, "base data of %d bytes is no whole number of %d-byte vertices",
                              baseLength, stride);
    if (!paBlobRangeInside(base, baseLength, size))
        return paBlobFail(error, capacity, "the base data lies outside the file");
    const int32_t vertexCount = baseLength / stride;

    const int32_t shapeCount = paReadBlob<int32_t>(data, 28);
    if (shapeCount < 0)
        return paBlobFail(error, capacity, "shape count %d is negative", shapeCount);
    int64_t table = 0;
    if (shapeCount > 0) {
        table = blendTarget(data, size, 24);
        if (!paBlobRangeInside(table, int64_t(shapeCount) * kShapeSize, size))
            return paBlobFail(error, capacity, "the %d shapes lie outside the file", shapeCount);
    }

    // The range arrays follow one another from the first shape's.
    int64_t rangesStart = 0;
    int64_t rangeTotal = 0;
    for (int32_t i = 0; i < shapeCount; ++i) {
        const int64_t record = table + int64_t(i) * kShapeSize;
        const int64_t name = blendTarget(data, size, record);
        if (name < 0 || name >= size || !memchr(data + name, 0, size_t(size - name)))
            return paBlobFail(error, capacity, "shape %d has no name ending inside the file", i);
        const int32_t rangeCount = paReadBlob<int32_t>(data, record + 12);
        if (rangeCount < 0 || rangeCount > size / kRangeSize)
            return paBlobFail(error, capacity, "shape %d counts %d ranges", i, rangeCount);
        const int64_t ranges = rangeCount > 0 ? blendTarget(data, size, record + 8) : -1;
        if (rangeCount > 0) {
            // The first shape that has ranges fixes where the common array starts; shapes without
            // ranges are passed over. If it has 3 ranges at byte 200, the next shape's must begin
            // at 200 + 3 x 8 = 224.
            if (i == 0 || rangeTotal == 0)
                rangesStart = ranges - rangeTotal * kRangeSize;
            if (ranges < 0 || ranges != rangesStart + rangeTotal * kRangeSize)
                return paBlobFail(error, capacity, "shape %d's ranges do not follow the shapes before it", i);
            if (!paBlobRangeInside(ranges, int64_t(rangeCount) * kRangeSize, size))
                return paBlobFail(error, capacity, "shape %d's ranges lie outside the file", i);
        }
        int64_t deltaCount = 0;
        for (int32_t r = 0; r < rangeCount; ++r) {
            const int32_t first = paReadBlob<int32_t>(data, ranges + int64_t(r) * kRangeSize);
            const int32_t count = paReadBlob<int32_t>(data, ranges + int64_t(r) * kRangeSize + 4);
            if (first < 0 || count < 0 || int64_t(first) + count > vertexCount)
                return paBlobFail(error, capacity, "shape %d range %d (%d, %d) leaves the %d vertices", i, r,
                                      first, count, vertexCount);
            deltaCount += count;
        }
        // One delta of 28 bytes is stored per vertex of each range; a shape whose ranges cover no
        // vertices needs none.
        if (deltaCount > 0 && !paBlobRangeInside(blendTarget(data, size, record + 4), deltaCount * 28, size))
            return paBlobFail(error, capacity, "shape %d's %lld deltas lie outside the file", i,
                                  static_cast<long long>(deltaCount));
        rangeTotal += rangeCount;
    }
    // Past this check the total fits 32 bits, which the cast to m_rangeTotal below needs.
    if (rangeTotal > size / kRangeSize)
        return paBlobFail(error, capacity, "%lld ranges cannot fit the file", static_cast<long long>(rangeTotal));

    m_data = data;
    m_size = size;
    m_stride = stride;
    m_baseOffset = int32_t(base);
    m_baseLength = baseLength;
    m_shapeTable = int32_t(table);
    m_shapeCount = shapeCount;
    m_rangesOffset = int32_t(rangesStart < 0 ? 0 : rangesStart);
    m_rangeTotal = int32_t(rangeTotal);
    return true;
}

paBlendShapeInfo paBlendShapeFile::shape(int32_t index) const
{
    const int64_t record = m_shapeTable + int64_t(index) * kShapeSize;
    paBlendShapeInfo info;
    info.name = reinterpret_cast<const char*>(m_data + record + paReadBlob<int32_t>(m_data, record));
    info.rangeCount = paReadBlob<int32_t>(m_data, record + 12);
    const int32_t deltas = paReadBlob<int32_t>(m_data, record + 4);
    // The field sits at record + 4, so its value counts from there: record 64 with value 100 gives
    // 168. Zero stays zero, for no deltas.
    info.deltaOffset = deltas == 0 ? 0 : int32_t(record + 4 + deltas);
    const int32_t ranges = paReadBlob<int32_t>(m_data, record + 8);
    // open accepts only contiguous ranges, so the byte distance from the array's start divides
    // evenly: ranges at byte 224 in an array that starts at 200 give index 3.
    info.firstRange = info.rangeCount > 0 ? int32_t((record + 8 + ranges - m_rangesOffset) / kRangeSize) : 0;
    return info;
}
