#include "game/rules/CMatchType.h"

#include "engine/asset/paStringTable.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paTextUtil.h"
#include "game/rules/paSaveSchema.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint8_t kOversPerSessionDefault = 100;
constexpr uint8_t kIntervalDefault = 10;

// Cuts a text to at most capacity bytes without splitting a UTF-8 character.
size_t cutAtCharacter(const char* text, size_t capacity)
{
    size_t length = strnlen(text, capacity + 1);
    if (length <= capacity)
        return length;
    length = capacity;
    while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

} // namespace

CMatchType::CMatchType()
    : name{}, nameValidForOnline(0), isConsideredToBeUserCreatedContent(0), ropeDistance(RD_Medium),
      fieldingRestrictionsRope(RD_Long), inningsPerSide(1), innings{}, ballsPerOver(6), wicketsPerInnings(10),
      bowlersHaveOverCap(1), wide_testMatchStyle(0), wide_score(1), noBall_freeHit(0), noBall_score(1),
      bouncersAllowedPerOver(2), decisionReviewsPerInnings(1),
      // The byte carries no meaning; zero keeps stale memory off the wire.
      unused47(0), decisionReviewsResetAt(0), decisionReviewsDontDecForUmpiresCall(0), stumpSponsorColoured(1),
      useDifferentBallFromEachEnd(0), havePowerplays(0), haveMandatoryPowerplay(0), numFieldingRestrictions(0),
      newBallAvailableAfterXOversWithCurrentBall(80), decideWinnerOfDrawnMatch(NoWinnerIsFine), ballColourIndex(0),
      ballCompanyIndex(0), ballSponsorIndex(0), umpireUniformType(0), stumpSponsorIndex(0),
      followOnAvailableIfTrailingBy(0), matchRestriction_maxLegside(9), matchRestriction_maxBehindLeg(2),
      matchRestriction_maxOutfielders(9), restrictions{}, firstSessionStartMinutesFromMidnight(570), sessions{},
      powerplayStartOver(1), powerplayEndOver(100), daysPerMatch(1), oversPerDay(100)
{
    for (CFieldingRestriction& restriction : restrictions)
        restriction = CFieldingRestriction{1, 5, 0, 3};
    for (CSession& session : sessions)
        session = CSession{0, kIntervalDefault};
    sessions[0].sessionLengthIn4MinuteIntervals = kOversPerSessionDefault;
}

bool CMatchType::validate(const char** why) const
{
    const char* fault = nullptr;
    if (memchr(name, 0, sizeof name) == nullptr)
        fault = "the name has no terminator";
    else if (ballsPerOver < 1)
        fault = "an over has no balls";
    else if (inningsPerSide < 1 || inningsPerSide > kInningsRecords)
        fault = "innings per side is not 1 or 2";
    else if (numFieldingRestrictions > MAX_FIELDING_RESTRICTIONS)
        fault = "more than 4 fielding restrictions";
    else if (ropeDistance >= RD_Count || fieldingRestrictionsRope >= RD_Count)
        fault = "a rope distance out of range";
    else if (decideWinnerOfDrawnMatch >= DecideWinnerOfDrawnMatch_Count)
        fault = "the drawn-match decision out of range";
    if (why)
        *why = fault;
    return fault == nullptr;
}

int32_t CMatchType::nameLength() const { return int32_t(strnlen(name, sizeof name)); }

void CMatchType::setName(const char* text)
{
    const size_t length = text ? cutAtCharacter(text, MAX_MATCH_TYPE_NAME_LENGTH) : 0;
    memset(name, 0, sizeof name);
    if (length > 0)
        memcpy(name, text, length);
}

bool CMatchType::nameEquals(const CMatchType& other) const
{
    const int32_t length = nameLength();
    return length == other.nameLength() && memcmp(name, other.name, size_t(length)) == 0;
}

int32_t CMatchType::inningsRecordsInUse() const
{
    return inningsPerSide < kInningsRecords ? inningsPerSide : kInningsRecords;
}

int32_t CMatchType::restrictionsInUse() const
{
    return numFieldingRestrictions < MAX_FIELDING_RESTRICTIONS ? numFieldingRestrictions : MAX_FIELDING_RESTRICTIONS;
}

bool CMatchType::anyZeroClosure() const
{
    for (int32_t i = 0; i < inningsRecordsInUse(); ++i) {
        if (innings[i].compulsoryClosureOversA == 0 || innings[i].compulsoryClosureOversB == 0)
            return true;
    }
    return false;
}

void CMatchType::redistributeSessions()
{
    int32_t total = 0;
    for (const CSession& session : sessions) {
        if (session.sessionLengthIn4MinuteIntervals == 0)
            break;
        total += session.sessionLengthIn4MinuteIntervals;
    }
    if (total == oversPerDay)
        return;
    sessions[0].sessionLengthIn4MinuteIntervals = oversPerDay;
    for (int32_t i = 1; i < MAX_SESSIONS; ++i)
        sessions[i].sessionLengthIn4MinuteIntervals = 0;
}

void CMatchType::setInningsPerSide(uint8_t value)
{
    inningsPerSide = value;
    redistributeSessions();
    // A draw over two innings a side is never settled by a super over.
    if (value == 2 && decideWinnerOfDrawnMatch == PlaySuperOverToDecide)
        decideWinnerOfDrawnMatch = NoWinnerIsFine;
}

void CMatchType::setOversPerDay(uint8_t value)
{
    oversPerDay = value;
    redistributeSessions();
    fixRestrictions();
}

void CMatchType::setDaysPerMatch(uint8_t value)
{
    daysPerMatch = value;
    fixRestrictions();
}

void CMatchType::setPowerplayStartOver(uint32_t value)
{
    powerplayStartOver = uint8_t(value);
    if (value > powerplayEndOver)
        powerplayEndOver = powerplayStartOver;
}

void CMatchType::setPowerplayEndOver(uint32_t value)
{
    powerplayEndOver = uint8_t(value);
    if (value < powerplayStartOver)
        powerplayStartOver = powerplayEndOver;
}

