#pragma once
// A clip's metadata block: how the clip is played (loops, rotation drive,
// transition and blend-out lengths, foot-fall matching, joint class, layer
// cancellation, holding hands) and the named events on its frames. The
// object is the block (offsets from its first byte):
//     +0 offset of its name table (CStringTableU16)  +4 loop count
//     +5 looping  +6 drive rotation  +7 hands (bits 0-1 start, 4-5 end)
//     +8 transition alias name  +10 joint class name  +12 transition frames (i8)
//     +13 blend-out frames  +14 foot-fall matching  +15 its threshold
//     +16 blend-layer cancellation  +20 emotion-layer cancellation
//     +24 event count  +28 group alias count
//     +32 events {u16 name, i16 frame}, then group aliases (u16 names)
// Frames are 1/30 s. A block is checked with its set (check).
#include "engine/animation/clips/CHand.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CStringTableU16;

constexpr float kAnimFrameSeconds = 0.033333335f;

// An event as stored, with where its name is found: the live blob of that
// serial and the name table's offset in it. Scripts hold copies; a copy
// whose blob has gone reads its name as nil.
struct CAnimationEvent {
    uint16_t nameIndex = 0;
    int16_t frame = 0;
    uint32_t blobSerial = 0;
    uint32_t namesOffset = 0;

    // The name, or null when the blob has gone.
    const char* getName() const;
    float getTime() const { return float(frame) * kAnimFrameSeconds; }
    int32_t getFrame() const { return frame; }
};

class CAnimationMetadata {
public:
    static constexpr int32_t kHeaderSize = 32;

    // Checks a block at offset inside a blob: the counts, the events and
    // aliases, the name table and every event and alias name index.
    static bool check(const uint8_t* blob, uint32_t size, int64_t offset, char* error, int32_t capacity);

    const CStringTableU16* getNames() const;
    int32_t getLoopCount() const { return bytes()[4]; }
    bool isLooping() const { return bytes()[5] != 0; }
    bool drivesRotation() const { return bytes()[6] != 0; }
    CHand getStartHoldingHand() const;
    CHand getEndHoldingHand() const;
    // Null for an index outside the name table.
    const char* getTransitionAlias() const;
    const char* getJointClassName() const;
    int32_t getTransitionFrameCount() const { return int8_t(bytes()[12]); }
    float getTransitionTime() const { return float(getTransitionFrameCount()) * kAnimFrameSeconds; }
    int32_t getBlendoutFrameCount() const { return bytes()[13]; }
    float getBlendoutTime() const { return float(getBlendoutFrameCount()) * kAnimFrameSeconds; }
    bool matchesFootFalls() const { return bytes()[14] != 0; }
    float getFootFallThreshold() const { return float(bytes()[15]) / 255.0f; }
    float getBlendLayerCancellationFactor() const;
    float getEmotionLayerCancellationFactor() const;
    int32_t getEventCount() const;
    // The event's name index and frame (index in range).
    uint16_t getEventNameIndex(int32_t index) const;
    int16_t getEventFrame(int32_t index) const;
    const char* getEventName(int32_t index) const;
    int32_t getGroupAliasCount() const;
    const char* getGroupAlias(int32_t index) const;
    // The first event named name exactly; -1 when none.
    int32_t findEventByName(const char* name) const;

    CAnimationMetadata() = delete;
    CAnimationMetadata(const CAnimationMetadata&) = delete;
    CAnimationMetadata& operator=(const CAnimationMetadata&) = delete;

private:
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};

PA_LUA_CLASS(CAnimationMetadata, g_CAnimationMetadataClassInfo);
PA_LUA_VALUE_CLASS(CAnimationEvent, g_CAnimationEventClassInfo);
extern int32_t g_CAnimationMetadataRegistration;
// "CAnimationMetadata", "CAnimationEvent".
void luaRegisterCAnimationMetadata(paLuaTableScope& scope);
