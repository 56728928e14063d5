#include "game/rules/scorecard/CMatchResult.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/format/CMatchType.h"
#include "game/rules/scorecard/paLocalisedText.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstring>
#include <iterator>
#include <tuple>

// ---- Innings ----------------------------------------------------------------

int32_t CInningsResult::getExtras() const
{
    return int32_t(byes) + legByes + wides + noBalls;
}

int32_t CInningsResult::getRuns() const
{
    int32_t total = getExtras() + runsAddedByDuckworthLewis;
    for (const CInningsBatsmanPerformance& b : batsmen)
        total += b.runs;
    return total >= runsRemovedByDuckworthLewis ? total - runsRemovedByDuckworthLewis : total;
}

int32_t CInningsResult::getWickets() const
{
    int32_t wickets = 0;
    for (const CInningsBatsmanPerformance& b : batsmen)
        wickets += isWicketDismissal(b.dismissalMethod) ? 1 : 0;
    return wickets;
}

int32_t CInningsResult::getRetired() const
{
    int32_t retired = 0;
    for (const CInningsBatsmanPerformance& b : batsmen)
        retired += b.dismissalMethod == kDismissalRetired ? 1 : 0;
    return retired;
}

int32_t CInningsResult::getBalls() const
{
    int32_t balls = 0;
    for (const CInningsBowlerPerformance& b : bowlers)
        balls += b.balls;
    return balls;
}

// ---- The verdict --------------------------------------------------------------

bool CMatchResult::hasPlayerId(int32_t playerId) const
{
    for (int32_t i = 0; i < CInningsResult::kLineup; ++i)
        if (homeIds[i] == playerId || awayIds[i] == playerId)
            return true;
    return false;
}

CInningsResult* CMatchResult::getInningsResultForSide(int32_t side, bool first)
{
    const bool home = side == 1;
    int32_t wanted = first ? 0 : 1;
    for (CInningsResult& r : innings) {
        if (!r.isSet || r.homeBatting != home)
            continue;
        if (wanted-- == 0)
            return &r;
    }
    return nullptr;
}

namespace {

// The set innings of one side in playing order (at most two count) and the
// last one's position in the match.
struct SideInnings {
    int32_t count = 0;
    const CInningsResult* entries[2] = {};
};

void fillFigures(const SideInnings& side, CMatchResultSummary::Figures* figures)
{
    *figures = {};
    figures->count = side.count;
    for (int32_t i = 0; i < side.count; ++i)
        figures->entries[i] = {side.entries[i]->getRuns(), side.entries[i]->getWickets(), side.entries[i]->getBalls()};
}

// Whether the innings at match position k came to its end (Law 13.3): all
// out, no further batter available (the batters who retired not out did not
// come back), or in a limited-overs match its overs ran out or its target was
// revised by Duckworth-Lewis. A super over is complete once it is recorded.
bool isInningsComplete(const CMatchResultRules& rules, const CMatchResult& result, int32_t k)
{
    if (k >= 2 * rules.inningsPerSide)
        return true;
    const CInningsResult& r = result.innings[k];
    const int32_t wickets = r.getWickets();
    if (wickets >= rules.wicketsPerInnings || wickets + r.getRetired() >= rules.wicketsPerInnings)
        return true;
    if (!rules.closureInEveryInnings)
        return false;
    if (rules.closureOvers[k] > 0 && r.getBalls() >= rules.closureOvers[k] * rules.ballsPerOver)
        return true;
    for (const CInningsResult& other : result.innings)
        if (other.isSet && (other.runsAddedByDuckworthLewis != 0 || other.runsRemovedByDuckworthLewis != 0))
            return true;
    return false;
}

} // namespace

