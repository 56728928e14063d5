/*
 * Unpacks a clip's two footstep lists from delta-coded bytes into times and flags.
 */
#include "engine/animation/clips/paFootsteps.h"

#include <cstring>

namespace {

const uint8_t* decodeList(const uint8_t* p, paFootstepEvent* out, int32_t* count, int32_t maximum)
{
    constexpr float kFrame = 0.033333335f;
    float time = 0.0f;
    int32_t n = 0;
    // The byte 0x85 adds 5 frames, about 0.167 s, with flag 1. A delta of 0 can be stored only
    // with the flag set (0x80), as a plain 0 ends the list.
    for (; *p != 0 && n < maximum; ++p) {
        time += float(*p & 0x7F) * kFrame;
        out[n].time = time;
        out[n].flag = *p >> 7;
        ++n;
    }
    while (*p != 0)
        ++p;
    *count = n;
    return p + 1;
}

} // namespace

void decodeFootstepLists(const paFootstepData& record, int32_t clip, paFootstepEvent* listA, int32_t* countA,
                         paFootstepEvent* listB, int32_t* countB, int32_t maximum)
{
    uint16_t offset;
    memcpy(&offset, record.base + record.tableOffset + int64_t(clip) * 2, sizeof(offset));
    const uint8_t* p = record.base + record.dataOffset + offset;
    p = decodeList(p, listA, countA, maximum);
    decodeList(p, listB, countB, maximum);
}
