#pragma once
// One round of a competition's fixture: up to 8 matches, the first
// matchCount in use.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/competitions/CMatch.h"

#include <cstdint>

struct CRound {
    static constexpr int32_t kMaxMatches = 8;

    uint8_t matchCount;
    CMatch matches[kMaxMatches];

    // From *position (0-based), the first match in use that is not a bye,
    // with *position moved onto it; null when there is none.
    const CMatch* nextNonByeMatch(int32_t* position) const;
    // Every match in use that is not a bye has a result.
    bool isComplete() const;

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Reads into a cleared round; the match count is capped at 8.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

PA_LUA_CLASS(CRound, g_CRoundClassInfo);