CMatchResultRules CMatchResultRules::fromMatchType(const CMatchType& type)
{
    CMatchResultRules rules;
    rules.wicketsPerInnings = type.wicketsPerInnings;
    // A script may have stored any byte; a match has one or two innings a side.
    rules.inningsPerSide = type.inningsPerSide >= 2 ? 2 : 1;
    rules.ballsPerOver = type.ballsPerOver;
    rules.closureInEveryInnings = type.haveCompulsoryClosureInEveryInnings();
    for (int32_t k = 0; k < CMatchResult::kInnings; ++k) {
        if (k >= 2 * rules.inningsPerSide) {
            rules.closureOvers[k] = 1; // a super over
            continue;
        }
        const CMatchTypeInnings& record = type.innings[k / 2];
        rules.closureOvers[k] = k % 2 == 0 ? record.compulsoryClosureOversA : record.compulsoryClosureOversB;
    }
    return rules;
}

void CMatchResult::fillResultSummary(const CMatchResultRules& rules, CMatchResultSummary* s) const
{
    SideInnings home;
    SideInnings away;
    int32_t last = -1;
    for (int32_t k = 0; k < kInnings; ++k) {
        const CInningsResult& r = innings[k];
        if (!r.isSet)
            continue;
        SideInnings& side = r.homeBatting ? home : away;
        // A side bats at most twice; a damaged record with more keeps two.
        if (side.count < 2)
            side.entries[side.count++] = &r;
        last = k;
    }
    const bool lastBattingHome = last >= 0 && innings[last].homeBatting;
    fillFigures(home, &s->home);
    fillFigures(away, &s->away);

    const int32_t homeRuns = s->home.totalRuns();
    const int32_t awayRuns = s->away.totalRuns();
    s->homeWon = homeRuns > awayRuns;
    s->winningMargin = homeRuns > awayRuns ? homeRuns - awayRuns : awayRuns - homeRuns;
    s->inningsInHand = false;

    // The match is decided from the innings that came last. The side that
    // batted it wins once it is ahead and the other side has no innings left;
    // it loses once that innings is complete, behind, and it has no innings
    // left (in a limited-overs match, once it is complete); level scores are
    // a tie only then (Law 16.3). Anything else is a draw, which for a
    // limited-overs match stopped with overs left and no revised target is
    // "no result".
    bool decided = false;
    s->tie = false;
    if (last >= 0) {
        const SideInnings& lastSide = lastBattingHome ? home : away;
        const SideInnings& otherSide = lastBattingHome ? away : home;
        const int32_t lastRuns = lastBattingHome ? homeRuns : awayRuns;
        const int32_t otherRuns = lastBattingHome ? awayRuns : homeRuns;
        const bool finalInnings = last >= 2 * rules.inningsPerSide - 1;
        const bool lastCannotBat = finalInnings || lastSide.count >= rules.inningsPerSide;
        const bool otherCannotBat = finalInnings || otherSide.count >= rules.inningsPerSide;
        const bool complete = isInningsComplete(rules, *this, last);
        if (lastRuns == otherRuns)
            decided = s->tie = complete && lastCannotBat && otherCannotBat;
        else if (lastRuns > otherRuns)
            decided = otherCannotBat;
        else // behind: lost once its innings is over; a chase cut short is no result
            decided = complete && (lastCannotBat || rules.closureInEveryInnings);
    }
    s->draw = s->tie || !decided;

    if (sideForfeited != 0) {
        s->forfeit = true;
        s->draw = false;
        s->tie = false;
        s->homeWon = sideForfeited != 1;
        s->winningMargin = 0;
        s->wicketsInHand = 0;
        s->inningsInHand = false;
        s->loserBattedLast = s->homeWon ? !lastBattingHome : lastBattingHome;
        return;
    }
    s->forfeit = false;
    const bool multi = home.count > 1 || away.count > 1;
    const CMatchResultSummary::Figures& winner = s->homeWon ? s->home : s->away;
    // The loser is the side of the last set innings.
    s->loserBattedLast = last >= 0 && (s->homeWon ? !lastBattingHome : lastBattingHome);
    s->wicketsInHand = rules.wicketsPerInnings - winner.entries[multi ? 1 : 0].wickets;
    s->inningsInHand = multi && winner.entries[1].runs == 0;
}