bool CMatchType::compareOptions(const CMatchType& o) const
{
    for (int32_t i = 0; i < kInningsRecords; ++i) {
        if (innings[i].compulsoryClosureOversA != o.innings[i].compulsoryClosureOversA ||
            innings[i].compulsoryClosureOversB != o.innings[i].compulsoryClosureOversB)
            return false;
    }
    for (int32_t i = 0; i < MAX_FIELDING_RESTRICTIONS; ++i) {
        const CFieldingRestriction& a = restrictions[i];
        const CFieldingRestriction& b = o.restrictions[i];
        if (a.overStart != b.overStart || a.maxOutfielders != b.maxOutfielders || a.duration != b.duration)
            return false;
    }
    return ropeDistance == o.ropeDistance && fieldingRestrictionsRope == o.fieldingRestrictionsRope &&
           inningsPerSide == o.inningsPerSide && daysPerMatch == o.daysPerMatch && oversPerDay == o.oversPerDay &&
           powerplayStartOver == o.powerplayStartOver && powerplayEndOver == o.powerplayEndOver &&
           ballsPerOver == o.ballsPerOver && wicketsPerInnings == o.wicketsPerInnings &&
           bowlersHaveOverCap == o.bowlersHaveOverCap && wide_testMatchStyle == o.wide_testMatchStyle &&
           wide_score == o.wide_score && noBall_freeHit == o.noBall_freeHit && noBall_score == o.noBall_score &&
           bouncersAllowedPerOver == o.bouncersAllowedPerOver &&
           decisionReviewsPerInnings == o.decisionReviewsPerInnings &&
           decisionReviewsResetAt == o.decisionReviewsResetAt &&
           decisionReviewsDontDecForUmpiresCall == o.decisionReviewsDontDecForUmpiresCall &&
           ballColourIndex == o.ballColourIndex && umpireUniformType == o.umpireUniformType &&
           followOnAvailableIfTrailingBy == o.followOnAvailableIfTrailingBy &&
           matchRestriction_maxLegside == o.matchRestriction_maxLegside &&
           matchRestriction_maxBehindLeg == o.matchRestriction_maxBehindLeg &&
           matchRestriction_maxOutfielders == o.matchRestriction_maxOutfielders;
}

EMatchType CMatchType::categoriseMatchType() const
{
    if (wicketsPerInnings != 10 || ballsPerOver != 6)
        return MT_Other;
    for (int32_t i = 0; i < inningsRecordsInUse(); ++i) {
        if (innings[i].compulsoryClosureOversA != innings[i].compulsoryClosureOversB)
            return MT_Other;
    }
    if (inningsPerSide == 2)
        return MT_FirstClass;
    const uint16_t closure = innings[0].compulsoryClosureOversA;
    if (closure == 20)
        return MT_T20;
    return closure > 20 ? MT_ListA : MT_Other;
}

int32_t CMatchType::getMaxOversForInnings(int32_t inningsIndex, int32_t oversUsedBefore) const
{
    if (inningsIndex < 0 || inningsIndex >= 2 * inningsRecordsInUse())
        return 1;
    const CMatchTypeInnings& record = innings[inningsIndex / 2];
    const uint16_t closure =
        inningsIndex % 2 == 0 ? record.compulsoryClosureOversA : record.compulsoryClosureOversB;
    if (closure != 0)
        return closure;
    // A script's used overs may be anything; the difference saturates.
    const int64_t left = int64_t(oversPerDay) * int64_t(daysPerMatch) - int64_t(oversUsedBefore);
    return left < INT32_MIN ? INT32_MIN : int32_t(left);
}

int32_t CMatchType::getSessionCount() const
{
    int32_t count = 0;
    while (count < MAX_SESSIONS && sessions[count].sessionLengthIn4MinuteIntervals != 0)
        ++count;
    return count;
}

void CMatchType::censor(bool keepUserName)
{
    if (nameValidForOnline && (keepUserName || !isConsideredToBeUserCreatedContent))
        return;
    setName(Localise("CensoredClubName"));
}

uint16_t CMatchType::oversInShortestInnings() const
{
    uint16_t shortest = uint16_t(oversPerDay * daysPerMatch);
    for (int32_t i = 0; i < inningsRecordsInUse(); ++i) {
        for (uint16_t closure : {innings[i].compulsoryClosureOversA, innings[i].compulsoryClosureOversB}) {
            if (closure != 0 && closure <= shortest)
                shortest = closure;
        }
    }
    return shortest;
}

bool CMatchType::haveCompulsoryClosureInEveryInnings() const
{
    for (int32_t i = 0; i < inningsRecordsInUse(); ++i) {
        if (!haveCompulsoryClosureInInnings(i))
            return false;
    }
    return true;
}

bool CMatchType::haveCompulsoryClosureInInnings(int32_t record) const
{
    if (record < 0 || record >= kInningsRecords)
        paFatal("CMatchType: innings record %d of 2", record);
    return innings[record].compulsoryClosureOversA != 0 && innings[record].compulsoryClosureOversB != 0;
}

bool CMatchType::haveBalancedCompulsoryClosures() const
{
    for (int32_t i = 0; i < inningsRecordsInUse(); ++i) {
        if (innings[i].compulsoryClosureOversA != innings[i].compulsoryClosureOversB)
            return false;
    }
    return true;
}

uint16_t CMatchType::getMaxOversInMatch() const
{
    if (anyZeroClosure())
        return uint16_t(oversPerDay * daysPerMatch);
    uint16_t total = 0;
    for (int32_t i = 0; i < inningsRecordsInUse(); ++i)
        total = uint16_t(total + innings[i].compulsoryClosureOversA + innings[i].compulsoryClosureOversB);
    return total;
}

void CMatchType::fixRestrictions()
{
    const uint16_t shortest = oversInShortestInnings();
    const uint16_t matchOvers = getMaxOversInMatch();
    if (havePowerplays && anyZeroClosure()) {
        numFieldingRestrictions = 0;
        havePowerplays = 0;
    }
    if (newBallAvailableAfterXOversWithCurrentBall > matchOvers)
        newBallAvailableAfterXOversWithCurrentBall = uint16_t(matchOvers - matchOvers % 5);

    int32_t start = powerplayStartOver < shortest ? powerplayStartOver : shortest;
    powerplayStartOver = uint16_t(start < 1 ? 1 : start);
    const int32_t end = powerplayEndOver < shortest ? powerplayEndOver : shortest;
    powerplayEndOver = uint16_t(end > powerplayStartOver ? end : powerplayStartOver);

    const bool powerplays = havePowerplays != 0;
    const int32_t last = powerplays ? powerplayEndOver : shortest;
    int32_t next = powerplays ? powerplayStartOver : 1;
    const int32_t count = restrictionsInUse();
    for (int32_t i = 0; i < count; ++i) {
        if (next > last) {
            numFieldingRestrictions = uint8_t(i);
            break;
        }
        CFieldingRestriction& restriction = restrictions[i];
        int32_t overStart;
        if (powerplays) {
            overStart = haveMandatoryPowerplay && i == 0 ? 1 : next;
        } else {
            overStart = restriction.overStart;
            overStart = overStart < next ? next : (overStart > last ? last : overStart);
        }
        restriction.overStart = uint16_t(overStart);
        const int32_t room = last - overStart + 1;
        if (restriction.duration > room)
            restriction.duration = uint16_t(room);
        next = overStart + restriction.duration;
        if (powerplays && next < powerplayStartOver)
            next = powerplayStartOver;
    }
}

