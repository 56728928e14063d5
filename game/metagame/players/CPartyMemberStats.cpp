/*
 * Keeps a party member's statistics in two places: four match category blocks as plain members,
 * and the named statistics directly in a keyed image. A table of names and widths drives the
 * layout, the loading and each access by name, so a statistic is added in one place. The blocks
 * reach the image when they are written into it, on a reset and before a save. Loading looks
 * fields up by name through the saved image's own header, then stores them at this layout's
 * positions. The experience level is worked out from the points each time and is not stored.
 */
#include "game/metagame/players/CPartyMemberStats.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/players/CPlayerCareerStats.h"

#include <cstring>
#include <string>

namespace {
// Indexed by CPartyMemberStats::Block and part of the stored field names: block 2 keeps its wins
// as "t20wins". Another order would load a category into the wrong block, and another spelling
// would no longer find the values in existing saves.
const char* const kBlockPrefixes[] = {"test", "oneday", "t20", "other"};

struct NamedStat {
    const char* name;
    // Width in bytes: 2, 4 or 8. The readers below copy into 8-byte buffers, so a wider statistic
    // would overrun them.
    int32_t size;
};
const NamedStat kNamedStats[] = {
    {"ExpAward_Advance", 2}, {"ExpAward_Attack", 2}, {"ExpAward_BadLuck", 2}, {"ExpAward_Bodyline", 2},
    {"ExpAward_Bouncer", 2}, {"ExpAward_CarryYourBat", 2}, {"ExpAward_Catchy", 2},
    {"ExpAward_CaughtAndBowled", 2}, {"ExpAward_Challenge", 2}, {"ExpAward_Defend", 2},
    {"ExpAward_DirectHit", 2}, {"ExpAward_Dive", 2}, {"ExpAward_Edgy", 2}, {"ExpAward_Fifty", 2},
    {"ExpAward_FiftyPartnership", 2}, {"ExpAward_FiveWickets", 2}, {"ExpAward_Hattrick", 2},
    {"ExpAward_InTheDeep", 2}, {"ExpAward_LBW", 2}, {"ExpAward_OneHundred", 2},
    {"ExpAward_OneHundredPartnership", 2}, {"ExpAward_OneHundredFifty", 2},
    {"ExpAward_OneHundredFiftyPartnership", 2}, {"ExpAward_RearGuard", 2}, {"ExpAward_Sightscreen", 2},
    {"ExpAward_SlipCatch", 2}, {"ExpAward_Stumpy", 2}, {"ExpAward_Sweeper", 2}, {"ExpAward_TeamGame", 2},
    {"ExpAward_TenWickets", 2}, {"ExpAward_TheGentlemanlyThing", 2}, {"ExpAward_ThreeRuns", 2},
    {"ExpAward_TwoHundred", 2}, {"ExpAward_TwoHundredPartnership", 2}, {"ExpAward_WhateverItTakes", 2},
    {"Exp_HoursPlayed", 2}, {"exp", 8}, {"onlinePoints", 8}, {"onlineT20Points", 8}, {"onlineListAPoints", 8},
    {"onlineFirstClassPoints", 8}, {"onlineCustomPoints", 8}, {"onlineWins", 4}, {"onlineDraws", 4},
    {"onlineWickets", 4}, {"onlineRuns", 4}, {"onlineT20Wins", 4}, {"onlineT20Draws", 4},
    {"onlineT20Wickets", 4}, {"onlineT20Runs", 4}, {"onlineListAWins", 4}, {"onlineListADraws", 4},
    {"onlineListAWickets", 4}, {"onlineListARuns", 4}, {"onlineFirstClassWins", 4},
    {"onlineFirstClassDraws", 4}, {"onlineFirstClassWickets", 4}, {"onlineFirstClassRuns", 4},
    {"onlineCustomWins", 4}, {"onlineCustomDraws", 4}, {"onlineCustomWickets", 4}, {"onlineCustomRuns", 4},
};

paKeyedBlob* buildLayout()
{
    paKeyedBlob* blob = new paKeyedBlob;
    for (const char* prefix : kBlockPrefixes) {
        blob->addField((std::string(prefix) + "wins").c_str(), 2);
        blob->addField((std::string(prefix) + "draws").c_str(), 2);
        CPlayerCareerStats::addKeyedLayout(blob, prefix);
    }
    for (const NamedStat& stat : kNamedStats)
        blob->addField(stat.name, uint32_t(stat.size));
    return blob;
}

// The named statistic's field, or null (block fields are not named statistics).
const NamedStat* findNamed(const char* name)
{
    // The match is exact and sees case, so "exp" and "Exp_HoursPlayed" stay apart. The name must
    // not be null, as strcmp reads it.
    for (const NamedStat& stat : kNamedStats)
        if (strcmp(stat.name, name) == 0)
            return &stat;
    return nullptr;
}
} // namespace

