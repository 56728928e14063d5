/*
 * Runs a competition made of one or more stages, together with its own clubs, its own players and
 * the match in progress, and saves, loads and exposes all of it to Lua. Setting a template appends
 * the stages, and each result then goes to its stage. The result that completes a stage sends
 * clubs from that stage's ladder into the stage it feeds, as two small lookup functions lay down.
 * Saving is spread over repeated calls that share a progress array, and relies on the counts taken
 * when the fields were declared, so the declaration must come first. The Lua wrappers at the end
 * check arguments and turn 1-based indices into 0-based ones before calling the class.
 */
#include "game/metagame/competitions/CCompetitionContainer.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paNestedRecord.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/playermanager/paClubCopy.h"
#include "game/metagame/players/CPlayer.h"
#include "game/rules/match/CMatchStateSerialisable.h"
#include "game/rules/scorecard/CMatchResult.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <tuple>
#include <type_traits>

namespace {

// ORDER: the saved container after "timeOfCreation".
constexpr const char* kContainerPlayers = "playerManager";
constexpr const char* kContainerClubs = "clubManager";
constexpr const char* kContainerTemplate = "competitionTemplate";
constexpr const char* kContainerCompetitionsCount = "competitionsCount";
constexpr const char* kContainerCompetitions = "competitions";
constexpr const char* kContainerMatchSet = "matchInProgressSet";
constexpr const char* kContainerMatch = "matchInProgress";
// getSaveData and readKeyed pair these keys with the three index members by position, so all three
// lists must keep the same order.
constexpr const char* kContainerIndices[3] = {"matchInProgressCompetitionIndex", "matchInProgressRoundIndex",
                                              "matchInProgressMatchIndex"};

// The staged write's steps (progress[0]); the base writes the time at 0.
enum ContainerSaveStep : int32_t {
    kContainerBeginPlayers = 1,
    kContainerWritePlayers = 2,
    kContainerBeginClubs = 3,
    kContainerWriteClubs = 4,
    // Has no case of its own in getSaveData: the switch's default leads on to the remaining
    // fields, which are written in one call.
    kContainerWriteRest = 5,
};

// The stage each stage's clubs go on to; -1 for the last stage, -2 for none.
int32_t containerFedStage(uint8_t compType, int32_t index)
{
    // Read by position: stage 0 feeds stage 3, stage 1 feeds stage 2, and stages 2 and 3 both feed
    // stage 4, the last. The numbers are rows of kT20Stages, so a change to that table must be
    // made here too.
    if (compType == CompTournamentT20) {
        constexpr int32_t feeds[] = {3, 2, 4, 4, -1};
        return index >= 0 && index < 5 ? feeds[index] : -2;
    }
    if (compType == CompTournamentODI) {
        constexpr int32_t feeds[] = {2, 2, -1};
        return index >= 0 && index < 3 ? feeds[index] : -2;
    }
    // A competition of any other type has a single stage and passes nobody on. Both linkStages and
    // isClubKnockedOut take -2 as nothing to do.
    return -2;
}

// The ladder places (0-based) a completed stage sends on, in the order they
// enter the next stage.
int32_t containerLinkedPlaces(uint8_t compType, int32_t stage, int32_t (&places)[4])
{
    // Stages 0 and 1 send only their first-placed club. Stage 3 sends its second before its first,
    // so if stage 2 finishes earlier, stage 4's club list runs: first and second of stage 2, then
    // second and first of stage 3.
    if (compType == CompTournamentT20) {
        switch (stage) {
        case 0:
        case 1: places[0] = 0; return 1;
        case 2: places[0] = 0, places[1] = 1; return 2;
        case 3: places[0] = 1, places[1] = 0; return 2;
        default: return 0;
        }
    }
    if (compType == CompTournamentODI) {
        switch (stage) {
        // Pool B goes in reversed. If pool A finishes first, the eight positions hold A1, A2, A3,
        // A4, B4, B3, B2, B1, which puts the two pool winners at opposite ends of the list.
        case 0: places[0] = 0, places[1] = 1, places[2] = 2, places[3] = 3; return 4;
        case 1: places[0] = 3, places[1] = 2, places[2] = 1, places[3] = 0; return 4;
        default: return 0;
        }
    }
    return 0;
}

// One row of a tournament's stage table. A row's position is the stage number that
// containerFedStage and containerLinkedPlaces count by, so rows cannot be moved without changing
// both.
struct ContainerStage {
    const char* name;
    uint8_t compType;
    uint8_t clubs;
};
// The club counts have to agree with the links. The knockout's 4 are filled by 2 from each Super
// 10 group, but a Super 10 group of 5 gets only 1 club through its link, so the other 4 must be
// entered directly before its fixture can be made.
constexpr ContainerStage kT20Stages[] = {
    {"GROUP STAGE - GROUP A", CompLeague, 4}, {"GROUP STAGE - GROUP B", CompLeague, 4},
    {"SUPER 10 - GROUP 1", CompLeague, 5},    {"SUPER 10 - GROUP 2", CompLeague, 5},
    {"KNOCKOUT STAGE", CompKnockout, 4},
};
// The knockout's 8 clubs are the top 4 of each pool, so its fixture is made only once both pools
// are complete.
constexpr ContainerStage kOdiStages[] = {
    {"GROUP STAGE - POOL A", CompLeague, 7},
    {"GROUP STAGE - POOL B", CompLeague, 7},
    {"KNOCKOUT STAGE", CompKnockout, 8},
};

// Builds the rules of one stage. Only the icon and match type come from the tournament's own
// rules; name, type and club count come from the table row, and whatever is not set here keeps the
// template's defaults.
CCompetitionTemplate containerStageTemplate(const CCompetitionTemplate& rules, const ContainerStage& stage)
{
    CCompetitionTemplate made;
    memcpy(made.icon, rules.icon, sizeof made.icon);
    made.matchType = rules.matchType;
    strncpy(made.name, stage.name, CCompetitionTemplate::NAME_MAX_LENGTH);
    made.compType = stage.compType;
    made.numClubs = stage.clubs;
    // A league stage has no finals of its own, because linkStages picks the clubs that go on
    // straight from the ladder places. With 2 points for a win and 1 for a draw, two wins and a
    // draw make 5.
    if (stage.compType == CompLeague) {
        made.rounds = 1;
        made.hasFinals = false;
        made.ladderPointsForWin = 2;
        made.ladderPointsForBye = 2;
        made.ladderPointsForDraw = 1;
        made.ladderPointsForFirstInningsLeadInDrawOrLoss = 0;
        made.netRunRateEnabled = true;
    }
    return made;
}

} // namespace

