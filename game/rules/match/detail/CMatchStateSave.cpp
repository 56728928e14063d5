// The keyed save record of a match state: every nested record in its own
// schema, counts big-endian, and the older field forms a load still takes.
#include "game/rules/match/detail/CMatchState.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

constexpr const char* kMatchTypePrefix = "matchState";
// These three names hold their quote characters; the hashes are over them.
constexpr const char* kHomeUserId = "\"homeUserId3\"";
constexpr const char* kAwayUserId = "\"awayUserId3\"";
constexpr const char* kPoolCount = "\"poolData3\"Count";
constexpr const char* kPool = "\"poolData3\"";
// The older forms.
constexpr const char* kOldHomeUserId = "homeUserId";
constexpr const char* kOldAwayUserId = "awayUserId";
constexpr const char* kOldPool = "poolData";
constexpr int32_t kOldUserIdSize = 16;

constexpr int32_t kBallStates = 2;
constexpr int32_t kGuidSequences = 2;

// A raw member copied as it lies.
#define TV_RAW(member, name) PA_SAVED_FIELD_AS(CMatchState, member, name, Raw)

// ---- Nested schemas

void addUserIdFields(paKeyedBlob* blob)
{
    blob->addField("userId", sizeof(CPackedUserId::id));
    blob->addField("valid", 1);
}

void addPoolEntryFields(paKeyedBlob* blob)
{
    blob->addField("id", 4);
    blob->addField("staminaLevel", 4);
    blob->addField("confidence", 4);
    blob->addField("baseBowlingConfidence", 4);
    blob->addField("baseBattingConfidence", 4);
    blob->addField("bowlerBlockedUntil", 2);
    blob->addField("injuryLevel", 1);
}

void addMatchTypeFields(paKeyedBlob* blob) { CMatchType::declareSaveFields(blob, kMatchTypePrefix); }


uint32_t floatBits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The buffer offset where a nested field starts, -1 when the stored record
// lacks it, -2 when it lies outside the buffer.
int32_t nestedStart(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name)
{
    const paKeyedBlobField* field = blob.findField(name);
    if (!field)
        return -1;
    const int64_t start = int64_t(base) + field->offset;
    if (base < 0 || start + field->size > buffer->size)
        return -2;
    return int32_t(start);
}

// A load in progress: remembers the first field at fault.
struct Load {
    const paKeyedBlob& blob;
    const CDataBuffer* buffer;
    int32_t base;
    const char* fault = nullptr;

    void check(bool sound, const char* name)
    {
        if (!sound && !fault)
            fault = name;
    }
    void raw(CMatchState* m, const paSchemaField& field)
    {
        check(readSchemaFields(blob, buffer, base, m, &field, 1), field.name);
    }
    uint16_t count(const char* name)
    {
        uint16_t value = 0;
        check(readSchemaCount(blob, buffer, base, name, &value), name);
        return value;
    }
    int32_t int32(const char* name)
    {
        uint32_t value = 0;
        check(blob.readFieldInt32(buffer, base, name, &value, 0) != paKeyedBlob::kError, name);
        return int32_t(value);
    }
    // A nested record read with its own load(buffer, offset).
    template <class R>
    void nested(R* record, const char* name)
    {
        const int32_t start = nestedStart(blob, buffer, base, name);
        if (start == -1)
            return;
        check(start >= 0 && record->load(buffer, start), name);
    }
    // A nested array of n elements, each handed to read(inner, at, i);
    // false when absent, or when its header, its elements or a read is at
    // fault (the load then fails).
    template <class Read>
    bool array(const char* name, int32_t n, Read read)
    {
        const paArrayRead found = readArray(blob, buffer, base, name, n, read);
        check(found != paArrayRead::Corrupt, name);
        return found == paArrayRead::Read;
    }
    // A nested record read with its own keyed reader after its header.
    template <class R>
    void nestedKeyed(R* record, const char* name)
    {
        const int32_t start = nestedStart(blob, buffer, base, name);
        if (start == -1)
            return;
        paKeyedBlob schema;
        const int32_t header = start >= 0 ? schema.readHeader(buffer, start) : paKeyedBlob::kError;
        check(header != paKeyedBlob::kError && record->readKeyed(schema, buffer, start + header), name);
    }
};

