#pragma once
// The return-throw tests' throw speeds: each kind of throw has its own four
// speeds, so a test that reads the wrong kind sees another number.
#include "game/fielding/returns/CThrowConfig.h"

namespace fieldingtest {

inline CThrowConfig makeThrowConfig()
{
    CThrowConfig c;
    c.minPersonUrgentThrowSpeed = 10.0f;
    c.closeInfieldMaxPersonUrgentThrowSpeed = 20.0f;
    c.infieldMaxPersonUrgentThrowSpeed = 28.0f;
    c.outfieldMaxPersonUrgentThrowSpeed = 32.0f;
    c.minStumpsUrgentThrowSpeed = 12.0f;
    c.closeInfieldMaxStumpsUrgentThrowSpeed = 22.0f;
    c.infieldMaxStumpsUrgentThrowSpeed = 30.0f;
    c.outfieldMaxStumpsUrgentThrowSpeed = 34.0f;
    c.minPersonNonUrgentThrowSpeed = 5.0f;
    c.closeInfieldMaxPersonNonUrgentThrowSpeed = 6.0f;
    c.infieldMaxPersonNonUrgentThrowSpeed = 30.0f;
    c.outfieldMaxPersonNonUrgentThrowSpeed = 34.0f;
    c.minStumpsNonUrgentThrowSpeed = 7.0f;
    c.closeInfieldMaxStumpsNonUrgentThrowSpeed = 9.0f;
    c.infieldMaxStumpsNonUrgentThrowSpeed = 18.0f;
    c.outfieldMaxStumpsNonUrgentThrowSpeed = 21.0f;
    c.nonUrgentRunOutTimePenalty = 1.5f;
    return c;
}

} // namespace fieldingtest
