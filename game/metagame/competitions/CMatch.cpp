/*
 * Saves a match as named fields: the club ids, the result in its own format and the flag that says
 * whether it is set. Layout, writing and reading share the two field tables, so a change to a
 * table reaches all three.
 */
#include "game/metagame/competitions/CMatch.h"

#include "engine/core/serial/paSaveSchema.h"

namespace {

// ORDER: the saved match: the ids, then the result behind its own header,
// then whether it is set.
constexpr paSchemaField kMatchIdFields[] = {
    PA_SAVED_FIELD(CMatch, homeId, Byte, CMatch::kUnknownClubId),
    PA_SAVED_FIELD(CMatch, awayId, Byte, CMatch::kUnknownClubId),
};
constexpr paSchemaField kMatchSetFields[] = {PA_SAVED_FIELD(CMatch, resultSet, Flag, 0)};

} // namespace

void CMatch::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kMatchIdFields);
    blob->addField("result", uint32_t(CMatchResult::getSaveSize()));
    addSchemaFields(*blob, kMatchSetFields);
}

void CMatch::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kMatchIdFields);
    // The offset counts from base, and the blob must come from addKeyedLayout, which reserves the
    // room.
    result.save(buffer, base + int32_t(blob.findField("result")->offset));
    writeSchemaFields(blob, buffer, base, this, kMatchSetFields);
}

bool CMatch::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kMatchIdFields);
    // A stored layout without a result is no fault; the member keeps its value.
    if (const paKeyedBlobField* stored = blob.findField("result"))
        sound &= result.load(buffer, base + int32_t(stored->offset));
    sound &= readSchemaFields(blob, buffer, base, this, kMatchSetFields);
    return sound;
}
