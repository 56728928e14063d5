/*
 * Walks both sides' id lists and rewrites each listed player's movement record in place, joining
 * the three pools by player id. The arithmetic is left to updateMovementAttributes; this loop only
 * finds its inputs.
 */
#include "game/fielding/capability/paMovementAttributesUpdate.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/sim/movement/CMovementAttributes.h"

void updatePlayersMovementAttributes(const CIdList* const sides[2], CIdPool& current, CIdPool& derived,
                                     const CMovementRangesConfig& ranges, CIdPool& movement)
{
    for (int32_t side = 0; side < 2; ++side) {
        const CIdList& players = *sides[side];
        // A negative count reads as an empty list, and one above kIdCount stops at kIdCount, so
        // the loop never indexes ids past that.
        const int32_t count = players.count < 0 ? 0 : (players.count > kIdCount ? kIdCount : players.count);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t id = players.ids[i];
            const auto* attributes = static_cast<const CAttributes*>(current.find(id));
            const auto* speeds = static_cast<const CDerivedAttributes*>(derived.find(id));
            auto* record = static_cast<CMovementAttributes*>(movement.find(id));
            // Skipping leaves the record with the values it already held.
            if (!attributes || !speeds || !record)
                continue;
            updateMovementAttributes(attributes->values[kAttribute_acceleration], attributes->values[kAttribute_agility],
                                     speeds->sprint_speed, &ranges, record);
        }
    }
}
