#include "game/physics/CBallState.h"

#include "engine/core/serial/paKeyedBlob.h"

void CBallState::addKeyedFields(paKeyedBlob* blob)
{
    blob->addField("ballDegradation", sizeof ballDegradation);
    blob->addField("highestBallDegradation", sizeof highestBallDegradation);
}

void CBallState::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    blob.writeField(buffer, base, "ballDegradation", &ballDegradation, sizeof ballDegradation);
    blob.writeField(buffer, base, "highestBallDegradation", &highestBallDegradation, sizeof highestBallDegradation);
}

bool CBallState::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    const bool first = blob.readField(buffer, base, "ballDegradation", &ballDegradation, sizeof ballDegradation) !=
                       paKeyedBlob::kError;
    const bool second = blob.readField(buffer, base, "highestBallDegradation", &highestBallDegradation,
                                       sizeof highestBallDegradation) != paKeyedBlob::kError;
    return first && second;
}
