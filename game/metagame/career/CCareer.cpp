#include "game/metagame/career/CCareer.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paLog.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/luabind/paLuaTable.h"
#include "game/metagame/career/CCareerRewardPoints.h"
#include "game/metagame/career/paCareerTables.h"
#include "game/metagame/competitions/CCompetitionTemplateManager.h"
#include "game/metagame/playermanager/paClubCopy.h"
#include "game/metagame/records/paDefaultDataFile.h"
#include "game/metagame/records/paProfileTable.h"
#include "engine/core/serial/paNestedRecord.h"
#include "game/rules/format/CMatchTypeManager.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace {

// The write's stages, in progress[0]; stage 0 is the base's time of creation.
enum CareerWriteStage : int32_t {
    kCareerBeginPlayers = 1,
    kCareerPlayers = 2,
    kCareerBeginClubs = 3,
    kCareerClubs = 4,
    kCareerRest = 5,
};

struct CareerCompetitionInfo {
    const char* templateName;
    const char* displayKey;
    int32_t category;
    int32_t australianLevel;
    int32_t englishLevel;
};

constexpr CareerCompetitionInfo kCareerCompetitions[CCareer::kDomesticCompetitions] = {
    {"6 TEAM 4 DAY LEAGUE", "QVP_AustralianTest", 2, 0, 1},
    {"6 TEAM 1 DAY LEAGUE", "QVP_AustralianOneDay", 1, 0, 1},
    {"8 TEAM T20 LEAGUE", "QVP_BigBashLeague", 0, 0, 1},
    {"9 TEAM 4 DAY LEAGUE", "QVP_EnglishCounty", 2, 1, 0},
    {"7 TEAM 1 DAY LEAGUE", "QVP_EnglishOneDay", 1, 1, 0},
    {"4 TEAM 1 DAY KO", "QVP_EnglishOneDayFinals", 1, 1, 0},
    {"6 TEAM T20 LEAGUE", "QVP_EnglishT20", 0, 1, 0},
    {"8 TEAM T20 KO", "QVP_EnglishT20Finals", 0, 1, 0},
    {"9 TEAM T20 LEAGUE", "QVP_IPL", 0, 2, 2},
};

constexpr const char* kCareerSaveCounts[] = {
    "clubListsCount", "captaincyStatusCount", "m_competitionHistoryDomesticCount",
    "m_competitionHistoryInternationalCount", "affiliationsCount", "affiliationsFromLastYearCount",
    "competitionsCount", "internationalCompetitionsCount",
};

// Draws up to `want` distinct entries of the list (skipping the excluded
// ones) into out; only entries not yet taken are drawn from, so a short
// list ends the draw rather than looping. limit leaves the list's last
// entries out of the draw. Returns the count taken.
int32_t careerDrawDistinct(Random& random, const CClubList& list, int32_t limit, int32_t want, uint8_t* out,
                           int32_t already, bool (*excluded)(void*, uint8_t), void* context)
{
    uint8_t pool[CClubList::kCapacity];
    int32_t poolCount = 0;
    for (int32_t i = 0; i < limit; ++i) {
        const uint8_t id = list.ids[i];
        bool seen = (excluded && excluded(context, id));
        for (int32_t k = 0; k < already && !seen; ++k)
            seen = out[k] == id;
        for (int32_t k = 0; k < poolCount && !seen; ++k)
            seen = pool[k] == id;
        if (!seen)
            pool[poolCount++] = id;
    }
    int32_t taken = already;
    while (taken < want && poolCount > 0) {
        const int32_t pick = random.nextIntBelow(poolCount);
        out[taken++] = pool[pick];
        pool[pick] = pool[--poolCount];
    }
    return taken;
}

int32_t careerDefaultSeed(void*) { return Random::fromClock().state; }

} // namespace

const uint8_t CCareer::CAREER_CALENDAR[kCalendarSlots] = {
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, // 0-19
    9, 9, 9, 9, 9,                                              // 20-24
    3, 4, 3, 4, 3,                                              // 25-29
    9, 9, 9, 9, 9,                                              // 30-34
    4, 3, 4, 3, 4,                                              // 35-39
    9, 9, 9, 9, 9,                                              // 40-44
    3, 4, 3, 4, 3,                                              // 45-49
    9, 9, 9,                                                    // 50-52
    4, 3, 4,                                                    // 53-55
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6,                               // 56-65
    7, 7, 7,                                                    // 66-68
    9, 9, 9, 9, 9, 9, 9,                                        // 69-75
    3, 4, 3, 4, 3, 4, 3,                                        // 76-82
    9, 9, 9, 9, 9, 9, 9, 9, 9,                                  // 83-91
    4, 3, 4, 3, 5, 3, 5, 3, 3,                                  // 92-100
    9, 9, 9, 9, 9, 9,                                           // 101-106
    0, 0, 1, 0, 1, 0,                                           // 107-112
    9, 9, 9, 9, 9,                                              // 113-117
    1, 0, 1, 0, 1,                                              // 118-122
    2, 2, 2, 2, 2, 2, 2, 2, 2,                                  // 123-131
    9, 9, 9, 9, 9, 9, 9,                                        // 132-138
    0, 1, 0, 1, 0, 1, 0, 1, 0,                                  // 139-147
    1, 1,                                                       // 148-149
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1,                               // 150-159
};

uint16_t CCareer::findYearStartSlot(int32_t key)
{
    for (int32_t s = 0; s < kCalendarSlots; ++s) {
        if (CAREER_CALENDAR[s] != key)
            continue;
        while (s > 0 && CAREER_CALENDAR[s - 1] == kInternationalIndex)
            --s;
        return uint16_t(s);
    }
    return kNoSlot;
}

int32_t CCareer::getCompetitionAtSlot(uint16_t startSlot, uint16_t offset)
{
    uint32_t s = uint16_t(startSlot + offset);
    if (s >= uint32_t(kCalendarSlots))
        s -= kCalendarSlots;
    // A slot still outside after one wrap (a start slot beyond the
    // calendar) names no competition: treat it as an international slot.
    return s < uint32_t(kCalendarSlots) ? CAREER_CALENDAR[s] : kInternationalIndex;
}

const char* CCareer::templateNameOf(int32_t index)
{
    return index >= 0 && index < kDomesticCompetitions ? kCareerCompetitions[index].templateName : "";
}

const char* CCareer::displayKeyOf(int32_t index)
{
    return index >= 0 && index < kDomesticCompetitions ? kCareerCompetitions[index].displayKey : "";
}

CCareer::CCareer() : m_schedule(std::make_unique<CInternationalSchedule>())
{
    m_players.increaseMemoryFootprint(false);
    std::fill(std::begin(m_affiliations), std::end(m_affiliations), AFFILIATION_UNDECIDED);
    std::fill(std::begin(m_affiliationsFromLastYear), std::end(m_affiliationsFromLastYear), AFFILIATION_NONE);
    const paCareerTables& tables = paCareerTables::shared();
    for (int32_t c = 0; c < kCategories; ++c)
        m_svr.at(c) = tables.initialSvr[c];
    m_yearStartSlot = findYearStartSlot(3);
}

CCareer::~CCareer() = default;

Random CCareer::makeRandom() const
{
    return Random((m_seedSource ? m_seedSource : careerDefaultSeed)(m_seedContext));
}

int32_t CCareer::getAge() const
{
    const CPlayer* player = getPlayer();
    return player ? player->identity.age : PLAYER_START_AGE;
}

CPlayer* CCareer::createCareerPlayer()
{
    CPlayer player;
    player.id = CAREER_PLAYER_ID;
    if (m_players.addPlayer(player) != CAREER_PLAYER_ID)
        return nullptr;
    return getPlayer();
}

// ---------------------------------------------------------------- regions

bool CCareer::hasAustralianBase() const
{
    return m_clubLists[AustralianDomesticClubs].contains(baseClubId);
}

