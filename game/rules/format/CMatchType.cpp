#include "game/rules/format/CMatchType.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>

// ---------------------------------------------------------------- The fields, listed once

// ORDER: the save schema. Per field: the member; how it is saved
// (paFieldCoding); what a save without it reads as; whether compareOptions
// compares it; how scripts see it (the kinds at the end of this file; Kept
// names the setter that keeps the record consistent, M being CMatchType).
// The defaults are the members' own initialisers.
#define TV_MATCH_TYPE_FIELDS(X) \
    X(name,                                       Text, kKeepWhenAbsent, Apart,    Name) \
    X(nameValidForOnline,                         Flag, 0,               Apart,    Flag) \
    X(isConsideredToBeUserCreatedContent,         Flag, 0,               Apart,    Flag) \
    X(ropeDistance,                               Byte, RD_Medium,       Compared, Plain) \
    X(fieldingRestrictionsRope,                   Byte, RD_Long,         Compared, Plain) \
    X(inningsPerSide,                             Byte, 1,               Compared, Kept<&M::setInningsPerSide>) \
    X(daysPerMatch,                               Byte, 0,               Compared, Kept<&M::setDaysPerMatch>) \
    X(oversPerDay,                                Byte, 0,               Compared, Kept<&M::setOversPerDay>) \
    X(powerplayStartOver,                         Be16, 1,               Compared, Kept<&M::setPowerplayStartOver>) \
    X(powerplayEndOver,                           Be16, 500,             Compared, Kept<&M::setPowerplayEndOver>) \
    X(ballsPerOver,                               Byte, 0,               Compared, Plain) \
    X(wicketsPerInnings,                          Byte, 0,               Compared, Plain) \
    X(bowlersHaveOverCap,                         Flag, 0,               Compared, Flag) \
    X(wide_testMatchStyle,                        Flag, 0,               Compared, Flag) \
    X(wide_score,                                 Byte, 1,               Compared, Plain) \
    X(noBall_freeHit,                             Flag, 0,               Compared, Flag) \
    X(noBall_score,                               Byte, 1,               Compared, Plain) \
    X(bouncersAllowedPerOver,                     Byte, 2,               Compared, Plain) \
    X(decisionReviewsPerInnings,                  Byte, 1,               Compared, Plain) \
    X(decisionReviewsResetAt,                     Be16, 0,               Compared, Plain) \
    X(decisionReviewsDontDecForUmpiresCall,       Flag, 0,               Compared, Flag) \
    X(stumpSponsorColoured,                       Flag, 1,               Apart,    Flag) \
    X(useDifferentBallFromEachEnd,                Flag, 0,               Apart,    Flag) \
    X(newBallAvailableAfterXOversWithCurrentBall, Be16, 80,              Apart,    Plain) \
    X(decideWinnerOfDrawnMatch,                   Byte, NoWinnerIsFine,  Apart,    AsEnum<EDecideWinnerOfDrawnMatch>) \
    X(ballColourIndex,                            Byte, 0,               Compared, Choice) \
    X(ballCompanyIndex,                           Byte, 0,               Apart,    Choice) \
    X(ballSponsorIndex,                           Byte, 0,               Apart,    Choice) \
    X(stumpSponsorIndex,                          Byte, 0,               Apart,    Choice) \
    X(umpireUniformType,                          Byte, 0,               Compared, Plain) \
    X(followOnAvailableIfTrailingBy,              Byte, 0,               Compared, Plain) \
    X(matchRestriction_maxLegside,                Byte, 9,               Compared, Plain) \
    X(matchRestriction_maxBehindLeg,              Byte, 2,               Compared, Plain) \
    X(matchRestriction_maxOutfielders,            Byte, 9,               Compared, Plain) \
    X(firstSessionStartMinutesFromMidnight,       Be16, 570,             Apart,    Plain) \
    X(havePowerplays,                             Flag, 0,               Apart,    Flag) \
    X(haveMandatoryPowerplay,                     Flag, 1,               Apart,    Flag) \
    X(numFieldingRestrictions,                    Byte, 0,               Apart,    Plain)

// The elements of the three nested arrays, in the same form.
#define TV_MATCH_TYPE_INNINGS_FIELDS(X) \
    X(compulsoryClosureOversA, Be16, 0, Compared, Plain) \
    X(compulsoryClosureOversB, Be16, 0, Compared, Plain)