// The match state is allocated once here, so there is an object to read, save and hand to scripts
// even when no match is in progress; matchInProgressSet tells whether its contents count.
CCompetitionContainer::CCompetitionContainer() : m_matchInProgress(std::make_unique<CMatchState>())
{
    m_playerManager.increaseMemoryFootprint(false);
}

// Scripts' views of the container and of what it holds (template, stages,
// managers, match state) end with it.
CCompetitionContainer::~CCompetitionContainer()
{
    // The match state is a separate heap allocation, outside the bytes of this object, so it needs
    // a call of its own. Both calls run in the destructor's body, while the members still exist.
    luaForgetObjectPointersIn(m_matchInProgress.get(), sizeof(CMatchState));
    luaForgetObjectPointersIn(this, sizeof *this);
}

const CCompetition& CCompetitionContainer::getCompetition(int32_t index) const
{
    // The limit is the number of stages held, not the size of the array: slots past
    // m_competitionCount hold no stage in use.
    if (index < 0 || index >= m_competitionCount)
        paFatal("CCompetitionContainer: competition %d of %d", int(index), int(m_competitionCount));
    return m_competitions[index];
}

CCompetition& CCompetitionContainer::getOwnCompetition(int32_t index)
{
    // Goes through the const version so both share its bounds check. Casting the const away is
    // allowed because this method is only callable on a non-const container.
    return const_cast<CCompetition&>(static_cast<const CCompetitionContainer*>(this)->getCompetition(index));
}

paString CCompetitionContainer::getClubName(uint8_t clubId) const
{
    // An id the club manager does not hold gives an empty string, so callers need no null check.
    const CClub* club = m_clubManager.getClub(clubId);
    return club ? readFixedText(club->name) : paString::fromCString("");
}

