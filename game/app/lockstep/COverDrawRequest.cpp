#include "game/app/lockstep/COverDrawRequest.h"

#include "engine/panet/codec/paValueCoders.h"

bool COverDrawRequest::serialiseFields(paSerialiser& s)
{
    uint64_t draw = uint64_t(m_draw);
    serialiseRangedUInt64(s, &draw, uint64_t(kDrawLimit));
    if (s.isReading() && s.isOk())
        m_draw = int32_t(draw);
    return s.isOk();
}
