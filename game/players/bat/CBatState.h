#pragma once
// The wear marks of one bat: up to ten points where the ball struck it, and
// the player who owns the bat. The match state keeps 26 of them so that the
// marks last the match and are saved with it; the bat's visual paints them.
#include <cstdint>
#include <type_traits>

class CDataBuffer;
class paKeyedBlob;

struct CBatWearPoint {
    float x = 0.0f;
    float y = 0.0f;
    float c = 0.0f;
    float a = 0.0f;
};

struct CBatState {
    static constexpr int32_t kMaxPoints = 10;
    static constexpr int32_t kNoOwner = -1;

    CBatWearPoint cherries[kMaxPoints];
    int32_t cherryCount = 0;
    int32_t assetId = kNoOwner; // the owning player's asset id; negative = free

    // Keyed save (224 data bytes): "cherriesCount" 2 (big-endian, always 10),
    // "cherries" (room for the points' own header and ten points; the
    // points' 160 bytes are written at its start), "cherryCount" 4,
    // "assetId" 4. base is the buffer offset of the data area.
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Copies the stored points (as many as "cherriesCount" says, read from
    // 1, 2 or 4 stored bytes, at most ten and at most what "cherries" holds;
    // none when it is absent) and the two numbers when stored, the point
    // count kept to 0..10. False when a stored field lies outside the blob
    // or the buffer.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CBatState) == 168 && std::is_trivially_copyable_v<CBatState>,
              "a bat state is 168 bytes of the match state's image");