paString CCompetitionContainer::getClubIcon(uint8_t clubId) const
{
    const CClub* club = m_clubManager.getClub(clubId);
    return club ? readFixedText(club->icon) : paString::fromCString("");
}

int32_t CCompetitionContainer::getCurrentCompetitionIndex() const
{
    // Finds the first stage that is not complete: with stage 0 done and stage 1 under way the
    // answer is 1. When every stage is complete it stays on the last one. An empty container also
    // answers 0, which getCompetition would reject, so callers must check the count first.
    const int32_t count = getCompetitionCount();
    for (int32_t i = 0; i < count; ++i)
        if (!getCompetition(i).isComplete())
            return i;
    return count > 0 ? count - 1 : 0;
}

bool CCompetitionContainer::isClubKnockedOut(int32_t index, uint8_t clubId) const
{
    // A stage that feeds another knocks clubs out only when it is complete, and the test is
    // absence from the fed stage's club list. That works because setMatchResult links the stages
    // in the same call that completes one. The club is not looked up in the stage itself, so ask
    // only about clubs that played in it.
    const int32_t fed = containerFedStage(getCompType(), index);
    if (fed == -2 || index >= getCompetitionCount())
        return false;
    // The last stage has no next list to look in, so here a single lost match decides, even while
    // the stage is still being played.
    if (fed == -1)
        return getCompetition(index).hasClubLostMatch(clubId);
    return fed < getCompetitionCount() && getCompetition(index).isComplete() &&
           getCompetition(fed).findClubIndex(clubId) < 0;
}

int32_t CCompetitionContainer::stageCountOf(const CCompetitionTemplate& rules)
{
    // Taken from the same tables setTemplate loops over, so the room checked for and the number of
    // stages appended cannot drift apart.
    switch (rules.compType) {
    case CompTournamentT20: return int32_t(std::size(kT20Stages));
    case CompTournamentODI: return int32_t(std::size(kOdiStages));
    default: return 1;
    }
}

bool CCompetitionContainer::setTemplate(const CCompetitionTemplate& rules)
{
    // Stages are added after those already held, not in place of them. The room for all of them is
    // checked before anything changes, so a false return leaves the container as it was.
    if (m_competitionCount + stageCountOf(rules) > kMaxCompetitions)
        return false;
    // The rules may be this container's own template.
    const CCompetitionTemplate copy = rules;
    m_template = copy;
    auto append = [&](const CCompetitionTemplate& stage) {
        // The slot is reset first because CCompetition::setTemplate replaces only the rules; clubs
        // or a fixture left in the slot would otherwise carry over into the new stage.
        m_competitions[m_competitionCount] = CCompetition();
        m_competitions[m_competitionCount++].setTemplate(stage);
    };
    if (copy.compType == CompTournamentT20)
        for (const ContainerStage& stage : kT20Stages)
            append(containerStageTemplate(copy, stage));
    else if (copy.compType == CompTournamentODI)
        for (const ContainerStage& stage : kOdiStages)
            append(containerStageTemplate(copy, stage));
    else
        append(copy);
    return true;
}

int32_t CCompetitionContainer::addClubAndPlayersFromMaster(const CClubManager& clubs, const CPlayerManager& players,
                                                           uint8_t clubId)
{
    // Copies the club and its players into this container's managers and returns the copy's id, or
    // CREATE_NEW_CLUB_ID when the master lacks the club or no copy was made. The club is not
    // entered into any stage; that takes a separate addClub on the stage.
    const CClub* master = clubs.getClub(clubId);
    const CClub* own = master ? paCopyClubWithPlayers(*master, players, m_clubManager, m_playerManager) : nullptr;
    return own ? own->id : CClubManager::CREATE_NEW_CLUB_ID;
}

