// The match state's keyed save: the schema's layout, a round trip of every
// saved field, counts and unused slots, absent fields and their defaults,
// the older field forms, and records that a load refuses.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/transport/UserId.h"
#include "game/rules/match/detail/CMatchStateSaveable.h"
#include "tests/game/rules/match_state_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using matchstatetest::newMatchState;

// A record with something in every saved part.
std::unique_ptr<CMatchState> filledMatchState()
{
    auto m = newMatchState();
    m->timeOfCreation = 0x0102030405060708;
    m->onlineMultiplayer = 1;
    m->onlineTournament = 1;
    m->matchType.setName("Two Day");
    m->matchType.inningsPerSide = 2;
    m->timeOfDay = 13.5f;
    m->matchStarted = 1;
    m->forciblyShowCareerPlayerStrikerIntro = 1;
    m->homeOfflineId = 77;
    m->awayOfflineId = -78;
    m->weatherForecast.firstDay = 40;
    m->difficulty = 3;
    m->groundInfo.boundaryDistance = 70.0f;
    m->loserIsKnockedOutOfCompetition = 1;
    strcpy(m->additionalMatchLogo, "logo");
    m->careerPlayerId = 1005;
    matchstatetest::fillClub(&m->home(), 1000);
    matchstatetest::fillClub(&m->away(), 2000);
    strcpy(m->registerUmpire(0)->name, "Dickie");
    m->umpireUniformConfig.hat.colours[1] = 9;
    m->incNumberOfTimesEarnedAward(1, 5);
    m->incNumberOfTimesEarnedAward(2, 33);
    EXPECT_TRUE(m->registerAllPlayers());
    m->innings[1].battingSide = 2;
    m->innings[3].legalBallsBowled = 17;
    strcpy(m->trophyModel, "cup");
    m->ifHomeWinsShowTrophyCutsceneForThisSide = -2;
    m->ifAwayWinsShowTrophyCutsceneForThisSide = 1;
    m->ifDrawShowTrophyCutsceneForThisSide = 70000;
    m->guidSequences[0] = 11;
    m->guidSequences[1] = 0x1234567890ull;
    m->ruleStateGuidSequence = 99;
    m->matchSeed = -5;
    m->ballStates[0].degradation = vec2(0.25f, 0.5f);
    m->ballStates[1].highestDegradation = vec2(0.75f, 1.0f);
    m->batStates[0].assetId = 1001;
    m->batStates[0].cherryCount = 10;
    m->batStates[0].cherries[9].a = 0.5f;
    m->batStates[25].assetId = 2003;
    m->ballIndex = 1;
    m->ballHistory.registerBall(1001, 2003, 4, 5, 6, 1, 0, 2, true);
    m->simulating = 1;
    m->battingSide = 2;
    m->keeperAssetId = 12;
    m->activeBowlerAssetId = 13;
    m->inactiveBowlerAssetId = 14;
    m->strikerAssetId = 15;
    m->nonStrikerAssetId = 16;
    m->strikerEnd = -1;
    m->homeUserId.id[0] = 0xAB;
    m->homeUserId.id[35] = 0xCD;
    m->homeUserId.valid = 1;
    m->matchProgression.bowlerRestrictions.count = 0;
    m->milestoneEntity.partnershipRuns = 51;
    m->milestoneEntity.partnershipMilestoneThisBall = 1;
    CPlayerStartInfo start;
    start.assetId = 7;
    start.position = vec2(3.0f, -4.0f);
    EXPECT_TRUE(m->playerStartInfoData.setPlayer(start, 1));
    strcpy(m->matchGuid, "0123456789abcdef0123456789abcdef");
    m->poolData.count = 3;
    for (int32_t i = 0; i < 3; ++i) {
        m->poolData.items[i].id = 1000 + i;
        m->poolData.items[i].staminaLevel = 0.5f + float(i);
        m->poolData.items[i].confidence = 0.25f;
        m->poolData.items[i].baseBowlingConfidence = 0.125f;
        m->poolData.items[i].baseBattingConfidence = 0.375f;
        m->poolData.items[i].bowlerBlockedUntil = uint16_t(300 + i);
        m->poolData.items[i].injuryLevel = uint8_t(2 + i);
    }
    m->crowdModifier = -3;
    EXPECT_TRUE(m->validate().ok()) << m->validate().field;
    return m;
}

