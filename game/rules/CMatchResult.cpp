#include "game/rules/CMatchResult.h"

#include "engine/asset/paStringTable.h"
#include "engine/core/math/paRandom.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/CDismissal.h"
#include "game/rules/CMatchType.h"
#include "game/rules/paSaveSchema.h"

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

namespace {

// Appends the localised text of key with its one argument put in place of its
// first conversion of that kind ('d' a number, 's' a name). The texts come
// from a data file, so they are never used as printf formats: "%%" gives
// "%", and any other conversion is kept as it is written.
void appendLocalised(paFixedString* text, const char* key, char kind, int32_t number, const char* name)
{
    const char* p = Localise(key);
    bool used = kind == 0;
    while (*p) {
        if (p[0] == '%' && p[1] == '%') {
            text->appendChar('%');
            p += 2;
        } else if (!used && p[0] == '%' && (p[1] == kind || (kind == 'd' && p[1] == 'i'))) {
            if (kind == 's')
                text->append(name);
            else
                text->appendInt(number);
            used = true;
            p += 2;
        } else {
            text->appendChar(*p++);
        }
    }
}

} // namespace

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

constexpr int32_t kInningsDataSize = 231;
constexpr int32_t kOldInningsSize = 228;

// ORDER: the innings schema, in declaration order.
constexpr paSchemaField kInningsSchema[] = {
    {"batsman", 120},
    {"bowlers", 96},
    {"byes", 2},
    {"legByes", 2},
    {"wides", 2},
    {"noBalls", 2},
    {"runsAddedByDuckworthLewis", 2},
    {"runsRemovedByDuckworthLewis", 2},
    {"declared", 1},
    {"homeBatting", 1},
    {"isSet", 1},
};

int32_t inningsHeaderSize()
{
    return paKeyedBlob::kHeaderFixedSize + paKeyedBlob::kEntrySize * int32_t(std::size(kInningsSchema));
}

void makeSchema(paKeyedBlob& blob)
{
    blob.addField("homeIds", 48);
    blob.addField("awayIds", 48);
    blob.addField("inningsCCount", 2);
    blob.addField("inningsC", uint32_t(inningsHeaderSize() + CMatchResult::kInnings * kInningsDataSize));
    blob.addField("oversExpired", 1);
    blob.addField("followOnEnforced", 1);
    blob.addField("sideForfeited", 1);
    blob.addField("timeOfDayInMinutes", 2);
    blob.addField("superOverActivated", 1);
}

// The 16-bit counts of an innings, in schema order.
struct Counter {
    const char* name;
    uint16_t CInningsResult::*field;
};
constexpr Counter kCounters[] = {
    {"byes", &CInningsResult::byes},
    {"legByes", &CInningsResult::legByes},
    {"wides", &CInningsResult::wides},
    {"noBalls", &CInningsResult::noBalls},
    {"runsAddedByDuckworthLewis", &CInningsResult::runsAddedByDuckworthLewis},
    {"runsRemovedByDuckworthLewis", &CInningsResult::runsRemovedByDuckworthLewis},
};

void writeInnings(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t base, const CInningsResult& r)
{
    schema.writeField(buffer, base, "batsman", r.batsmen, 120);
    schema.writeField(buffer, base, "bowlers", r.bowlers, 96);
    for (const Counter& c : kCounters)
        writeSchemaFieldBe16(schema, buffer, base, c.name, r.*c.field);
    const uint8_t flags[3] = {uint8_t(r.declared), uint8_t(r.homeBatting), uint8_t(r.isSet)};
    schema.writeField(buffer, base, "declared", &flags[0], 1);
    schema.writeField(buffer, base, "homeBatting", &flags[1], 1);
    schema.writeField(buffer, base, "isSet", &flags[2], 1);
}

bool readInnings(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base, CInningsResult* r)
{
    bool ok = schema.readField(buffer, base, "batsman", r->batsmen, 120) != paKeyedBlob::kError;
    ok = schema.readField(buffer, base, "bowlers", r->bowlers, 96) != paKeyedBlob::kError && ok;
    for (const Counter& c : kCounters)
        ok = readKeyedFieldInt16(&schema, buffer, base, c.name, &(r->*c.field), r->*c.field) != paKeyedBlob::kError &&
             ok;
    ok = schema.readFieldBool(buffer, base, "declared", &r->declared, r->declared) != paKeyedBlob::kError && ok;
    ok = schema.readFieldBool(buffer, base, "homeBatting", &r->homeBatting, r->homeBatting) != paKeyedBlob::kError &&
         ok;
    ok = schema.readFieldBool(buffer, base, "isSet", &r->isSet, r->isSet) != paKeyedBlob::kError && ok;
    return ok;
}

