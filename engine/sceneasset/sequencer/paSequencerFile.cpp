/*
 * Checks a sequencer file image and builds arrays that point into it, then evaluates its keyed
 * channels. parse reads the header and runs the string, layout and clip steps in that order,
 * because each later step checks its indices and offsets against what the earlier ones stored.
 * Names and keys are not copied, so they are good only as long as the image. evaluate and the key
 * readers do no bounds checks of their own and rely on the parse.
 */
#include "engine/sceneasset/sequencer/paSequencerFile.h"

#include <cstring>

namespace {

// Copies the bytes because an offset from the file need not be aligned for a word. The result is
// in the machine's byte order.
uint32_t readWord(const uint8_t* at)
{
    uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

float readFloat(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

// [offset, offset + bytes) lies inside the file; 64-bit sums, so no count
// from the file can wrap.
bool inside(int64_t size, int64_t offset, int64_t bytes)
{
    // Compares with the room left rather than adding offset and bytes: in a file of 100 bytes, 4
    // bytes at 96 fit and 5 do not.
    return offset >= 0 && bytes >= 0 && offset <= size && bytes <= size - offset;
}

} // namespace

float paSequencerChannel::keyTime(uint32_t i) const
{
    // A key is 8 bytes, time then value, so key 3 has its time at byte 24 and its value at 28. The
    // index must be below keyCount.
    return readFloat(keys + 8 * int64_t(i));
}

float paSequencerChannel::keyValue(uint32_t i) const
{
    return readFloat(keys + 8 * int64_t(i) + 4);
}

bool paSequencerChannel::evaluate(float time, float* value) const
{
    if (keyCount == 0)
        return false;
    if (keyCount == 1) {
        *value = keyValue(0);
        return true;
    }
    // Starting at 1 means there is always a key before i, and a time before the first key uses the
    // first segment. With keys (1, 10) and (3, 20), time 2 gives 15, time 0 gives 5 and time 4
    // gives 20.
    uint32_t i = 1;
    while (i < keyCount && keyTime(i) < time)
        ++i;
    if (i == keyCount) {
        *value = keyValue(keyCount - 1);
        return true;
    }
    const float t0 = keyTime(i - 1);
    const float v0 = keyValue(i - 1);
    // Zero when the first two keys share a time and the asked time is not later; the earlier value
    // is then taken instead of dividing by zero.
    const float dt = keyTime(i) - t0;
    *value = dt == 0 ? v0 : v0 + (keyValue(i) - v0) * (time - t0) / dt;
    return true;
}

void paSequencerFile::clear()
{
    m_strings.clear();
    m_layout.clear();
    m_clips.clear();
    m_channels.clear();
    m_valueBlockSize = 0;
    m_transformCount = 0;
    m_secondGroupCount = 0;
}

// The header is eight words: five fixed ones, then the offsets of strings, layout and clips at
// bytes 20, 24 and 28. They are read only once all 32 bytes are known to be there.
bool paSequencerFile::parse(const uint8_t* image, int64_t size)
{
    clear();
    static constexpr uint32_t kHeader[5] = {kFirstMarker, kSecondMarker, 1, 4, 3};
    bool ok = image && inside(size, 0, 32);
    for (int32_t i = 0; ok && i < 5; ++i)
        ok = readWord(image + 4 * i) == kHeader[i];
    ok = ok && parseStrings(image, size, readWord(image + 20)) && parseLayout(image, size, readWord(image + 24)) &&
         parseClips(image, size, readWord(image + 28));
    // A failed step may leave half-filled arrays, so everything is dropped.
    if (!ok)
        clear();
    return ok;
}

bool paSequencerFile::parseStrings(const uint8_t* image, int64_t size, uint32_t offset)
{
    if (!inside(size, offset, 4))
        return false;
    const uint32_t count = readWord(image + offset);
    // Every string takes at least its NUL.
    if (!inside(size, int64_t(offset) + 4, count) || !m_strings.setCapacity(int32_t(count)))
        return false;
    // Each search for the NUL is limited to the rest of the file. With two strings "a" and "bc"
    // starting at 36, this moves to 38 and then 41.
    int64_t at = int64_t(offset) + 4;
    for (uint32_t i = 0; i < count; ++i) {
        const void* end = std::memchr(image + at, 0, size_t(size - at));
        if (!end)
            return false;
        *m_strings.pushBack() = reinterpret_cast<const char*>(image + at);
        at = static_cast<const uint8_t*>(end) - image + 1;
        if (at > size)
            return false;
    }
    return true;
}

bool paSequencerFile::parseLayout(const uint8_t* image, int64_t size, uint32_t offset)
{
    if (!inside(size, offset, 16))
        return false;
    m_valueBlockSize = readWord(image + offset);
    if (m_valueBlockSize > kMaxValueBlockBytes)
        return false;
    const int64_t transforms = readWord(image + offset + 4);
    // The three group counts are added in 64 bits, and the sum is checked against the file before
    // capacity is reserved. That reserve is why pushBack below is used without a null test.
    const int64_t entries = transforms + readWord(image + offset + 8) + readWord(image + offset + 12);
    if (!inside(size, int64_t(offset) + 16, entries * 8) || !m_layout.setCapacity(int32_t(entries)))
        return false;
    m_transformCount = int32_t(transforms);
    m_secondGroupCount = int32_t(readWord(image + offset + 8));
    for (int64_t e = 0; e < entries; ++e) {
        const uint8_t* at = image + offset + 16 + 8 * e;
        const uint32_t name = readWord(at);
        const uint32_t value = readWord(at + 4);
        const int64_t bytes = e < transforms ? kTransformBytes : 4;
        // A transform must fit with all 48 bytes, a single float with 4: in a block of 52 bytes a
        // transform may start no later than byte 4.
        if (name >= uint32_t(m_strings.getCount()) || int64_t(value) + bytes > int64_t(m_valueBlockSize))
            return false;
        *m_layout.pushBack() = paSequencerLayoutEntry{m_strings[int32_t(name)], value};
    }
    return true;
}

bool paSequencerFile::parseClips(const uint8_t* image, int64_t size, uint32_t offset)
{
    if (!inside(size, offset, 4))
        return false;
    const uint32_t count = readWord(image + offset);
    if (!inside(size, int64_t(offset) + 4, int64_t(count) * 8) || !m_clips.setCapacity(int32_t(count)))
        return false;
    for (uint32_t c = 0; c < count; ++c) {
        const uint8_t* entry = image + offset + 4 + 8 * int64_t(c);
        const uint32_t name = readWord(entry);
        const uint32_t record = readWord(entry + 4);
        if (name >= uint32_t(m_strings.getCount()) || !inside(size, record, 16))
            return false;
        const uint32_t channels = readWord(image + record);
        // The clip stores the index of its first channel, not a pointer, because the channel array
        // may still move as it grows. Its channels follow one another from there.
        paSequencerClip clip{m_strings[int32_t(name)], readWord(image + record + 4), uint32_t(m_channels.getCount()),
                             channels};
        int64_t at = int64_t(record) + 16;
        // The channel count is not checked beforehand; a count that is too large fails at the
        // first channel outside the file.
        for (uint32_t k = 0; k < channels; ++k) {
            if (!inside(size, at, 16) || readWord(image + at) != kChannelStart)
                return false;
            const uint32_t channelName = readWord(image + at + 4);
            const uint32_t value = readWord(image + at + 8);
            const int64_t keys = readWord(image + at + 12);
            if (channelName >= uint32_t(m_strings.getCount()) || int64_t(value) + 4 > int64_t(m_valueBlockSize) ||
                !inside(size, at + 16, keys * 8 + 4) || readWord(image + at + 16 + keys * 8) != kChannelEnd)
                return false;
            // The total number of channels is not known in advance, so this array grows as it goes
            // and each push can fail.
            paSequencerChannel* channel = m_channels.pushBack();
            if (!channel)
                return false;
            *channel = paSequencerChannel{m_strings[int32_t(channelName)], value, uint32_t(keys), image + at + 16};
            // Steps over the 16-byte head, the keys and the 4-byte end marker: with 3 keys the
            // marker is at 40 and the next channel at 44.
            at += 20 + keys * 8;
        }
        *m_clips.pushBack() = clip;
    }
    return true;
}

int32_t paSequencerFile::findClip(const char* name) const
{
    // A null name ends the loop at once and gives -1.
    for (int32_t i = 0; name && i < m_clips.getCount(); ++i)
        if (std::strcmp(m_clips[i].name, name) == 0)
            return i;
    return -1;
}