namespace {
// Made by start-up's init thread before the scripts run and read afterwards
// on the main thread only; released at shutdown.
paKeyedBlob* s_partyMemberStatsLayout = nullptr;
} // namespace

const paKeyedBlob& CPartyMemberStats::layout()
{
    buildLayout();
    return *s_partyMemberStatsLayout;
}

void CPartyMemberStats::buildLayout()
{
    // The leading :: picks the builder at the top of the file; the bare name would find this
    // member and call itself.
    if (!s_partyMemberStatsLayout)
        s_partyMemberStatsLayout = ::buildLayout();
}

void CPartyMemberStats::releaseLayout()
{
    delete s_partyMemberStatsLayout;
    // Cleared so that a later layout() builds a new layout instead of handing out the deleted one.
    s_partyMemberStatsLayout = nullptr;
}

void CPartyMemberStatsMatchType::addStats(const CPartyMemberStatsMatchType& other)
{
    // The sum is cut back to 16 bits: 65530 + 10 wins leaves 4.
    wins = uint16_t(wins + other.wins);
    draws = uint16_t(draws + other.draws);
    // The qualified name is needed: plain addStats(other) would choose this method again and never
    // end.
    CPlayerCareerStats::addStats(other);
}

int32_t CPartyMemberStats::getSaveSize() { return layout().headerSize() + int32_t(layout().getDataSize()); }

// The buffer holds the header, then the data, and m_base is where the data begins. The header is
// written once, here; reset clears from m_base on and so leaves it intact.
CPartyMemberStats::CPartyMemberStats() : m_data(new CDataBuffer(getSaveSize())), m_base(layout().headerSize())
{
    layout().writeHeader(m_data, 0);
    reset();
}

CPartyMemberStats::~CPartyMemberStats() { delete m_data; }

void CPartyMemberStats::reset()
{
    for (CPartyMemberStatsMatchType& b : m_blocks)
        b = CPartyMemberStatsMatchType();
    memset(m_data->data + m_base, 0, layout().getDataSize());
    writeBlocks();
}

// Builds the same names as the layout, prefix first, such as "onedaydraws". Between calls the
// image's block fields may lag behind m_blocks, which holds the current figures.
void CPartyMemberStats::writeBlocks()
{
    const paKeyedBlob& own = layout();
    for (int32_t i = 0; i < kBlocks; ++i) {
        const std::string prefix = kBlockPrefixes[i];
        writeSchemaFieldBe16(own, m_data, m_base, (prefix + "wins").c_str(), m_blocks[i].wins);
        writeSchemaFieldBe16(own, m_data, m_base, (prefix + "draws").c_str(), m_blocks[i].draws);
        m_blocks[i].writeKeyed(kBlockPrefixes[i], own, m_data, m_base);
    }
}

// A block changed after this call is not in the returned buffer until the next call writes the
// blocks again.
const CDataBuffer* CPartyMemberStats::getSaveData()
{
    writeBlocks();
    return m_data;
}

CPartyMemberStatsMatchType& CPartyMemberStats::getStatsForMatchType(int32_t matchType)
{
    // Values outside the first three are turned into kOther before indexing, so -1 and 7 both give
    // block 3.
    return m_blocks[matchType >= kTest && matchType <= kT20 ? matchType : kOther];
}