void CCompetitionContainer::linkStages(int32_t completed)
{
    // Enters the completed stage's qualifiers into the stage it feeds. For an ODI tournament,
    // completing stage 0 adds its top four to stage 2 in ladder order; when stage 1 completes, its
    // four fill the list and that last entry makes the knockout fixture.
    const int32_t fed = containerFedStage(getCompType(), completed);
    // The first test covers both -1 and -2. The second covers a fed stage that the container does
    // not hold.
    if (fed < 0 || fed >= m_competitionCount)
        return;
    // Left unset on purpose of the count: only the first count entries are filled, and the loop
    // below reads no further.
    int32_t places[4];
    const int32_t count = containerLinkedPlaces(getCompType(), completed, places);
    Ladder ladder;
    m_competitions[completed].computeLadder(&ladder);
    for (int32_t i = 0; i < count; ++i)
        if (places[i] < ladder.count)
            // A full stage (the scripts entered its clubs already) keeps its list.
            m_competitions[fed].addClub(ladder.entries[places[i]].clubId);
}

bool CCompetitionContainer::setMatchResult(int32_t competition, int32_t round, int32_t match,
                                           const CMatchResult& result)
{
    // A negative index means no competition and is turned away quietly, since getOwnCompetition
    // treats it as fatal. An index that is too high still ends there.
    if (competition < 0)
        return false;
    CCompetition& stage = getOwnCompetition(competition);
    // Must be read before the result is recorded, as recording is what can complete the stage. The
    // value returned at the end is the stage's own answer, about its current round, and says
    // nothing about whether clubs were sent on.
    const bool wasComplete = stage.isComplete();
    const bool answer = stage.setMatchResult(round, match, result);
    // Only the result that completes the stage links it: a result recorded
    // again later must not enter its clubs a second time.
    if (!wasComplete && stage.isComplete())
        linkStages(competition);
    return answer;
}

void CCompetitionContainer::getSaveTitleInfo(char (&title)[kSaveTitleBytes], char (&name)[kSaveTitleBytes],
                                             char (&description)[kSaveTitleBytes],
                                             char (&icon)[kSaveTitleBytes]) const
{
    // Each text is passed through "%s", so a percent sign in a translation or a name is not taken
    // as a format. snprintf cuts longer text to kSaveTitleBytes and still ends it with a null.
    snprintf(title, sizeof title, "%s", Localise("CompetitionSaveTitle"));
    snprintf(name, sizeof name, "%s", readFixedText(m_template.name).c_str());
    snprintf(description, sizeof description, "\n\n%s:\n%s", Localise("MetagameModeStartedAt"),
             formatDateTimeShort(m_timeOfCreation).c_str());
    snprintf(icon, sizeof icon, "%s", readFixedText(m_template.icon).c_str());
}

// ---- Saved record ---------------------------------------------------------------

void CCompetitionContainer::declareSaveFields(paKeyedBlob& schema)
{
    CISaveable::declareSaveFields(schema);
    // The field sizes below are worked out from these counts. getSaveData compares them with the
    // live counts later, to notice players or clubs added or removed between declaring and
    // writing.
    m_laidOutPlayers = m_playerManager.getCount();
    m_laidOutClubs = m_clubManager.getCount();
    paKeyedBlob players, clubs;
    CPlayerManager::declareProfileFields(&players);
    CClubManager::declareProfileFields(&clubs);
    // The size is the inner layout's header, 2 more bytes and one row per player: 30 players with
    // rows of 100 bytes need the header plus 3002. The product is made in 64 bits and narrowed
    // only at the end. The club table works the same way with 1 byte instead of 2.
    schema.addField(kContainerPlayers, uint32_t(players.headerSize() + 2 + m_laidOutPlayers * int64_t(players.getDataSize())));
    schema.addField(kContainerClubs, uint32_t(clubs.headerSize() + 1 + m_laidOutClubs * int64_t(clubs.getDataSize())));
    schema.addField(kContainerTemplate, uint32_t(nestedArraySize(CCompetitionTemplate::addKeyedLayout, 1)));
    schema.addField(kContainerCompetitionsCount, 2);
    // Room is declared for kMaxCompetitions whatever the number held, so this field's size does
    // not vary with m_competitionCount.
    schema.addField(kContainerCompetitions, uint32_t(nestedArraySize(CCompetition::addKeyedLayout, kMaxCompetitions)));
    schema.addField(kContainerMatchSet, 1);
    schema.addField(kContainerMatch, uint32_t(nestedArraySize(CMatchState::declareSaveFields, 1)));
    for (const char* index : kContainerIndices)
        schema.addField(index, 1);
}