const CClubList* CCareer::getClubListForCompetition(int32_t index, uint8_t clubId) const
{
    auto firstHolding = [&](std::initializer_list<int32_t> lists) -> const CClubList* {
        for (int32_t which : lists)
            if (m_clubLists[which].contains(clubId))
                return &m_clubLists[which];
        return nullptr;
    };
    switch (index) {
    case 0:
    case 1: return &m_clubLists[AustralianDomesticClubs];
    case 2: return &m_clubLists[BigBashClubs];
    case 3: return firstHolding({EnglishCountyDivTwoClubs, EnglishCountyDivOneClubs});
    case 4: return firstHolding({EnglishOneDayGroupAClubs, EnglishOneDayGroupBClubs, EnglishOneDayGroupCClubs});
    case 6:
        return firstHolding({EnglishT20MidlandsWalesWestClubs, EnglishT20NorthClubs, EnglishT20SouthClubs});
    case 8: return &m_clubLists[IPLClubs];
    case 9: return &m_clubLists[InternationalClubs];
    default: return nullptr;
    }
}

int32_t CCareer::getCompetitionLevel(int32_t index) const
{
    if (index >= 0 && index < kDomesticCompetitions)
        return hasAustralianBase() ? kCareerCompetitions[index].australianLevel
                                   : kCareerCompetitions[index].englishLevel;
    return 3;
}

int32_t CCareer::getCompetitionCategory(int32_t index) const
{
    if (index >= 0 && index < kDomesticCompetitions)
        return kCareerCompetitions[index].category;
    for (int32_t i = 0; i < m_internationalCount; ++i) {
        if (m_internationals[i].isComplete())
            continue;
        switch (m_internationals[i].getTemplate().matchType.categoriseMatchType()) {
        case MT_FirstClass: return 2;
        case MT_ListA: return 1;
        case MT_T20: return 0;
        default: return -1;
        }
    }
    return -1;
}

uint8_t CCareer::getNationalTeamId() const
{
    const CClubList& list = m_clubLists[InternationalClubs];
    const CPlayer* player = getPlayer();
    const int32_t at = player ? player->identity.nationality : 0;
    return at < list.getCount() ? list.ids[at] : AFFILIATION_NONE;
}

CCompetition* CCareer::getCompetitionByIndex(int32_t index)
{
    if (index >= 0 && index < kDomesticCompetitions)
        return &m_competitions[index];
    for (int32_t i = 0; i < m_internationalCount; ++i)
        if (!m_internationals[i].isComplete())
            return &m_internationals[i];
    return nullptr;
}

void CCareer::fillClubListWithPossibleBaseClubs(CClubList* list) const
{
    for (int32_t which : {AustralianDomesticClubs, EnglishCountyDivOneClubs, EnglishCountyDivTwoClubs})
        list->append(m_clubLists[which]);
}

// ---------------------------------------------------------------- year cycle

void CCareer::addCareerPlayerToClub(uint8_t clubId)
{
    if (clubId >= AFFILIATION_UNDECIDED)
        return;
    if (CClub* club = m_clubs.getClub(clubId); club && !club->containsPlayer(CAREER_PLAYER_ID))
        club->addPlayer(CAREER_PLAYER_ID);
}

void CCareer::beginYear(const CCompetitionTemplateManager& templates, const CMatchTypeManager& matchTypes)
{
    m_havePlayedNets = false;
    m_lastBattingConfidence = m_lastBowlingConfidence = -1.0f;
    m_yearStartSlot = findYearStartSlot(hasAustralianBase() ? 0 : 3);
    m_nextMatchIndex = 0;
    domesticMatchesToAutomaticallySkip = 0;
    std::fill(std::begin(m_affiliations), std::end(m_affiliations), AFFILIATION_UNDECIDED);
    for (CCareerPlayerHistoryWithClub& h : m_historyDomestic)
        h = CCareerPlayerHistoryWithClub();
    for (CCareerPlayerHistoryWithClub& h : m_historyInternational)
        h = CCareerPlayerHistoryWithClub();
    const int32_t pro40 = matchTypes.indexOf("PRO 40");
    if (pro40 < 0)
        paLogLine("career: no \"PRO 40\" match type; the one-day competitions keep their own");
    for (int32_t i = 0; i < kDomesticCompetitions; ++i) {
        m_competitions[i] = CCompetition();
        const CCompetitionTemplate* rules = templates.findTemplateByName(kCareerCompetitions[i].templateName);
        if (!rules) {
            paLogLine("career: no competition template \"%s\"", kCareerCompetitions[i].templateName);
        } else {
            CCompetitionTemplate& own = m_competitions[i].setTemplate(*rules);
            // Localised names longer than the field are cut to it.
            memset(own.name, 0, sizeof own.name);
            snprintf(own.name, sizeof own.name, "%s", Localise(kCareerCompetitions[i].displayKey));
            if ((i == 4 || i == 5) && pro40 >= 0)
                own.matchType = *const_cast<CMatchTypeManager&>(matchTypes).get(pro40);
        }
        const CClubList* list = getClubListForCompetition(i, baseClubId);
        if (list && list->contains(baseClubId))
            m_affiliations[i] = baseClubId;
    }
    setUpInternationalYear();
    m_annualEarnings = 0;
    if (const CPlayer* player = getPlayer())
        m_skillsPrior = player->skills;
}

bool CCareer::beginYear(paFileSystem* files)
{
    auto templates = std::make_unique<CCompetitionTemplateManager>();
    auto types = std::make_unique<CMatchTypeManager>();
    const bool haveTemplates = templates->loadDefaults(files);
    const bool haveTypes = types->loadDefaults(files);
    const bool loaded = haveTemplates && haveTypes;
    beginYear(*templates, *types);
    return loaded;
}

void CCareer::clearInternationals()
{
    for (int32_t i = 0; i < m_internationalCount; ++i)
        m_internationals[i] = CCompetition();
    m_internationalCount = 0;
}

bool CCareer::appendInternational(const CCompetitionTemplate& rules)
{
    if (m_internationalCount >= kMaxInternationals)
        return false;
    CCompetition& competition = m_internationals[m_internationalCount++];
    competition = CCompetition();
    competition.setTemplate(rules);
    return true;
}

void CCareer::setUpInternationalYear()
{
    const uint8_t nationalTeam = getNationalTeamId();
    clearInternationals();
    const bool evenAge = getAge() % 2 == 0;
    uint8_t previousOpponent = AFFILIATION_NONE;
    bool teamFirst = true;
    for (const CInternationalSeries& series : m_schedule->seriesOf(nationalTeam)) {
        if (series.yearFlag != evenAge)
            continue;
        if (!appendInternational(series.tmpl)) {
            paLogLine("career: more than %d international series in a year; the rest are left out",
                      int(kMaxInternationals));
            break;
        }
        if (series.opponentId != previousOpponent) {
            previousOpponent = series.opponentId;
            teamFirst = !teamFirst;
        }
        CCompetition& competition = m_internationals[m_internationalCount - 1];
        competition.addClub(teamFirst ? nationalTeam : series.opponentId);
        competition.addClub(teamFirst ? series.opponentId : nationalTeam);
    }
    m_affiliations[kInternationalIndex] = nationalTeam;
    addCareerPlayerToClub(nationalTeam);
}

void CCareer::advanceToNextRoundOfMatches()
{
    if (isYearComplete(m_nextMatchIndex))
        return;
    ++m_nextMatchIndex;
    if (isYearComplete(m_nextMatchIndex))
        return;
    const int32_t i = getCurrentCompetitionIndex();
    if (i == kInternationalIndex || m_competitions[i].getIsFullOfClubs())
        return;
    if (i == 5 || i == 7)
        qualifyForKnockout(i);
}