uint16_t CMatchType::getPowerplayOversFree() const
{
    if (!havePowerplays)
        return 0;
    uint16_t first = powerplayStartOver;
    if (haveMandatoryPowerplay) {
        const uint16_t afterMandatory = uint16_t(restrictions[0].overStart + restrictions[0].duration);
        if (afterMandatory > first)
            first = afterMandatory;
    }
    uint16_t free = uint16_t(powerplayEndOver - first + 1);
    for (int32_t i = haveMandatoryPowerplay ? 1 : 0; i < restrictionsInUse(); ++i)
        free = uint16_t(free - restrictions[i].duration);
    return free;
}

int32_t CMatchType::calculateMaxRainTimePerDay() const { return 4 * int32_t(oversPerDay) / 5; }

int32_t CMatchType::getNewBallAvailableAfterXOvers() const
{
    const int32_t overs = newBallAvailableAfterXOversWithCurrentBall;
    return useDifferentBallFromEachEnd ? 2 * overs : overs;
}

bool CMatchType::getFieldingRestrictionsRopeSelectionEnabled() const
{
    return numFieldingRestrictions > 0 || matchRestriction_maxOutfielders < 9;
}

ERopeDistance CMatchType::getFieldingRestrictionsRopeToUseInGame() const
{
    return getFieldingRestrictionsRopeSelectionEnabled() ? ERopeDistance(fieldingRestrictionsRope) : RD_Short;
}

void CMatchType::markAsDefaultData()
{
    nameValidForOnline = 1;
    isConsideredToBeUserCreatedContent = 0;
}

// ---------------------------------------------------------------- Keyed save format

namespace {

// Longest field name: "newBallAvailableAfterXOversWithCurrentBall" (42).
constexpr size_t kFieldNameCapacity = 128;
constexpr size_t kMaxPrefixLength = kFieldNameCapacity - 43;

class FieldName {
public:
    explicit FieldName(const char* prefix) : m_prefix(prefix ? prefix : "")
    {
        if (strlen(m_prefix) > kMaxPrefixLength)
            paFatal("CMatchType: save prefix \"%.40s...\" longer than %zu characters", m_prefix, kMaxPrefixLength);
    }
    const char* operator()(const char* field)
    {
        formatToBuffer(m_text, sizeof m_text, "%s%s", m_prefix, field);
        return m_text;
    }

private:
    const char* m_prefix;
    char m_text[kFieldNameCapacity];
};

// The top-level fields in schema order, with their byte sizes.
struct TopField {
    const char* name;
    uint8_t size;
};
constexpr TopField kTopFields[] = {
    {"name", CMatchType::kNameBytes},
    {"nameValidForOnline", 1},
    {"isConsideredToBeUserCreatedContent", 1},
    {"ropeDistance", 1},
    {"fieldingRestrictionsRope", 1},
    {"inningsPerSide", 1},
    {"daysPerMatch", 1},
    {"oversPerDay", 1},
    {"powerplayStartOver", 2},
    {"powerplayEndOver", 2},
    {"ballsPerOver", 1},
    {"wicketsPerInnings", 1},
    {"bowlersHaveOverCap", 1},
    {"wide_testMatchStyle", 1},
    {"wide_score", 1},
    {"noBall_freeHit", 1},
    {"noBall_score", 1},
    {"bouncersAllowedPerOver", 1},
    {"decisionReviewsPerInnings", 1},
    {"decisionReviewsResetAt", 2},
    {"decisionReviewsDontDecForUmpiresCall", 1},
    {"stumpSponsorColoured", 1},
    {"useDifferentBallFromEachEnd", 1},
    {"newBallAvailableAfterXOversWithCurrentBall", 2},
    {"decideWinnerOfDrawnMatch", 1},
    {"ballColourIndex", 1},
    {"ballCompanyIndex", 1},
    {"ballSponsorIndex", 1},
    {"stumpSponsorIndex", 1},
    {"umpireUniformType", 1},
    {"followOnAvailableIfTrailingBy", 1},
    {"matchRestriction_maxLegside", 1},
    {"matchRestriction_maxBehindLeg", 1},
    {"matchRestriction_maxOutfielders", 1},
    {"firstSessionStartMinutesFromMidnight", 2},
    {"havePowerplays", 1},
    {"haveMandatoryPowerplay", 1},
    {"numFieldingRestrictions", 1},
};

// A nested array: its element fields in order, with their sizes.
struct ArrayShape {
    const char* schemaField;
    const char* dataField;
    int32_t elementCount;
    const TopField* fields;
    int32_t fieldCount;
};
constexpr TopField kInningsFields[] = {{"compulsoryClosureOversA", 2}, {"compulsoryClosureOversB", 2}};
constexpr TopField kRestrictionFields[] = {
    {"powerPlayIsForBattingTeam", 1}, {"overStart", 2}, {"maxOutfielders", 1}, {"duration", 2}};
constexpr TopField kSessionFields[] = {{"overs", 1}, {"intervalDurationMinutes", 1}};
constexpr ArrayShape kInningsArray = {"inningsSchema", "inningsData", CMatchType::kInningsRecords, kInningsFields, 2};
constexpr ArrayShape kRestrictionArray = {"restrictionSchema", "restrictionData",
                                          CMatchType::MAX_FIELDING_RESTRICTIONS, kRestrictionFields, 4};
constexpr ArrayShape kSessionArray = {"sessionSchema", "sessionData", CMatchType::MAX_SESSIONS, kSessionFields, 2};

void declareInner(paKeyedBlob* inner, const ArrayShape& shape, FieldName& field)
{
    for (int32_t i = 0; i < shape.fieldCount; ++i)
        inner->addField(field(shape.fields[i].name), shape.fields[i].size);
}

void writeU8(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint8_t value)
{
    blob.writeField(buffer, base, name, &value, 1);
}

// Reads of one blob that remember whether any field lay outside it.
class FieldReader {
public:
    FieldReader(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base) : m_blob(blob), m_buffer(buffer), m_base(base) {}
    uint8_t u8(const char* name, uint8_t missing)
    {
        uint8_t value = missing;
        check(m_blob.readFieldInt8(m_buffer, m_base, name, &value, missing));
        return value;
    }
    uint16_t u16(const char* name, uint16_t missing)
    {
        uint16_t value = missing;
        check(readKeyedFieldInt16(&m_blob, m_buffer, m_base, name, &value, missing));
        return value;
    }
    uint8_t flag(const char* name, bool missing)
    {
        bool value = missing;
        check(m_blob.readFieldBool(m_buffer, m_base, name, &value, missing));
        return value ? 1 : 0;
    }
    bool ok() const { return m_ok; }

private:
    void check(int32_t result)
    {
        if (result == paKeyedBlob::kError)
            m_ok = false;
    }
    const paKeyedBlob& m_blob;
    const CDataBuffer* m_buffer;
    int32_t m_base;
    bool m_ok = true;
};

uint32_t loadBe32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Larger nested schemas or elements than any writer makes are damage.
constexpr uint32_t kMaxNestedHeaderBytes = paKeyedBlob::kHeaderFixedSize + 64 * paKeyedBlob::kEntrySize;
constexpr uint32_t kMaxElementBytes = 1024;

enum class NestedResult { kAbsent, kRead, kDamaged };

// Reads each element of a nested array into readElement(index, reader). The
// stored inner header must fit its schema field, its element size must be
// above 0, and every element must lie inside the data field; elements are
// copied out one at a time, so the inner reads see nothing beyond them.
template <class F>
NestedResult readNestedArray(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base,
                             const ArrayShape& shape, FieldName& field, F readElement)
{
    const paKeyedBlobField* schema = blob.findField(field(shape.schemaField));
    if (!schema)
        return NestedResult::kAbsent;
    const uint32_t headerBytes = schema->size;
    if (headerBytes < uint32_t(paKeyedBlob::kHeaderFixedSize) || headerBytes > kMaxNestedHeaderBytes)
        return NestedResult::kDamaged;
    uint8_t header[kMaxNestedHeaderBytes];
    if (blob.readField(buffer, base, field(shape.schemaField), header, int32_t(headerBytes)) != int32_t(headerBytes))
        return NestedResult::kDamaged;
    const uint32_t storedCount = uint32_t(header[0]) << 8 | header[1];
    const uint32_t elementBytes = loadBe32(header + 2);
    const uint32_t usedHeader = paKeyedBlob::kHeaderFixedSize + paKeyedBlob::kEntrySize * storedCount;
    if (usedHeader > headerBytes || elementBytes == 0 || elementBytes > kMaxElementBytes)
        return NestedResult::kDamaged;

    const paKeyedBlobField* data = blob.findField(field(shape.dataField));
    const uint32_t dataBytes = elementBytes * uint32_t(shape.elementCount);
    if (!data || data->size < dataBytes)
        return NestedResult::kDamaged;
    CDataBuffer elements{int32_t(dataBytes)};
    if (blob.readField(buffer, base, field(shape.dataField), elements.data, int32_t(dataBytes)) != int32_t(dataBytes))
        return NestedResult::kDamaged;

    // One element behind its header, as the inner blob's reader expects.
    CDataBuffer element(int32_t(usedHeader + elementBytes));
    element.writeAt(0, header, int32_t(usedHeader));
    paKeyedBlob inner;
    if (inner.readHeader(&element, 0) != int32_t(usedHeader))
        return NestedResult::kDamaged;
    for (int32_t i = 0; i < shape.elementCount; ++i) {
        element.writeAt(int32_t(usedHeader), elements.data + uint32_t(i) * elementBytes, int32_t(elementBytes));
        FieldReader reader(inner, &element, int32_t(usedHeader));
        readElement(i, reader);
        if (!reader.ok())
            return NestedResult::kDamaged;
    }
    return NestedResult::kRead;
}

} // namespace