bool CCompetitionContainer::getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema,
                                        float budgetSeconds, int32_t progress[4])
{
    // Call repeatedly with the same progress array until it returns true. progress[0] is the step,
    // progress[1] the start that paBeginSavedTable gave for the current table, and progress[2] and
    // progress[3] are the slice writer's own position in it.
    const paKeyedBlob& blob = *schema;
    if (progress[0] == 0)
        CISaveable::getSaveData(buffer, dataStart, schema, budgetSeconds, progress);
    switch (progress[0]) {
    case kContainerBeginPlayers:
        progress[1] = paBeginSavedTable(m_playerManager, blob, buffer, dataStart, kContainerPlayers, m_laidOutPlayers,
                                        "competition");
        progress[2] = 0;
        progress[3] = 0;
        // A negative start means there are no rows to write, so the step goes straight to the
        // clubs.
        progress[0] = progress[1] < 0 ? kContainerBeginClubs : kContainerWritePlayers;
        return false;
    case kContainerWritePlayers:
        // The field was sized for m_laidOutPlayers rows, so a table whose count has changed since
        // no longer matches it. The table is begun again with -1 in place of the count, and no
        // more rows are written.
        if (m_playerManager.getCount() != m_laidOutPlayers) {
            paBeginSavedTable(m_playerManager, blob, buffer, dataStart, kContainerPlayers, -1, "competition");
            progress[0] = kContainerBeginClubs;
        } else if (m_playerManager.writeProfileSlice(buffer, progress[1], &progress[2], &progress[3], budgetSeconds))
            progress[0] = kContainerBeginClubs;
        return false;
    case kContainerBeginClubs:
        progress[1] =
            paBeginSavedTable(m_clubManager, blob, buffer, dataStart, kContainerClubs, m_laidOutClubs, "competition");
        // The slice position is shared between the two tables, so it must go back to zero here or
        // the clubs would start where the players ended.
        progress[2] = 0;
        progress[3] = 0;
        progress[0] = progress[1] < 0 ? kContainerWriteRest : kContainerWriteClubs;
        return false;
    case kContainerWriteClubs:
        // The same guard as for the players: a changed club count ends this table and moves on to
        // the remaining fields.
        if (m_clubManager.getCount() != m_laidOutClubs) {
            paBeginSavedTable(m_clubManager, blob, buffer, dataStart, kContainerClubs, -1, "competition");
            progress[0] = kContainerWriteRest;
        } else if (m_clubManager.writeProfileSlice(buffer, progress[1], &progress[2], &progress[3], budgetSeconds))
            progress[0] = kContainerWriteRest;
        return false;
    default: break;
    }
    // From here on everything is written in a single call without looking at budgetSeconds; only
    // the player and club tables are split up.
    writeNestedRecord(blob, buffer, dataStart, kContainerTemplate, CCompetitionTemplate::addKeyedLayout,
                         [&](const paKeyedBlob& layout, int32_t at) { m_template.writeKeyed(layout, buffer, at); });
    writeSchemaFieldBe16(blob, buffer, dataStart, kContainerCompetitionsCount, uint16_t(m_competitionCount));
    writeArray(blob, buffer, dataStart, kContainerCompetitions, m_competitionCount, CCompetition::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   m_competitions[i].writeKeyed(inner, buffer, at);
               });
    writeSchemaFieldBe(blob, buffer, dataStart, kContainerMatchSet, matchInProgressSet ? 1 : 0, 1);
    writeNestedRecord(blob, buffer, dataStart, kContainerMatch, CMatchState::declareSaveFields,
                         [&](const paKeyedBlob& layout, int32_t at) {
                             m_matchInProgress->writeSaveData(layout, buffer, at);
                         });
    const int32_t indices[3] = {matchInProgressCompetitionIndex, matchInProgressRoundIndex, matchInProgressMatchIndex};
    // Each index is cut to one byte, so -1 for no match is stored as 255.
    for (int32_t i = 0; i < 3; ++i)
        writeSchemaFieldBe(blob, buffer, dataStart, kContainerIndices[i], uint8_t(indices[i]), 1);
    progress[0] = kContainerWriteRest + 1;
    return true;
}