void CCareer::qualifyForKnockout(int32_t index)
{
    const int32_t source = index == 5 ? 4 : 6;
    const int32_t groups[3] = {index == 5 ? EnglishOneDayGroupAClubs : EnglishT20MidlandsWalesWestClubs,
                               index == 5 ? EnglishOneDayGroupBClubs : EnglishT20NorthClubs,
                               index == 5 ? EnglishOneDayGroupCClubs : EnglishT20SouthClubs};
    const int32_t quota = index == 5 ? 1 : 3;
    m_affiliations[index] = AFFILIATION_NOT_PLAYING;
    Ladder ladder;
    m_competitions[source].computeLadder(&ladder);
    const uint8_t playerClub = m_affiliations[source];
    Random random = makeRandom();
    const int32_t secondQuota = random.nextIntBelow(2);
    CCompetition& knockout = m_competitions[index];
    for (int32_t g = 0; g < 3; ++g) {
        const CClubList& list = m_clubLists[groups[g]];
        const int32_t n = g == secondQuota ? 2 : quota;
        if (list.contains(playerClub)) {
            for (int32_t e = 0; e < n && e < ladder.count; ++e) {
                const uint8_t id = ladder.entries[e].clubId;
                knockout.addClub(id);
                if (id == playerClub)
                    m_affiliations[index] = playerClub;
            }
            continue;
        }
        uint8_t drawn[CClubList::kCapacity];
        auto inKnockout = [](void* c, uint8_t id) { return static_cast<CCompetition*>(c)->findClubIndex(id) >= 0; };
        const int32_t got = careerDrawDistinct(random, list, list.getCount(), n, drawn, 0, inKnockout, &knockout);
        for (int32_t k = 0; k < got; ++k)
            knockout.addClub(drawn[k]);
    }
}

void CCareer::fillNextMatchCompetitionWithCorrectClubs()
{
    if (isYearComplete(m_nextMatchIndex))
        return;
    const int32_t i = getCurrentCompetitionIndex();
    const uint8_t aff = m_affiliations[i];
    CCompetition* competition = getCompetitionByIndex(i);
    const CClubList* list = getClubListForCompetition(i, aff);
    // Filled again at every match of the competition: a club already in
    // it is not entered twice.
    if (competition && list)
        for (int32_t k = 0; k < list->getCount(); ++k)
            if (competition->findClubIndex(list->ids[k]) < 0)
                competition->addClub(list->ids[k]);
    addCareerPlayerToClub(aff);
}

void CCareer::endYear()
{
    if (CPlayer* player = getPlayer()) {
        ++player->identity.age;
        uint8_t& visualAge = player->visual.skinOptions.age;
        visualAge = uint8_t(std::min(255, visualAge + 5));
    }
    std::copy(std::begin(m_affiliations), std::end(m_affiliations), std::begin(m_affiliationsFromLastYear));
    for (int32_t i = 0; i < kCompetitionIndices; ++i)
        if (m_clubs.getIsValidClubId(m_affiliations[i]))
            if (CClub* club = m_clubs.getClub(m_affiliations[i]); club->containsPlayer(CAREER_PLAYER_ID))
                club->removePlayer(CAREER_PLAYER_ID);
    promoteAndRelegate();
}

void CCareer::promoteAndRelegate()
{
    CClubList& first = m_clubLists[EnglishCountyDivOneClubs];
    CClubList& second = m_clubLists[EnglishCountyDivTwoClubs];
    const uint8_t countyClub = m_affiliations[3];
    Ladder ladder;
    m_competitions[3].computeLadder(&ladder);
    Random random = makeRandom();
    uint8_t relegated[2];
    uint8_t promoted[2];
    int32_t relegatedCount = 0;
    int32_t promotedCount = 0;
    // The last club of a list is never drawn.
    auto draw = [&](const CClubList& list, uint8_t* out) {
        return careerDrawDistinct(random, list, std::max(0, list.getCount() - 1), 2, out, 0, nullptr, nullptr);
    };
    // Only clubs of the division the ladder is drawn from move: a ladder
    // entry whose club has left that list since would put a club in both.
    if (first.contains(countyClub)) {
        for (int32_t e = ladder.count - 1; e >= 0 && relegatedCount < 2; --e)
            if (first.contains(ladder.entries[e].clubId))
                relegated[relegatedCount++] = ladder.entries[e].clubId;
        promotedCount = draw(second, promoted);
    } else if (second.contains(countyClub)) {
        for (int32_t e = 0; e < ladder.count && promotedCount < 2; ++e)
            if (second.contains(ladder.entries[e].clubId))
                promoted[promotedCount++] = ladder.entries[e].clubId;
        relegatedCount = draw(first, relegated);
    } else {
        relegatedCount = draw(first, relegated);
        promotedCount = draw(second, promoted);
    }
    const int32_t swaps = std::min(relegatedCount, promotedCount);
    for (int32_t k = 0; k < swaps; ++k) {
        if (!first.contains(relegated[k]) || !second.contains(promoted[k]))
            continue;
        first.replace(relegated[k], promoted[k]);
        second.replace(promoted[k], relegated[k]);
    }
}

void CCareer::loadInternationalMatchSchedule(paFileSystem* files)
{
    auto templates = std::make_unique<CCompetitionTemplateManager>();
    templates->loadDefaults(files);
    const paCompetitionTemplateLookup lookup{
        [](const void* c, const char* name) {
            return static_cast<const CCompetitionTemplateManager*>(c)->findTemplateByName(name);
        },
        templates.get()};
    const CClubList& list = m_clubLists[InternationalClubs];
    m_schedule->clear();
    m_schedule->load(files, list.ids, list.getCount(), lookup);
}

int32_t CCareer::addClubAndPlayersFromMaster(const CClubManager& masterClubs, const CPlayerManager& masterPlayers,
                                             int32_t clubId, const CClubManager& referenceClubs,
                                             const CPlayerManager& referencePlayers, int32_t referenceClubId)
{
    const CClub* master = masterClubs.getClub(clubId);
    if (!master)
        return CClubManager::CREATE_NEW_CLUB_ID;
    CClub source = *master;
    if (source.playerCount() >= CClub::MAX_ROSTER_SIZE)
        source.removePlayerToMakeRoom(masterPlayers);
    CClub* own = paCopyClubWithPlayers(source, masterPlayers, m_clubs, m_players);
    if (!own)
        return CClubManager::CREATE_NEW_CLUB_ID;
    auto average = [](const CClub& club, const CPlayerManager& players) {
        double total = 0.0;
        const int32_t n = club.playerCount();
        for (int32_t k = 0; k < n; ++k)
            if (const CPlayer* p = players.getPlayer(club.roster[k]))
                total += p->skills.getTotal();
        return n > 0 ? total / n : 0.0;
    };
    const CClub* reference = referenceClubs.getClub(referenceClubId);
    const double ours = average(*own, m_players);
    const double theirs = reference ? average(*reference, referencePlayers) : 0.0;
    // An empty roster on either side leaves the skills as they are.
    const float ratio = ours > 0.0 && theirs > 0.0 ? float(theirs / ours) : 1.0f;
    for (int32_t k = 0; k < own->playerCount(); ++k)
        if (CPlayer* p = m_players.getPlayer(own->roster[k]); p && m_players.isValid(own->roster[k]))
            p->skills.scaleBy(ratio);
    return own->id;
}

// ---------------------------------------------------------------- selection

float CCareer::selectionRatio(int32_t category, int32_t level) const
{
    const paCareerTables& tables = paCareerTables::shared();
    if (category < 0 || category >= kCategories || level < 0 || level >= paCareerTables::kLevels)
        return 0.0f;
    const float threshold = tables.svrSelectionThreshold[level];
    return threshold != 0.0f ? const_cast<CCareerSkillValueRating&>(m_svr).at(category) / threshold : 0.0f;
}