void CMatchResult::useMatchStatisticsToDetermineWinnerOfDrawnMatch(CMatchResultSummary* s) const
{
    s->draw = false;
    s->tie = false;
    const CMatchResultSummary::Figures& home = s->home;
    const CMatchResultSummary::Figures& away = s->away;
    if (home.entries[0].runs != away.entries[0].runs) {
        s->homeWon = home.entries[0].runs > away.entries[0].runs;
        return;
    }
    if (home.totalWickets() != away.totalWickets()) {
        s->homeWon = home.totalWickets() < away.totalWickets();
        return;
    }
    // Each side's own scoring rate per six balls faced.
    const auto rate = [](int32_t runs, int32_t balls) {
        return runs == 0 || balls == 0 ? 0.0f : float(runs) / float(balls) * 6.0f;
    };
    const float e = rate(home.totalRuns(), home.totalBalls());
    const float g = rate(away.totalRuns(), away.totalBalls());
    if (e != g) {
        s->homeWon = e > g;
        return;
    }
    const uint32_t seed = uint32_t(home.totalWickets()) * uint32_t(away.totalWickets()) *
                          uint32_t(away.entries[0].runs) * uint32_t(home.entries[0].runs);
    Random coin{int32_t(seed)};
    s->homeWon = coin.nextFloat01() >= 0.5;
}

void CMatchResult::getResultString(const CMatchResultRules& rules, const char* homeName, const char* awayName,
                                   bool plainDrawText, bool matchComplete, paFixedString* text) const
{
    text->clear();
    if (!matchComplete) {
        appendLocalised(text, "MatchInProgress", 0, 0, nullptr);
        return;
    }
    CMatchResultSummary s;
    fillResultSummary(rules, &s);
    if (!s.draw && !s.tie) {
        text->append(s.homeWon ? homeName : awayName);
        text->appendChar(' ');
        if (superOverActivated)
            appendLocalised(text, "MatchWonBySuperOver", 0, 0, nullptr);
        else if (s.forfeit)
            appendLocalised(text, "MatchWonByForfeit", 0, 0, nullptr);
        else if (s.inningsInHand)
            appendLocalised(text, "MatchWonByInnings", 'd', s.winningMargin, nullptr);
        else if (s.loserBattedLast)
            s.winningMargin > 1 ? appendLocalised(text, "MatchWonByRuns", 'd', s.winningMargin, nullptr)
                                : appendLocalised(text, "MatchWonByRun", 0, 0, nullptr);
        else
            s.wicketsInHand > 1 ? appendLocalised(text, "MatchWonByWickets", 'd', s.wicketsInHand, nullptr)
                                : appendLocalised(text, "MatchWonByWicket", 0, 0, nullptr);
        return;
    }
    if (plainDrawText) {
        appendLocalised(text, s.tie ? "MatchTied" : "MatchDrawn", 0, 0, nullptr);
        return;
    }
    const bool tied = s.tie;
    useMatchStatisticsToDetermineWinnerOfDrawnMatch(&s);
    const char* key = tied ? (superOverActivated ? "MatchTied_WinnerOnSuperOverCountback" : "MatchTied_WinnerOnCountback")
                           : (superOverActivated ? "MatchDrawn_WinnerOnSuperOverCountback"
                                                 : "MatchDrawn_WinnerOnCountback");
    appendLocalised(text, key, 's', 0, s.homeWon ? homeName : awayName);
}

// ---- Save and load ------------------------------------------------------------

