#pragma once
// The wear of one match ball, which the match state keeps for both balls so
// that a resumed or received match plays on with the balls as worn as they
// were. The physics grows what wears it; the record stays 16 bytes.
#include <cstdint>
#include <type_traits>

class CDataBuffer;
class paKeyedBlob;

struct CBallState {
    double ballDegradation = 0.0;
    double highestBallDegradation = 0.0;

    // Keyed save: "ballDegradation" 8 and "highestBallDegradation" 8, the
    // doubles' own bytes. base is the buffer offset of the data area.
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Stored fields replace the current ones; absent ones stay. False when a
    // stored field lies outside the blob or the buffer.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CBallState) == 16 && std::is_trivially_copyable_v<CBallState>,
              "a ball state is 16 bytes of the match state's image");