bool CCareer::getNextCompetitionAndAffiliation(NextCompetition* out)
{
    if (isYearComplete(m_nextMatchIndex))
        return false;
    const paCareerTables& tables = paCareerTables::shared();
    const int32_t i = getCurrentCompetitionIndex();
    const int32_t category = getCompetitionCategory(i);
    const int32_t level = getCompetitionLevel(i);
    const float rating = category >= 0 ? m_svr.at(category) : 0.0f;
    const float threshold = tables.svrSelectionThreshold[level];
    *out = NextCompetition();
    out->competition = getCompetitionByIndex(i);
    out->isInternational = i == kInternationalIndex;
    out->isDomesticNonTwenty20 = i == 0 || i == 1 || i == 3 || i == 4 || i == 5;
    uint8_t aff = m_affiliations[i];
    if (i == kInternationalIndex) {
        bool selected = category >= 0 && rating >= threshold;
        if (out->competition && out->competition->getCurrentRoundIndex() > 0)
            selected = out->competition->getMatchResult(0, 0).hasPlayerId(CAREER_PLAYER_ID);
        if (!selected) {
            out->affiliation = AFFILIATION_NOT_PLAYING;
            return true;
        }
        aff = getNationalTeamId();
    }
    if (aff == AFFILIATION_UNDECIDED) {
        if (rating >= threshold)
            out->canBeOfferedContract = true;
        else
            aff = m_affiliations[i] = AFFILIATION_NOT_PLAYING;
    }
    if (aff != AFFILIATION_UNDECIDED && aff != AFFILIATION_NOT_PLAYING) {
        const bool australian = hasAustralianBase();
        const bool home = i == 2 || i == 8 || i == 9 || (australian ? i <= 1 : (i >= 3 && i <= 7));
        out->isCaptain = m_captaincyStatus[i] || (rating >= tables.svrCaptaincyThreshold[level] && home);
    }
    out->affiliation = aff;
    return true;
}

bool CCareer::getBoundClubForCompetition(int32_t index, uint8_t* clubId) const
{
    static constexpr int8_t kBound[kCompetitionIndices][2] = {{1, -1}, {0, -1}, {-1, -1}, {4, 6}, {3, 6},
                                                              {3, 6},  {3, 4},  {3, 4},   {-1, -1}, {-1, -1}};
    if (index < 0 || index >= kCompetitionIndices)
        return false;
    for (int8_t other : kBound[index])
        if (other >= 0 && m_clubs.getIsValidClubId(m_affiliations[other])) {
            *clubId = m_affiliations[other];
            return true;
        }
    return false;
}

uint32_t CCareer::contractAmount(float rating, float threshold, uint32_t base)
{
    if (base == 0)
        return 0;
    if (threshold <= 0.0f)
        return base;
    const double x = double(rating) / double(threshold) * double(base);
    // A rating far off the scale is held to the range an amount can hold.
    const int64_t whole = x > 4.0e9 ? int64_t(4000000000) : x < 0.0 ? 0 : int64_t(x);
    return uint32_t((whole + 50) / 100 * 100);
}

uint32_t CCareer::getContractOffers(uint8_t (&clubs)[3], int32_t* count) const
{
    const paCareerTables& tables = paCareerTables::shared();
    const int32_t i = isYearComplete(m_nextMatchIndex) ? 0 : getCurrentCompetitionIndex();
    const int32_t level = getCompetitionLevel(i);
    // Internationals are not contracted: no amount.
    uint32_t amount = 0;
    if (i < kDomesticCompetitions) {
        const int32_t category = kCareerCompetitions[i].category;
        amount = contractAmount(const_cast<CCareerSkillValueRating&>(m_svr).at(category),
                                tables.svrSelectionThreshold[level], tables.baseContractValue[level]);
    }
    Random random{int32_t(m_totalEarnings)};
    *count = 0;
    uint8_t bound = 0;
    if (getBoundClubForCompetition(i, &bound)) {
        clubs[(*count)++] = bound;
        return amount;
    }
    const CClubList* list = getClubListForCompetition(i, AFFILIATION_NONE);
    if (!list)
        list = &m_clubLists[EnglishCountyDivOneClubs];
    if (list->contains(m_affiliationsFromLastYear[i]))
        clubs[(*count)++] = m_affiliationsFromLastYear[i];
    *count = careerDrawDistinct(random, *list, list->getCount(), 3, clubs, *count, nullptr, nullptr);
    return amount;
}

void CCareer::getRewardsForNextMatch(CCareerRewardPoints* out) const
{
    *out = CCareerRewardPoints();
    if (isYearComplete(m_nextMatchIndex))
        return;
    const int32_t i = getCurrentCompetitionIndex();
    const int32_t category = getCompetitionCategory(i);
    if (category >= 0)
        getRewardsForLevel(paCareerTables::shared(), out, category, getCompetitionLevel(i));
}

void CCareer::acceptContractOfferFromClubId(uint8_t clubId, uint32_t amount)
{
    if (isYearComplete(m_nextMatchIndex))
        return;
    m_affiliations[getCurrentCompetitionIndex()] = clubId;
    m_annualEarnings += amount;
    m_totalEarnings += amount;
}

bool CCareer::getAlreadyBeenCaptain() const
{
    return !isYearComplete(m_nextMatchIndex) && m_captaincyStatus[getCurrentCompetitionIndex()];
}

uint32_t CCareer::awardBonusForCaptaincyAndStashStatus()
{
    if (isYearComplete(m_nextMatchIndex))
        return 0;
    const int32_t i = getCurrentCompetitionIndex();
    const uint32_t bonus = paCareerTables::shared().captaincyBonus[getCompetitionLevel(i)];
    m_annualEarnings += bonus;
    m_totalEarnings += bonus;
    m_captaincyStatus[i] = true;
    return bonus;
}

// ---------------------------------------------------------------- save

namespace {

void careerAddMatchState(paKeyedBlob* blob) { CMatchState::declareSaveFields(blob); }

} // namespace

void CCareer::declareSaveFields(paKeyedBlob& schema)
{
    CISaveable::declareSaveFields(schema);
    m_laidOutPlayers = m_players.getCount();
    m_laidOutClubs = m_clubs.getCount();
    paKeyedBlob players;
    CPlayerManager::declareProfileFields(&players);
    schema.addField("playerManager",
                    uint32_t(paProfileTableFieldSize(players, m_laidOutPlayers, CPlayerManager::kCountBytes)));
    paKeyedBlob clubs;
    CClubManager::declareProfileFields(&clubs);
    schema.addField("clubManager", uint32_t(paProfileTableFieldSize(clubs, m_laidOutClubs, CClubManager::kCountBytes)));
    schema.addField("stage", 4);
    schema.addField("startingDifficulty", 1);
    schema.addField("startingRank", 1);
    schema.addField("playerBattingOrderPos", 1);
    schema.addField("wicketKeeper", 1);
    schema.addField("annualEarnings", 4);
    schema.addField("totalEarnings", 4);
    schema.addField("baseClubId", 1);
    schema.addField("skillsPriorToMostRecentMatch", uint32_t(nestedArraySize(CPlayerSkills::addKeyedLayout, 1)));
    schema.addField("clubListsCount", 2);
    schema.addField("clubLists", uint32_t(nestedArraySize(CClubList::addKeyedLayout, CareerClubLists_Count)));
    schema.addField("captaincyStatusCount", 2);
    schema.addField("captaincyStatus", kCompetitionIndices);
    schema.addField("m_competitionHistoryDomesticCount", 2);
    schema.addField("m_competitionHistoryDomestic",
                    uint32_t(nestedArraySize(CCareerPlayerHistoryWithClub::addKeyedLayout, kDomesticCompetitions)));
    schema.addField("m_competitionHistoryInternationalCount", 2);
    schema.addField("m_competitionHistoryInternational",
                    uint32_t(nestedArraySize(CCareerPlayerHistoryWithClub::addKeyedLayout, kCategories)));
    schema.addField("svr", uint32_t(nestedArraySize(CCareerSkillValueRating::addKeyedLayout, 1)));
    schema.addField("affiliationsCount", 2);
    schema.addField("affiliations", kCompetitionIndices);
    schema.addField("affiliationsFromLastYearCount", 2);
    schema.addField("affiliationsFromLastYear", kCompetitionIndices);
    schema.addField("competitionsCount", 2);
    // Room for ten; the tenth stays zero.
    schema.addField("competitions", uint32_t(nestedArraySize(CCompetition::addKeyedLayout, kCompetitionIndices)));
    schema.addField("internationalCompetitionsCount", 2);
    schema.addField("internationalCompetitions",
                    uint32_t(nestedArraySize(CCompetition::addKeyedLayout, kMaxInternationals)));
    schema.addField("nextMatchIndex", 2);
    schema.addField("domesticMatchesToAutomaticallySkip", 2);
    schema.addField("havePlayedNetsBeforeMatch", 1);
    schema.addField("lastMatchEndedWithBattingConfidence", 4);
    schema.addField("lastMatchEndedWithBowlingConfidence", 4);
    schema.addField("matchInProgressSet", 1);
    schema.addField("matchInProgress", uint32_t(nestedArraySize(careerAddMatchState, 1)));
}

