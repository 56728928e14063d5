#pragma once
// One input of the match-state image fuzz target, shared with the test that
// replays its corpus: arbitrary bytes laid over a new match state's 236,272
// byte image (as a peer's raw image or a save would be), checked with
// validate, and, when it passes, asked every derived question of the record:
// the crowd, the result, the save slot's texts, scores and overs, stored
// stamina, registering the lineups, levelled skills, the forecast, career
// figures, the pitch and the umpires.
//
// Input: up to 236,272 bytes, laid over the record from its first byte (a
// shorter input keeps the new record's bytes after it).
//
// Answers false when a record that passed changed its mind about passing
// after being copied; a crash or a sanitizer report is the failure the
// target looks for.
#include "engine/core/math/paVector.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "game/rules/match/detail/CMatchState.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace imagefuzz {

inline bool askEverything(CMatchState& m)
{
    volatile int64_t sink = 0;
    sink = sink + m.getCrowdInterestInMatch(14.0f, 25.0f) + m.getCrowdInterestInMatch(-1e30f, 1e30f);
    CMatchResult result;
    m.fillMatchResult(&result);
    CMatchResultSummary summary;
    result.fillResultSummary(CMatchResultRules::fromMatchType(m.matchType), &summary);
    char title[260], description[260];
    m.getSaveTitleInfo(title, description);
    sink = sink + int64_t(strlen(title) + strlen(description));
    for (int32_t side = 0; side <= 3; ++side) {
        sink = sink + m.getScoreForMatch(side) + m.getScoreToInnings(side, 4) + m.getNumInningsForSide(side, 4);
        sink = sink + int64_t(m.getStoredStamina(side, 3));
    }
    for (int32_t i = -1; i <= CMatchState::kInnings; ++i)
        sink = sink + m.getMaxOversPerBowler(i) + m.getOversLostToStoppageForInnings(i) +
               m.getOversLostToDelayForInnings(i);
    sink = sink + m.getFieldingSide() + m.getNonStrikerEnd() + m.getActiveNewBallEnd() + m.determineMatchGrading();
    for (int32_t award = 0; award < kCricketAwardCount; ++award)
        sink = sink + m.getNumberOfTimesEarnedAward(1, award);
    for (int32_t u = 0; u < CMatchState::kMaxUmpires; ++u)
        if (CUmpire* umpire = m.getUmpire(u))
            sink = sink + umpire->number;
    float value = 0.0f;
    const CPitchDecayState& decay = m.pitchDecayState;
    sink = sink + int64_t(decay.getValue(vec2(0.0f, 0.0f), &value)) +
           int64_t(decay.getClampedValue(vec2(1e30f, -1e30f)) != 0.0f) +
           int64_t(decay.getAverageDecay(vec2(-100.0f, -100.0f), vec2(100.0f, 100.0f), 1.0f) != 0.0f);
    if (CPlayer* player = m.getPlayerFromEitherClub(m.home().lineup.players[0])) {
        CPlayerManager manager(1);
        manager.increaseMemoryFootprint(false);
        CPlayer record = *player;
        record.id = 0;
        manager.addPlayer(record);
        m.transferStatisticsFromMatchToPlayerManager(&manager, 1);
        m.transferStatisticsFromMatchToPlayerManager(&manager, 2);
    }
    // The changing questions, on a copy.
    auto copy = std::make_unique<CMatchState>();
    memcpy(static_cast<void*>(copy.get()), &m, sizeof m);
    copy->registerAllPlayers();
    copy->normailisePlayerSkillsForOnlinePlay();
    copy->initWeatherForecast();
    copy->registerUmpire(0);
    copy->assignBatState(12345, nullptr);
    copy->pitchDecayState.impact(vec2(0.1f, 0.1f), 1.0f);
    copy->pitchCrackState.impact(CPitchCrackImpactData{2, 0, 1.0f}, 0.5f);
    // What the rules do to a sound record keeps it sound.
    return copy->validate().ok();
}

inline bool feedInput(const uint8_t* data, size_t size)
{
    auto m = std::make_unique<CMatchState>();
    memcpy(static_cast<void*>(m.get()), data, size < sizeof(CMatchState) ? size : sizeof(CMatchState));
    const CMatchStateCheck check = m->validate();
    if (!check.ok())
        return true;
    auto copy = std::make_unique<CMatchState>();
    memcpy(static_cast<void*>(copy.get()), m.get(), sizeof(CMatchState));
    if (!copy->validate().ok())
        return false;
    return askEverything(*m);
}

} // namespace imagefuzz
