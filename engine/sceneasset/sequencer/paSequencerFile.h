#pragma once
// A sequencer file read in place: the string table, the layout of an
// output's value block, and the clips with their keyed float channels. The
// parse checks the whole file before anything points into it (every offset
// and count inside the file, every string index below the count, every
// value offset inside the value block, the markers and format words), so a
// damaged file fails its parse and is never read past its end.
#include "engine/core/containers/paGrowArray.h"

#include <cstdint>

struct paSequencerChannel {
    const char* name;
    uint32_t valueOffset; // bytes into the value block
    uint32_t keyCount;
    const uint8_t* keys;  // keyCount pairs {time, value} in the file image

    float keyTime(uint32_t i) const;
    float keyValue(uint32_t i) const;
    // Piecewise linear through the keys: the first two extrapolated before
    // the first key, the last value held after the last. False (nothing
    // written) for a channel without keys.
    bool evaluate(float time, float* value) const;
};

struct paSequencerClip {
    const char* name;
    uint32_t length;
    uint32_t firstChannel; // into the file's channel array
    uint32_t channelCount;
};

// One entry of the layout: an object's 48-byte transform block, or one float.
struct paSequencerLayoutEntry {
    const char* name;
    uint32_t offset;
};

class paSequencerFile {
public:
    static constexpr uint32_t kFirstMarker = 0x8822CC99u;
    static constexpr uint32_t kSecondMarker = 0x33EE44AAu;
    static constexpr uint32_t kChannelStart = 0x12345678u;
    static constexpr uint32_t kChannelEnd = 0x98765432u;
    static constexpr uint32_t kTransformBytes = 48;
    // Outputs allocate the value block the file asks for: a larger one is
    // refused with the file rather than met by an allocation that fails.
    static constexpr uint32_t kMaxValueBlockBytes = 16u << 20;

    // The image must outlive the file's use; false (and an empty file) when
    // anything in it is out of place.
    bool parse(const uint8_t* image, int64_t size);
    void clear();

    int32_t getStringCount() const { return m_strings.getCount(); }
    const char* getString(int32_t index) const { return m_strings[index]; }
    uint32_t getValueBlockSize() const { return m_valueBlockSize; }
    int32_t getTransformCount() const { return m_transformCount; }
    int32_t getSecondGroupCount() const { return m_secondGroupCount; }
    // Transform entries first, then the single floats of the second group,
    // then those of the third.
    int32_t getLayoutCount() const { return m_layout.getCount(); }
    const paSequencerLayoutEntry& getLayoutEntry(int32_t index) const { return m_layout[index]; }
    int32_t getClipCount() const { return m_clips.getCount(); }
    const paSequencerClip& getClip(int32_t index) const { return m_clips[index]; }
    const paSequencerChannel& getChannel(const paSequencerClip& clip, uint32_t index) const
    {
        return m_channels[int32_t(clip.firstChannel + index)];
    }
    // The 0-based index of the first clip named exactly so; -1 when none.
    int32_t findClip(const char* name) const;

private:
    bool parseStrings(const uint8_t* image, int64_t size, uint32_t offset);
    bool parseLayout(const uint8_t* image, int64_t size, uint32_t offset);
    bool parseClips(const uint8_t* image, int64_t size, uint32_t offset);

    paGrowArray<const char*> m_strings;
    paGrowArray<paSequencerLayoutEntry> m_layout;
    paGrowArray<paSequencerClip> m_clips;
    paGrowArray<paSequencerChannel> m_channels;
    uint32_t m_valueBlockSize = 0;
    int32_t m_transformCount = 0;
    int32_t m_secondGroupCount = 0;
};