// A pool entry's float: 4 stored bytes are big-endian float bits, 1 or 2 an
// integer; absent (or another width) gives 0.
bool readPoolFloat(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name, float* out)
{
    uint8_t bytes[8];
    uint32_t size = 0;
    *out = 0.0f;
    switch (blob.readScalar(buffer, base, name, bytes, &size)) {
    case paKeyedBlob::kOutside: return false;
    case paKeyedBlob::kAbsent:
    case paKeyedBlob::kOtherSize: return true;
    case paKeyedBlob::kRead: break;
    }
    if (size == 4) {
        const uint32_t bits = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
        memcpy(out, &bits, sizeof bits);
    } else if (size == 1) {
        *out = float(bytes[0]);
    } else if (size == 2) {
        *out = float(uint32_t(bytes[0]) << 8 | bytes[1]);
    }
    return true;
}

// One pool entry at base; false when a stored field lies outside it.
bool readPoolEntry(const paKeyedBlob& inner, const CDataBuffer* buffer, int32_t base, CMatchStatePoolEntry* entry)
{
    uint32_t id = 0;
    bool sound = inner.readFieldInt32(buffer, base, "id", &id, 0) != paKeyedBlob::kError;
    entry->id = int32_t(id);
    sound &= readPoolFloat(inner, buffer, base, "staminaLevel", &entry->staminaLevel);
    sound &= readPoolFloat(inner, buffer, base, "confidence", &entry->confidence);
    sound &= readPoolFloat(inner, buffer, base, "baseBowlingConfidence", &entry->baseBowlingConfidence);
    sound &= readPoolFloat(inner, buffer, base, "baseBattingConfidence", &entry->baseBattingConfidence);
    sound &= readKeyedFieldInt16(&inner, buffer, base, "bowlerBlockedUntil", &entry->bowlerBlockedUntil, 0) !=
             paKeyedBlob::kError;
    sound &= inner.readFieldInt8(buffer, base, "injuryLevel", &entry->injuryLevel, 0) != paKeyedBlob::kError;
    return sound;
}

void writePoolEntry(const paKeyedBlob& inner, CDataBuffer* buffer, int32_t base, const CMatchStatePoolEntry& entry)
{
    writeSchemaFieldBe(inner, buffer, base, "id", uint32_t(entry.id), 4);
    writeSchemaFieldBe(inner, buffer, base, "staminaLevel", floatBits(entry.staminaLevel), 4);
    writeSchemaFieldBe(inner, buffer, base, "confidence", floatBits(entry.confidence), 4);
    writeSchemaFieldBe(inner, buffer, base, "baseBowlingConfidence", floatBits(entry.baseBowlingConfidence), 4);
    writeSchemaFieldBe(inner, buffer, base, "baseBattingConfidence", floatBits(entry.baseBattingConfidence), 4);
    writeSchemaFieldBe(inner, buffer, base, "bowlerBlockedUntil", entry.bowlerBlockedUntil, 2);
    writeSchemaFieldBe(inner, buffer, base, "injuryLevel", entry.injuryLevel, 1);
}

// A user id: its own header, then "userId" 36 and "valid" 1.
void writeUserId(const paKeyedBlob& outer, CDataBuffer* buffer, int32_t base, const char* name,
                 const CPackedUserId& id)
{
    paKeyedBlob schema;
    addUserIdFields(&schema);
    const int32_t start = base + int32_t(outer.findField(name)->offset);
    const int32_t data = start + schema.writeHeader(buffer, start);
    schema.writeField(buffer, data, "userId", id.id, sizeof id.id);
    schema.writeField(buffer, data, "valid", &id.valid, 1);
}

struct UserIdRecord {
    CPackedUserId* id;
    bool readKeyed(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t data)
    {
        bool valid = false;
        const bool sound = schema.readField(buffer, data, "userId", id->id, sizeof id->id) != paKeyedBlob::kError &&
                           schema.readFieldBool(buffer, data, "valid", &valid, false) != paKeyedBlob::kError;
        id->valid = valid ? 1 : 0;
        return sound;
    }
};

