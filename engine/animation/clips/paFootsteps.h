#pragma once
// Footstep timing lists of animation clips. Each clip has two lists that
// follow each other, each a run of bytes ended by a 0 byte; a byte holds a
// flag in bit 7 and, in bits 0-6, the delta to the previous entry in frames
// of 1/30 s.
#include <cstdint>

// Where the lists sit inside an animation data record: a table of 16-bit
// offsets (one per clip) and the list bytes, both at offsets from the base.
// Clip i's lists start at base + dataOffset + table[i].
struct paFootstepData {
    const uint8_t* base;
    uint32_t tableOffset;
    uint32_t dataOffset;
};

struct paFootstepEvent {
    float time;   // seconds from the clip's start
    int32_t flag; // bit 7 of the entry
};

// Decodes at most `maximum` entries into each list, each list's time
// accumulating from 0. An entry cut off by the maximum is skipped up to its
// list's 0 byte, so list B is always read from its own start.
void decodeFootstepLists(const paFootstepData& record, int32_t clip, paFootstepEvent* listA, int32_t* countA,
                         paFootstepEvent* listB, int32_t* countB, int32_t maximum);