// The save of a record: header at 0, data after it.
std::unique_ptr<CDataBuffer> saveOf(const CMatchState& m)
{
    auto buffer = std::make_unique<CDataBuffer>(CMatchStateSaveable::getSaveSize());
    CMatchStateSaveable saveable;
    saveable.matchState = m;
    saveable.writeSave(buffer.get());
    return buffer;
}

// The field's bytes in a save written with the full schema.
const uint8_t* fieldIn(const CDataBuffer& buffer, const char* name, uint32_t* size = nullptr)
{
    paKeyedBlob schema;
    CMatchState::declareSaveFields(&schema);
    const paKeyedBlobField* field = schema.findField(name);
    if (!field)
        return nullptr;
    if (size)
        *size = field->size;
    return buffer.data + schema.headerSize() + field->offset;
}

// A stored record of chosen fields: each field's bytes are made by a
// writer given the buffer offset of the field.
struct SaveField {
    const char* name;
    int32_t size;
    std::function<void(CDataBuffer*, int32_t)> write;
};
std::unique_ptr<CDataBuffer> recordOf(const std::vector<SaveField>& fields)
{
    paKeyedBlob schema;
    for (const SaveField& field : fields)
        schema.addField(field.name, uint32_t(field.size));
    auto buffer = std::make_unique<CDataBuffer>(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t base = schema.writeHeader(buffer.get(), 0);
    for (const SaveField& field : fields)
        if (field.write)
            field.write(buffer.get(), base + int32_t(schema.findField(field.name)->offset));
    return buffer;
}
SaveField beField(const char* name, uint32_t value, int32_t bytes)
{
    return SaveField{name, bytes, [=](CDataBuffer* buffer, int32_t at) {
                     for (int32_t i = 0; i < bytes; ++i)
                         buffer->data[at + i] = uint8_t(value >> (8 * (bytes - 1 - i)));
                 }};
}

bool loadState(CMatchState* m, CDataBuffer* buffer, const char** why = nullptr)
{
    paKeyedBlob schema;
    const int32_t header = schema.readHeader(buffer, 0);
    return header != paKeyedBlob::kError && m->readSaveData(schema, buffer, header, why);
}

// ---- Layout

TEST(MatchStateSave, SchemaLayout)
{
    paKeyedBlob schema;
    CMatchState::declareSaveFields(&schema);
    EXPECT_EQ(schema.getFieldCount(), 62);
    EXPECT_EQ(schema.headerSize(), 750);

    struct Row {
        const char* name;
        uint32_t size;
    };
    const Row rows[] = {
        {"matchType", 755},        {"groundInfo", 332},         {"umpires", 726},
        {"innings", 12502},        {"pitchCracksState", 306},   {"pitchDecayState", 4870},
        {"ballStates", 62},        {"batStates", 5878},         {"ballHistory", 17554},
        {"\"homeUserId3\"", 67},   {"\"awayUserId3\"", 67},     {"matchProgressionEntity", 588},
        {"milestoneEntity", 135},  {"scoreEntity", 339},        {"playerStartInfoData", 852},
        {"\"poolData3\"", 642},    {"\"poolData3\"Count", 2},   {"additionalMatchDescription", 128},
        {"timeOfCreation", 8},     {"crowdModifier", 1},
    };
    for (const Row& row : rows) {
        const paKeyedBlobField* field = schema.findField(row.name);
        ASSERT_NE(field, nullptr) << row.name;
        EXPECT_EQ(field->size, row.size) << row.name;
    }
    // Fields follow one another in the declared order.
    EXPECT_EQ(schema.findField("timeOfCreation")->offset, 0u);
    EXPECT_EQ(schema.findField("crowdModifier")->offset + 1, schema.getDataSize());
    // The quoted names are hashed with their quotes.
    EXPECT_EQ(schema.findField("homeUserId3"), nullptr);
    EXPECT_EQ(schema.findField("poolData3"), nullptr);
    EXPECT_EQ(CMatchStateSaveable::getSaveSize(), 750 + int32_t(schema.getDataSize()));
}

TEST(MatchStateSave, EveryFieldRoundTrips)
{
    auto source = filledMatchState();
    strcpy(source->additionalMatchDescription, "not read back");
    auto buffer = saveOf(*source);

    auto read = newMatchState();
    const char* why = nullptr;
    ASSERT_TRUE(loadState(read.get(), buffer.get(), &why)) << why;

    // What the save does not hold keeps the new record's values.
    auto expected = newMatchState();
    CMatchState& e = *expected;
    const CMatchState& s = *source;
    memcpy(static_cast<void*>(&e.matchType), &s.matchType, sizeof e.matchType);
    e.timeOfCreation = s.timeOfCreation;
    e.onlineMultiplayer = s.onlineMultiplayer;
    e.onlineTournament = s.onlineTournament;
    e.matchStarted = s.matchStarted;
    e.matchCompleted = s.matchCompleted;
    e.forciblyShowCareerPlayerStrikerIntro = s.forciblyShowCareerPlayerStrikerIntro;
    e.timeOfDay = s.timeOfDay;
    e.weatherForecast = s.weatherForecast;
    e.difficulty = s.difficulty;
    e.groundInfo = s.groundInfo;
    e.matchGuid[0] = 0;
    memcpy(e.matchGuid, s.matchGuid, sizeof e.matchGuid);
    e.loserIsKnockedOutOfCompetition = s.loserIsKnockedOutOfCompetition;
    memcpy(e.additionalMatchLogo, s.additionalMatchLogo, sizeof e.additionalMatchLogo);
    e.careerPlayerId = s.careerPlayerId;
    // A team configuration comes back as its own keyed form brings it.
    for (CTeamConfig* config : {&e.homeTeamConfig, &e.awayTeamConfig}) {
        const CTeamConfig& from = config == &e.homeTeamConfig ? s.homeTeamConfig : s.awayTeamConfig;
        CDataBuffer own(CTeamConfig::getSaveSize());
        from.save(&own, 0);
        ASSERT_TRUE(config->load(&own, 0));
    }
    e.homeUserId = s.homeUserId;
    e.awayUserId = s.awayUserId;
    e.homeOfflineId = s.homeOfflineId;
    e.awayOfflineId = s.awayOfflineId;
    e.umpires = s.umpires;
    e.umpireUniformConfig = s.umpireUniformConfig;
    memcpy(e.homeAwards, s.homeAwards, sizeof e.homeAwards);
    memcpy(e.awayAwards, s.awayAwards, sizeof e.awayAwards);
    e.poolData = s.poolData;
    memcpy(e.trophyModel, s.trophyModel, sizeof e.trophyModel);
    e.ifHomeWinsShowTrophyCutsceneForThisSide = s.ifHomeWinsShowTrophyCutsceneForThisSide;
    e.ifAwayWinsShowTrophyCutsceneForThisSide = s.ifAwayWinsShowTrophyCutsceneForThisSide;
    e.ifDrawShowTrophyCutsceneForThisSide = s.ifDrawShowTrophyCutsceneForThisSide;
    for (int32_t i = 0; i < CMatchState::kInnings; ++i)
        e.innings[i] = s.innings[i];
    e.matchSeed = s.matchSeed;
    e.pitchCrackState = s.pitchCrackState;
    e.pitchDecayState = s.pitchDecayState;
    e.ballStates[0] = s.ballStates[0];
    e.ballStates[1] = s.ballStates[1];
    for (int32_t i = 0; i < CMatchState::kBatStates; ++i)
        e.batStates[i] = s.batStates[i];
    e.ballIndex = s.ballIndex;
    e.ballHistory = s.ballHistory;
    e.simulating = s.simulating;
    e.battingSide = s.battingSide;
    e.keeperAssetId = s.keeperAssetId;
    e.activeBowlerAssetId = s.activeBowlerAssetId;
    e.inactiveBowlerAssetId = s.inactiveBowlerAssetId;
    e.strikerAssetId = s.strikerAssetId;
    e.nonStrikerAssetId = s.nonStrikerAssetId;
    e.strikerEnd = s.strikerEnd;
    e.crowdModifier = s.crowdModifier;
    memcpy(e.guidSequences, s.guidSequences, sizeof e.guidSequences);
    e.ruleStateGuidSequence = s.ruleStateGuidSequence;
    e.matchProgression = s.matchProgression;
    e.milestoneEntity = s.milestoneEntity;
    e.scoreEntity = s.scoreEntity;
    e.playerStartInfoData = s.playerStartInfoData;
    e.loadedFromSave = 1;

    EXPECT_EQ(read->loadedFromSave, 1);
    EXPECT_STREQ(read->additionalMatchDescription, "");
    // Part by part first, so that a failure names the part.
    EXPECT_EQ(memcmp(&read->matchType, &e.matchType, sizeof e.matchType), 0);
    EXPECT_EQ(memcmp(&read->homeTeamConfig, &e.homeTeamConfig, sizeof e.homeTeamConfig), 0);
    EXPECT_EQ(memcmp(&read->innings, &e.innings, sizeof e.innings), 0);
    EXPECT_EQ(memcmp(&read->umpires, &e.umpires, sizeof e.umpires), 0);
    EXPECT_EQ(memcmp(&read->poolData, &e.poolData, sizeof e.poolData), 0);
    EXPECT_EQ(memcmp(&read->batStates, &e.batStates, sizeof e.batStates), 0);
    EXPECT_EQ(memcmp(&read->ballHistory, &e.ballHistory, sizeof e.ballHistory), 0);
    EXPECT_EQ(memcmp(&read->homeUserId, &e.homeUserId, sizeof e.homeUserId), 0);
    EXPECT_EQ(memcmp(&read->milestoneEntity, &e.milestoneEntity, sizeof e.milestoneEntity), 0);
    EXPECT_EQ(memcmp(read.get(), &e, sizeof e), 0);
}

TEST(MatchStateSave, CountsAreBigEndianAndUnusedSlotsZero)
{
    auto m = filledMatchState();
    ASSERT_EQ(m->umpires.count, 1);
    ASSERT_EQ(m->poolData.count, 3);
    auto buffer = saveOf(*m);

    struct Row {
        const char* name;
        uint8_t high;
        uint8_t low;
    };
    const Row rows[] = {
        {"umpiresCount", 0, 1},        {"\"poolData3\"Count", 0, 3},        {"inningsCount", 0, 4},
        {"ballStatesCount", 0, 2},     {"batStatesCount", 0, 26},           {"guidSequenceCount", 0, 2},
        {"m_homeAwardsEarnedThisMatchCount", 0, 34}, {"m_awayAwardsEarnedThisMatchCount", 0, 34},
    };
    for (const Row& row : rows) {
        const uint8_t* bytes = fieldIn(*buffer, row.name);
        ASSERT_NE(bytes, nullptr) << row.name;
        EXPECT_EQ(bytes[0], row.high) << row.name;
        EXPECT_EQ(bytes[1], row.low) << row.name;
    }
    // Past the written elements the arrays hold zero bytes.
    struct Unused {
        const char* name;
        int32_t header;
        int32_t elementSize;
        int32_t written;
    };
    const Unused unused[] = {{"umpires", 126, 300, 1}, {"\"poolData3\"", 90, 23, 3}};
    for (const Unused& row : unused) {
        uint32_t size = 0;
        const uint8_t* bytes = fieldIn(*buffer, row.name, &size);
        const int32_t from = row.header + row.elementSize * row.written;
        for (int32_t i = from; i < int32_t(size); ++i)
            ASSERT_EQ(bytes[i], 0) << row.name << " byte " << i;
    }
    // A pool entry is big-endian: id 1000 is 00 00 03 E8.
    const uint8_t* pool = fieldIn(*buffer, "\"poolData3\"") + 90;
    EXPECT_EQ(pool[2], 0x03);
    EXPECT_EQ(pool[3], 0xE8);
    // The creation time is big-endian too.
    EXPECT_EQ(fieldIn(*buffer, "timeOfCreation")[0], 0x01);
}

// ---- Absent fields, counts beyond the capacities, older forms

TEST(MatchStateSave, AbsentFieldsKeepOrDefault)
{
    auto m = filledMatchState();
    auto before = std::make_unique<CMatchState>(*m);
    // Only the match seed is stored.
    auto buffer = recordOf({beField("matchSeed", 0, 4)});
    ASSERT_TRUE(loadState(m.get(), buffer.get()));
    EXPECT_EQ(m->timeOfCreation, 0) << "an absent creation time reads 0";
    EXPECT_EQ(m->loserIsKnockedOutOfCompetition, 0);
    EXPECT_EQ(m->ifDrawShowTrophyCutsceneForThisSide, 0);
    EXPECT_EQ(memcmp(&m->innings, &before->innings, sizeof m->innings), 0) << "absent innings are kept";
    EXPECT_EQ(memcmp(&m->umpires, &before->umpires, sizeof m->umpires), 0);
    EXPECT_EQ(memcmp(&m->poolData, &before->poolData, sizeof m->poolData), 0);
    EXPECT_EQ(memcmp(&m->homeUserId, &before->homeUserId, sizeof m->homeUserId), 0);
    EXPECT_EQ(m->careerPlayerId, before->careerPlayerId);
    EXPECT_EQ(m->loadedFromSave, 1);
}

TEST(MatchStateSave, CountsAreCutToTheCapacities)
{
    auto source = filledMatchState();
    source->innings[0].legalBallsBowled = 41;
    // Six innings stored: the four the record holds are read.
    paKeyedBlob inner;
    CInnings::addKeyedFields(&inner);
    const int32_t header = inner.headerSize();
    const int32_t stride = int32_t(inner.getDataSize());
    auto buffer = recordOf({
        beField("inningsCount", 6, 2),
        SaveField{"innings", header + 6 * stride,
              [&](CDataBuffer* out, int32_t at) {
                  inner.writeHeader(out, at);
                  for (int32_t i = 0; i < 6; ++i)
                      source->innings[i % 4].writeKeyed(inner, out, at + header + i * stride);
              }},
    });
    auto m = newMatchState();
    const char* why = nullptr;
    ASSERT_TRUE(loadState(m.get(), buffer.get(), &why)) << why;
    EXPECT_EQ(m->innings[0].legalBallsBowled, 41);
    EXPECT_EQ(m->innings[3].legalBallsBowled, 17);
    EXPECT_EQ(m->innings[1].battingSide, 2);
}

TEST(MatchStateSave, OlderFormsAreRead)
{
    // "poolData" of 2 entries and a 16-byte "homeUserId", no current forms.
    auto buffer = recordOf({
        SaveField{"poolData", 400,
              [](CDataBuffer* out, int32_t at) {
                  const int32_t words[4] = {2, 24, 0, 0};
                  out->writeAt(at, words, sizeof words);
                  for (int32_t i = 0; i < 2; ++i) {
                      const int32_t id = 500 + i;
                      const float stamina = 0.75f;
                      const uint16_t blocked = 9;
                      const uint8_t injury = 4;
                      const int32_t entry = at + 16 + 16 * i;
                      out->writeAt(entry, &id, 4);
                      out->writeAt(entry + 4, &stamina, 4);
                      out->writeAt(entry + 12, &blocked, 2);
                      out->writeAt(entry + 14, &injury, 1);
                  }
              }},
        SaveField{"homeUserId", 16,
              [](CDataBuffer* out, int32_t at) {
                  for (int32_t i = 0; i < 16; ++i)
                      out->data[at + i] = uint8_t(0x10 + i);
              }},
    });
    auto m = newMatchState();
    const char* why = nullptr;
    ASSERT_TRUE(loadState(m.get(), buffer.get(), &why)) << why;
    ASSERT_EQ(m->poolData.count, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(m->poolData.items[i].id, 500 + i);
        EXPECT_EQ(m->poolData.items[i].staminaLevel, 0.75f);
        EXPECT_EQ(m->poolData.items[i].bowlerBlockedUntil, 9);
        EXPECT_EQ(m->poolData.items[i].injuryLevel, 4);
        EXPECT_EQ(m->poolData.items[i].baseBowlingConfidence, 0.5f);
        EXPECT_EQ(m->poolData.items[i].baseBattingConfidence, 0.5f);
    }
    const UserId home = m->getHomeUserId();
    EXPECT_TRUE(home.isValid());
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(home.id[i], 0x10 + i);
    for (int32_t i = 8; i < UserId::kIdBytes; ++i)
        EXPECT_EQ(home.id[i], 0) << "only the platform id is kept";
}

// A stored pool entry's floats: 4 bytes are float bits, 1 or 2 an integer.
TEST(MatchStateSave, PoolEntryWidths)
{
    auto buffer = recordOf({
        beField("\"poolData3\"Count", 1, 2),
        SaveField{"\"poolData3\"", 6 + 12 * 3 + 7,
              [](CDataBuffer* out, int32_t at) {
                  paKeyedBlob inner;
                  inner.addField("id", 1);
                  inner.addField("staminaLevel", 2);
                  inner.addField("confidence", 4);
                  const int32_t data = at + inner.writeHeader(out, at);
                  const uint8_t bytes[7] = {200, 0x01, 0x00, 0x3F, 0x80, 0x00, 0x00};
                  out->writeAt(data, bytes, 7);
              }},
    });
    auto m = filledMatchState();
    ASSERT_TRUE(loadState(m.get(), buffer.get()));
    ASSERT_EQ(m->poolData.count, 1);
    EXPECT_EQ(m->poolData.items[0].id, 200);
    EXPECT_EQ(m->poolData.items[0].staminaLevel, 256.0f);
    EXPECT_EQ(m->poolData.items[0].confidence, 1.0f);
    EXPECT_EQ(m->poolData.items[0].baseBattingConfidence, 0.0f) << "absent entry fields read 0";
    EXPECT_EQ(m->poolData.items[0].injuryLevel, 0);
}

// ---- Records a load refuses: the match state stays as it was.

struct RefusedRow {
    const char* label;
    std::function<std::unique_ptr<CDataBuffer>()> record;
    const char* field;
};

TEST(MatchStateSave, RefusedRecordsChangeNothing)
{
    const RefusedRow rows[] = {
        {"a difficulty outside the enum",
         [] {
             auto bad = filledMatchState();
             bad->difficulty = 9;
             return saveOf(*bad);
         },
         "difficulty"},
        {"an unterminated match guid",
         [] {
             auto bad = filledMatchState();
             memset(bad->matchGuid, 'x', sizeof bad->matchGuid);
             return saveOf(*bad);
         },
         "matchGuid"},
        {"an old pool above its capacity",
         [] {
             return recordOf({SaveField{"poolData", 400, [](CDataBuffer* out, int32_t at) {
                                        const int32_t words[2] = {30, 24};
                                        out->writeAt(at, words, sizeof words);
                                    }}});
         },
         "poolData"},
        {"an umpire array shorter than its count",
         [] {
             // Elements of 32 bytes in a field with room for none.
             return recordOf({beField("umpiresCount", 2, 2), SaveField{"umpires", 18, [](CDataBuffer* out, int32_t at) {
                                                                      paKeyedBlob inner;
                                                                      inner.addField("name", 32);
                                                                      inner.writeHeader(out, at);
                                                                  }}});
         },
         "umpires"},
        {"a ground record whose header does not fit",
         [] {
             return recordOf({SaveField{"groundInfo", 6, [](CDataBuffer* out, int32_t at) {
                                        out->data[at + 1] = 40; // 40 fields in 6 bytes
                                    }}});
         },
         "groundInfo"},
    };
    for (const RefusedRow& row : rows) {
        auto m = filledMatchState();
        const auto before = std::make_unique<CMatchState>(*m);
        auto buffer = row.record();
        const char* why = nullptr;
        EXPECT_FALSE(loadState(m.get(), buffer.get(), &why)) << row.label;
        EXPECT_STREQ(why, row.field) << row.label;
        EXPECT_EQ(memcmp(m.get(), before.get(), sizeof(CMatchState)), 0) << row.label;
    }
}

TEST(MatchStateSave, SaveableReportsACorruptLoad)
{
    CMatchStateSaveable saveable;
    saveable.matchState.matchSeed = 8;
    auto bad = filledMatchState();
    bad->ballIndex = 3;
    auto buffer = saveOf(*bad);
    EXPECT_FALSE(saveable.processSavedData(buffer.get()));
    EXPECT_EQ(saveable.lastLoadError(), CPANetErrorInfo::FromErrorCode(NET_SAVE_FILE_CORRUPT));
    EXPECT_STREQ(saveable.lastLoadFault(), "ballIndex");
    EXPECT_EQ(saveable.matchState.matchSeed, 8);

    auto good = saveOf(*filledMatchState());
    EXPECT_TRUE(saveable.processSavedData(good.get()));
    EXPECT_FALSE(saveable.lastLoadError().isError());
    EXPECT_EQ(saveable.lastLoadFault(), nullptr);
    EXPECT_EQ(saveable.matchState.matchSeed, -5);

    // A buffer too short for any header.
    CDataBuffer tiny(3);
    EXPECT_FALSE(saveable.processSavedData(&tiny));
    EXPECT_STREQ(saveable.lastLoadFault(), "header");
}

TEST(MatchStateSave, GetSaveDataWritesAllAtOnce)
{
    CMatchStateSaveable saveable;
    saveable.matchState = *filledMatchState();
    paKeyedBlob schema;
    saveable.declareSaveFields(schema);
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    int32_t progress[4] = {};
    EXPECT_TRUE(saveable.getSaveData(&buffer, schema.writeHeader(&buffer, 0), &schema, 0.0f, progress));
    auto direct = saveOf(saveable.matchState);
    EXPECT_EQ(memcmp(buffer.data, direct->data, size_t(buffer.size)), 0);
}

} // namespace