bool CCompetitionContainer::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    // Faults are gathered in sound rather than returned at once, so one bad field does not stop
    // the fields after it from being read. A false result can therefore leave the container partly
    // replaced.
    bool sound = CISaveable::readKeyed(blob, buffer, base);
    // A record without players is no container record.
    if (!blob.findField(kContainerPlayers))
        return false;
    sound &= paReadSavedTable(m_playerManager, blob, buffer, base, kContainerPlayers);
    sound &= paReadSavedTable(m_clubManager, blob, buffer, base, kContainerClubs);
    sound &= readNestedRecord(blob, buffer, base, kContainerTemplate, [&](const paKeyedBlob& stored, int32_t at) {
        CCompetitionTemplate read;
        const bool fits = read.readKeyed(stored, buffer, at);
        // Assigned even when a field was at fault, so the old rules never stay mixed with the
        // newly read stages.
        m_template = read;
        return fits;
    });
    uint16_t stored = 0;
    sound &= readSchemaCount(blob, buffer, base, kContainerCompetitionsCount, &stored);
    // The stored count can be as high as 65535; clamping it keeps the index i below within the
    // m_competitions array.
    const int32_t count = std::min<int32_t>(stored, kMaxCompetitions);
    if (blob.findField(kContainerCompetitions)) {
        // Existing stages are cleared only when the record has the field. The count stays 0 during
        // the read and is raised only on a full Read, so any other outcome leaves the container
        // without stages, and only Corrupt marks the record as unsound.
        for (CCompetition& competition : m_competitions)
            competition = CCompetition();
        m_competitionCount = 0;
        const paArrayRead read = readArray(blob, buffer, base, kContainerCompetitions, count,
                                           [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                                               CCompetition competition;
                                               const bool fits = competition.readKeyed(inner, buffer, at);
                                               m_competitions[i] = competition;
                                               return fits;
                                           });
        if (read == paArrayRead::Read)
            m_competitionCount = count;
        sound &= read != paArrayRead::Corrupt;
    }
    sound &= blob.readFieldBool(buffer, base, kContainerMatchSet, &matchInProgressSet, false) != paKeyedBlob::kError;
    sound &= readNestedRecord(blob, buffer, base, kContainerMatch, [&](const paKeyedBlob& layout, int32_t at) {
        return m_matchInProgress->readSaveData(layout, buffer, at);
    });
    int32_t* indices[3] = {&matchInProgressCompetitionIndex, &matchInProgressRoundIndex, &matchInProgressMatchIndex};
    for (int32_t i = 0; i < 3; ++i) {
        // Stored as bytes: an index saved as -1 reads back as 255.
        uint8_t value = 255;
        sound &= blob.readFieldInt8(buffer, base, kContainerIndices[i], &value, 255) != paKeyedBlob::kError;
        *indices[i] = value;
    }
    return sound;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CCompetitionContainerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCompetitionContainer, g_CCompetitionContainerRegistration);