#define TV_FIELDING_RESTRICTION_FIELDS(X) \
    X(powerPlayIsForBattingTeam, Flag, 0, Apart,    Flag) \
    X(overStart,                 Be16, 0, Compared, Plain) \
    X(maxOutfielders,            Byte, 0, Compared, Plain) \
    X(duration,                  Be16, 0, Compared, Plain)
// A session is saved under its own names; neither field is compared.
#define TV_SESSION_FIELDS(X) \
    X(sessionLengthIn4MinuteIntervals, "overs",                   Byte, 0) \
    X(intervalDurationMinutes,         "intervalDurationMinutes", Byte, 10)

namespace {

enum ComparedBy { Apart, Compared };

// Whether two values of a field agree as far as compareOptions cares.
template <ComparedBy C, class T>
bool sameOption(const T& a, const T& b)
{
    if constexpr (C == Compared)
        return a == b;
    else
        return true;
}

#define TV_SAME_OPTION(member, coding, missing, compared, lua) && sameOption<compared>(a.member, b.member)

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
    // Both innings records and all four restriction slots, whatever the
    // counts in use say.
    for (int32_t i = 0; i < kInningsRecords; ++i) {
        const CMatchTypeInnings& a = innings[i];
        const CMatchTypeInnings& b = o.innings[i];
        if (!(true TV_MATCH_TYPE_INNINGS_FIELDS(TV_SAME_OPTION)))
            return false;
    }
    for (int32_t i = 0; i < MAX_FIELDING_RESTRICTIONS; ++i) {
        const CFieldingRestriction& a = restrictions[i];
        const CFieldingRestriction& b = o.restrictions[i];
        if (!(true TV_FIELDING_RESTRICTION_FIELDS(TV_SAME_OPTION)))
            return false;
    }
    const CMatchType& a = *this;
    const CMatchType& b = o;
    return true TV_MATCH_TYPE_FIELDS(TV_SAME_OPTION);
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

#define TV_SAVED_FIELD(member, coding, missing, compared, lua) PA_SAVED_FIELD(CMatchType, member, coding, missing),
constexpr paSchemaField kTopFields[] = {TV_MATCH_TYPE_FIELDS(TV_SAVED_FIELD)};
#undef TV_SAVED_FIELD
#define TV_SAVED_FIELD(member, coding, missing, compared, lua) \
    PA_SAVED_FIELD(CMatchTypeInnings, member, coding, missing),
constexpr paSchemaField kMatchTypeInningsFields[] = {TV_MATCH_TYPE_INNINGS_FIELDS(TV_SAVED_FIELD)};
#undef TV_SAVED_FIELD
#define TV_SAVED_FIELD(member, coding, missing, compared, lua) \
    PA_SAVED_FIELD(CFieldingRestriction, member, coding, missing),
constexpr paSchemaField kRestrictionFields[] = {TV_FIELDING_RESTRICTION_FIELDS(TV_SAVED_FIELD)};
#undef TV_SAVED_FIELD
#define TV_SAVED_FIELD(member, savedName, coding, missing) \
    PA_SAVED_FIELD_AS(CSession, member, savedName, coding, missing),
constexpr paSchemaField kSessionFields[] = {TV_SESSION_FIELDS(TV_SAVED_FIELD)};
#undef TV_SAVED_FIELD

// A nested array: the field holding its inner header, the field holding its
// elements, and where its elements lie in the record.
struct ArrayShape {
    const char* schemaField;
    const char* dataField;
    int32_t elementCount;
    const paSchemaField* fields;
    int32_t fieldCount;
    size_t offset;      // of the first element in CMatchType
    size_t elementSize; // in CMatchType
};
constexpr ArrayShape kArrays[] = {
    {"inningsSchema", "inningsData", CMatchType::kInningsRecords, kMatchTypeInningsFields, int32_t(std::size(kMatchTypeInningsFields)),
     offsetof(CMatchType, innings), sizeof(CMatchTypeInnings)},
    {"restrictionSchema", "restrictionData", CMatchType::MAX_FIELDING_RESTRICTIONS, kRestrictionFields,
     int32_t(std::size(kRestrictionFields)), offsetof(CMatchType, restrictions), sizeof(CFieldingRestriction)},
    {"sessionSchema", "sessionData", CMatchType::MAX_SESSIONS, kSessionFields, int32_t(std::size(kSessionFields)),
     offsetof(CMatchType, sessions), sizeof(CSession)},
};

void declareInner(paKeyedBlob* inner, const ArrayShape& shape, const char* prefix)
{
    addSchemaFields(*inner, shape.fields, size_t(shape.fieldCount), prefix);
}

uint32_t loadBe32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Larger nested schemas or elements than any writer makes are damage.
constexpr uint32_t kMaxNestedHeaderBytes = paKeyedBlob::kHeaderFixedSize + 64 * paKeyedBlob::kEntrySize;
constexpr uint32_t kMaxElementBytes = 1024;

enum class NestedResult { kAbsent, kRead, kDamaged };

// Reads each element of a nested array into the record. The stored inner
// header must fit its schema field, its element size must be above 0, and
// every element must lie inside the data field; elements are copied out one
// at a time, so the inner reads see nothing beyond them.
NestedResult readNestedArray(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const ArrayShape& shape,
                             const char* prefix, CMatchType* record)
{
    paSchemaName field(prefix);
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
    auto* first = reinterpret_cast<uint8_t*>(record) + shape.offset;
    for (int32_t i = 0; i < shape.elementCount; ++i) {
        element.writeAt(int32_t(usedHeader), elements.data + uint32_t(i) * elementBytes, int32_t(elementBytes));
        if (!readSchemaFields(inner, &element, int32_t(usedHeader), first + size_t(i) * shape.elementSize,
                              shape.fields, size_t(shape.fieldCount), prefix))
            return NestedResult::kDamaged;
    }
    return NestedResult::kRead;
}

} // namespace