// The saved header describes its own fields, so an image with another set or order of fields can
// be read. Once the header is accepted the result is true, whatever the single fields give. The
// blocks loaded here enter the image with the next writeBlocks.
bool CPartyMemberStats::processSavedData(const CDataBuffer* buffer, int32_t position)
{
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, position);
    if (header == paKeyedBlob::kError)
        return false;
    const int32_t base = position + header;
    const paKeyedBlob& own = layout();
    for (int32_t i = 0; i < kBlocks; ++i) {
        const std::string prefix = kBlockPrefixes[i];
        // Starts from a new block, so nothing of the member's earlier figures survives in it.
        CPartyMemberStatsMatchType block;
        readKeyedFieldInt16(&stored, buffer, base, (prefix + "wins").c_str(), &block.wins, 0);
        readKeyedFieldInt16(&stored, buffer, base, (prefix + "draws").c_str(), &block.draws, 0);
        block.readKeyed(kBlockPrefixes[i], stored, buffer, base);
        m_blocks[i] = block;
    }
    for (const NamedStat& stat : kNamedStats) {
        uint8_t bytes[8] = {};
        // Anything but the full width counts as absent; clearing the bytes keeps a partial read
        // from being stored as a value.
        if (stored.readField(buffer, base, stat.name, bytes, stat.size) != stat.size)
            memset(bytes, 0, sizeof bytes);
        own.writeField(m_data, m_base, stat.name, bytes, stat.size);
    }
    return true;
}

bool CPartyMemberStats::readFieldByName(const char* name, void* destination, int32_t size) const
{
    const paKeyedBlob& own = layout();
    // Block fields are refused although the layout has them, because their bytes in the image may
    // be out of date.
    if (!findNamed(name) || size < 0)
        return false;
    return own.readField(m_data, m_base, name, destination, size) == size;
}

int32_t CPartyMemberStats::fieldSize(const char* name)
{
    const NamedStat* stat = findNamed(name);
    return stat ? stat->size : 0;
}

bool CPartyMemberStats::writeFieldByName(const char* name, const void* source, int32_t size)
{
    const NamedStat* stat = findNamed(name);
    if (!stat || size < 0)
        return false;
    // A longer source is cut to the statistic's width and the result is then false, though the cut
    // value is still written: 8 bytes offered to "ExpAward_LBW" store 2.
    const int32_t n = size < stat->size ? size : stat->size;
    layout().writeField(m_data, m_base, name, source, n);
    return n == size;
}

bool CPartyMemberStats::incrementStat(const char* name, int64_t amount)
{
    const NamedStat* stat = findNamed(name);
    if (!stat)
        return false;
    uint8_t bytes[8] = {};
    readFieldByName(name, bytes, stat->size);
    // The sum is made in 64 bits and its low bytes are kept, so a 2-byte counter at 65535 plus 1
    // becomes 0, and one at 0 plus -1 becomes 65535. Copying the low bytes first relies on a
    // little-endian host.
    uint64_t value = 0;
    memcpy(&value, bytes, size_t(stat->size));
    value += uint64_t(amount);
    memcpy(bytes, &value, size_t(stat->size));
    writeFieldByName(name, bytes, stat->size);
    return true;
}

uint32_t CPartyMemberStats::getExperience() const
{
    uint64_t exp = 0;
    readFieldByName("exp", &exp, 8);
    return uint32_t(exp);
}

namespace {

struct partyMemberStatsLevel {
    int32_t level; // 61 once past the last step
    uint32_t start; // the points at which it began
    uint32_t step;  // the points it takes
};

// The level that holds the points: steps of 1200, each 30 (k - 1) larger
// than the one before, up to the start of level 61.
partyMemberStatsLevel partyMemberStatsLevelOf(uint32_t experience)
{
    partyMemberStatsLevel at{1, 0, 1200};
    // start never passes experience, so the unsigned difference cannot wrap. The level test ends
    // the walk after 60 steps however many points there are.
    while (at.level <= CPartyMemberStats::kMaxLevel && experience - at.start >= at.step) {
        at.start += at.step;
        // Uses the level being left, so it must come before the increment: leaving level 1 makes
        // the step 1230, leaving level 2 makes it 1290.
        at.step += 30u * uint32_t(at.level);
        ++at.level;
    }
    return at;
}

} // namespace

int32_t CPartyMemberStats::levelFromExperience(uint32_t experience)
{
    // The walk answers 61 once past the last step, which is shown as 60.
    const int32_t level = partyMemberStatsLevelOf(experience).level;
    return level > kMaxLevel ? kMaxLevel : level;
}

bool CPartyMemberStats::experienceProgressInLevel(uint32_t experience, uint32_t* gained, uint32_t* step)
{
    // With 2500 points the walk takes 1200 and 1230, so level 3 began at 2430: gained is 70 and
    // step is 1290.
    const partyMemberStatsLevel at = partyMemberStatsLevelOf(experience);
    if (at.level > kMaxLevel)
        return false;
    *gained = experience - at.start;
    *step = at.step;
    return true;
}