bool CCareer::getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float budgetSeconds,
                          int32_t progress[4])
{
    const paKeyedBlob& blob = *schema;
    if (progress[0] == 0)
        CISaveable::getSaveData(buffer, dataStart, schema, budgetSeconds, progress);
    switch (progress[0]) {
    case kCareerBeginPlayers:
        progress[1] =
            paBeginSavedTable(m_players, blob, buffer, dataStart, "playerManager", m_laidOutPlayers, "career");
        progress[2] = progress[3] = 0;
        progress[0] = progress[1] < 0 ? kCareerBeginClubs : kCareerPlayers;
        return false;
    case kCareerPlayers:
        if (m_players.getCount() != m_laidOutPlayers) {
            paBeginSavedTable(m_players, blob, buffer, dataStart, "playerManager", -1, "career");
            progress[0] = kCareerBeginClubs;
        } else if (m_players.writeProfileSlice(buffer, progress[1], &progress[2], &progress[3], budgetSeconds))
            progress[0] = kCareerBeginClubs;
        return false;
    case kCareerBeginClubs:
        progress[1] = paBeginSavedTable(m_clubs, blob, buffer, dataStart, "clubManager", m_laidOutClubs, "career");
        progress[2] = progress[3] = 0;
        progress[0] = progress[1] < 0 ? kCareerRest : kCareerClubs;
        return false;
    case kCareerClubs:
        if (m_clubs.getCount() != m_laidOutClubs) {
            paBeginSavedTable(m_clubs, blob, buffer, dataStart, "clubManager", -1, "career");
            progress[0] = kCareerRest;
        } else if (m_clubs.writeProfileSlice(buffer, progress[1], &progress[2], &progress[3], budgetSeconds))
            progress[0] = kCareerRest;
        return false;
    case kCareerRest: break;
    default: return false;
    }
    auto be = [&](const char* name, uint64_t v, int32_t bytes) {
        writeSchemaFieldBe(blob, buffer, dataStart, name, v, bytes);
    };
    be("stage", uint32_t(m_stage), 4);
    be("startingDifficulty", startingDifficulty, 1);
    be("startingRank", startingRank, 1);
    be("playerBattingOrderPos", playerBattingOrderPos, 1);
    be("wicketKeeper", wicketKeeper ? 1 : 0, 1);
    be("annualEarnings", m_annualEarnings, 4);
    be("totalEarnings", m_totalEarnings, 4);
    be("baseClubId", baseClubId, 1);
    writeNestedRecord(blob, buffer, dataStart, "skillsPriorToMostRecentMatch", CPlayerSkills::addKeyedLayout,
                      [&](const paKeyedBlob& inner, int32_t at) { m_skillsPrior.writeKeyed(inner, buffer, at); });
    be("clubListsCount", CareerClubLists_Count, 2);
    writeArray(blob, buffer, dataStart, "clubLists", CareerClubLists_Count, CClubList::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { m_clubLists[i].writeKeyed(inner, buffer, at); });
    uint8_t bytes[kCompetitionIndices];
    be("captaincyStatusCount", kCompetitionIndices, 2);
    for (int32_t i = 0; i < kCompetitionIndices; ++i)
        bytes[i] = m_captaincyStatus[i] ? 1 : 0;
    blob.writeField(buffer, dataStart, "captaincyStatus", bytes, kCompetitionIndices);
    be("m_competitionHistoryDomesticCount", kDomesticCompetitions, 2);
    writeArray(blob, buffer, dataStart, "m_competitionHistoryDomestic", kDomesticCompetitions,
               CCareerPlayerHistoryWithClub::addKeyedLayout, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   m_historyDomestic[i].writeKeyed(inner, buffer, at);
               });
    be("m_competitionHistoryInternationalCount", kCategories, 2);
    writeArray(blob, buffer, dataStart, "m_competitionHistoryInternational", kCategories,
               CCareerPlayerHistoryWithClub::addKeyedLayout, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   m_historyInternational[i].writeKeyed(inner, buffer, at);
               });
    writeNestedRecord(blob, buffer, dataStart, "svr", CCareerSkillValueRating::addKeyedLayout,
                      [&](const paKeyedBlob& inner, int32_t at) { m_svr.writeKeyed(inner, buffer, at); });
    be("affiliationsCount", kCompetitionIndices, 2);
    blob.writeField(buffer, dataStart, "affiliations", m_affiliations, kCompetitionIndices);
    be("affiliationsFromLastYearCount", kCompetitionIndices, 2);
    blob.writeField(buffer, dataStart, "affiliationsFromLastYear", m_affiliationsFromLastYear, kCompetitionIndices);
    be("competitionsCount", kDomesticCompetitions, 2);
    writeArray(blob, buffer, dataStart, "competitions", kDomesticCompetitions, CCompetition::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   m_competitions[i].writeKeyed(inner, buffer, at);
               });
    be("internationalCompetitionsCount", uint32_t(m_internationalCount), 2);
    writeArray(blob, buffer, dataStart, "internationalCompetitions", m_internationalCount,
               CCompetition::addKeyedLayout, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   m_internationals[i].writeKeyed(inner, buffer, at);
               });
    be("nextMatchIndex", m_nextMatchIndex, 2);
    be("domesticMatchesToAutomaticallySkip", domesticMatchesToAutomaticallySkip, 2);
    be("havePlayedNetsBeforeMatch", m_havePlayedNets ? 1 : 0, 1);
    uint32_t bits = 0;
    memcpy(&bits, &m_lastBattingConfidence, 4);
    be("lastMatchEndedWithBattingConfidence", bits, 4);
    memcpy(&bits, &m_lastBowlingConfidence, 4);
    be("lastMatchEndedWithBowlingConfidence", bits, 4);
    be("matchInProgressSet", matchInProgressSet ? 1 : 0, 1);
    writeNestedRecord(blob, buffer, dataStart, "matchInProgress", careerAddMatchState,
                      [&](const paKeyedBlob& inner, int32_t at) { m_matchInProgress.writeSaveData(inner, buffer, at); });
    progress[0] = kCareerRest + 1;
    return true;
}