namespace {

// ORDER: an innings of the save schema, in declaration order. Per field: its
// saved name, how it is saved (an absent field keeps the record's value) and
// how scripts see it.
#define TV_INNINGS_RESULT_FIELDS(X) \
    X(batsmen,                     "batsman",                     Raw,  Hidden) \
    X(bowlers,                     "bowlers",                     Raw,  Hidden) \
    X(byes,                        "byes",                        Be16, Hidden) \
    X(legByes,                     "legByes",                     Be16, Hidden) \
    X(wides,                       "wides",                       Be16, Hidden) \
    X(noBalls,                     "noBalls",                     Be16, Hidden) \
    X(runsAddedByDuckworthLewis,   "runsAddedByDuckworthLewis",   Be16, Hidden) \
    X(runsRemovedByDuckworthLewis, "runsRemovedByDuckworthLewis", Be16, Hidden) \
    X(declared,                    "declared",                    Flag, Hidden) \
    X(homeBatting,                 "homeBatting",                 Flag, Read) \
    X(isSet,                       "isSet",                       Flag, Read)
// ORDER: the match's fields, in the same form; the innings come between the
// lineups and the facts.
#define TV_MATCH_RESULT_LINEUPS(X) \
    X(homeIds, "homeIds", Raw, Hidden) \
    X(awayIds, "awayIds", Raw, Hidden)
#define TV_MATCH_RESULT_FACTS(X) \
    X(oversExpired,       "oversExpired",       Flag, Hidden) \
    X(followOnEnforced,   "followOnEnforced",   Flag, Read) \
    X(sideForfeited,      "sideForfeited",      Byte, Number) \
    X(timeOfDayInMinutes, "timeOfDayInMinutes", Be16, Read) \
    X(superOverActivated, "superOverActivated", Flag, Read)

#define TV_SAVED_FIELD(member, savedName, coding, lua) PA_SAVED_FIELD_AS(CInningsResult, member, savedName, coding),
constexpr paSchemaField kInningsResultFields[] = {TV_INNINGS_RESULT_FIELDS(TV_SAVED_FIELD)};
#undef TV_SAVED_FIELD
constexpr int32_t kInningsResultDataSize = paSchemaDataSize(kInningsResultFields);
static_assert(kInningsResultDataSize == 231);

#define TV_SAVED_FIELD(member, savedName, coding, lua) PA_SAVED_FIELD_AS(CMatchResult, member, savedName, coding),
constexpr paSchemaField kMatchResultFields[] = {
    TV_MATCH_RESULT_LINEUPS(TV_SAVED_FIELD)
    // The number of innings records (always 4, big-endian) and the records.
    paCountField("inningsCCount"),
    paArrayField("inningsC", kInningsResultFields, CMatchResult::kInnings),
    TV_MATCH_RESULT_FACTS(TV_SAVED_FIELD)
};
#undef TV_SAVED_FIELD

// Older saves hold instead the four innings raw: batters, bowlers, four
// little-endian counts and three flags; they have no Duckworth-Lewis runs.
constexpr int32_t kOldInningsSize = 228;

void convertOldInnings(const uint8_t* p, CInningsResult* r)
{
    memcpy(r->batsmen, p, 120);
    memcpy(r->bowlers, p + 120, 96);
    const auto le16 = [p](int32_t at) { return uint16_t(p[at] | p[at + 1] << 8); };
    r->byes = le16(216);
    r->legByes = le16(218);
    r->wides = le16(220);
    r->noBalls = le16(222);
    r->runsAddedByDuckworthLewis = 0;
    r->runsRemovedByDuckworthLewis = 0;
    r->declared = p[224] != 0;
    r->homeBatting = p[225] != 0;
    r->isSet = p[226] != 0;
}

} // namespace

int32_t CMatchResult::getSaveSize()
{
    return schemaSaveSize(kMatchResultFields);
}

void CMatchResult::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kMatchResultFields);
}

void CMatchResult::writeKeyed(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(schema, buffer, base, this, kMatchResultFields);
    writeSchemaFieldBe16(schema, buffer, base, "inningsCCount", uint16_t(kInnings));
    writeArray(schema, buffer, base, "inningsC", kInnings, kInningsResultFields,
               [&](const paKeyedBlob& inner, int32_t at, int32_t k) {
                   writeSchemaFields(inner, buffer, at, &innings[k], kInningsResultFields);
               });
}