// The older 16-byte user id: its first 8 bytes are a platform id.
void readOldUserId(Load& load, const char* name, CPackedUserId* id)
{
    uint8_t stored[kOldUserIdSize] = {};
    const int32_t read = load.blob.readField(load.buffer, load.base, name, stored, kOldUserIdSize);
    load.check(read != paKeyedBlob::kError, name);
    if (read <= 0)
        return;
    memset(id, 0, sizeof *id);
    memcpy(id->id, stored, 8);
    id->valid = 1;
}

// The older pool: a raw fixed list of 24 entries of 16 bytes.
struct OldPoolEntry {
    int32_t id;
    float staminaLevel;
    float confidence;
    uint16_t bowlerBlockedUntil;
    uint8_t injuryLevel;
    uint8_t unused;
};
static_assert(sizeof(OldPoolEntry) == 16);
struct OldPool {
    int32_t count;
    int32_t capacity;
    int32_t reserved[2];
    OldPoolEntry items[CMatchState::kMaxPoolEntries];
};
static_assert(sizeof(OldPool) == 400);

void readOldPool(Load& load, CMatchState* m)
{
    OldPool pool{};
    const int32_t read = load.blob.readField(load.buffer, load.base, kOldPool, &pool, int32_t(sizeof pool));
    load.check(read != paKeyedBlob::kError, kOldPool);
    if (read <= 0)
        return;
    // A count the list cannot hold marks the save as damaged; what fits is
    // still taken.
    constexpr int32_t kMax = CMatchState::kMaxPoolEntries;
    load.check(pool.count >= 0 && pool.count <= kMax, kOldPool);
    const int32_t n = pool.count < 0 ? 0 : std::min(pool.count, kMax);
    for (int32_t i = 0; i < n && m->poolData.count < kMax; ++i) {
        CMatchStatePoolEntry& entry = m->poolData.items[m->poolData.count++];
        entry = CMatchStatePoolEntry{};
        entry.id = pool.items[i].id;
        entry.staminaLevel = pool.items[i].staminaLevel;
        entry.confidence = pool.items[i].confidence;
        entry.bowlerBlockedUntil = pool.items[i].bowlerBlockedUntil;
        entry.injuryLevel = pool.items[i].injuryLevel;
        entry.baseBowlingConfidence = 0.5f;
        entry.baseBattingConfidence = 0.5f;
    }
}

// The members copied as they lie, in the groups the load reads them.
const paSchemaField kRawFields[] = {
    TV_RAW(onlineMultiplayer, "onlineMultiplayer"),
    TV_RAW(onlineTournament, "onlineTournament"),
    TV_RAW(timeOfDay, "timeOfDay"),
    TV_RAW(matchStarted, "matchStarted"),
    TV_RAW(matchCompleted, "matchCompleted"),
    TV_RAW(forciblyShowCareerPlayerStrikerIntro, "forciblyShowCareerPlayerStrikerIntro"),
    TV_RAW(homeOfflineId, "homeOfflineId"),
    TV_RAW(awayOfflineId, "awayOfflineId"),
    TV_RAW(weatherForecast, "weatherForecast"),
    TV_RAW(difficulty, "difficulty"),
};
const paSchemaField kRawLogoFields[] = {
    TV_RAW(additionalMatchLogo, "additionalMatchLogo"),
    TV_RAW(careerPlayerId, "careerPlayerId"),
};
const paSchemaField kRawPlayFields[] = {
    TV_RAW(simulating, "simulating"),
    TV_RAW(battingSide, "battingSide"),
    TV_RAW(keeperAssetId, "keeperAssetId"),
    TV_RAW(activeBowlerAssetId, "activeBowlerAssetId"),
    TV_RAW(inactiveBowlerAssetId, "inactiveBowlerAssetId"),
    TV_RAW(strikerAssetId, "strikerAssetId"),
    TV_RAW(nonStrikerAssetId, "nonStrikerAssetId"),
    TV_RAW(strikerEnd, "strikerEnd"),
};
const paSchemaField kRawTailFields[] = {
    TV_RAW(playerStartInfoData, "playerStartInfoData"),
    TV_RAW(matchGuid, "matchGuid"),
    TV_RAW(crowdModifier, "crowdModifier"),
};
// Read one by one where they fall (the description is never read back).
const paSchemaField kRawOtherFields[] = {
    TV_RAW(loserIsKnockedOutOfCompetition, "loserIsKnockedOutOfCompetition"),
    TV_RAW(additionalMatchDescription, "additionalMatchDescription"),
    TV_RAW(umpireUniformConfig, "umpireUniformConfig"),
    TV_RAW(trophyModel, "trophyModel"),
    TV_RAW(ruleStateGuidSequence, "ruleStateGuidSequence"),
    TV_RAW(matchSeed, "matchSeed"),
    TV_RAW(ballIndex, "ballIndex"),
};