bool CCareer::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = CISaveable::readKeyed(blob, buffer, base);
    auto ok = [&](int32_t r) { sound &= r != paKeyedBlob::kError; };
    uint32_t stage = 0;
    ok(blob.readFieldInt32(buffer, base, "stage", &stage, 0));
    m_stage = int32_t(stage);
    ok(blob.readFieldInt8(buffer, base, "startingDifficulty", &startingDifficulty, 2));
    ok(blob.readFieldInt8(buffer, base, "startingRank", &startingRank, 0));
    ok(blob.readFieldInt8(buffer, base, "playerBattingOrderPos", &playerBattingOrderPos, 1));
    ok(blob.readFieldBool(buffer, base, "wicketKeeper", &wicketKeeper, false));
    ok(blob.readFieldInt32(buffer, base, "annualEarnings", &m_annualEarnings, 0));
    ok(blob.readFieldInt32(buffer, base, "totalEarnings", &m_totalEarnings, 0));
    ok(blob.readFieldInt8(buffer, base, "baseClubId", &baseClubId, AFFILIATION_NONE));
    uint32_t word = 0;
    ok(blob.readFieldInt32(buffer, base, "nextMatchIndex", &word, 0));
    m_nextMatchIndex = uint16_t(word);
    ok(blob.readFieldInt32(buffer, base, "domesticMatchesToAutomaticallySkip", &word, 0));
    domesticMatchesToAutomaticallySkip = uint16_t(word);
    ok(blob.readFieldBool(buffer, base, "havePlayedNetsBeforeMatch", &m_havePlayedNets, false));
    ok(blob.readFieldBool(buffer, base, "matchInProgressSet", &matchInProgressSet, false));
    const float minusOne = -1.0f;
    uint32_t minusOneBits = 0;
    memcpy(&minusOneBits, &minusOne, 4);
    for (float* confidence : {&m_lastBattingConfidence, &m_lastBowlingConfidence}) {
        const char* name = confidence == &m_lastBattingConfidence ? "lastMatchEndedWithBattingConfidence"
                                                                  : "lastMatchEndedWithBowlingConfidence";
        uint32_t bits = minusOneBits;
        ok(blob.readFieldInt32(buffer, base, name, &bits, minusOneBits));
        memcpy(confidence, &bits, 4);
    }
    sound &= readNestedRecord(blob, buffer, base, "skillsPriorToMostRecentMatch",
                              [&](const paKeyedBlob& s, int32_t at) { return m_skillsPrior.readKeyed(s, buffer, at); });
    sound &= readNestedRecord(blob, buffer, base, "svr",
                              [&](const paKeyedBlob& s, int32_t at) { return m_svr.readKeyed(s, buffer, at); });
    // A stored count beyond the capacity is held to it (and read as sound:
    // the elements within it are whole).
    auto count = [&](const char* name, int32_t capacity) {
        uint16_t stored = 0;
        sound &= readSchemaCount(blob, buffer, base, name, &stored);
        return std::min<int32_t>(stored, capacity);
    };
    auto array = [&](const char* name, int32_t n, auto readOne) {
        sound &= readArray(blob, buffer, base, name, n, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                     return readOne(inner, at, i);
                 }) != paArrayRead::Corrupt;
    };
    array("clubLists", count("clubListsCount", CareerClubLists_Count),
          [&](const paKeyedBlob& inner, int32_t at, int32_t i) { return m_clubLists[i].readKeyed(inner, buffer, at); });
    auto bytesField = [&](const char* countName, const char* name, auto store) {
        const int32_t n = count(countName, kCompetitionIndices);
        if (!blob.findField(name))
            return;
        uint8_t bytes[kCompetitionIndices] = {};
        const int32_t got = blob.readField(buffer, base, name, bytes, n);
        ok(got);
        for (int32_t i = 0; i < got && got != paKeyedBlob::kError; ++i)
            store(i, bytes[i]);
    };
    bytesField("captaincyStatusCount", "captaincyStatus", [&](int32_t i, uint8_t v) { m_captaincyStatus[i] = v != 0; });
    bytesField("affiliationsCount", "affiliations", [&](int32_t i, uint8_t v) { m_affiliations[i] = v; });
    bytesField("affiliationsFromLastYearCount", "affiliationsFromLastYear",
               [&](int32_t i, uint8_t v) { m_affiliationsFromLastYear[i] = v; });
    array("m_competitionHistoryDomestic", count("m_competitionHistoryDomesticCount", kDomesticCompetitions),
          [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
              return m_historyDomestic[i].readKeyed(inner, buffer, at);
          });
    array("m_competitionHistoryInternational", count("m_competitionHistoryInternationalCount", kCategories),
          [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
              return m_historyInternational[i].readKeyed(inner, buffer, at);
          });
    array("competitions", count("competitionsCount", kDomesticCompetitions),
          [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
              CCompetition read;
              const bool fits = read.readKeyed(inner, buffer, at);
              m_competitions[i] = read;
              return fits;
          });
    const int32_t internationals = count("internationalCompetitionsCount", kMaxInternationals);
    if (blob.findField("internationalCompetitions")) {
        clearInternationals();
        array("internationalCompetitions", internationals, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
            CCompetition read;
            const bool fits = read.readKeyed(inner, buffer, at);
            m_internationals[m_internationalCount++] = read;
            return fits;
        });
    }
    sound &= readNestedRecord(blob, buffer, base, "matchInProgress", [&](const paKeyedBlob& s, int32_t at) {
        return m_matchInProgress.readSaveData(s, buffer, at);
    });
    sound &= paReadSavedTable(m_players, blob, buffer, base, "playerManager");
    sound &= paReadSavedTable(m_clubs, blob, buffer, base, "clubManager");
    return sound;
}

bool CCareer::processSavedData(CDataBuffer* buffer)
{
    const bool sound = CISaveable::processSavedData(buffer);
    m_yearStartSlot = findYearStartSlot(hasAustralianBase() ? 0 : 3);
    return sound;
}

void CCareer::getSaveTitleInfo(paString (&lines)[4]) const
{
    lines[0] = paString::fromCString(Localise("CareerSaveTitle"));
    paFixedString260 text;
    paFixedString260 shortName;
    if (const CPlayer* player = getPlayer())
        player->getShortName(&shortName);
    text.format("%s, %d", shortName.c_str(), getAge());
    lines[1] = paString::fromCString(text.c_str());
    const CClub* club = baseClubId == AFFILIATION_NONE ? nullptr : m_clubs.getClub(baseClubId);
    const paString clubName = club ? club->getName() : paString::fromCString(Localise("NotSet"));
    text.format("%s\n\n%s:\n%s", clubName.c_str(), Localise("MetagameModeStartedAt"),
                formatDateTimeShort(m_timeOfCreation).c_str());
    lines[2] = paString::fromCString(text.c_str());
    lines[3] = club ? club->getIconKey() : paString();
}

// ---------------------------------------------------------------- Lua

paLuaClassInfo g_CareerStageClassInfo;
paLuaClassInfo g_CCareerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCareer, g_CCareerRegistration);

