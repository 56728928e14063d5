#include "game/metagame/competitions/LadderEntry.h"

float LadderEntry::getNetRunRate() const
{
    const float scored = runsFor == 0 || oversFaced == 0.0f ? 0.0f : float(runsFor) / oversFaced;
    const float conceded = runsAgainst == 0 || oversBowled == 0.0f ? 0.0f : float(runsAgainst) / oversBowled;
    return scored - conceded;
}
