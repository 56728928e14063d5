// The saved bytes of every match record are a file and wire format: each
// record, with every byte of its fields set, saves to the bytes pinned here,
// and what is read back saves to the same bytes again.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/rules/umpiring/CBallHistory.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/world/CGroundInfo.h"
#include "game/rules/scorecard/CInnings.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "game/rules/format/CMatchType.h"
#include "game/rules/scorecard/CPlayerStats.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using SavedBytes = std::vector<uint8_t>;

uint64_t fnv1a64(const SavedBytes& bytes)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

// Every byte of the record set, none alike in a row.
template <class T>
void fillPattern(T* record, uint8_t seed)
{
    auto* bytes = reinterpret_cast<uint8_t*>(static_cast<void*>(record));
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = uint8_t(seed + i * 131);
}

SavedBytes bytesOf(const CDataBuffer& buffer)
{
    return SavedBytes(buffer.data, buffer.data + buffer.size);
}

// A record saved into a blob of its own through the record's keyed fields.
template <class T>
SavedBytes saveKeyed(const T& record)
{
    paKeyedBlob schema;
    T::addKeyedFields(&schema);
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    record.writeKeyed(schema, &buffer, schema.writeHeader(&buffer, 0));
    return bytesOf(buffer);
}

template <class T>
SavedBytes resaveKeyed(const SavedBytes& bytes, T* into)
{
    CDataBuffer buffer(int32_t(bytes.size()));
    memcpy(buffer.data, bytes.data(), bytes.size());
    paKeyedBlob stored;
    const int32_t base = stored.readHeader(&buffer, 0);
    EXPECT_TRUE(into->readKeyed(stored, &buffer, base));
    return saveKeyed(*into);
}

SavedBytes saveMatchType(const CMatchType& m, const char* prefix)
{
    paKeyedBlob schema;
    CMatchType::declareSaveFields(&schema, prefix);
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    m.writeSaveData(schema, &buffer, schema.writeHeader(&buffer, 0), prefix);
    return bytesOf(buffer);
}

CMatchType patternMatchType()
{
    CMatchType m;
    fillPattern(&m, 3);
    m.setName("Pattern Cup");
    // Valid enough to be read back.
    m.ballsPerOver = 6;
    m.inningsPerSide = 2;
    m.numFieldingRestrictions = 3;
    m.ropeDistance = RD_Long;
    m.fieldingRestrictionsRope = RD_Medium;
    m.decideWinnerOfDrawnMatch = UseStatisticsToDecide;
    for (uint8_t* flag : {&m.nameValidForOnline, &m.isConsideredToBeUserCreatedContent, &m.bowlersHaveOverCap,
                          &m.wide_testMatchStyle, &m.noBall_freeHit, &m.decisionReviewsDontDecForUmpiresCall,
                          &m.stumpSponsorColoured, &m.useDifferentBallFromEachEnd, &m.havePowerplays,
                          &m.haveMandatoryPowerplay})
        *flag = *flag & 1;
    for (CFieldingRestriction& r : m.restrictions)
        r.powerPlayIsForBattingTeam &= 1;
    m.unused47 = 0;
    return m;
}

std::unique_ptr<CInnings> patternInnings()
{
    auto innings = std::make_unique<CInnings>();
    CInnings& i = *innings;
    // The scalars and the records in the lists, then lists that hold them.
    uint8_t* from = reinterpret_cast<uint8_t*>(&i.battingSide);
    for (size_t k = 0; k < offsetof(CInnings, playerStatistics); ++k)
        from[k] = uint8_t(17 + k * 131);
    i.declared = 1;
    i.inProgress = 1;
    for (int32_t p = 0; p < CInningsPlayerTable::kMaxPlayers; ++p) {
        CPlayerStats* stats = i.registerPlayer(500 + 13 * p);
        fillPattern(stats, uint8_t(p));
    }
    for (int32_t o = 0; o < 37; ++o) {
        CInningsOver* over = i.registerOver();
        fillPattern(over, uint8_t(o * 3));
    }
    for (int32_t d = 0; d < CInnings::kMaxDismissals; ++d) {
        CDismissal* dismissal = i.registerDismissal();
        fillPattern(dismissal, uint8_t(d * 7));
        dismissal->dismissalMethod = uint8_t(kDismissalBowled + d % 5); // none retired, so each stays its own
        dismissal->unused[0] = dismissal->unused[1] = 0;
    }
    i.unsuccessfulChallenges.counters[0] = 0xA5;
    i.unsuccessfulChallenges.counters[1] = 0x5A;
    return innings;
}