void CMatchType::declareSaveFields(paKeyedBlob* blob, const char* prefix)
{
    FieldName field(prefix);
    for (const TopField& top : kTopFields)
        blob->addField(field(top.name), top.size);
    for (const ArrayShape* shape : {&kInningsArray, &kRestrictionArray, &kSessionArray}) {
        paKeyedBlob inner(shape->fieldCount);
        declareInner(&inner, *shape, field);
        blob->addField(field(shape->schemaField), uint32_t(inner.headerSize()));
        blob->addField(field(shape->dataField), inner.getDataSize() * uint32_t(shape->elementCount));
    }
}

void CMatchType::writeSaveData(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* prefix) const
{
    FieldName field(prefix);
    blob.writeField(buffer, base, field("name"), name, kNameBytes);
    writeU8(blob, buffer, base, field("nameValidForOnline"), nameValidForOnline);
    writeU8(blob, buffer, base, field("isConsideredToBeUserCreatedContent"), isConsideredToBeUserCreatedContent);
    writeU8(blob, buffer, base, field("ropeDistance"), ropeDistance);
    writeU8(blob, buffer, base, field("fieldingRestrictionsRope"), fieldingRestrictionsRope);
    writeU8(blob, buffer, base, field("inningsPerSide"), inningsPerSide);
    writeU8(blob, buffer, base, field("daysPerMatch"), daysPerMatch);
    writeU8(blob, buffer, base, field("oversPerDay"), oversPerDay);
    writeSchemaFieldBe16(blob, buffer, base, field("powerplayStartOver"), powerplayStartOver);
    writeSchemaFieldBe16(blob, buffer, base, field("powerplayEndOver"), powerplayEndOver);
    writeU8(blob, buffer, base, field("ballsPerOver"), ballsPerOver);
    writeU8(blob, buffer, base, field("wicketsPerInnings"), wicketsPerInnings);
    writeU8(blob, buffer, base, field("bowlersHaveOverCap"), bowlersHaveOverCap);
    writeU8(blob, buffer, base, field("wide_testMatchStyle"), wide_testMatchStyle);
    writeU8(blob, buffer, base, field("wide_score"), wide_score);
    writeU8(blob, buffer, base, field("noBall_freeHit"), noBall_freeHit);
    writeU8(blob, buffer, base, field("noBall_score"), noBall_score);
    writeU8(blob, buffer, base, field("bouncersAllowedPerOver"), bouncersAllowedPerOver);
    writeU8(blob, buffer, base, field("decisionReviewsPerInnings"), decisionReviewsPerInnings);
    writeSchemaFieldBe16(blob, buffer, base, field("decisionReviewsResetAt"), decisionReviewsResetAt);
    writeU8(blob, buffer, base, field("decisionReviewsDontDecForUmpiresCall"), decisionReviewsDontDecForUmpiresCall);
    writeU8(blob, buffer, base, field("stumpSponsorColoured"), stumpSponsorColoured);
    writeU8(blob, buffer, base, field("useDifferentBallFromEachEnd"), useDifferentBallFromEachEnd);
    writeSchemaFieldBe16(blob, buffer, base, field("newBallAvailableAfterXOversWithCurrentBall"),
             newBallAvailableAfterXOversWithCurrentBall);
    writeU8(blob, buffer, base, field("decideWinnerOfDrawnMatch"), decideWinnerOfDrawnMatch);
    writeU8(blob, buffer, base, field("ballColourIndex"), ballColourIndex);
    writeU8(blob, buffer, base, field("ballCompanyIndex"), ballCompanyIndex);
    writeU8(blob, buffer, base, field("ballSponsorIndex"), ballSponsorIndex);
    writeU8(blob, buffer, base, field("stumpSponsorIndex"), stumpSponsorIndex);
    writeU8(blob, buffer, base, field("umpireUniformType"), umpireUniformType);
    writeU8(blob, buffer, base, field("followOnAvailableIfTrailingBy"), followOnAvailableIfTrailingBy);
    writeU8(blob, buffer, base, field("matchRestriction_maxLegside"), matchRestriction_maxLegside);
    writeU8(blob, buffer, base, field("matchRestriction_maxBehindLeg"), matchRestriction_maxBehindLeg);
    writeU8(blob, buffer, base, field("matchRestriction_maxOutfielders"), matchRestriction_maxOutfielders);
    writeSchemaFieldBe16(blob, buffer, base, field("firstSessionStartMinutesFromMidnight"), firstSessionStartMinutesFromMidnight);
    writeU8(blob, buffer, base, field("havePowerplays"), havePowerplays);
    writeU8(blob, buffer, base, field("haveMandatoryPowerplay"), haveMandatoryPowerplay);
    writeU8(blob, buffer, base, field("numFieldingRestrictions"), numFieldingRestrictions);

    for (const ArrayShape* shape : {&kInningsArray, &kRestrictionArray, &kSessionArray}) {
        paKeyedBlob inner(shape->fieldCount);
        declareInner(&inner, *shape, field);
        const paKeyedBlobField* schema = blob.findField(field(shape->schemaField));
        const paKeyedBlobField* data = blob.findField(field(shape->dataField));
        if (!schema || !data)
            paFatal("CMatchType: write without the declared field %s", field(shape->schemaField));
        inner.writeHeader(buffer, base + int32_t(schema->offset));
        const int32_t dataBase = base + int32_t(data->offset);
        const int32_t stride = int32_t(inner.getDataSize());
        for (int32_t i = 0; i < shape->elementCount; ++i) {
            const int32_t at = dataBase + i * stride;
            if (shape == &kInningsArray) {
                writeSchemaFieldBe16(inner, buffer, at, field("compulsoryClosureOversA"), innings[i].compulsoryClosureOversA);
                writeSchemaFieldBe16(inner, buffer, at, field("compulsoryClosureOversB"), innings[i].compulsoryClosureOversB);
            } else if (shape == &kRestrictionArray) {
                const CFieldingRestriction& r = restrictions[i];
                writeU8(inner, buffer, at, field("powerPlayIsForBattingTeam"), r.powerPlayIsForBattingTeam);
                writeSchemaFieldBe16(inner, buffer, at, field("overStart"), r.overStart);
                writeU8(inner, buffer, at, field("maxOutfielders"), r.maxOutfielders);
                writeSchemaFieldBe16(inner, buffer, at, field("duration"), r.duration);
            } else {
                writeU8(inner, buffer, at, field("overs"), sessions[i].sessionLengthIn4MinuteIntervals);
                writeU8(inner, buffer, at, field("intervalDurationMinutes"), sessions[i].intervalDurationMinutes);
            }
        }
    }
}