void CMatchType::declareSaveFields(paKeyedBlob* blob, const char* prefix)
{
    addSchemaFields(*blob, kTopFields, prefix);
    paSchemaName field(prefix);
    for (const ArrayShape& shape : kArrays) {
        paKeyedBlob inner(shape.fieldCount);
        declareInner(&inner, shape, prefix);
        blob->addField(field(shape.schemaField), uint32_t(inner.headerSize()));
        blob->addField(field(shape.dataField), inner.getDataSize() * uint32_t(shape.elementCount));
    }
}

void CMatchType::writeSaveData(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* prefix) const
{
    writeSchemaFields(blob, buffer, base, this, kTopFields, prefix);
    paSchemaName field(prefix);
    for (const ArrayShape& shape : kArrays) {
        paKeyedBlob inner(shape.fieldCount);
        declareInner(&inner, shape, prefix);
        const paKeyedBlobField* schema = blob.findField(field(shape.schemaField));
        const paKeyedBlobField* data = blob.findField(field(shape.dataField));
        if (!schema || !data)
            paFatal("CMatchType: write without the declared field %s", field(shape.schemaField));
        inner.writeHeader(buffer, base + int32_t(schema->offset));
        const int32_t dataBase = base + int32_t(data->offset);
        const int32_t stride = int32_t(inner.getDataSize());
        const auto* first = reinterpret_cast<const uint8_t*>(this) + shape.offset;
        for (int32_t i = 0; i < shape.elementCount; ++i)
            writeSchemaFields(inner, buffer, dataBase + i * stride, first + size_t(i) * shape.elementSize,
                              shape.fields, size_t(shape.fieldCount), prefix);
    }
}

bool CMatchType::readSaveData(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* prefix,
                              const char** why)
{
    // Read into a copy: a damaged record leaves this one as it was.
    CMatchType read = *this;
    paSchemaName field(prefix);
    const char* fault = nullptr;
    const paSchemaField* outside = nullptr;
    if (!readSchemaFields(blob, buffer, base, &read, kTopFields, prefix, &outside))
        fault = outside == &kTopFields[0] ? "the name lies outside the blob" : "a field lies outside the blob";
    const uint8_t rope = read.fieldingRestrictionsRope;
    read.fieldingRestrictionsRope = rope > RD_Long ? uint8_t(RD_Long) : (rope == 0 ? uint8_t(RD_Medium) : rope);
    // Older records said only whether reviews were used at all.
    if (blob.findField(field("useDecisionReviewSystem"))) {
        bool used = true;
        if (blob.readFieldBool(buffer, base, field("useDecisionReviewSystem"), &used, true) == paKeyedBlob::kError &&
            !fault)
            fault = "a field lies outside the blob";
        read.decisionReviewsPerInnings = used ? 1 : 0;
    }

    for (const ArrayShape& shape : kArrays)
        if (readNestedArray(blob, buffer, base, shape, prefix, &read) == NestedResult::kDamaged && !fault)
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

#include <type_traits>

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

template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Record = C;
    using Value = T;
};
template <auto F>
using RecordOf = typename MemberOf<decltype(F)>::Record;
template <auto F>
using ValueOf = typename MemberOf<decltype(F)>::Value;

