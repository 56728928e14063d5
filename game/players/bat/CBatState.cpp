#include "game/players/bat/CBatState.h"

#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"

namespace {

// The schema of one wear point, whose header heads the "cherries" field.
constexpr int32_t kPointFields = 4;
constexpr int32_t kPointsFieldSize =
    paKeyedBlob::kHeaderFixedSize + paKeyedBlob::kEntrySize * kPointFields + int32_t(sizeof(CBatWearPoint)) * CBatState::kMaxPoints;
static_assert(kPointsFieldSize == 214);

} // namespace

void CBatState::addKeyedFields(paKeyedBlob* blob)
{
    blob->addField("cherriesCount", 2);
    blob->addField("cherries", kPointsFieldSize);
    blob->addField("cherryCount", sizeof cherryCount);
    blob->addField("assetId", sizeof assetId);
}

void CBatState::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFieldBe16(blob, buffer, base, "cherriesCount", uint16_t(kMaxPoints));
    blob.writeField(buffer, base, "cherries", cherries, int32_t(sizeof cherries));
    blob.writeField(buffer, base, "cherryCount", &cherryCount, sizeof cherryCount);
    blob.writeField(buffer, base, "assetId", &assetId, sizeof assetId);
}

bool CBatState::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    uint16_t count = 0;
    bool sound = readKeyedFieldInt16(&blob, buffer, base, "cherriesCount", &count, 0) != paKeyedBlob::kError;
    const int32_t points = count < kMaxPoints ? count : kMaxPoints;
    if (points > 0)
        sound &= blob.readField(buffer, base, "cherries", cherries, points * int32_t(sizeof(CBatWearPoint))) !=
                 paKeyedBlob::kError;
    sound &= blob.readField(buffer, base, "cherryCount", &cherryCount, sizeof cherryCount) != paKeyedBlob::kError;
    sound &= blob.readField(buffer, base, "assetId", &assetId, sizeof assetId) != paKeyedBlob::kError;
    // The bat's visual paints this many points: never more than it holds.
    cherryCount = cherryCount < 0 ? 0 : cherryCount > kMaxPoints ? kMaxPoints : cherryCount;
    return sound;
}