bool CMatchType::readSaveData(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* prefix,
                              const char** why)
{
    // Read into a copy: a damaged record leaves this one as it was.
    CMatchType read = *this;
    FieldName field(prefix);
    FieldReader r(blob, buffer, base);
    const char* fault = nullptr;

    char storedName[kNameBytes] = {};
    const int32_t nameRead = blob.readField(buffer, base, field("name"), storedName, kNameBytes);
    if (nameRead == paKeyedBlob::kError)
        fault = "the name lies outside the blob";
    else if (blob.findField(field("name")))
        memcpy(read.name, storedName, kNameBytes);

    read.nameValidForOnline = r.flag(field("nameValidForOnline"), false);
    read.isConsideredToBeUserCreatedContent = r.flag(field("isConsideredToBeUserCreatedContent"), false);
    read.ropeDistance = r.u8(field("ropeDistance"), RD_Medium);
    uint8_t rope = r.u8(field("fieldingRestrictionsRope"), RD_Long);
    read.fieldingRestrictionsRope = rope > RD_Long ? uint8_t(RD_Long) : (rope == 0 ? uint8_t(RD_Medium) : rope);
    read.inningsPerSide = r.u8(field("inningsPerSide"), 1);
    read.daysPerMatch = r.u8(field("daysPerMatch"), 0);
    read.oversPerDay = r.u8(field("oversPerDay"), 0);
    read.powerplayStartOver = r.u16(field("powerplayStartOver"), 1);
    read.powerplayEndOver = r.u16(field("powerplayEndOver"), 500);
    read.ballsPerOver = r.u8(field("ballsPerOver"), 0);
    read.wicketsPerInnings = r.u8(field("wicketsPerInnings"), 0);
    read.bowlersHaveOverCap = r.flag(field("bowlersHaveOverCap"), false);
    read.wide_testMatchStyle = r.flag(field("wide_testMatchStyle"), false);
    read.wide_score = r.u8(field("wide_score"), 1);
    read.noBall_freeHit = r.flag(field("noBall_freeHit"), false);
    read.noBall_score = r.u8(field("noBall_score"), 1);
    read.bouncersAllowedPerOver = r.u8(field("bouncersAllowedPerOver"), 2);
    read.decisionReviewsPerInnings = r.u8(field("decisionReviewsPerInnings"), 1);
    read.decisionReviewsResetAt = r.u16(field("decisionReviewsResetAt"), 0);
    read.decisionReviewsDontDecForUmpiresCall = r.flag(field("decisionReviewsDontDecForUmpiresCall"), false);
    read.stumpSponsorColoured = r.flag(field("stumpSponsorColoured"), true);
    read.useDifferentBallFromEachEnd = r.flag(field("useDifferentBallFromEachEnd"), false);
    read.newBallAvailableAfterXOversWithCurrentBall = r.u16(field("newBallAvailableAfterXOversWithCurrentBall"), 80);
    read.decideWinnerOfDrawnMatch = r.u8(field("decideWinnerOfDrawnMatch"), NoWinnerIsFine);
    read.ballColourIndex = r.u8(field("ballColourIndex"), 0);
    read.ballCompanyIndex = r.u8(field("ballCompanyIndex"), 0);
    read.ballSponsorIndex = r.u8(field("ballSponsorIndex"), 0);
    read.stumpSponsorIndex = r.u8(field("stumpSponsorIndex"), 0);
    read.umpireUniformType = r.u8(field("umpireUniformType"), 0);
    read.followOnAvailableIfTrailingBy = r.u8(field("followOnAvailableIfTrailingBy"), 0);
    read.matchRestriction_maxLegside = r.u8(field("matchRestriction_maxLegside"), 9);
    read.matchRestriction_maxBehindLeg = r.u8(field("matchRestriction_maxBehindLeg"), 2);
    read.matchRestriction_maxOutfielders = r.u8(field("matchRestriction_maxOutfielders"), 9);
    read.firstSessionStartMinutesFromMidnight = r.u16(field("firstSessionStartMinutesFromMidnight"), 570);
    read.havePowerplays = r.flag(field("havePowerplays"), false);
    read.haveMandatoryPowerplay = r.flag(field("haveMandatoryPowerplay"), true);
    read.numFieldingRestrictions = r.u8(field("numFieldingRestrictions"), 0);
    // Older records said only whether reviews were used at all.
    if (blob.findField(field("useDecisionReviewSystem")))
        read.decisionReviewsPerInnings = r.flag(field("useDecisionReviewSystem"), true);
    if (!fault && !r.ok())
        fault = "a field lies outside the blob";

    const NestedResult inningsResult =
        readNestedArray(blob, buffer, base, kInningsArray, field, [&](int32_t i, FieldReader& e) {
            read.innings[i].compulsoryClosureOversA = e.u16(field("compulsoryClosureOversA"), 0);
            read.innings[i].compulsoryClosureOversB = e.u16(field("compulsoryClosureOversB"), 0);
        });
    const NestedResult restrictionResult =
        readNestedArray(blob, buffer, base, kRestrictionArray, field, [&](int32_t i, FieldReader& e) {
            CFieldingRestriction& restriction = read.restrictions[i];
            restriction.powerPlayIsForBattingTeam = e.flag(field("powerPlayIsForBattingTeam"), false);
            restriction.overStart = e.u16(field("overStart"), 0);
            restriction.maxOutfielders = e.u8(field("maxOutfielders"), 0);
            restriction.duration = e.u16(field("duration"), 0);
        });
    const NestedResult sessionResult =
        readNestedArray(blob, buffer, base, kSessionArray, field, [&](int32_t i, FieldReader& e) {
            read.sessions[i].sessionLengthIn4MinuteIntervals = e.u8(field("overs"), 0);
            read.sessions[i].intervalDurationMinutes = e.u8(field("intervalDurationMinutes"), 10);
        });
    if (!fault && (inningsResult == NestedResult::kDamaged || restrictionResult == NestedResult::kDamaged ||
                   sessionResult == NestedResult::kDamaged))
        fault = "a nested array does not fit its fields";
    if (!fault)
        read.validate(&fault);
    if (why)
        *why = fault;
    if (fault)
        return false;
    *this = read;
    return true;
}