namespace {

constexpr const char* kCareerStageNames[CareerStage_Count] = {"Setup", "NextMatch"};

uint8_t careerLowByte(paLuaInteger v) { return uint8_t(uint64_t(v.value) & 0xffu); }
CareerStage careerStage(const CCareer& c) { return c.getStage(); }
int32_t careerYears(const CCareer& c) { return c.getYearsIntoCareer(); }
paLuaOptional<paLuaView<CPlayer>> careerPlayer(CCareer& c)
{
    if (!c.getPlayerManager().isValid(CCareer::CAREER_PLAYER_ID))
        return {};
    return {{c.getPlayer()}, true};
}
paLuaOptional<paLuaView<CPlayer>> careerCreatePlayer(CCareer& c)
{
    CPlayer* player = c.createCareerPlayer();
    if (!player)
        return {};
    return {{player}, true};
}
paLuaOptional<paLuaView<CClub>> careerPlayerClub(CCareer& c)
{
    CClub* club = c.getPlayerClub();
    if (!club)
        return {};
    return {{club}, true};
}
paLuaView<CClubManager> careerClubs(CCareer& c) { return {&c.getClubManager()}; }
paLuaView<CPlayerManager> careerPlayers(CCareer& c) { return {&c.getPlayerManager()}; }
paLuaView<CCareerSkillValueRating> careerSvr(CCareer& c) { return {&c.getSvr()}; }
paLuaView<CMatchState> careerMatch(CCareer& c) { return {&c.getMatchInProgress()}; }
void careerSetMatch(CCareer& c, const CMatchState& state)
{
    if (&state != &c.getMatchInProgress())
        c.getMatchInProgress() = state;
}
paLuaView<CPlayerSkills> careerSkills(CCareer& c) { return {&c.getSkillsPriorToMostRecentMatch()}; }
void careerSetSkills(CCareer& c, const CPlayerSkills& skills) { c.getSkillsPriorToMostRecentMatch() = skills; }
paLuaView<CClubList> careerClubList(CCareer& c, lua_State* L, CareerClubLists which)
{
    if (which < 0 || which >= CareerClubLists_Count)
        luaL_error(L, "CCareer.getClubList: %d is not a CareerClubLists value", int(which));
    return {&c.getClubList(which)};
}
int32_t careerGetDifficulty(const CCareer& c) { return c.startingDifficulty; }
void careerSetDifficulty(CCareer& c, paLuaInteger v) { c.startingDifficulty = careerLowByte(v); }
int32_t careerGetRank(const CCareer& c) { return c.startingRank; }
void careerSetRank(CCareer& c, paLuaInteger v) { c.startingRank = careerLowByte(v); }
int32_t careerGetOrder(const CCareer& c) { return c.playerBattingOrderPos; }
void careerSetOrder(CCareer& c, paLuaInteger v) { c.playerBattingOrderPos = careerLowByte(v); }
int32_t careerGetBase(const CCareer& c) { return c.baseClubId; }
void careerSetBase(CCareer& c, paLuaInteger v) { c.baseClubId = careerLowByte(v); }
int32_t careerGetSkip(const CCareer& c) { return c.domesticMatchesToAutomaticallySkip; }
void careerSetSkip(CCareer& c, paLuaInteger v)
{
    c.domesticMatchesToAutomaticallySkip = uint16_t(uint64_t(v.value) & 0xffffu);
}
bool careerGetKeeper(const CCareer& c) { return c.wicketKeeper; }
void careerSetKeeper(CCareer& c, bool on) { c.wicketKeeper = on; }
bool careerGetMatchSet(const CCareer& c) { return c.matchInProgressSet; }
void careerSetMatchSet(CCareer& c, bool on) { c.matchInProgressSet = on; }
double careerAnnual(const CCareer& c) { return c.getAnnualEarnings(); }
double careerTotal(const CCareer& c) { return c.getTotalEarnings(); }
int32_t careerNextIndex(const CCareer& c) { return c.getNextMatchIndex(); }
void careerBeginYear(CCareer& c, lua_State* L, CEngineServices* engine)
{
    c.beginYear(luaDefaultDataFiles(L, engine, "beginYear"));
}
void careerLoadSchedule(CCareer& c, lua_State* L, CEngineServices* engine)
{
    c.loadInternationalMatchSchedule(luaDefaultDataFiles(L, engine, "loadInternationalMatchSchedule"));
}
void careerLoadConfig(lua_State* L, CEngineServices* engine)
{
    loadCareerConfigFiles(luaDefaultDataFiles(L, engine, "loadConfigFile"));
}
void careerSetupSvr(CCareer& c) { setupInitialSvr(paCareerTables::shared(), &c.getSvr(), c.getAge()); }
void careerFillBaseClubs(const CCareer& c, lua_State* L, CClubList& list)
{
    CClubList all = list;
    all.clear();
    c.fillClubListWithPossibleBaseClubs(&all);
    if (all.getCount() > list.canAddCount())
        luaL_error(L, "CCareer.fillClubListWithPossibleBaseClubs: %d clubs do not fit the list's %d free places",
                   int(all.getCount()), int(list.canAddCount()));
    list.append(all);
}
int32_t careerAddClub(CCareer& c, lua_State* L, const CClubManager& masterClubs, CPlayerManager& masterPlayers,
                      paLuaInteger clubId, const CClubManager& referenceClubs, CPlayerManager& referencePlayers,
                      paLuaInteger referenceClubId)
{
    if (!masterPlayers.hasTable() || !referencePlayers.hasTable() || !c.getPlayerManager().hasTable())
        luaL_error(L, "CCareer.addClubAndPlayersFromMaster: a player manager's table is compressed");
    return c.addClubAndPlayersFromMaster(masterClubs, masterPlayers, int32_t(clubId.value), referenceClubs,
                                         referencePlayers, int32_t(referenceClubId.value));
}
paLuaPushed careerNext(CCareer& c, lua_State* L)
{
    CCareer::NextCompetition next;
    if (!c.getNextCompetitionAndAffiliation(&next))
        return {0};
    if (next.competition)
        paLuaDetail::Arg<paLuaView<CCompetition>>::push(L, {next.competition});
    else
        lua_pushnil(L);
    if (next.affiliation == CCareer::AFFILIATION_NOT_PLAYING)
        lua_pushnil(L);
    else
        lua_pushinteger(L, next.affiliation);
    lua_pushboolean(L, next.isCaptain);
    lua_pushboolean(L, next.canBeOfferedContract);
    lua_pushboolean(L, next.isInternational);
    lua_pushboolean(L, next.isDomesticNonTwenty20);
    return {6};
}
paLuaPushed careerOffers(CCareer& c, lua_State* L)
{
    uint8_t ids[3];
    int32_t count = 0;
    const uint32_t amount = c.getContractOffers(ids, &count);
    lua_pushnumber(L, amount);
    paLuaTable table;
    paLuaTable::create(table, L, count, 0);
    int32_t n = 0;
    for (int32_t k = 0; k < count; ++k)
        if (CClub* club = c.getClubManager().getClub(ids[k])) {
            paLuaDetail::Arg<paLuaView<CClub>>::push(L, {club});
            lua_rawseti(L, table.index(), ++n);
        }
    return {2};
}
void careerAccept(CCareer& c, paLuaInteger clubId, paLuaInteger amount)
{
    c.acceptContractOfferFromClubId(careerLowByte(clubId), uint32_t(uint64_t(amount.value)));
}
double careerBonus(CCareer& c) { return c.awardBonusForCaptaincyAndStashStatus(); }
void careerRewards(const CCareer& c, CCareerRewardPoints& out) { c.getRewardsForNextMatch(&out); }
paLuaPushed careerSelectionStatus(CCareer& c, lua_State* L)
{
    const paCareerTables& tables = paCareerTables::shared();
    paLuaTable table;
    paLuaTable::create(table, L, 0, 12);
    const bool australian = c.hasAustralianBase();
    for (int32_t i = 0; i < CCareer::kDomesticCompetitions; ++i) {
        const bool needsSelection = i == 8 || (australian ? (i == 3 || i == 4 || i == 6) : i <= 2);
        if (!needsSelection)
            continue;
        lua_pushnumber(L, c.selectionRatio(kCareerCompetitions[i].category, c.getCompetitionLevel(i)));
        lua_setfield(L, table.index(), Localise(kCareerCompetitions[i].displayKey));
    }
    const CClub* national = c.getClubManager().getClub(c.getNationalTeamId());
    const paString team = national ? national->getName() : paString();
    for (int32_t category = 0; category < CCareer::kCategories; ++category) {
        paFixedString260 key;
        const char* kind = getInternationalMatchTypeName(category);
        key.format("%s - %s", team.c_str(), kind ? kind : "");
        const float threshold = tables.svrSelectionThreshold[3];
        lua_pushnumber(L, threshold != 0.0f ? c.getSvr().at(category) / threshold : 0.0f);
        lua_setfield(L, table.index(), key.c_str());
    }
    return {1};
}
// An entry {name, competition, affiliationId} of the valid competitions.
void careerPushValidEntry(lua_State* L, const paLuaTable& list, int32_t n, const char* name,
                          CCompetition* competition, int32_t affiliation)
{
    lua_createtable(L, 0, 3);
    lua_pushstring(L, name);
    lua_setfield(L, -2, "name");
    paLuaDetail::Arg<paLuaView<CCompetition>>::push(L, {competition});
    lua_setfield(L, -2, "competition");
    lua_pushinteger(L, affiliation);
    lua_setfield(L, -2, "affiliationId");
    lua_rawseti(L, list.index(), n);
}
paLuaPushed careerValidCompetitions(CCareer& c, lua_State* L)
{
    paLuaTable list;
    paLuaTable::create(list, L, 0, 0);
    int32_t n = 0;
    for (int32_t i = 0; i < CCareer::kDomesticCompetitions; ++i) {
        CCompetition& competition = c.getCompetition(i);
        if (competition.getIsFullOfClubs() && c.getAffiliation(i) < CCareer::AFFILIATION_UNDECIDED)
            careerPushValidEntry(L, list, ++n, readFixedText(competition.getTemplate().name).c_str(), &competition,
                                 c.getAffiliation(i));
    }
    const uint8_t national = c.getNationalTeamId();
    for (int32_t k = 0; k < c.getInternationalCount(); ++k) {
        CCompetition& competition = c.getInternational(k);
        if (!competition.getIsFullOfClubs() || competition.getCurrentRoundIndex() == 0)
            continue;
        const uint8_t opponent =
            competition.getClubIdByIndex(0) != national ? competition.getClubIdByIndex(0) : competition.getClubIdByIndex(1);
        const CClub* club = c.getClubManager().getClub(opponent);
        paFixedString260 name;
        name.format("vs %s - %d %s", club ? club->getName().c_str() : "", int(competition.getRoundCount()),
                    readFixedText(competition.getTemplate().matchType.name).c_str());
        careerPushValidEntry(L, list, ++n, name.c_str(), &competition, national);
    }
    return {1};
}
// An entry {name, club, history}; the club nil when the career lacks it.
void careerPushHistoryEntry(CCareer& c, lua_State* L, const paLuaTable& list, int32_t n, const char* name,
                            int32_t clubId, const CCareerPlayerHistoryWithClub& history)
{
    lua_createtable(L, 3, 0);
    lua_pushstring(L, name);
    lua_rawseti(L, -2, 1);
    if (CClub* club = c.getClubManager().getClub(clubId))
        paLuaDetail::Arg<paLuaView<CClub>>::push(L, {club});
    else
        lua_pushnil(L);
    lua_rawseti(L, -2, 2);
    paLuaDetail::Arg<paLuaView<CCareerPlayerHistoryWithClub>>::push(
        L, {const_cast<CCareerPlayerHistoryWithClub*>(&history)});
    lua_rawseti(L, -2, 3);
    lua_rawseti(L, list.index(), n);
}
paLuaPushed careerHistory(CCareer& c, lua_State* L)
{
    paLuaTable list;
    paLuaTable::create(list, L, 0, 0);
    int32_t n = 0;
    for (int32_t i = 0; i < CCareer::kDomesticCompetitions; ++i)
        if (c.getDomesticHistory(i).matchesPlayed > 0)
            careerPushHistoryEntry(c, L, list, ++n, Localise(kCareerCompetitions[i].displayKey), c.getAffiliation(i),
                                   c.getDomesticHistory(i));
    for (int32_t category = 0; category < CCareer::kCategories; ++category)
        if (c.getInternationalHistory(category).matchesPlayed > 0) {
            const char* name = getInternationalMatchTypeName(category);
            careerPushHistoryEntry(c, L, list, ++n, name ? name : "", c.getNationalTeamId(),
                                   c.getInternationalHistory(category));
        }
    return {1};
}
std::tuple<paString, paString, paString, paString> careerTitle(const CCareer& c)
{
    paString lines[4];
    c.getSaveTitleInfo(lines);
    return {lines[0], lines[1], lines[2], lines[3]};
}

} // namespace