namespace {

using ContainerTitle = std::tuple<paString, paString, paString, paString>;

paLuaView<CCompetitionTemplate> luaContainerTemplate(CCompetitionContainer& c) { return {&c.getTemplate()}; }
paLuaOptional<paLuaView<CCompetition>> luaContainerCompetition(CCompetitionContainer& c)
{
    // With no stages held the script gets an empty value; without this test the index 0 from
    // getCurrentCompetitionIndex would be fatal.
    if (c.getCompetitionCount() == 0)
        return {};
    return {{&c.getOwnCompetition(c.getCurrentCompetitionIndex())}, true};
}
paLuaView<CClubManager> luaContainerClubs(CCompetitionContainer& c) { return {&c.getClubManager()}; }
paLuaView<CPlayerManager> luaContainerPlayers(CCompetitionContainer& c) { return {&c.getPlayerManager()}; }
bool luaContainerMatchSet(const CCompetitionContainer& c) { return c.matchInProgressSet; }
void luaContainerSetMatchSet(CCompetitionContainer& c, bool set) { c.matchInProgressSet = set; }
paLuaView<CMatchState> luaContainerMatch(CCompetitionContainer& c) { return {&c.getMatchInProgress()}; }
void luaContainerSetMatch(CCompetitionContainer& c, const CMatchState& state)
{
    // A script may pass back the very state it got from this property, and then there is nothing
    // to copy. Otherwise the contents are copied into the held object, so its address stays the
    // same and earlier views still refer to it.
    if (&state != &c.getMatchInProgress())
        c.getMatchInProgress() = state;
}
// 1-based on the Lua side: a stored -1 reads 0.
template <auto M>
int32_t luaContainerIndex(const CCompetitionContainer& c)
{
    return c.*M + 1;
}
template <auto M>
void luaContainerSetIndex(CCompetitionContainer& c, lua_State* L, paLuaInteger value)
{
    // The range takes in 256 because that is what the getter shows for 255, the value a saved -1
    // loads as. Setting 0 stores -1 and setting 1 stores 0.
    if (value.value < 0 || value.value > 256)
        luaL_error(L, "CCompetitionContainer: index %d is not 0 (none) to 256", int(value.value));
    c.*M = int32_t(value.value) - 1;
}
void luaContainerSetTemplate(CCompetitionContainer& c, lua_State* L, const CCompetitionTemplate& rules)
{
    // The same test as in the C++ setTemplate, repeated because that one only returns false while
    // a script should get a message. luaL_error does not return, so nothing after a failed check
    // runs.
    if (c.getCompetitionCount() + CCompetitionContainer::stageCountOf(rules) > CCompetitionContainer::kMaxCompetitions)
        luaL_error(L, "CCompetitionContainer.setTemplate: %d competitions held; the container holds at most %d",
                   c.getCompetitionCount(), int(CCompetitionContainer::kMaxCompetitions));
    // Only a single-stage template uses its own round count; the tournament stages are built from
    // the tables. The limit is the number of rounds the saved record has room for.
    if (CCompetitionContainer::stageCountOf(rules) == 1 && rules.getRoundCount() > CCompetition::kSavedRounds)
        luaL_error(L, "CCompetitionContainer.setTemplate: %d rounds; a competition holds at most %d",
                   rules.getRoundCount(), int(CCompetition::kSavedRounds));
    c.setTemplate(rules);
}
int32_t luaContainerAddClub(CCompetitionContainer& c, lua_State* L, const CClubManager& clubs,
                            const CPlayerManager& players, paLuaInteger clubId)
{
    // The range test comes first, so the narrowing to int32_t here and to uint8_t below cannot
    // turn a large number into some other club's id.
    if (clubId.value < 0 || clubId.value > 255 || !clubs.isValid(int32_t(clubId.value)))
        luaL_error(L, "CCompetitionContainer.addClubAndPlayersFromMaster: club %d is not in the club manager",
                   int(clubId.value));
    // Either manager being the container's own would make the copy read from the table it is
    // adding to.
    if (&clubs == &c.getClubManager() || &players == &c.getPlayerManager())
        luaL_error(L, "CCompetitionContainer.addClubAndPlayersFromMaster: the master is the container's own manager");
    if (c.getClubManager().getNextClubId() == CClubManager::CREATE_NEW_CLUB_ID)
        luaL_error(L, "CCompetitionContainer.addClubAndPlayersFromMaster: all %d clubs are in use",
                   int(CCompetitionContainer::kClubs));
    return c.addClubAndPlayersFromMaster(clubs, players, uint8_t(clubId.value));
}
int32_t luaContainerCompetitionCount(const CCompetitionContainer& c) { return c.getCompetitionCount(); }
int32_t luaContainerCompetitionIndex(const CCompetitionContainer& c, lua_State* L, const char* what,
                                     paLuaInteger index)
{
    // Shared by the wrappers that take a competition number; what names the Lua method in the
    // message. With 5 stages held, 1 to 5 are accepted and come back as 0 to 4.
    if (index.value < 1 || index.value > c.getCompetitionCount())
        luaL_error(L, "CCompetitionContainer.%s: competition %d is not 1 to %d", what, int(index.value),
                   c.getCompetitionCount());
    return int32_t(index.value) - 1;
}
paLuaView<CCompetition> luaContainerGetCompetition(CCompetitionContainer& c, lua_State* L, paLuaInteger index)
{
    return {&c.getOwnCompetition(luaContainerCompetitionIndex(c, L, "getCompetition", index))};
}
bool luaContainerSetMatchResult(CCompetitionContainer& c, lua_State* L, paLuaInteger competition,
                                paLuaInteger round, paLuaInteger match, const CMatchResult& result)
{
    // An unset matchInProgressCompetitionIndex reads 0 in Lua, so passing it on gives false
    // instead of an error, as the C++ method does for a negative index.
    if (competition.value < 1)
        return false;
    const int32_t index = luaContainerCompetitionIndex(c, L, "setMatchResult", competition);
    const CCompetition& stage = c.getOwnCompetition(index);
    // The checks go from the outside in, since each one makes the next lookup valid. Before a
    // stage has all its clubs it has no fixture, so its round count is 0 and every round number is
    // refused.
    if (round.value < 1 || round.value > stage.getFixtureRoundCount())
        luaL_error(L, "CCompetitionContainer.setMatchResult: round %d is not 1 to %d", int(round.value),
                   stage.getFixtureRoundCount());
    const CRound& held = stage.getRound(int32_t(round.value) - 1);
    if (match.value < 1 || match.value > held.matchCount)
        luaL_error(L, "CCompetitionContainer.setMatchResult: match %d is not 1 to %d", int(match.value),
                   int(held.matchCount));
    if (held.matches[match.value - 1].isBye())
        luaL_error(L, "CCompetitionContainer.setMatchResult: match %d of round %d is a bye", int(match.value),
                   int(round.value));
    return c.setMatchResult(index, int32_t(round.value) - 1, int32_t(match.value) - 1, result);
}
ContainerTitle luaContainerSaveTitle(const CCompetitionContainer& c)
{
    char title[CCompetitionContainer::kSaveTitleBytes], name[CCompetitionContainer::kSaveTitleBytes],
        description[CCompetitionContainer::kSaveTitleBytes], icon[CCompetitionContainer::kSaveTitleBytes];
    c.getSaveTitleInfo(title, name, description, icon);
    return {paString::fromCString(title), paString::fromCString(name), paString::fromCString(description),
            paString::fromCString(icon)};
}

} // namespace