// An innings of the older raw form: batters, bowlers, four little-endian
// counts and three flags; it has no Duckworth-Lewis runs.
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
    paKeyedBlob schema;
    makeSchema(schema);
    return schema.headerSize() + int32_t(schema.getDataSize());
}

int32_t CMatchResult::save(CDataBuffer* buffer, int32_t offset) const
{
    paKeyedBlob schema;
    makeSchema(schema);
    const int32_t base = offset + schema.writeHeader(buffer, offset);
    schema.writeField(buffer, base, "homeIds", homeIds, 48);
    schema.writeField(buffer, base, "awayIds", awayIds, 48);
    writeSchemaFieldBe16(schema, buffer, base, "inningsCCount", uint16_t(kInnings));
    paKeyedBlob inner;
    addSchemaFields(inner, kInningsSchema);
    const int32_t arrayAt = base + int32_t(schema.findField("inningsC")->offset);
    const int32_t first = arrayAt + inner.writeHeader(buffer, arrayAt);
    for (int32_t k = 0; k < kInnings; ++k)
        writeInnings(inner, buffer, first + kInningsDataSize * k, innings[k]);
    const uint8_t flags[4] = {uint8_t(oversExpired), uint8_t(followOnEnforced), sideForfeited,
                              uint8_t(superOverActivated)};
    schema.writeField(buffer, base, "oversExpired", &flags[0], 1);
    schema.writeField(buffer, base, "followOnEnforced", &flags[1], 1);
    schema.writeField(buffer, base, "sideForfeited", &flags[2], 1);
    writeSchemaFieldBe16(schema, buffer, base, "timeOfDayInMinutes", timeOfDayInMinutes);
    schema.writeField(buffer, base, "superOverActivated", &flags[3], 1);
    return schema.headerSize() + int32_t(schema.getDataSize());
}

bool CMatchResult::load(const CDataBuffer* buffer, int32_t offset)
{
    paKeyedBlob schema;
    const int32_t headerSize = schema.readHeader(buffer, offset);
    if (headerSize == paKeyedBlob::kError)
        return false;
    const int32_t base = offset + headerSize;
    bool ok = schema.readField(buffer, base, "homeIds", homeIds, 48) != paKeyedBlob::kError;
    ok = schema.readField(buffer, base, "awayIds", awayIds, 48) != paKeyedBlob::kError && ok;
    uint16_t stored = 0;
    ok = readKeyedFieldInt16(&schema, buffer, base, "inningsCCount", &stored, 0) != paKeyedBlob::kError && ok;
    // More innings than the record holds: the first four are read and the
    // save is reported as damaged.
    ok = stored <= kInnings && ok;
    const int32_t count = stored < kInnings ? stored : kInnings;
    paStoredArray array;
    switch (readStoredArray(schema, buffer, base, "inningsC", count, &array)) {
    case paArrayRead::Absent:
        break;
    case paArrayRead::Corrupt:
        ok = false;
        break;
    case paArrayRead::Read:
        for (int32_t k = 0; k < count; ++k)
            ok = readInnings(array.inner, buffer, array.first + array.stride * k, &innings[k]) && ok;
        break;
    }
    ok = schema.readFieldBool(buffer, base, "oversExpired", &oversExpired, oversExpired) != paKeyedBlob::kError && ok;
    ok = schema.readFieldBool(buffer, base, "followOnEnforced", &followOnEnforced, followOnEnforced) !=
             paKeyedBlob::kError &&
         ok;
    ok = schema.readFieldInt8(buffer, base, "sideForfeited", &sideForfeited, sideForfeited) != paKeyedBlob::kError &&
         ok;
    ok = readKeyedFieldInt16(&schema, buffer, base, "timeOfDayInMinutes", &timeOfDayInMinutes, timeOfDayInMinutes) !=
             paKeyedBlob::kError &&
         ok;
    ok = schema.readFieldBool(buffer, base, "superOverActivated", &superOverActivated, superOverActivated) !=
             paKeyedBlob::kError &&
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

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CInningsBatsmanPerformanceClassInfo;
paLuaClassInfo g_CInningsBowlerPerformanceClassInfo;
paLuaClassInfo g_CInningsResultClassInfo;
paLuaClassInfo g_CMatchResultSummaryClassInfo;
paLuaClassInfo g_CMatchResultClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchResult, g_CMatchResultRegistration);

