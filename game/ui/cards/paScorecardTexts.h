#pragma once
// The texts of the batting card, the bowling card and the innings summary
// panel of one innings of a match result: player names (short names of the
// players the lineups name), dismissal descriptions, scores, overs, bowling
// figures and the top performers. The widgets sit above the match rules, so
// this library adds the functions through which scripts reach them to the
// CMatchResult class table.
//
// Callers keep to: an innings of 0 to 3, balls per over of at least 1.
// Lineup positions from the result (a loaded save may hold any byte) name
// no player outside 0 to 11; a player the club does not hold has an empty
// name.
#include <cstdint>

class CBattingScorecardWidget;
class CBowlingScorecardWidget;
class CFontRenderer;
class CInningsSummaryWidget;
class CMatchClub;
class CMatchResult;
class paLuaTableScope;
class paTextureManager;

// Dismissal text keys by EDismissalMethod (8 is caught and bowled); "" for
// did not bat and for values beyond the table.
const char* scorecardDismissalKey(uint8_t method);

// One entry of a performer list: sorted by primary descending, then
// secondary descending, then lineup index ascending.
struct paPerformer {
    int32_t index;
    int32_t primary;
    int32_t secondary;
};
void sortPerformers(paPerformer* list, int32_t count);

void updateBattingCard(const CMatchResult& result, CFontRenderer* fonts, const CMatchClub& homeClub,
                       const CMatchClub& awayClub, bool homeBatting, int32_t innings, CBattingScorecardWidget* widget);
void updateBowlingCard(const CMatchResult& result, CFontRenderer* fonts, const CMatchClub& homeClub,
                       const CMatchClub& awayClub, bool homeBatting, int32_t innings, int32_t ballsPerOver,
                       CBowlingScorecardWidget* widget);
void updateInningsSummary(const CMatchResult& result, paTextureManager* textures, const CMatchClub& homeClub,
                          const CMatchClub& awayClub, bool homeBatting, int32_t innings, int32_t inningsPerSide,
                          int32_t ballsPerOver, CInningsSummaryWidget* widget, bool wicketsFirst);

extern int32_t g_ScorecardTextsRegistration;
// Continues "CMatchResult" (after it, "CMatchType" and the three widgets)
// with updateBattingCard(result, fonts, home, away, homeBatting, innings,
// widget), updateBowlingCard(..., innings, ballsPerOver, widget) and
// updateInningsSummary(result, textures, home, away, homeBatting, innings,
// matchType, widget, wicketsFirst): an innings outside 1 to 4 or an over of
// no balls is a Lua error.
void luaRegisterScorecardTexts(paLuaTableScope& scope);