SavedBytes resaveInnings(const SavedBytes& bytes)
{
    auto read = std::make_unique<CInnings>();
    return resaveKeyed(bytes, read.get());
}

std::unique_ptr<CMatchResult> patternResult()
{
    auto r = std::make_unique<CMatchResult>();
    fillPattern(r.get(), 29);
    for (CInningsResult& k : r->innings) {
        k.declared = (k.reserved & 1) != 0;
        k.homeBatting = (k.reserved & 2) != 0;
        k.isSet = true;
        k.reserved = 0;
        for (CInningsBatsmanPerformance& b : k.batsmen)
            b.reserved = b.reserved2 = 0;
    }
    r->oversExpired = true;
    r->followOnEnforced = false;
    r->superOverActivated = true;
    return r;
}

SavedBytes saveResult(const CMatchResult& r)
{
    CDataBuffer buffer(CMatchResult::getSaveSize());
    r.save(&buffer, 0);
    return bytesOf(buffer);
}

SavedBytes resaveResult(const SavedBytes& bytes)
{
    CDataBuffer buffer(int32_t(bytes.size()));
    memcpy(buffer.data, bytes.data(), bytes.size());
    auto read = std::make_unique<CMatchResult>();
    EXPECT_TRUE(read->load(&buffer, 0));
    return saveResult(*read);
}

std::unique_ptr<CBallHistory> sampleHistory()
{
    auto h = std::make_unique<CBallHistory>();
    // Past the capacity, so the oldest have been dropped.
    for (int32_t i = 0; i < CBallHistory::kCapacity + 9; ++i)
        h->registerBall(70000 + i * 3, i * 5 - 9, i * 100003, -i * 7919, i % 7, i % 5, i % 11, i % 4, i % 3 == 0);
    return h;
}

SavedBytes saveHistory(const CBallHistory& h)
{
    CDataBuffer buffer(CBallHistory::getSaveSize());
    h.save(&buffer, 0);
    return bytesOf(buffer);
}

SavedBytes resaveHistory(const SavedBytes& bytes)
{
    CDataBuffer buffer(int32_t(bytes.size()));
    memcpy(buffer.data, bytes.data(), bytes.size());
    auto read = std::make_unique<CBallHistory>();
    EXPECT_TRUE(read->load(&buffer, 0));
    return saveHistory(*read);
}

CGroundInfo patternGround()
{
    CGroundInfo g;
    fillPattern(&g, 41);
    g.acceleratedWear = true;
    return g;
}

SavedBytes saveGround(const CGroundInfo& g)
{
    CDataBuffer buffer(CGroundInfo::getSaveSize());
    g.save(&buffer, 0);
    return bytesOf(buffer);
}

SavedBytes resaveGround(const SavedBytes& bytes)
{
    CDataBuffer buffer(int32_t(bytes.size()));
    memcpy(buffer.data, bytes.data(), bytes.size());
    CGroundInfo read;
    EXPECT_TRUE(read.load(&buffer, 0));
    return saveGround(read);
}

SavedBytes resaveMatchType(const SavedBytes& bytes, const char* prefix)
{
    CDataBuffer buffer(int32_t(bytes.size()));
    memcpy(buffer.data, bytes.data(), bytes.size());
    paKeyedBlob stored;
    const int32_t base = stored.readHeader(&buffer, 0);
    CMatchType read;
    const char* why = nullptr;
    EXPECT_TRUE(read.readSaveData(stored, &buffer, base, prefix, &why)) << (why ? why : "");
    return saveMatchType(read, prefix);
}

struct PinnedRecord {
    const char* name;
    SavedBytes (*save)();
    SavedBytes (*resave)(const SavedBytes&);
    size_t size;
    uint64_t hash;
};

CDismissal patternDismissal()
{
    CDismissal d;
    fillPattern(&d, 5);
    return d;
}