// A nested record written with its own save(buffer, offset).
template <class R>
void writeNested(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, const R& record)
{
    record.save(buffer, base + int32_t(blob.findField(name)->offset));
}

// A nested record written with its own keyed writer after its header.
template <class R>
void writeNestedKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, const R& record)
{
    paKeyedBlob schema;
    R::addKeyedFields(&schema);
    const int32_t start = base + int32_t(blob.findField(name)->offset);
    record.writeKeyed(schema, buffer, start + schema.writeHeader(buffer, start));
}

} // namespace

// ORDER: the save schema (its order fixes the layout).
void CMatchState::declareSaveFields(paKeyedBlob* blob)
{
    blob->addField("timeOfCreation", 8);
    blob->addField("onlineMultiplayer", 1);
    blob->addField("onlineTournament", 1);
    blob->addField("matchType", uint32_t(nestedArraySize(addMatchTypeFields, 1)));
    blob->addField("timeOfDay", 4);
    blob->addField("matchStarted", 1);
    blob->addField("matchCompleted", 1);
    blob->addField("forciblyShowCareerPlayerStrikerIntro", 1);
    blob->addField("homeOfflineId", 8);
    blob->addField("awayOfflineId", 8);
    blob->addField("weatherForecast", sizeof(CWeatherForecast));
    blob->addField("difficulty", 4);
    blob->addField("groundInfo", uint32_t(CGroundInfo::getSaveSize()));
    blob->addField("loserIsKnockedOutOfCompetition", 1);
    blob->addField("additionalMatchDescription", sizeof additionalMatchDescription);
    blob->addField("additionalMatchLogo", sizeof additionalMatchLogo);
    blob->addField("careerPlayerId", 4);
    blob->addField("homeTeamConfig", uint32_t(CTeamConfig::getSaveSize()));
    blob->addField("awayTeamConfig", uint32_t(CTeamConfig::getSaveSize()));
    blob->addField("umpiresCount", 2);
    blob->addField("umpires", uint32_t(nestedArraySize(CUmpire::addKeyedFields, kMaxUmpires)));
    blob->addField("umpireUniformConfig", sizeof(CCricketUniformVisualConfig));
    blob->addField("m_homeAwardsEarnedThisMatchCount", 2);
    blob->addField("m_homeAwardsEarnedThisMatch", kCricketAwardCount);
    blob->addField("m_awayAwardsEarnedThisMatchCount", 2);
    blob->addField("m_awayAwardsEarnedThisMatch", kCricketAwardCount);
    blob->addField("inningsCount", 2);
    blob->addField("innings", uint32_t(nestedArraySize(CInnings::addKeyedFields, kInnings)));
    blob->addField("trophyModel", sizeof trophyModel);
    blob->addField("ifHomeWinsShowTrophyCutsceneForThisSide", 4);
    blob->addField("ifAwayWinsShowTrophyCutsceneForThisSide", 4);
    blob->addField("ifDrawShowTrophyCutsceneForThisSide", 4);
    blob->addField("guidSequenceCount", 2);
    blob->addField("guidSequence", sizeof guidSequences);
    blob->addField("ruleStateGuidSequence", 8);
    blob->addField("matchSeed", 4);
    blob->addField("pitchCracksState", uint32_t(CPitchCracksState::getSaveSize()));
    blob->addField("pitchDecayState", uint32_t(CPitchDecayState::getSaveSize()));
    blob->addField("ballStatesCount", 2);
    blob->addField("ballStates", uint32_t(nestedArraySize(CBallState::addKeyedFields, kBallStates)));
    blob->addField("batStatesCount", 2);
    blob->addField("batStates", uint32_t(nestedArraySize(CBatState::addKeyedFields, kBatStates)));
    blob->addField("ballIndex", 1);
    blob->addField("ballHistory", uint32_t(CBallHistory::getSaveSize()));
    blob->addField("simulating", 1);
    blob->addField("battingSide", 1);
    blob->addField("keeperAssetId", 2);
    blob->addField("activeBowlerAssetId", 2);
    blob->addField("inactiveBowlerAssetId", 2);
    blob->addField("strikerAssetId", 2);
    blob->addField("nonStrikerAssetId", 2);
    blob->addField("strikerEnd", 1);
    blob->addField(kHomeUserId, uint32_t(nestedArraySize(addUserIdFields, 1)));
    blob->addField(kAwayUserId, uint32_t(nestedArraySize(addUserIdFields, 1)));
    blob->addField("matchProgressionEntity", uint32_t(CMatchProgressionEntity::getSaveSize()));
    blob->addField("milestoneEntity", uint32_t(nestedArraySize(CMilestoneEntity::addKeyedFields, 1)));
    blob->addField("scoreEntity", uint32_t(CScoreEntity::getSaveSize()));
    blob->addField("playerStartInfoData", sizeof(CPlayerStartInfoData));
    blob->addField("matchGuid", sizeof matchGuid);
    blob->addField(kPoolCount, 2);
    blob->addField(kPool, uint32_t(nestedArraySize(addPoolEntryFields, kMaxPoolEntries)));
    blob->addField("crowdModifier", 1);
}

