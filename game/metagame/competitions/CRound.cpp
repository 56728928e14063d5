#include "game/metagame/competitions/CRound.h"

#include "engine/core/serial/paSaveSchema.h"

#include <algorithm>

namespace {

constexpr paSchemaField kRoundFields[] = {
    PA_SAVED_FIELD_AS(CRound, matchCount, "roundMatchCount", Byte, 0),
    paCountField("matchCount"),
};

} // namespace

const CMatch* CRound::nextNonByeMatch(int32_t* position) const
{
    for (int32_t i = std::max(*position, 0); i < matchCount; ++i)
        if (!matches[i].isBye()) {
            *position = i;
            return &matches[i];
        }
    return nullptr;
}

bool CRound::isComplete() const
{
    for (int32_t i = 0; i < matchCount; ++i)
        if (!matches[i].isBye() && !matches[i].resultSet)
            return false;
    return true;
}

void CRound::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kRoundFields);
    blob->addField("match", uint32_t(nestedArraySize(CMatch::addKeyedLayout, kMaxMatches)));
}

void CRound::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kRoundFields);
    // Every slot is saved, used or not.
    writeSchemaFieldBe16(blob, buffer, base, "matchCount", uint16_t(kMaxMatches));
    writeArray(blob, buffer, base, "match", kMaxMatches, CMatch::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { matches[i].writeKeyed(inner, buffer, at); });
}

bool CRound::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kRoundFields);
    if (matchCount > kMaxMatches) {
        matchCount = kMaxMatches;
        sound = false;
    }
    uint16_t stored = 0;
    sound &= readSchemaCount(blob, buffer, base, "matchCount", &stored);
    const int32_t n = std::min<int32_t>(stored, kMaxMatches);
    sound &= readArray(blob, buffer, base, "match", n, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                 return matches[i].readKeyed(inner, buffer, at);
             }) != paArrayRead::Corrupt;
    return sound;
}