CPlayerStats patternStats()
{
    CPlayerStats s;
    fillPattern(&s, 11);
    return s;
}

const PinnedRecord kPinnedRecords[] = {
    {"MatchType", [] { return saveMatchType(patternMatchType(), ""); },
     [](const SavedBytes& b) { return resaveMatchType(b, ""); }, 755, 0x953bcd2387cc3e43ull},
    {"MatchTypeInTheMatchState", [] { return saveMatchType(patternMatchType(), "matchState"); },
     [](const SavedBytes& b) { return resaveMatchType(b, "matchState"); }, 755, 0xcc08ba07617e1036ull},
    {"Innings", [] { return saveKeyed(*patternInnings()); }, resaveInnings, 3382, 0xe3499744ce8e2e85ull},
    {"Dismissal", [] { return saveKeyed(patternDismissal()); },
     [](const SavedBytes& b) {
         CDismissal d;
         return resaveKeyed(b, &d);
     },
     108, 0xbd7697aa29666b58ull},
    {"PlayerStats", [] { return saveKeyed(patternStats()); },
     [](const SavedBytes& b) {
         CPlayerStats s;
         return resaveKeyed(b, &s);
     },
     244, 0x4f307a5c6ad0d0deull},
    {"MatchResult", [] { return saveResult(*patternResult()); }, resaveResult, 1280, 0x12361452eb45d030ull},
    {"BallHistory", [] { return saveHistory(*sampleHistory()); }, resaveHistory, 17554, 0x666348323a3083faull},
    {"GroundInfo", [] { return saveGround(patternGround()); }, resaveGround, 332, 0x64dd700189c45c0aull},
};

void PrintTo(const PinnedRecord& c, std::ostream* os)
{
    *os << c.name;
}

class RecordSavedBytes : public ::testing::TestWithParam<PinnedRecord> {};

TEST_P(RecordSavedBytes, AreThePinnedOnesAndSurviveARead)
{
    const PinnedRecord& c = GetParam();
    const SavedBytes saved = c.save();
    EXPECT_EQ(saved.size(), c.size);
    EXPECT_EQ(fnv1a64(saved), c.hash) << std::hex << "0x" << fnv1a64(saved);
    EXPECT_TRUE(c.resave(saved) == saved) << "read and saved again, every field comes back";
}

INSTANTIATE_TEST_SUITE_P(Records, RecordSavedBytes, ::testing::ValuesIn(kPinnedRecords),
                         [](const ::testing::TestParamInfo<PinnedRecord>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A match type saved with nothing but its balls an over, and arrays whose
// elements hold no fields: every other field reads as its missing value.
TEST(MatchTypeSavedBytes, ASaveWithNoFieldsReadsTheMissingValues)
{
    paKeyedBlob blob;
    blob.addField("ballsPerOver", 1);
    const char* const arrays[][2] = {
        {"inningsSchema", "inningsData"}, {"restrictionSchema", "restrictionData"}, {"sessionSchema", "sessionData"}};
    for (const auto& array : arrays) {
        blob.addField(array[0], uint32_t(paKeyedBlob::kHeaderFixedSize));
        blob.addField(array[1], 4);
    }
    CDataBuffer buffer(blob.headerSize() + int32_t(blob.getDataSize()));
    const int32_t base = blob.writeHeader(&buffer, 0);
    const uint8_t six = 6;
    blob.writeField(&buffer, base, "ballsPerOver", &six, 1);
    for (const auto& array : arrays) {
        const int32_t at = base + int32_t(blob.findField(array[0])->offset);
        const uint8_t header[6] = {0, 0, 0, 0, 0, 1}; // no fields, one byte an element
        buffer.writeAt(at, header, 6);
    }
    CMatchType read = patternMatchType();
    read.setName("Kept");
    const char* why = nullptr;
    ASSERT_TRUE(read.readSaveData(blob, &buffer, base, "", &why)) << (why ? why : "");
    CDataBuffer image(int32_t(sizeof read));
    memcpy(image.data, &read, sizeof read);
    EXPECT_EQ(std::string(read.name), "Kept");
    EXPECT_EQ(fnv1a64(bytesOf(image)), 0xfdf74792c9150ca6ull) << std::hex << "0x" << fnv1a64(bytesOf(image));
}

} // namespace