bool CMatchResult::readKeyed(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base)
{
    bool ok = readSchemaFields(schema, buffer, base, this, kMatchResultFields);
    // More innings than the record holds: the first four are read and the
    // save is reported as damaged.
    int32_t count = 0;
    ok = readSchemaCount(schema, buffer, base, "inningsCCount", kInnings, &count) && ok;
    ok = readArray(schema, buffer, base, "inningsC", count, [&](const paKeyedBlob& inner, int32_t at, int32_t k) {
             return readSchemaFields(inner, buffer, at, &innings[k], kInningsResultFields);
         }) != paArrayRead::Corrupt &&
         ok;
    if (const paKeyedBlobField* old = schema.findField("innings")) {
        uint8_t bytes[kInnings * kOldInningsSize] = {};
        const int32_t read = schema.readField(buffer, base, "innings", bytes, int32_t(sizeof(bytes)));
        if (read != int32_t(sizeof(bytes)) || old->size != sizeof(bytes))
            ok = false;
        else
            for (int32_t k = 0; k < kInnings; ++k)
                convertOldInnings(bytes + kOldInningsSize * k, &innings[k]);
    }
    return ok;
}

int32_t CMatchResult::save(CDataBuffer* buffer, int32_t offset) const
{
    paKeyedBlob schema;
    addKeyedLayout(&schema);
    writeKeyed(schema, buffer, offset + schema.writeHeader(buffer, offset));
    return schema.headerSize() + int32_t(schema.getDataSize());
}

bool CMatchResult::load(const CDataBuffer* buffer, int32_t offset)
{
    paKeyedBlob schema;
    const int32_t header = schema.readHeader(buffer, offset);
    return header != paKeyedBlob::kError && readKeyed(schema, buffer, offset + header);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CInningsBatsmanPerformanceClassInfo;
paLuaClassInfo g_CInningsBowlerPerformanceClassInfo;
paLuaClassInfo g_CInningsResultClassInfo;
paLuaClassInfo g_CMatchResultSummaryClassInfo;
paLuaClassInfo g_CMatchResultClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchResult, g_CMatchResultRegistration);

namespace {

// How scripts see a field: read-only, read and written, or not at all.
#define TV_LUA_Read(Record, member) .readOnlyField(#member, &Record::member)
#define TV_LUA_Number(Record, member) .field(#member, &Record::member)
#define TV_LUA_Hidden(Record, member)
#define TV_INNINGS_RESULT_PROPERTY(member, savedName, coding, lua) TV_LUA_##lua(CInningsResult, member)
#define TV_MATCH_RESULT_PROPERTY(member, savedName, coding, lua) TV_LUA_##lua(CMatchResult, member)

// A batter's line and a bowler's figures, saved raw inside their innings,
// are read-only numbers for scripts.
#define TV_BATSMAN_FIELDS(X) X(runs) X(balls) X(dismissalMethod) X(dismissalBowler) X(dismissalFielder)
#define TV_BOWLER_FIELDS(X) X(balls) X(runs) X(wickets) X(wides) X(noBalls) X(maidens)
#define TV_BATSMAN_PROPERTY(member) TV_LUA_Read(CInningsBatsmanPerformance, member)
#define TV_BOWLER_PROPERTY(member) TV_LUA_Read(CInningsBowlerPerformance, member)

// The wide and no-ball scores scripts pass do not change the figures.
int32_t extrasForScripts(const CInningsResult& r, int32_t, int32_t)
{
    return r.getExtras();
}
int32_t runsForScripts(const CInningsResult& r, int32_t, int32_t)
{
    return r.getRuns();
}

std::tuple<int32_t, int32_t> oversOf(lua_State* L, const CInningsResult* r, int32_t ballsPerOver)
{
    if (ballsPerOver < 1)
        luaL_error(L, "getOvers: %d balls an over; an over has at least one ball", int(ballsPerOver));
    const int32_t balls = r->getBalls();
    return {balls / ballsPerOver, balls % ballsPerOver};
}

// The innings records are views of the result's own memory: each keeps the
// result (self) alive, so no script reaches them once it is collected.
paLuaView<CInningsResult> inningsResultAt(CMatchResult& result, lua_State* L, paLuaInteger index)
{
    if (index.value < 1 || index.value > CMatchResult::kInnings)
        luaL_error(L, "getInningsResult: innings %d is outside 1 to 4", int(index.value));
    return {&result.innings[index.value - 1]};
}

paLuaPushed inningsResultForSide(CMatchResult& result, lua_State* L, int32_t side, bool first)
{
    CInningsResult* innings = result.getInningsResultForSide(side, first);
    if (!innings) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    newPointerUserdata(L, innings, &g_CInningsResultClassInfo, 0);
    luaKeepOwnerAlive(L, 1);
    return paLuaPushed{1};
}

void fillSummaryForScripts(const CMatchResult& result, const CMatchType& type, CMatchResultSummary& summary)
{
    result.fillResultSummary(CMatchResultRules::fromMatchType(type), &summary);
}

paString resultStringForScripts(const CMatchResult& result, const CMatchType& type, const char* homeName,
                                const char* awayName, bool plainDrawText, bool matchComplete)
{
    char storage[261];
    paFixedString text;
    text.init(storage, 260);
    result.getResultString(CMatchResultRules::fromMatchType(type), homeName, awayName, plainDrawText, matchComplete,
                           &text);
    return paString::fromCString(text.c_str());
}

void countbackForScripts(const CMatchResult& result, CMatchResultSummary& summary)
{
    result.useMatchStatisticsToDetermineWinnerOfDrawnMatch(&summary);
}

} // namespace