// ---------------------------------------------------------------- Lua classes

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

paLuaClassInfo g_CMatchTypeClassInfo;
paLuaClassInfo g_CMatchTypeInningsClassInfo;
paLuaClassInfo g_CFieldingRestrictionClassInfo;
paLuaClassInfo g_CSessionClassInfo;
paLuaClassInfo g_EMatchTypeClassInfo;
paLuaClassInfo g_ERopeDistanceClassInfo;
paLuaClassInfo g_ERestrictionMarksClassInfo;
paLuaClassInfo g_EDecideWinnerOfDrawnMatchClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchType, g_CMatchTypeRegistration);

namespace {

template <uint8_t CMatchType::*Member>
bool getFlag(const CMatchType* m)
{
    return m->*Member != 0;
}
template <uint8_t CMatchType::*Member>
void setFlag(CMatchType* m, bool value)
{
    m->*Member = value ? 1 : 0;
}

// The presentation indices are 1-based in scripts.
template <uint8_t CMatchType::*Member>
int32_t getChoice(const CMatchType* m)
{
    return int32_t(m->*Member) + 1;
}
template <uint8_t CMatchType::*Member>
void setChoice(CMatchType* m, int32_t value)
{
    m->*Member = uint8_t(uint32_t(value) - 1u);
}

paString getName(const CMatchType* m) { return paString::fromChars(m->name, m->nameLength()); }
void setName(CMatchType* m, const char* text) { m->setName(text); }
void setInningsPerSide(CMatchType* m, int32_t value) { m->setInningsPerSide(uint8_t(value)); }
void setOversPerDay(CMatchType* m, int32_t value) { m->setOversPerDay(uint8_t(value)); }
void setDaysPerMatch(CMatchType* m, int32_t value) { m->setDaysPerMatch(uint8_t(value)); }
void setPowerplayStartOver(CMatchType* m, int32_t value) { m->setPowerplayStartOver(uint32_t(value)); }
void setPowerplayEndOver(CMatchType* m, int32_t value) { m->setPowerplayEndOver(uint32_t(value)); }
EDecideWinnerOfDrawnMatch getDecide(const CMatchType* m)
{
    return EDecideWinnerOfDrawnMatch(m->decideWinnerOfDrawnMatch);
}
void setDecide(CMatchType* m, EDecideWinnerOfDrawnMatch value) { m->decideWinnerOfDrawnMatch = uint8_t(value); }

bool equalNames(const CMatchType* m, const CMatchType& other) { return m->nameEquals(other); }
void setFrom(CMatchType* m, const CMatchType& other) { *m = other; }
bool compareOptions(const CMatchType* m, const CMatchType& other) { return m->compareOptions(other); }
int32_t maxOversForInnings(const CMatchType* m, paLuaIndex innings, int32_t oversUsedBefore)
{
    return m->getMaxOversForInnings(innings.value, oversUsedBefore);
}
void censor(CMatchType* m, bool keepUserName) { m->censor(keepUserName); }
void fixRestrictions(CMatchType* m) { m->fixRestrictions(); }
void printNothing(const CMatchType*) {}

// A 1-based index of a script, checked against the records held.
int32_t checkRecord(lua_State* L, int32_t count, const char* what)
{
    const lua_Integer index = luaL_checkinteger(L, 2);
    if (index < 1 || index > count) {
        luaL_error(L, "CMatchType: %s %d is outside 1-%d", what, int(index), int(count));
        return -1;
    }
    return int32_t(index - 1);
}

bool closureInInnings(const CMatchType* m, lua_State* L)
{
    const int32_t record = checkRecord(L, CMatchType::kInningsRecords, "innings record");
    return m->haveCompulsoryClosureInInnings(record);
}

int addStringsToBeVerified(lua_State* L)
{
    const CMatchType* m = static_cast<const CMatchType*>(luaCheckClassArgument(L, &g_CMatchTypeClassInfo, 1));
    // The verification object answers whether it took the string.
    luaL_checkany(L, 2);
    lua_getfield(L, 2, "addString");
    lua_pushvalue(L, 2);
    lua_pushlstring(L, m->name, size_t(m->nameLength()));
    lua_call(L, 2, 1);
    if (!lua_toboolean(L, -1)) {
        lua_pushliteral(L, "");
        return 1;
    }
    char text[CMatchType::kNameBytes] = {};
    memcpy(text, m->name, size_t(m->nameLength()));
    lua_pushfstring(L, "\"%s\"\n", text);
    return 1;
}

// A view of a sub-record inside the match type at index 1: writes through it
// change the match type, which the view keeps alive.
int pushView(lua_State* L, const paLuaClassInfo* info, void* record)
{
    newPointerUserdata(L, record, info, 0);
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    return 1;
}

int getInnings(lua_State* L)
{
    CMatchType* m = static_cast<CMatchType*>(luaCheckClassArgument(L, &g_CMatchTypeClassInfo, 1));
    const int32_t i = checkRecord(L, CMatchType::kInningsRecords, "innings");
    return pushView(L, &g_CMatchTypeInningsClassInfo, &m->innings[i]);
}

int getFieldingRestriction(lua_State* L)
{
    CMatchType* m = static_cast<CMatchType*>(luaCheckClassArgument(L, &g_CMatchTypeClassInfo, 1));
    const int32_t i = checkRecord(L, CMatchType::MAX_FIELDING_RESTRICTIONS, "fielding restriction");
    return pushView(L, &g_CFieldingRestrictionClassInfo, &m->restrictions[i]);
}

int getSession(lua_State* L)
{
    CMatchType* m = static_cast<CMatchType*>(luaCheckClassArgument(L, &g_CMatchTypeClassInfo, 1));
    const int32_t i = checkRecord(L, CMatchType::MAX_SESSIONS, "session");
    return pushView(L, &g_CSessionClassInfo, &m->sessions[i]);
}

bool getBattingPowerplay(const CFieldingRestriction* r) { return r->powerPlayIsForBattingTeam != 0; }
void setBattingPowerplay(CFieldingRestriction* r, bool value) { r->powerPlayIsForBattingTeam = value ? 1 : 0; }
int32_t sessionMinutes(const CSession* s) { return 4 * int32_t(s->sessionLengthIn4MinuteIntervals); }

void registerEnums(lua_State* L)
{
    paLuaEnumBuilder matchType;
    luaBeginEnum(L, matchType, &g_EMatchTypeClassInfo, "EMatchType");
    matchType.addValue(MT_FirstClass, "MT_FirstClass")
        .addValue(MT_ListA, "MT_ListA")
        .addValue(MT_T20, "MT_T20")
        .addValue(MT_Other, "MT_Other")
        .setCount(MT_Count);
    matchType.close();
    paLuaEnumBuilder rope;
    luaBeginEnum(L, rope, &g_ERopeDistanceClassInfo, "ERopeDistance");
    rope.addValue(RD_Short, "RD_Short").addValue(RD_Medium, "RD_Medium").addValue(RD_Long, "RD_Long").setCount(RD_Count);
    rope.close();
    paLuaEnumBuilder marks;
    luaBeginEnum(L, marks, &g_ERestrictionMarksClassInfo, "ERestrictionMarks");
    marks.addValue(RM_None, "RM_None").addValue(RM_Dotted, "RM_Dotted").addValue(RM_Solid, "RM_Solid").setCount(RM_Count);
    marks.close();
    paLuaEnumBuilder decide;
    luaBeginEnum(L, decide, &g_EDecideWinnerOfDrawnMatchClassInfo, "EDecideWinnerOfDrawnMatch");
    decide.addValue(PlaySuperOverToDecide, "PlaySuperOverToDecide")
        .addValue(UseStatisticsToDecide, "UseStatisticsToDecide")
        .addValue(NoWinnerIsFine, "NoWinnerIsFine")
        .setCount(DecideWinnerOfDrawnMatch_Count);
    decide.close();
}

} // namespace

