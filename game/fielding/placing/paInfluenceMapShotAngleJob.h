#pragma once
// The influence map brought to the strokes of a delivery. Both jobs take:
// input 0 CBoundaryConfig (not read), 1 a CIdPool of player identities
// (pool rule only, not read), 2 CRuleDict ("strikerId", "fieldingSide"), 3
// the side pair of influence maps, 4 CBattingKnowledge of the previous step;
// output 0 CBattingKnowledge, which input 4 is copied over first. With no
// striker, or a "fieldingSide" other than 1 or 2, the copy is all.
//
// "paInfluenceMapShotAngle_job_": every strike not yet settled gets as its
// best shot direction the coolest of 12 directions of its sector on map 1
// ("fieldingSide" 1) or map 0 (CHeatMap::searchBestDirection from its
// ground origin, minRange to maxRange), and is settled.
// "paInfluenceMapHotspot_job_": every strike is settled; nothing else of it
// changes.
#include <cstdint>

constexpr const char* kInfluenceMapShotAngleJobName = "paInfluenceMapShotAngle_job_";
constexpr const char* kInfluenceMapHotspotJobName = "paInfluenceMapHotspot_job_";

class paJobType;
extern paJobType g_influenceMapShotAngleJobType;
extern paJobType g_influenceMapHotspotJobType;