int CPartyMemberStats::luaGetStat(lua_State* L)
{
    const char* name = luaL_checkstring(L, 2);
    const NamedStat* stat = findNamed(name);
    if (!stat)
        return lua_pushnil(L), 1;
    uint8_t bytes[8] = {};
    readFieldByName(name, bytes, stat->size);
    // The width decides the sign: after 1 is taken from 0, a 2-byte statistic reads as 65535 and a
    // 4-byte one as -1.
    switch (stat->size) {
    case 2: {
        uint16_t v;
        memcpy(&v, bytes, 2);
        lua_pushinteger(L, v);
        return 1;
    }
    case 4: {
        int32_t v;
        memcpy(&v, bytes, 4);
        lua_pushinteger(L, v);
        return 1;
    }
    default: {
        int64_t v;
        memcpy(&v, bytes, 8);
        return paLuaDetail::Arg<int64_t>::push(L, v);
    }
    }
}

namespace {
bool luaIncrementStat(CPartyMemberStats& stats, const char* name, paLuaInteger amount)
{
    return stats.incrementStat(name, int64_t(amount.value));
}

// The image is the record's own buffer: the view keeps the record alive.
paLuaView<CDataBuffer> luaStatsSaveData(CPartyMemberStats& stats)
{
    return {const_cast<CDataBuffer*>(stats.getSaveData())};
}

void luaStatsProcessSavedData(CPartyMemberStats& stats, lua_State* L, const CDataBuffer& buffer,
                              paLuaInteger position)
{
    // Tested before the cast to int32_t, so a large script number cannot turn into a valid
    // position. A position equal to the size passes and is left to the header read to judge.
    if (position.value < 0 || position.value > buffer.size)
        luaErrorf(L, "processSavedData: position %lld is outside the buffer's 0-%d", (long long)position.value,
                  int(buffer.size));
    stats.processSavedData(&buffer, int32_t(position.value));
}

// The block is fixed at compile time, which gives each property a getter without an argument. The
// view points into the record, so scripts change the block itself.
template <int32_t Which>
paLuaView<CPartyMemberStatsMatchType> luaStatsBlock(CPartyMemberStats& stats)
{
    return {&stats.block(Which)};
}

using MatchTypeStats = CPartyMemberStatsMatchType;
using S = CPartyMemberStats;
} // namespace

paLuaClassInfo g_CPartyMemberStatsMatchTypeClassInfo;
paLuaClassInfo g_CPartyMemberStatsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPartyMemberStats, g_CPartyMemberStatsRegistration);

void luaRegisterCPartyMemberStats(paLuaTableScope& scope)
{
    // The base class must be registered before luaBeginClass names it as the parent below.
    luaRunClassRegistration(scope, g_CPlayerCareerStatsRegistration);
    luaBeginClass<MatchTypeStats, CPlayerCareerStats>(scope, "CPartyMemberStatsMatchType")
        .ownedConstructor<>()
        .field("wins", &MatchTypeStats::wins)
        .field("draws", &MatchTypeStats::draws)
        .method("addStats", &MatchTypeStats::addStats);
// Makes one script method for each figure in TV_PARTY_MEMBER_TOTALS. The spelling "Indiviual" is
// part of the name that scripts call.
#define TV_PARTY_MEMBER_TOTAL(name) \
    .method("getOverallTotalForIndiviualStat_" #name, &S::overallTotal<&CPlayerCareerStats::name>)
    luaBeginClass<S>(scope, "CPartyMemberStats")
        .ownedConstructor<>()
        .rawMethod("getStat", &S::luaGetStat)
        .method("incrementStat", luaIncrementStat)
        .method("reset", &S::reset)
        .method("getSaveData", luaStatsSaveData)
        .method("processSavedData", luaStatsProcessSavedData)
        .property("xp", &S::getExperience)
        .property("level", &S::getLevel)
        .property("test", &luaStatsBlock<S::kTest>)
        .property("oneday", &luaStatsBlock<S::kOneDay>)
        .property("t20", &luaStatsBlock<S::kT20>)
        .property("other", &luaStatsBlock<S::kOther>) TV_PARTY_MEMBER_TOTALS(TV_PARTY_MEMBER_TOTAL);
#undef TV_PARTY_MEMBER_TOTAL
}