namespace {

template <class C, class T, T C::*Field>
int32_t getInteger(const C& c)
{
    return int32_t(c.*Field);
}
template <class C, bool C::*Field>
bool getFlag(const C& c)
{
    return c.*Field;
}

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

CInningsResult* inningsResultAt(CMatchResult& result, lua_State* L, paLuaInteger index)
{
    if (index.value < 1 || index.value > CMatchResult::kInnings)
        luaL_error(L, "getInningsResult: innings %d is outside 1 to 4", int(index.value));
    return &result.innings[index.value - 1];
}

CInningsResult* inningsResultForSide(CMatchResult& result, int32_t side, bool first)
{
    return result.getInningsResultForSide(side, first);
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

int32_t getSideForfeited(const CMatchResult& r)
{
    return r.sideForfeited;
}
void setSideForfeited(CMatchResult& r, int32_t v)
{
    r.sideForfeited = uint8_t(v);
}

} // namespace

void luaRegisterCMatchResult(paLuaTableScope& scope)
{
    using Bat = CInningsBatsmanPerformance;
    using Bowl = CInningsBowlerPerformance;
    using Summary = CMatchResultSummary;
    luaBeginClass<Bat>(scope, "CInningsBatsmanPerformance")
        .property("runs", &getInteger<Bat, uint16_t, &Bat::runs>)
        .property("balls", &getInteger<Bat, uint16_t, &Bat::balls>)
        .property("dismissalMethod", &getInteger<Bat, uint8_t, &Bat::dismissalMethod>)
        .property("dismissalBowler", &getInteger<Bat, uint8_t, &Bat::dismissalBowler>)
        .property("dismissalFielder", &getInteger<Bat, uint8_t, &Bat::dismissalFielder>);
    luaBeginClass<Bowl>(scope, "CInningsBowlerPerformance")
        .property("balls", &getInteger<Bowl, uint16_t, &Bowl::balls>)
        .property("runs", &getInteger<Bowl, uint16_t, &Bowl::runs>)
        .property("wickets", &getInteger<Bowl, uint8_t, &Bowl::wickets>)
        .property("wides", &getInteger<Bowl, uint8_t, &Bowl::wides>)
        .property("noBalls", &getInteger<Bowl, uint8_t, &Bowl::noBalls>)
        .property("maidens", &getInteger<Bowl, uint8_t, &Bowl::maidens>);
    luaBeginClass<CInningsResult>(scope, "CInningsResult")
        .method("getExtras", &extrasForScripts)
        .method("getRuns", &runsForScripts)
        .property("wickets", &CInningsResult::getWickets)
        .property("homeBatting", &getFlag<CInningsResult, &CInningsResult::homeBatting>)
        .property("isSet", &getFlag<CInningsResult, &CInningsResult::isSet>)
        .function("getOvers", &oversOf);
    luaBeginClass<Summary>(scope, "CMatchResultSummary")
        .ownedConstructor<>()
        .property("forfeit", &getFlag<Summary, &Summary::forfeit>)
        .property("draw", &getFlag<Summary, &Summary::draw>)
        .property("tie", &getFlag<Summary, &Summary::tie>)
        .property("homeWon", &getFlag<Summary, &Summary::homeWon>)
        .property("winningMargin", &getInteger<Summary, int32_t, &Summary::winningMargin>)
        .property("wicketsInHand", &getInteger<Summary, int32_t, &Summary::wicketsInHand>)
        .property("inningsInHand", &getFlag<Summary, &Summary::inningsInHand>)
        .property("loserBattedLast", &getFlag<Summary, &Summary::loserBattedLast>);
    luaBeginClass<CMatchResult>(scope, "CMatchResult")
        .ownedConstructor<>()
        .property("followOnEnforced", &getFlag<CMatchResult, &CMatchResult::followOnEnforced>)
        .property("sideForfeited", &getSideForfeited, &setSideForfeited)
        .property("timeOfDayInMinutes", &getInteger<CMatchResult, uint16_t, &CMatchResult::timeOfDayInMinutes>)
        .property("superOverActivated", &getFlag<CMatchResult, &CMatchResult::superOverActivated>)
        .method("getInningsResult", &inningsResultAt)
        .method("getInningsResultForSide", &inningsResultForSide)
        .method("fillResultSummary", &fillSummaryForScripts)
        .method("useMatchStatisticsToDetermineWinnerOfDrawnMatch", &countbackForScripts)
        .method("getResultString", &resultStringForScripts);
}