void luaRegisterCCareer(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CISaveableRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    luaRunClassRegistration(scope, g_CClubListRegistration);
    luaRunClassRegistration(scope, g_CClubListManagerRegistration);
    luaRunClassRegistration(scope, g_CCompetitionRegistration);
    luaRunClassRegistration(scope, g_CCareerSkillValueRatingRegistration);
    luaRunClassRegistration(scope, g_CCareerRewardPointsRegistration);
    luaRunClassRegistration(scope, g_CCareerPlayerHistoryWithClubRegistration);
    luaRunClassRegistration(scope, g_CClubRegistration);
    luaRunClassRegistration(scope, g_CPlayerSkillsRegistration);
    luaRunClassRegistration(scope, g_CMatchStateRegistration);
    luaAddEnum(scope.state(), &g_CareerStageClassInfo, "CareerStage", kCareerStageNames, CareerStage_Count);
    luaBeginClass<CCareer, CISaveable>(scope, "CCareer")
        .ownedConstructor<>()
        .number("CAREER_PLAYER_ID", CCareer::CAREER_PLAYER_ID)
        .number("PLAYER_START_AGE", CCareer::PLAYER_START_AGE)
        .number("AFFILIATION_UNDECIDED", CCareer::AFFILIATION_UNDECIDED)
        .number("AFFILIATION_NOT_PLAYING", CCareer::AFFILIATION_NOT_PLAYING)
        .function("loadConfigFile", &careerLoadConfig)
        .property("stage", &careerStage)
        .property("yearsIntoCareer", &careerYears)
        .property("player", &careerPlayer)
        .property("startingDifficulty", &careerGetDifficulty, &careerSetDifficulty)
        .property("startingRank", &careerGetRank, &careerSetRank)
        .property("playerBattingOrderPos", &careerGetOrder, &careerSetOrder)
        .property("baseClubId", &careerGetBase, &careerSetBase)
        .property("wicketKeeper", &careerGetKeeper, &careerSetKeeper)
        .property("skillsPriorToMostRecentMatch", &careerSkills, &careerSetSkills)
        .property("annualEarnings", &careerAnnual)
        .property("totalEarnings", &careerTotal)
        .property("clubManager", &careerClubs)
        .property("playerManager", &careerPlayers)
        .property("svr", &careerSvr)
        .property("matchInProgressSet", &careerGetMatchSet, &careerSetMatchSet)
        .property("matchInProgress", &careerMatch, &careerSetMatch)
        .property("nextMatchIndex", &careerNextIndex)
        .property("domesticMatchesToAutomaticallySkip", &careerGetSkip, &careerSetSkip)
        .property("havePlayedNetsBeforeMatch", &CCareer::getHavePlayedNetsBeforeMatch)
        .property("lastMatchEndedWithBattingConfidence", &CCareer::getLastBattingConfidence)
        .property("lastMatchEndedWithBowlingConfidence", &CCareer::getLastBowlingConfidence)
        .method("createCareerPlayer", &careerCreatePlayer)
        .method("nextStage", &CCareer::nextStage)
        .method("loadInternationalMatchSchedule", &careerLoadSchedule)
        .method("getAllowedToBeginAnotherYear", &CCareer::getAllowedToBeginAnotherYear)
        .method("beginYear", &careerBeginYear)
        .method("endYear", &CCareer::endYear)
        .method("advanceToNextRoundOfMatches", &CCareer::advanceToNextRoundOfMatches)
        .method("addClubAndPlayersFromMaster", &careerAddClub)
        .method("getPlayerClub", &careerPlayerClub)
        .method("getClubList", &careerClubList)
        .method("fillClubListWithPossibleBaseClubs", &careerFillBaseClubs)
        .method("fillNextMatchCompetitionWithCorrectClubs", &CCareer::fillNextMatchCompetitionWithCorrectClubs)
        .method("setupInitialSVR", &careerSetupSvr)
        .method("getNextCompetitionAndAffiliation", &careerNext) // Hand-written results: six values or none.
        .method("getContractOffers", &careerOffers) // Hand-written results: an amount and an array of clubs.
        .method("acceptContractOfferFromClubId", &careerAccept)
        .method("getAlreadyBeenCaptain", &CCareer::getAlreadyBeenCaptain)
        .method("awardBonusForCaptaincyAndStashStatus", &careerBonus)
        .method("getRewardsForNextMatch", &careerRewards)
        .method("getAllSelectionStatus", &careerSelectionStatus) // Hand-written result: a table keyed by texts.
        .method("getListOfValidCompetitions", &careerValidCompetitions) // Hand-written result: an array of tables.
        .method("getCompetitionHistory", &careerHistory) // Hand-written result: an array of arrays.
        .method("getSaveTitleInfo", &careerTitle);
}
