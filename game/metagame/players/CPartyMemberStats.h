#pragma once
// What one party member has done across all modes: per match category wins,
// draws and career figures, the experience award counters, hours played,
// the experience points and the online points and results. The values live
// in a keyed image (the layout below, shared by every member) that the
// profile saves as its "stats" field and from which leaderboards and scripts
// read values by name. The named statistics are kept little-endian in the
// image; the per-category fields big-endian, like every keyed field.
//
// The per-category blocks are records of their own, written into the image
// when it is taken for a save.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/players/CPlayerCareerStats.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;
struct lua_State;

// One match category's career figures with the wins and draws.
struct CPartyMemberStatsMatchType : CPlayerCareerStats {
    uint16_t wins = 0;
    uint16_t draws = 0;

    // Wins and draws add (16-bit), then the career figures as
    // CPlayerCareerStats::addStats.
    void addStats(const CPartyMemberStatsMatchType& other);
};

// ORDER: the career figures summed over the four blocks by
// getOverallTotalForIndiviualStat_<name>.
#define TV_PARTY_MEMBER_TOTALS(X)                                                                                     \
    X(matchesPlayed) X(inningsBattedIn) X(hundreds) X(fifties) X(notOuts) X(ducks) X(runsScored) X(ballsFaced)      \
        X(runsFours) X(runsSixes) X(ballsBowled) X(runsConceded) X(wicketsTaken) X(maidensBowled) X(noBallsBowled) \
            X(widesBowled) X(catches) X(stumpings) X(runOuts) X(fiveWicketInnings) X(tenWicketMatches)

class CPartyMemberStats {
public:
    static constexpr int32_t kMaxLevel = 60;
    // The blocks by EMatchType: first class, list A, twenty over, other.
    static constexpr int32_t kBlocks = 4;
    enum Block : int32_t { kTest, kOneDay, kT20, kOther };

    CPartyMemberStats();
    ~CPartyMemberStats();
    CPartyMemberStats(const CPartyMemberStats&) = delete;
    CPartyMemberStats& operator=(const CPartyMemberStats&) = delete;

    // The process-wide layout: made by start-up before the scripts run
    // (buildLayout), or on first use where nothing did; released at
    // shutdown, once no record is left.
    static const paKeyedBlob& layout();
    static void buildLayout();
    static void releaseLayout();
    // Header plus data size of the layout: the profile's "stats" field.
    static int32_t getSaveSize();

    // Every block and every named statistic 0.
    void reset();
    // The image, with the blocks written into it; owned by the record.
    const CDataBuffer* getSaveData();
    // Reads a saved image whose header is at position: the blocks' fields
    // into the blocks (0 for absent ones) and every named statistic into the
    // image (0 when the saved image lacks it). False, with nothing changed,
    // when the header does not fit the buffer.
    bool processSavedData(const CDataBuffer* buffer, int32_t position);

    CPartyMemberStatsMatchType& block(int32_t which) { return m_blocks[which]; }
    const CPartyMemberStatsMatchType& block(int32_t which) const { return m_blocks[which]; }
    // The block of an EMatchType value: 0 test, 1 one-day, 2 twenty over,
    // any other value the other block.
    CPartyMemberStatsMatchType& getStatsForMatchType(int32_t matchType);
    // A career figure summed over the four blocks as an unsigned integer.
    template <auto Member>
    uint32_t overallTotal() const
    {
        uint32_t sum = 0;
        for (const CPartyMemberStatsMatchType& b : m_blocks)
            sum += uint32_t(b.*Member);
        return sum;
    }

    // Copies up to size bytes of the named statistic; true when exactly size
    // were copied (false for an unknown name).
    bool readFieldByName(const char* name, void* destination, int32_t size) const;
    bool writeFieldByName(const char* name, const void* source, int32_t size);
    // The named statistic's width in bytes; 0 for an unknown name.
    static int32_t fieldSize(const char* name);
    // The named statistic plus amount in its width (wrapping; 8-byte values
    // add the amount sign-extended). False for an unknown name.
    bool incrementStat(const char* name, int64_t amount);
    // The low 32 bits of "exp".
    uint32_t getExperience() const;
    int32_t getLevel() const { return levelFromExperience(getExperience()); }

    // Level 1 from 0 points; the step from level k to k + 1 is
    // 1200 + 15 k (k - 1) points; at most level 60.
    static int32_t levelFromExperience(uint32_t experience);
    // Below the threshold of level 61 (1,151,700 points): true, with the
    // points gained since the current level began and the size of its step.
    // From there on: false, the outputs untouched.
    static bool experienceProgressInLevel(uint32_t experience, uint32_t* gained, uint32_t* step);

    // Lua: getStat(name) -> nil for an unknown name or width; 1 and 2 bytes
    // unsigned, 4 signed, 8 a LargeInt. Hand-written: its result type depends
    // on the statistic.
    int luaGetStat(lua_State* L);

private:
    // Writes the blocks' fields into the image.
    void writeBlocks();

    CDataBuffer* m_data;
    int32_t m_base;
    CPartyMemberStatsMatchType m_blocks[kBlocks];
};

PA_LUA_CLASS(CPartyMemberStatsMatchType, g_CPartyMemberStatsMatchTypeClassInfo);
PA_LUA_CLASS(CPartyMemberStats, g_CPartyMemberStatsClassInfo);
extern int32_t g_CPartyMemberStatsRegistration;
// "CPartyMemberStatsMatchType" (constructible, derived from
// "CPlayerCareerStats": wins, draws, addStats) and "CPartyMemberStats"
// (constructible): getStat, incrementStat, reset, getSaveData,
// processSavedData, xp, level, the blocks test, oneday, t20 and other, and
// getOverallTotalForIndiviualStat_<figure>. Its getStatsForMatchType is
// added by the career library, which sees EMatchType.
void luaRegisterCPartyMemberStats(paLuaTableScope& scope);