template <class M>
struct ArgumentOf;
template <class C, class A>
struct ArgumentOf<void (C::*)(A)> {
    using Type = A;
};

// How scripts see a field: a property whose getter and setter take the
// member F. Numbers keep the low bits of what is given.
struct Plain {
    template <auto F>
    static ValueOf<F> get(const RecordOf<F>* r)
    {
        return r->*F;
    }
    template <auto F>
    static void set(RecordOf<F>* r, ValueOf<F> v)
    {
        r->*F = v;
    }
};
// A byte read and written as a boolean.
struct Flag {
    template <auto F>
    static bool get(const RecordOf<F>* r)
    {
        return r->*F != 0;
    }
    template <auto F>
    static void set(RecordOf<F>* r, bool v)
    {
        r->*F = v ? 1 : 0;
    }
};
// The presentation choices are 1-based in scripts.
struct Choice {
    template <auto F>
    static int32_t get(const RecordOf<F>* r)
    {
        return int32_t(r->*F) + 1;
    }
    template <auto F>
    static void set(RecordOf<F>* r, int32_t v)
    {
        r->*F = uint8_t(uint32_t(v) - 1u);
    }
};
// A byte holding an enumerator of E.
template <class E>
struct AsEnum {
    template <auto F>
    static E get(const RecordOf<F>* r)
    {
        return E(r->*F);
    }
    template <auto F>
    static void set(RecordOf<F>* r, E v)
    {
        r->*F = ValueOf<F>(v);
    }
};
// Written through the setter that keeps the rest of the record consistent.
template <auto Setter>
struct Kept : Plain {
    template <auto F>
    static void set(RecordOf<F>* r, typename ArgumentOf<decltype(Setter)>::Type v)
    {
        (r->*Setter)(v);
    }
};
struct Name {
    template <auto F>
    static paString get(const CMatchType* m)
    {
        return paString::fromChars(m->name, m->nameLength());
    }
    template <auto F>
    static void set(CMatchType* m, const char* text)
    {
        m->setName(text);
    }
};

#define TV_PROPERTY(Record, member, lua) .property(#member, &lua::get<&Record::member>, &lua::set<&Record::member>)
#define TV_MATCH_TYPE_PROPERTY(member, coding, missing, compared, lua) TV_PROPERTY(CMatchType, member, lua)
#define TV_INNINGS_PROPERTY(member, coding, missing, compared, lua) TV_PROPERTY(CMatchTypeInnings, member, lua)
#define TV_RESTRICTION_PROPERTY(member, coding, missing, compared, lua) TV_PROPERTY(CFieldingRestriction, member, lua)
#define TV_SESSION_PROPERTY(member, savedName, coding, missing) TV_PROPERTY(CSession, member, Plain)

void setFrom(CMatchType* m, const CMatchType& other) { *m = other; }
int32_t maxOversForInnings(const CMatchType* m, paLuaIndex innings, int32_t oversUsedBefore)
{
    return m->getMaxOversForInnings(innings.value, oversUsedBefore);
}
void printNothing(const CMatchType*) {}

// A 1-based index of a script, checked against the records held.
int32_t checkRecord(lua_State* L, lua_Integer index, int32_t count, const char* what)
{
    if (index < 1 || index > count)
        luaL_error(L, "CMatchType: %s %d is outside 1-%d", what, int(index), int(count));
    return int32_t(index - 1);
}

bool closureInInnings(const CMatchType* m, lua_State* L, paLuaInteger index)
{
    const int32_t record = checkRecord(L, index.value, CMatchType::kInningsRecords, "innings record");
    return m->haveCompulsoryClosureInInnings(record);
}

// Any value, but one must be given.
int anyArgument(lua_State* L, int index)
{
    luaL_checkany(L, index);
    return index;
}

// The verification object answers whether it took the name: then the name
// quoted on a line of its own, else "".
paLuaPushed addStringsToBeVerified(const CMatchType* m, lua_State* L, paLuaChecked<anyArgument> verifier)
{
    // The name is copied before the verifier runs: it is script code (its
    // addString and any metamethod), which may move or end the match type.
    char text[CMatchType::kNameBytes];
    const size_t length = size_t(m->nameLength());
    memcpy(text, m->name, length);
    lua_getfield(L, verifier, "addString");
    lua_pushvalue(L, verifier);
    lua_pushlstring(L, text, length);
    lua_call(L, 2, 1);
    if (!lua_toboolean(L, -1)) {
        lua_pushliteral(L, "");
        return paLuaPushed{1};
    }
    lua_pushliteral(L, "\"");
    lua_pushlstring(L, text, length);
    lua_pushliteral(L, "\"\n");
    lua_concat(L, 3);
    return paLuaPushed{1};
}