void luaRegisterCMatchType(paLuaTableScope& scope)
{
    lua_State* L = scope.state();
    registerEnums(L);
    luaBeginClass<CMatchTypeInnings>(scope, "CMatchTypeInnings")
        .field("compulsoryClosureOversA", &CMatchTypeInnings::compulsoryClosureOversA)
        .field("compulsoryClosureOversB", &CMatchTypeInnings::compulsoryClosureOversB);
    luaBeginClass<CFieldingRestriction>(scope, "CFieldingRestriction")
        .property("powerPlayIsForBattingTeam", &getBattingPowerplay, &setBattingPowerplay)
        .field("overStart", &CFieldingRestriction::overStart)
        .field("maxOutfielders", &CFieldingRestriction::maxOutfielders)
        .field("duration", &CFieldingRestriction::duration);
    luaBeginClass<CSession>(scope, "CSession")
        .field("sessionLengthIn4MinuteIntervals", &CSession::sessionLengthIn4MinuteIntervals)
        .field("intervalDurationMinutes", &CSession::intervalDurationMinutes)
        .property("sessionLength", &sessionMinutes);

    using M = CMatchType;
    luaBeginValueClass<CMatchType>(scope, "CMatchType", 0, luaConstructValue<CMatchType>)
        .constant("MAX_FIELDING_RESTRICTIONS", M::MAX_FIELDING_RESTRICTIONS)
        .constant("MAX_MATCH_TYPE_NAME_LENGTH", M::MAX_MATCH_TYPE_NAME_LENGTH)
        .constant("MAX_SESSIONS", M::MAX_SESSIONS)
        .property("inningsPerSide", &M::getInningsPerSide, &setInningsPerSide)
        .property("oversPerDay", &M::getOversPerDay, &setOversPerDay)
        .property("daysPerMatch", &M::getDaysPerMatch, &setDaysPerMatch)
        .property("powerplayStartOver", +[](const M* m) { return int32_t(m->powerplayStartOver); }, &setPowerplayStartOver)
        .property("powerplayEndOver", +[](const M* m) { return int32_t(m->powerplayEndOver); }, &setPowerplayEndOver)
        .property("decideWinnerOfDrawnMatch", &getDecide, &setDecide)
        .property("ballColourIndex", &getChoice<&M::ballColourIndex>, &setChoice<&M::ballColourIndex>)
        .property("ballCompanyIndex", &getChoice<&M::ballCompanyIndex>, &setChoice<&M::ballCompanyIndex>)
        .property("ballSponsorIndex", &getChoice<&M::ballSponsorIndex>, &setChoice<&M::ballSponsorIndex>)
        .property("stumpSponsorIndex", &getChoice<&M::stumpSponsorIndex>, &setChoice<&M::stumpSponsorIndex>)
        .property("name", &getName, &setName)
        .property("nameValidForOnline", &getFlag<&M::nameValidForOnline>, &setFlag<&M::nameValidForOnline>)
        .property("isConsideredToBeUserCreatedContent", &getFlag<&M::isConsideredToBeUserCreatedContent>,
                  &setFlag<&M::isConsideredToBeUserCreatedContent>)
        .property("bowlersHaveOverCap", &getFlag<&M::bowlersHaveOverCap>, &setFlag<&M::bowlersHaveOverCap>)
        .property("wide_testMatchStyle", &getFlag<&M::wide_testMatchStyle>, &setFlag<&M::wide_testMatchStyle>)
        .property("noBall_freeHit", &getFlag<&M::noBall_freeHit>, &setFlag<&M::noBall_freeHit>)
        .property("decisionReviewsDontDecForUmpiresCall", &getFlag<&M::decisionReviewsDontDecForUmpiresCall>,
                  &setFlag<&M::decisionReviewsDontDecForUmpiresCall>)
        .property("stumpSponsorColoured", &getFlag<&M::stumpSponsorColoured>, &setFlag<&M::stumpSponsorColoured>)
        .property("useDifferentBallFromEachEnd", &getFlag<&M::useDifferentBallFromEachEnd>,
                  &setFlag<&M::useDifferentBallFromEachEnd>)
        .property("havePowerplays", &getFlag<&M::havePowerplays>, &setFlag<&M::havePowerplays>)
        .property("haveMandatoryPowerplay", &getFlag<&M::haveMandatoryPowerplay>, &setFlag<&M::haveMandatoryPowerplay>)
        .field("ropeDistance", &M::ropeDistance)
        .field("fieldingRestrictionsRope", &M::fieldingRestrictionsRope)
        .field("ballsPerOver", &M::ballsPerOver)
        .field("wicketsPerInnings", &M::wicketsPerInnings)
        .field("wide_score", &M::wide_score)
        .field("noBall_score", &M::noBall_score)
        .field("bouncersAllowedPerOver", &M::bouncersAllowedPerOver)
        .field("decisionReviewsPerInnings", &M::decisionReviewsPerInnings)
        .field("numFieldingRestrictions", &M::numFieldingRestrictions)
        .field("umpireUniformType", &M::umpireUniformType)
        .field("followOnAvailableIfTrailingBy", &M::followOnAvailableIfTrailingBy)
        .field("matchRestriction_maxLegside", &M::matchRestriction_maxLegside)
        .field("matchRestriction_maxBehindLeg", &M::matchRestriction_maxBehindLeg)
        .field("matchRestriction_maxOutfielders", &M::matchRestriction_maxOutfielders)
        .field("decisionReviewsResetAt", &M::decisionReviewsResetAt)
        .field("newBallAvailableAfterXOversWithCurrentBall", &M::newBallAvailableAfterXOversWithCurrentBall)
        .field("firstSessionStartMinutesFromMidnight", &M::firstSessionStartMinutesFromMidnight)
        .method("__eq", &equalNames)
        .method("set", &setFrom)
        .method("compareOptions", &compareOptions)
        .method("categoriseMatchType", &M::categoriseMatchType)
        .method("getMaxOversForInnings", &maxOversForInnings)
        .method("getSessionCount", &M::getSessionCount)
        .method("censor", &censor)
        .method("oversInShortestInnings", &M::oversInShortestInnings)
        .method("haveCompulsoryClosureInEveryInnings", &M::haveCompulsoryClosureInEveryInnings)
        .method("haveCompulsoryClosureInInnings", &closureInInnings)
        .method("haveBalancedCompulsoryClosures", &M::haveBalancedCompulsoryClosures)
        .method("fixRestrictions", &fixRestrictions)
        .method("getPowerplayOversFree", &M::getPowerplayOversFree)
        .method("getMaxOversInMatch", &M::getMaxOversInMatch)
        .rawFunction("addStringsToBeVerified", &addStringsToBeVerified)
        .method("calculateMaxRainTimePerDay", &M::calculateMaxRainTimePerDay)
        .method("getNewBallAvailableAfterXOvers", &M::getNewBallAvailableAfterXOvers)
        .method("getFieldingRestrictionsRopeSelectionEnabled", &M::getFieldingRestrictionsRopeSelectionEnabled)
        .method("getFieldingRestrictionsRopeToUseInGame", &M::getFieldingRestrictionsRopeToUseInGame)
        .method("print", &printNothing)
        .rawFunction("getInnings", &getInnings)
        .rawFunction("getFieldingRestriction", &getFieldingRestriction)
        .rawFunction("getSession", &getSession);
}