void CMatchState::writeSaveData(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFieldBe(blob, buffer, base, "timeOfCreation", uint64_t(timeOfCreation), 8);
    writeSchemaFields(blob, buffer, base, this, kRawFields);
    writeSchemaFields(blob, buffer, base, this, kRawLogoFields);
    writeSchemaFields(blob, buffer, base, this, kRawPlayFields);
    writeSchemaFields(blob, buffer, base, this, kRawTailFields);
    writeSchemaFields(blob, buffer, base, this, kRawOtherFields);
    writeSchemaFieldBe(blob, buffer, base, "ifHomeWinsShowTrophyCutsceneForThisSide", uint32_t(ifHomeWinsShowTrophyCutsceneForThisSide), 4);
    writeSchemaFieldBe(blob, buffer, base, "ifAwayWinsShowTrophyCutsceneForThisSide", uint32_t(ifAwayWinsShowTrophyCutsceneForThisSide), 4);
    writeSchemaFieldBe(blob, buffer, base, "ifDrawShowTrophyCutsceneForThisSide", uint32_t(ifDrawShowTrophyCutsceneForThisSide), 4);

    {
        paKeyedBlob schema;
        addMatchTypeFields(&schema);
        const int32_t start = base + int32_t(blob.findField("matchType")->offset);
        matchType.writeSaveData(schema, buffer, start + schema.writeHeader(buffer, start), kMatchTypePrefix);
    }
    writeNested(blob, buffer, base, "groundInfo", groundInfo);
    writeNested(blob, buffer, base, "homeTeamConfig", homeTeamConfig);
    writeNested(blob, buffer, base, "awayTeamConfig", awayTeamConfig);
    writeNested(blob, buffer, base, "pitchCracksState", pitchCrackState);
    writeNested(blob, buffer, base, "pitchDecayState", pitchDecayState);
    writeNested(blob, buffer, base, "ballHistory", ballHistory);
    writeNested(blob, buffer, base, "matchProgressionEntity", matchProgression);
    writeNested(blob, buffer, base, "scoreEntity", scoreEntity);
    writeNestedKeyed(blob, buffer, base, "milestoneEntity", milestoneEntity);
    writeUserId(blob, buffer, base, kHomeUserId, homeUserId);
    writeUserId(blob, buffer, base, kAwayUserId, awayUserId);

    // Counts big-endian (the fixed ones as they are), then the arrays.
    const int32_t umpireCount = umpires.size();
    const int32_t poolCount = poolData.size();
    writeSchemaFieldBe(blob, buffer, base, "umpiresCount", uint32_t(umpireCount), 2);
    writeSchemaFieldBe(blob, buffer, base, "m_homeAwardsEarnedThisMatchCount", kCricketAwardCount, 2);
    writeSchemaFieldBe(blob, buffer, base, "m_awayAwardsEarnedThisMatchCount", kCricketAwardCount, 2);
    writeSchemaFieldBe(blob, buffer, base, "inningsCount", kInnings, 2);
    writeSchemaFieldBe(blob, buffer, base, "guidSequenceCount", kGuidSequences, 2);
    writeSchemaFieldBe(blob, buffer, base, "ballStatesCount", kBallStates, 2);
    writeSchemaFieldBe(blob, buffer, base, "batStatesCount", kBatStates, 2);
    writeSchemaFieldBe(blob, buffer, base, kPoolCount, uint32_t(poolCount), 2);
    blob.writeField(buffer, base, "m_homeAwardsEarnedThisMatch", homeAwards, kCricketAwardCount);
    blob.writeField(buffer, base, "m_awayAwardsEarnedThisMatch", awayAwards, kCricketAwardCount);
    blob.writeField(buffer, base, "guidSequence", guidSequences, int32_t(sizeof guidSequences));

    writeArray(blob, buffer, base, "umpires", umpireCount, CUmpire::addKeyedFields,
                        [&](const paKeyedBlob& inner, int32_t at, int32_t i) { umpires.items[i].writeKeyed(inner, buffer, at); });
    writeArray(blob, buffer, base, "innings", kInnings, CInnings::addKeyedFields,
                         [&](const paKeyedBlob& inner, int32_t at, int32_t i) { innings[i].writeKeyed(inner, buffer, at); });
    writeArray(blob, buffer, base, "ballStates", kBallStates, CBallState::addKeyedFields,
                           [&](const paKeyedBlob& inner, int32_t at, int32_t i) { ballStates[i].writeKeyed(inner, buffer, at); });
    writeArray(blob, buffer, base, "batStates", kBatStates, CBatState::addKeyedFields,
                          [&](const paKeyedBlob& inner, int32_t at, int32_t i) { batStates[i].writeKeyed(inner, buffer, at); });
    writeArray(blob, buffer, base, kPool, poolCount, addPoolEntryFields,
                                     [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                                         writePoolEntry(inner, buffer, at, poolData.items[i]);
                                     });
}