// Views of the sub-records: writes through them change the match type,
// which each view keeps alive.
paLuaView<CMatchTypeInnings> getInnings(CMatchType* m, lua_State* L, paLuaInteger i)
{
    return {&m->innings[checkRecord(L, i.value, CMatchType::kInningsRecords, "innings")]};
}

paLuaView<CFieldingRestriction> getFieldingRestriction(CMatchType* m, lua_State* L, paLuaInteger i)
{
    return {&m->restrictions[checkRecord(L, i.value, CMatchType::MAX_FIELDING_RESTRICTIONS, "fielding restriction")]};
}

paLuaView<CSession> getSession(CMatchType* m, lua_State* L, paLuaInteger i)
{
    return {&m->sessions[checkRecord(L, i.value, CMatchType::MAX_SESSIONS, "session")]};
}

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
    luaBeginClass<CMatchTypeInnings>(scope, "CMatchTypeInnings") TV_MATCH_TYPE_INNINGS_FIELDS(TV_INNINGS_PROPERTY);
    luaBeginClass<CFieldingRestriction>(scope, "CFieldingRestriction")
        TV_FIELDING_RESTRICTION_FIELDS(TV_RESTRICTION_PROPERTY);
    luaBeginClass<CSession>(scope, "CSession") TV_SESSION_FIELDS(TV_SESSION_PROPERTY)
        .property("sessionLength", &sessionMinutes);

    using M = CMatchType;
    luaBeginValueClass<CMatchType>(scope, "CMatchType", 0, luaConstructValue<CMatchType>)
        .constant("MAX_FIELDING_RESTRICTIONS", M::MAX_FIELDING_RESTRICTIONS)
        .constant("MAX_MATCH_TYPE_NAME_LENGTH", M::MAX_MATCH_TYPE_NAME_LENGTH)
        .constant("MAX_SESSIONS", M::MAX_SESSIONS)
        TV_MATCH_TYPE_FIELDS(TV_MATCH_TYPE_PROPERTY)
        .method("__eq", &M::nameEquals)
        .method("set", &setFrom)
        .method("compareOptions", &M::compareOptions)
        .method("categoriseMatchType", &M::categoriseMatchType)
        .method("getMaxOversForInnings", &maxOversForInnings)
        .method("getSessionCount", &M::getSessionCount)
        .method("censor", &M::censor)
        .method("oversInShortestInnings", &M::oversInShortestInnings)
        .method("haveCompulsoryClosureInEveryInnings", &M::haveCompulsoryClosureInEveryInnings)
        .method("haveCompulsoryClosureInInnings", &closureInInnings)
        .method("haveBalancedCompulsoryClosures", &M::haveBalancedCompulsoryClosures)
        .method("fixRestrictions", &M::fixRestrictions)
        .method("getPowerplayOversFree", &M::getPowerplayOversFree)
        .method("getMaxOversInMatch", &M::getMaxOversInMatch)
        .method("addStringsToBeVerified", &addStringsToBeVerified)
        .method("calculateMaxRainTimePerDay", &M::calculateMaxRainTimePerDay)
        .method("getNewBallAvailableAfterXOvers", &M::getNewBallAvailableAfterXOvers)
        .method("getFieldingRestrictionsRopeSelectionEnabled", &M::getFieldingRestrictionsRopeSelectionEnabled)
        .method("getFieldingRestrictionsRopeToUseInGame", &M::getFieldingRestrictionsRopeToUseInGame)
        .method("print", &printNothing)
        .method("getInnings", &getInnings)
        .method("getFieldingRestriction", &getFieldingRestriction)
        .method("getSession", &getSession);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_FIELDING_RESTRICTION_FIELDS
#undef TV_INNINGS_PROPERTY
#undef TV_MATCH_TYPE_FIELDS
#undef TV_MATCH_TYPE_INNINGS_FIELDS
#undef TV_MATCH_TYPE_PROPERTY
#undef TV_PROPERTY
#undef TV_RESTRICTION_PROPERTY
#undef TV_SAME_OPTION
#undef TV_SESSION_FIELDS
#undef TV_SESSION_PROPERTY
