/*
 * Turns the block of player slots in an older profile into players of the manager. The field's
 * bytes are laid over an empty table built in memory, then each slot that is not empty is
 * converted and added. A slot that fails is passed over and turns the result false, while the
 * slots after it still load.
 */
#include "game/metagame/playermanager/paLegacyPlayerImport.h"

#include "engine/core/serial/paKeyedBlob.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/players/paOlderPlayerRecord.h"

#include <cstring>
#include <memory>

namespace {

// The trailer starts behind the slots, at 40 * 948 = 37920; its six words end the image at 37944.
constexpr int32_t kEmptyKeyAt = kLegacyPlayerSlots * kLegacyPlayerSlotBytes;
static_assert(kLegacyPlayerSlotBytes == 4 + kOlderPlayerRecordBytes);
static_assert(kLegacyPlayerImageBytes == 37944);

void putWord(uint8_t* at, int32_t value) { memcpy(at, &value, 4); }
int32_t wordAt(const uint8_t* at)
{
    int32_t value;
    memcpy(&value, at, 4);
    return value;
}

} // namespace

bool importLegacyPlayerTable(const paKeyedBlob& blob, const CDataBuffer* data, int32_t base, CPlayerManager* players)
{
    if (!blob.findField(kLegacyPlayersField))
        return true;
    // An empty table first: a shorter field leaves the rest of it empty.
    auto image = std::make_unique<uint8_t[]>(kLegacyPlayerImageBytes);
    memset(image.get(), 0, kLegacyPlayerImageBytes);
    for (int32_t slot = 0; slot < kLegacyPlayerSlots; ++slot)
        putWord(&image[slot * kLegacyPlayerSlotBytes], -1);
    const int32_t header[6] = {-1, kLegacyPlayerSlots, 30, 0, 0, kLegacyPlayerSlotBytes};
    memcpy(&image[kEmptyKeyAt], header, sizeof header);
    if (blob.readField(data, base, kLegacyPlayersField, image.get(), kLegacyPlayerImageBytes) == paKeyedBlob::kError)
        return false;

    // Taken from the image after the read, since the stored trailer may replace the -1 set above.
    const int32_t emptyKey = wordAt(&image[kEmptyKeyAt]);
    bool sound = true;
    for (int32_t slot = 0; slot < kLegacyPlayerSlots; ++slot) {
        const uint8_t* at = &image[slot * kLegacyPlayerSlotBytes];
        const int32_t id = wordAt(at);
        if (id == emptyKey)
            continue;
        // The id comes from the file: it must name one of the manager's
        // records before it is used as one.
        CPlayer player;
        if (id < 0 || id >= CPlayerManager::kCapacity ||
            !convertOlderPlayerRecord(at + 4, &player, paOlderStatsTail::kAt40)) {
            sound = false;
            continue;
        }
        player.id = id;
        // An id from addPlayer other than the stored one also makes the result false.
        sound &= players->addPlayer(player) == id;
    }
    return sound;
}