void luaRegisterCCompetitionContainer(paLuaTableScope& scope)
{
    // The base class and the classes that the properties below hand out are registered before this
    // one, which refers to them.
    luaRunClassRegistration(scope, g_CISaveableRegistration);
    luaRunClassRegistration(scope, g_CCompetitionRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    luaRunClassRegistration(scope, g_CMatchStateRegistration);
    using C = CCompetitionContainer;
    // A property given one function is read-only: a script cannot replace the template, stages or
    // managers, only work on them through the view it gets. The match state and the three indices
    // also have setters.
    luaBeginClass<CCompetitionContainer, CISaveable>(scope, "CCompetitionContainer")
        .ownedConstructor<>()
        .property("template", luaContainerTemplate)
        .property("competition", luaContainerCompetition)
        .property("clubManager", luaContainerClubs)
        .property("playerManager", luaContainerPlayers)
        .property("matchInProgressSet", luaContainerMatchSet, luaContainerSetMatchSet)
        .property("matchInProgress", luaContainerMatch, luaContainerSetMatch)
        .property("matchInProgressCompetitionIndex", luaContainerIndex<&C::matchInProgressCompetitionIndex>,
                  luaContainerSetIndex<&C::matchInProgressCompetitionIndex>)
        .property("matchInProgressRoundIndex", luaContainerIndex<&C::matchInProgressRoundIndex>,
                  luaContainerSetIndex<&C::matchInProgressRoundIndex>)
        .property("matchInProgressMatchIndex", luaContainerIndex<&C::matchInProgressMatchIndex>,
                  luaContainerSetIndex<&C::matchInProgressMatchIndex>)
        .method("setTemplate", luaContainerSetTemplate)
        .method("addClubAndPlayersFromMaster", luaContainerAddClub)
        .method("getCompetitionCount", luaContainerCompetitionCount)
        .method("getCompetition", luaContainerGetCompetition)
        .method("setMatchResult", luaContainerSetMatchResult)
        .method("getSaveTitleInfo", luaContainerSaveTitle);
}
