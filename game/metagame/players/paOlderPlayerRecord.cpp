/*
 * Builds a current player record from a 944-byte image by copying byte ranges into a new CPlayer,
 * then validating it. The static asserts tie the ranges to the current layout, so a change to
 * CPlayer that shifts them stops the build. The caller's record is written only once validation
 * has passed.
 */
#include "game/metagame/players/paOlderPlayerRecord.h"

#include "game/metagame/players/CPlayer.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr int32_t kOlderPlayerHeadBytes = 340; // up to and with the on-disc id
constexpr int32_t kOlderPlayerBlocks = 14;
constexpr int32_t kOlderPlayerBlockBytes = 42;
constexpr int32_t kOlderPlayerSharingAt = 928;

static_assert(kOlderPlayerHeadBytes == offsetof(CPlayer, baseCareerStats));
static_assert(kOlderPlayerHeadBytes + kOlderPlayerBlocks * kOlderPlayerBlockBytes == kOlderPlayerSharingAt);
static_assert(kOlderPlayerSharingAt + int32_t(sizeof(CSharingInformation)) == kOlderPlayerRecordBytes);
// The wider blocks end at 340 + 14 x 44 = 956, so the sharing information moves up by 28 bytes.
static_assert(sizeof(CPlayerCareerStats) == 44 &&
              offsetof(CPlayer, sharing) == kOlderPlayerHeadBytes + kOlderPlayerBlocks * sizeof(CPlayerCareerStats));

} // namespace

bool convertOlderPlayerRecord(const uint8_t* older, CPlayer* player, paOlderStatsTail tail)
{
    // Starts from a new player's values, which remain wherever nothing is copied.
    CPlayer converted;
    uint8_t* to = reinterpret_cast<uint8_t*>(&converted);
    // The padding stays zero: records are compared and saved as bytes.
    constexpr size_t kPadding = offsetof(CPlayer, reserved73);
    constexpr size_t kAfterPadding = kPadding + sizeof(CPlayer::reserved73);
    memcpy(to, older, kPadding);
    memcpy(to + kAfterPadding, older + kAfterPadding, kOlderPlayerHeadBytes - kAfterPadding);
    const int32_t kept = tail == paOlderStatsTail::kAt39 ? 39 : 40;
    for (int32_t block = 0; block < kOlderPlayerBlocks; ++block) {
        const uint8_t* from = older + kOlderPlayerHeadBytes + block * kOlderPlayerBlockBytes;
        uint8_t* at = to + kOlderPlayerHeadBytes + block * int32_t(sizeof(CPlayerCareerStats));
        memcpy(at, from, size_t(kept));
        // The last two counts go to the block's end. For kAt39, bytes 0-38 stay in place, 39 and
        // 40 move to 42 and 43, and 39-41 keep their defaults.
        at[42] = from[kept];
        at[43] = from[kept + 1];
    }
    memcpy(to + offsetof(CPlayer, sharing), older + kOlderPlayerSharingAt, sizeof(CSharingInformation));
    if (!converted.validate())
        return false;
    *player = converted;
    return true;
}