bool CMatchState::readSaveData(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char** why)
{
    // Read over a copy, so that a record at fault changes nothing.
    std::unique_ptr<CMatchState> copy(new CMatchState(*this));
    CMatchState* m = copy.get();
    Load load{blob, buffer, base};

    uint64_t created = 0;
    load.check(blob.readFieldInt64(buffer, base, "timeOfCreation", &created, 0) != paKeyedBlob::kError,
               "timeOfCreation");
    m->timeOfCreation = int64_t(created);
    load.raw(m, kRawFields[0]);
    load.raw(m, kRawFields[1]);
    {
        const int32_t start = nestedStart(blob, buffer, base, "matchType");
        if (start != -1) {
            paKeyedBlob schema;
            const int32_t header = start >= 0 ? schema.readHeader(buffer, start) : paKeyedBlob::kError;
            load.check(header != paKeyedBlob::kError &&
                           m->matchType.readSaveData(schema, buffer, start + header, kMatchTypePrefix),
                       "matchType");
        }
    }
    for (size_t i = 2; i < std::size(kRawFields); ++i)
        load.raw(m, kRawFields[i]);
    load.nested(&m->groundInfo, "groundInfo");
    bool knockedOut = false;
    load.check(blob.readFieldBool(buffer, base, "loserIsKnockedOutOfCompetition", &knockedOut, false) !=
                   paKeyedBlob::kError,
               "loserIsKnockedOutOfCompetition");
    m->loserIsKnockedOutOfCompetition = knockedOut ? 1 : 0;
    for (const paSchemaField& field : kRawLogoFields)
        load.raw(m, field);
    load.nested(&m->homeTeamConfig, "homeTeamConfig");
    load.nested(&m->awayTeamConfig, "awayTeamConfig");

    const int32_t umpireCount = std::min<int32_t>(load.count("umpiresCount"), kMaxUmpires);
    if (load.array("umpires", umpireCount, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
            CUmpire umpire;
            const bool inside = umpire.readKeyed(inner, buffer, at);
            m->umpires.items[i] = umpire;
            return inside;
        }))
        m->umpires.count = umpireCount;
    load.raw(m, kRawOtherFields[2]); // umpireUniformConfig
    if (load.count("m_homeAwardsEarnedThisMatchCount") != 0)
        load.raw(m, TV_RAW(homeAwards, "m_homeAwardsEarnedThisMatch"));
    if (load.count("m_awayAwardsEarnedThisMatchCount") != 0)
        load.raw(m, TV_RAW(awayAwards, "m_awayAwardsEarnedThisMatch"));

    const int32_t inningsCount = std::min<int32_t>(load.count("inningsCount"), kInnings);
    load.array("innings", inningsCount, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
        return m->innings[i].readKeyed(inner, buffer, at);
    });

    load.raw(m, kRawOtherFields[3]); // trophyModel
    m->ifHomeWinsShowTrophyCutsceneForThisSide = load.int32("ifHomeWinsShowTrophyCutsceneForThisSide");
    m->ifAwayWinsShowTrophyCutsceneForThisSide = load.int32("ifAwayWinsShowTrophyCutsceneForThisSide");
    m->ifDrawShowTrophyCutsceneForThisSide = load.int32("ifDrawShowTrophyCutsceneForThisSide");
    if (load.count("guidSequenceCount") != 0)
        load.raw(m, TV_RAW(guidSequences, "guidSequence"));
    load.raw(m, kRawOtherFields[4]); // ruleStateGuidSequence
    load.raw(m, kRawOtherFields[5]); // matchSeed
    load.nested(&m->pitchCrackState, "pitchCracksState");
    load.nested(&m->pitchDecayState, "pitchDecayState");

    const int32_t ballCount = std::min<int32_t>(load.count("ballStatesCount"), kBallStates);
    load.array("ballStates", ballCount, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
        return m->ballStates[i].readKeyed(inner, buffer, at);
    });
    const int32_t batCount = std::min<int32_t>(load.count("batStatesCount"), kBatStates);
    load.array("batStates", batCount, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
        return m->batStates[i].readKeyed(inner, buffer, at);
    });

    load.raw(m, kRawOtherFields[6]); // ballIndex
    load.nested(&m->ballHistory, "ballHistory");
    for (const paSchemaField& field : kRawPlayFields)
        load.raw(m, field);
    UserIdRecord home{&m->homeUserId};
    UserIdRecord away{&m->awayUserId};
    load.nestedKeyed(&home, kHomeUserId);
    load.nestedKeyed(&away, kAwayUserId);
    load.nested(&m->matchProgression, "matchProgressionEntity");
    load.nestedKeyed(&m->milestoneEntity, "milestoneEntity");
    load.nested(&m->scoreEntity, "scoreEntity");
    for (const paSchemaField& field : kRawTailFields)
        load.raw(m, field);

    const int32_t poolCount = std::min<int32_t>(load.count(kPoolCount), kMaxPoolEntries);
    if (load.array(kPool, poolCount, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
            CMatchStatePoolEntry entry;
            const bool inside = readPoolEntry(inner, buffer, at, &entry);
            m->poolData.items[i] = entry;
            return inside;
        }))
        m->poolData.count = poolCount;
    readOldUserId(load, kOldHomeUserId, &m->homeUserId);
    readOldUserId(load, kOldAwayUserId, &m->awayUserId);
    readOldPool(load, m);
    m->loadedFromSave = 1;

    const char* fault = load.fault;
    if (!fault)
        fault = m->validate().field;
    if (fault) {
        if (why)
            *why = fault;
        return false;
    }
    memcpy(static_cast<void*>(this), m, sizeof *this);
    return true;
}

// Unity builds compile this file with others: its macros end here.
#undef TV_RAW