void luaRegisterCMatchResult(paLuaTableScope& scope)
{
    using Summary = CMatchResultSummary;
    luaBeginClass<CInningsBatsmanPerformance>(scope, "CInningsBatsmanPerformance")
        TV_BATSMAN_FIELDS(TV_BATSMAN_PROPERTY);
    luaBeginClass<CInningsBowlerPerformance>(scope, "CInningsBowlerPerformance")
        TV_BOWLER_FIELDS(TV_BOWLER_PROPERTY);
    luaBeginClass<CInningsResult>(scope, "CInningsResult") TV_INNINGS_RESULT_FIELDS(TV_INNINGS_RESULT_PROPERTY)
        .method("getExtras", &extrasForScripts)
        .method("getRuns", &runsForScripts)
        .property("wickets", &CInningsResult::getWickets)
        .function("getOvers", &oversOf);
    luaBeginClass<Summary>(scope, "CMatchResultSummary")
        .ownedConstructor<>()
        .readOnlyField("forfeit", &Summary::forfeit)
        .readOnlyField("draw", &Summary::draw)
        .readOnlyField("tie", &Summary::tie)
        .readOnlyField("homeWon", &Summary::homeWon)
        .readOnlyField("winningMargin", &Summary::winningMargin)
        .readOnlyField("wicketsInHand", &Summary::wicketsInHand)
        .readOnlyField("inningsInHand", &Summary::inningsInHand)
        .readOnlyField("loserBattedLast", &Summary::loserBattedLast);
    luaBeginClass<CMatchResult>(scope, "CMatchResult")
        .ownedConstructor<>()
        TV_MATCH_RESULT_LINEUPS(TV_MATCH_RESULT_PROPERTY)
        TV_MATCH_RESULT_FACTS(TV_MATCH_RESULT_PROPERTY)
        .method("getInningsResult", &inningsResultAt)
        .method("getInningsResultForSide", &inningsResultForSide)
        .method("fillResultSummary", &fillSummaryForScripts)
        .method("useMatchStatisticsToDetermineWinnerOfDrawnMatch", &countbackForScripts)
        .method("getResultString", &resultStringForScripts);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_BATSMAN_FIELDS
#undef TV_BATSMAN_PROPERTY
#undef TV_BOWLER_FIELDS
#undef TV_BOWLER_PROPERTY
#undef TV_INNINGS_RESULT_FIELDS
#undef TV_INNINGS_RESULT_PROPERTY
#undef TV_LUA_Hidden
#undef TV_LUA_Number
#undef TV_LUA_Read
#undef TV_MATCH_RESULT_FACTS
#undef TV_MATCH_RESULT_LINEUPS
#undef TV_MATCH_RESULT_PROPERTY
