// Match types: categories, the overs rules, fixRestrictions, the setters
// that keep the record consistent, censoring, the keyed save format with and
// without a prefix, the network form and refusal of damaged records.
#include "engine/asset/content/paStringTable.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/rules/format/CMatchType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

CMatchType oneInnings(uint16_t closure)
{
    CMatchType m;
    m.innings[0] = CMatchTypeInnings{closure, closure};
    return m;
}

TEST(MatchType, DefaultRecordAndLayout)
{
    CMatchType m;
    EXPECT_EQ(m.nameLength(), 0);
    EXPECT_EQ(m.ropeDistance, RD_Medium);
    EXPECT_EQ(m.fieldingRestrictionsRope, RD_Long);
    EXPECT_EQ(m.inningsPerSide, 1);
    EXPECT_EQ(m.ballsPerOver, 6);
    EXPECT_EQ(m.wicketsPerInnings, 10);
    EXPECT_EQ(m.newBallAvailableAfterXOversWithCurrentBall, 80);
    EXPECT_EQ(m.decideWinnerOfDrawnMatch, NoWinnerIsFine);
    EXPECT_EQ(m.firstSessionStartMinutesFromMidnight, 570);
    EXPECT_EQ(m.powerplayEndOver, 100);
    EXPECT_EQ(m.oversPerDay, 100);
    EXPECT_EQ(m.getSessionCount(), 1);
    for (const CFieldingRestriction& r : m.restrictions) {
        EXPECT_EQ(r.overStart, 1);
        EXPECT_EQ(r.duration, 5);
        EXPECT_EQ(r.maxOutfielders, 3);
    }
    // The wire layout: little-endian numbers at their fixed offsets.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&m);
    EXPECT_EQ(bytes[38], 6);
    EXPECT_EQ(bytes[56], 80);
    EXPECT_EQ(bytes[57], 0);
    EXPECT_EQ(bytes[92] | bytes[93] << 8, 570);
    EXPECT_EQ(bytes[94], 100);
    EXPECT_EQ(bytes[95], 10);
    EXPECT_EQ(bytes[107], 100);
    EXPECT_TRUE(m.validate());
}

TEST(MatchType, Categorise)
{
    struct Row {
        const char* what;
        uint8_t inningsPerSide;
        uint16_t a0, b0, a1, b1;
        uint8_t wickets, balls;
        EMatchType expected;
    } rows[] = {
        {"default", 1, 0, 0, 0, 0, 10, 6, MT_Other},
        {"20/20", 1, 20, 20, 0, 0, 10, 6, MT_T20},
        {"50/50", 1, 50, 50, 0, 0, 10, 6, MT_ListA},
        {"19/19", 1, 19, 19, 0, 0, 10, 6, MT_Other},
        {"20/19 unbalanced", 1, 20, 19, 0, 0, 10, 6, MT_Other},
        {"second record ignored with one innings", 1, 20, 20, 7, 9, 10, 6, MT_T20},
        {"two innings, no closures", 2, 0, 0, 0, 0, 10, 6, MT_FirstClass},
        {"two innings, equal closures", 2, 90, 90, 50, 50, 10, 6, MT_FirstClass},
        {"two innings, unbalanced second", 2, 0, 0, 5, 0, 10, 6, MT_Other},
        {"11 wickets", 1, 20, 20, 0, 0, 11, 6, MT_Other},
        {"8-ball overs", 1, 50, 50, 0, 0, 10, 8, MT_Other},
        {"8-ball first class", 2, 0, 0, 0, 0, 10, 8, MT_Other},
    };
    for (const Row& row : rows) {
        CMatchType m;
        m.inningsPerSide = row.inningsPerSide;
        m.innings[0] = CMatchTypeInnings{row.a0, row.b0};
        m.innings[1] = CMatchTypeInnings{row.a1, row.b1};
        m.wicketsPerInnings = row.wickets;
        m.ballsPerOver = row.balls;
        EXPECT_EQ(m.categoriseMatchType(), row.expected) << row.what;
    }
}

TEST(MatchType, OversForInnings)
{
    CMatchType fifty = oneInnings(50);
    EXPECT_EQ(fifty.getMaxOversForInnings(0, 0), 50);
    EXPECT_EQ(fifty.getMaxOversForInnings(1, 50), 50);
    EXPECT_EQ(fifty.getMaxOversForInnings(2, 0), 1); // third innings of a one-innings type

    CMatchType test;
    test.inningsPerSide = 2;
    test.oversPerDay = 90;
    test.daysPerMatch = 5;
    EXPECT_EQ(test.getMaxOversForInnings(2, 250), 200);
    EXPECT_EQ(test.getMaxOversForInnings(0, 0), 450);
    EXPECT_EQ(test.getMaxOversForInnings(4, 0), 1);
    EXPECT_EQ(test.getMaxOversInMatch(), 450);
    EXPECT_EQ(test.oversInShortestInnings(), 450);

    CMatchType closed;
    closed.inningsPerSide = 2;
    closed.innings[0] = CMatchTypeInnings{100, 80};
    closed.innings[1] = CMatchTypeInnings{60, 70};
    EXPECT_EQ(closed.getMaxOversForInnings(1, 0), 80);
    EXPECT_EQ(closed.getMaxOversForInnings(3, 0), 70);
    EXPECT_EQ(closed.getMaxOversInMatch(), 310);
    EXPECT_EQ(closed.oversInShortestInnings(), 60);
    EXPECT_TRUE(closed.haveCompulsoryClosureInEveryInnings());
    EXPECT_FALSE(closed.haveBalancedCompulsoryClosures());
    closed.innings[1].compulsoryClosureOversB = 0;
    EXPECT_FALSE(closed.haveCompulsoryClosureInEveryInnings());
    EXPECT_TRUE(closed.haveCompulsoryClosureInInnings(0));
    EXPECT_FALSE(closed.haveCompulsoryClosureInInnings(1));
}

TEST(MatchType, OversUseOnlyTheInningsRecordsHeld)
{
    // A count beyond the two records (as a script may set it) reads no further.
    CMatchType m = oneInnings(20);
    m.inningsPerSide = 200;
    EXPECT_EQ(m.getMaxOversForInnings(3, 0), 100); // the second record's B closure is 0
    EXPECT_EQ(m.getMaxOversForInnings(4, 0), 1);
    EXPECT_EQ(m.getMaxOversInMatch(), 100);
    EXPECT_FALSE(m.validate());
}

TEST(MatchType, NewBallAndRain)
{
    struct Row {
        uint16_t closure;
        int32_t expected;
    } rows[] = {{50, 80}, {20, 40}, {23, 45}};
    for (const Row& row : rows) {
        CMatchType m = oneInnings(row.closure);
        m.fixRestrictions();
        EXPECT_EQ(m.newBallAvailableAfterXOversWithCurrentBall, row.expected) << row.closure;
        EXPECT_EQ(m.getNewBallAvailableAfterXOvers(), row.expected);
        m.useDifferentBallFromEachEnd = 1;
        EXPECT_EQ(m.getNewBallAvailableAfterXOvers(), 2 * row.expected);
    }
    CMatchType m;
    EXPECT_EQ(m.calculateMaxRainTimePerDay(), 80);
    m.oversPerDay = 90;
    EXPECT_EQ(m.calculateMaxRainTimePerDay(), 72);
    m.oversPerDay = 1;
    EXPECT_EQ(m.calculateMaxRainTimePerDay(), 0);
}

TEST(MatchType, FixRestrictionsExample)
{
    CMatchType m = oneInnings(20);
    m.havePowerplays = 1;
    m.haveMandatoryPowerplay = 1;
    m.powerplayStartOver = 1;
    m.powerplayEndOver = 6;
    m.numFieldingRestrictions = 2;
    m.restrictions[0] = CFieldingRestriction{1, 10, 0, 2};
    m.restrictions[1] = CFieldingRestriction{7, 5, 1, 3};
    m.fixRestrictions();
    EXPECT_EQ(m.restrictions[0].overStart, 1);
    EXPECT_EQ(m.restrictions[0].duration, 6);
    EXPECT_EQ(m.numFieldingRestrictions, 1);
    EXPECT_EQ(m.powerplayStartOver, 1);
    EXPECT_EQ(m.powerplayEndOver, 6);
    EXPECT_EQ(m.getPowerplayOversFree(), 0);
}

TEST(MatchType, FixRestrictionsLaysOutAndClamps)
{
    // Without powerplays: each restriction clamped after the one before, inside 1..S.
    CMatchType m = oneInnings(50);
    m.numFieldingRestrictions = 3;
    m.restrictions[0] = CFieldingRestriction{1, 10, 0, 2};
    m.restrictions[1] = CFieldingRestriction{5, 30, 0, 4};
    m.restrictions[2] = CFieldingRestriction{60, 10, 0, 5};
    m.powerplayEndOver = 300;
    m.fixRestrictions();
    EXPECT_EQ(m.powerplayEndOver, 50);
    EXPECT_EQ(m.restrictions[1].overStart, 11);
    EXPECT_EQ(m.restrictions[1].duration, 30);
    EXPECT_EQ(m.restrictions[2].overStart, 50); // its own 60 clamped into 41..50
    EXPECT_EQ(m.restrictions[2].duration, 1);
    EXPECT_EQ(m.numFieldingRestrictions, 3);

    // Powerplays without closures are dropped.
    CMatchType open;
    open.havePowerplays = 1;
    open.numFieldingRestrictions = 2;
    open.fixRestrictions();
    EXPECT_EQ(open.havePowerplays, 0);
    EXPECT_EQ(open.numFieldingRestrictions, 0);

    // Powerplays in a window, no mandatory one: free overs left in the window.
    CMatchType window = oneInnings(50);
    window.havePowerplays = 1;
    window.powerplayStartOver = 11;
    window.powerplayEndOver = 40;
    window.numFieldingRestrictions = 2;
    window.restrictions[0] = CFieldingRestriction{1, 5, 1, 3};
    window.restrictions[1] = CFieldingRestriction{1, 5, 0, 3};
    window.fixRestrictions();
    EXPECT_EQ(window.restrictions[0].overStart, 11);
    EXPECT_EQ(window.restrictions[1].overStart, 16);
    EXPECT_EQ(window.getPowerplayOversFree(), 30 - 10);
}

TEST(MatchType, SettersKeepTheRecordConsistent)
{
    CMatchType m;
    m.setOversPerDay(90);
    EXPECT_EQ(m.sessions[0].sessionLengthIn4MinuteIntervals, 90);
    EXPECT_EQ(m.getSessionCount(), 1);

    CMatchType split;
    split.sessions[0].sessionLengthIn4MinuteIntervals = 30;
    split.sessions[1].sessionLengthIn4MinuteIntervals = 30;
    split.sessions[2].sessionLengthIn4MinuteIntervals = 30;
    split.sessions[1].intervalDurationMinutes = 40;
    split.setOversPerDay(90);
    EXPECT_EQ(split.getSessionCount(), 3);
    EXPECT_EQ(split.sessions[1].sessionLengthIn4MinuteIntervals, 30);
    split.setOversPerDay(80);
    EXPECT_EQ(split.getSessionCount(), 1);
    EXPECT_EQ(split.sessions[0].sessionLengthIn4MinuteIntervals, 80);
    EXPECT_EQ(split.sessions[1].intervalDurationMinutes, 40); // intervals untouched

    CMatchType superOver;
    superOver.decideWinnerOfDrawnMatch = PlaySuperOverToDecide;
    superOver.setInningsPerSide(2);
    EXPECT_EQ(superOver.decideWinnerOfDrawnMatch, NoWinnerIsFine);
    superOver.setInningsPerSide(1);
    EXPECT_EQ(superOver.decideWinnerOfDrawnMatch, NoWinnerIsFine);

    CMatchType window;
    window.setPowerplayStartOver(150);
    EXPECT_EQ(window.powerplayStartOver, 150);
    EXPECT_EQ(window.powerplayEndOver, 150);
    window.setPowerplayEndOver(20);
    EXPECT_EQ(window.powerplayStartOver, 20);
    window.setPowerplayStartOver(300); // low 8 bits stored
    EXPECT_EQ(window.powerplayStartOver, 44);
    EXPECT_EQ(window.powerplayEndOver, 44);
}

TEST(MatchType, CompareOptions)
{
    CMatchType a = oneInnings(20);
    CMatchType b = a;
    b.setName("Other");
    b.ballSponsorIndex = 3;
    b.stumpSponsorIndex = 2;
    b.ballCompanyIndex = 1;
    b.sessions[2].sessionLengthIn4MinuteIntervals = 9;
    b.newBallAvailableAfterXOversWithCurrentBall = 12;
    b.numFieldingRestrictions = 3;
    b.restrictions[0].powerPlayIsForBattingTeam = 1;
    EXPECT_TRUE(a.compareOptions(b));
    b.restrictions[3].duration = 2; // an unused slot still counts
    EXPECT_FALSE(a.compareOptions(b));
    b = a;
    b.innings[1].compulsoryClosureOversB = 1; // whatever inningsPerSide says
    EXPECT_FALSE(a.compareOptions(b));
    b = a;
    b.wide_score = 2;
    EXPECT_FALSE(a.compareOptions(b));
}

TEST(MatchType, NameAndCensor)
{
    CMatchType m;
    m.setName("A name well beyond twenty-four bytes");
    EXPECT_EQ(m.nameLength(), 24);
    EXPECT_EQ(std::string(m.name), "A name well beyond twent");
    // A cut never splits a UTF-8 character: 23 ASCII bytes and a two-byte one.
    m.setName("abcdefghijklmnopqrstuvw\xC3\xA9");
    EXPECT_EQ(m.nameLength(), 23);

    releaseStringTable();
    struct Row {
        bool valid, userCreated, keep, kept;
    } rows[] = {
        {true, false, false, true}, {true, true, true, true},    {true, true, false, false},
        {false, false, true, false}, {false, false, false, false},
    };
    for (const Row& row : rows) {
        CMatchType c;
        c.setName("Mine");
        c.nameValidForOnline = row.valid;
        c.isConsideredToBeUserCreatedContent = row.userCreated;
        c.censor(row.keep);
        EXPECT_EQ(std::string(c.name), row.kept ? "Mine" : "CensoredClubName");
    }
    CMatchType a, b;
    a.setName("Same");
    b.setName("Same");
    b.ballsPerOver = 8;
    EXPECT_TRUE(a.nameEquals(b));
}

TEST(MatchType, Validate)
{
    struct Row {
        const char* what;
        void (*damage)(CMatchType&);
    } rows[] = {
        {"no balls", [](CMatchType& m) { m.ballsPerOver = 0; }},
        {"no innings", [](CMatchType& m) { m.inningsPerSide = 0; }},
        {"three innings", [](CMatchType& m) { m.inningsPerSide = 3; }},
        {"five restrictions", [](CMatchType& m) { m.numFieldingRestrictions = 5; }},
        {"unterminated name", [](CMatchType& m) { memset(m.name, 'x', sizeof m.name); }},
        {"rope", [](CMatchType& m) { m.ropeDistance = 3; }},
        {"restriction rope", [](CMatchType& m) { m.fieldingRestrictionsRope = 200; }},
        {"draw decision", [](CMatchType& m) { m.decideWinnerOfDrawnMatch = 3; }},
    };
    for (const Row& row : rows) {
        CMatchType m;
        ASSERT_TRUE(m.validate());
        row.damage(m);
        const char* why = nullptr;
        EXPECT_FALSE(m.validate(&why)) << row.what;
        EXPECT_NE(why, nullptr);
    }
}

// ---- Save format

struct Saved {
    std::vector<uint8_t> bytes;
    int32_t base = 0;
};

Saved save(const CMatchType& m, const char* prefix)
{
    paKeyedBlob blob;
    CMatchType::declareSaveFields(&blob, prefix);
    CDataBuffer buffer(blob.headerSize() + int32_t(blob.getDataSize()));
    Saved saved;
    saved.base = blob.writeHeader(&buffer, 0);
    m.writeSaveData(blob, &buffer, saved.base, prefix);
    saved.bytes.assign(buffer.data, buffer.data + buffer.size);
    return saved;
}

bool loadType(const Saved& saved, CMatchType* m, const char* prefix, const char** why = nullptr)
{
    CDataBuffer buffer(int32_t(saved.bytes.size()));
    memcpy(buffer.data, saved.bytes.data(), saved.bytes.size());
    paKeyedBlob blob;
    if (blob.readHeader(&buffer, 0) != saved.base)
        return false;
    return m->readSaveData(blob, &buffer, saved.base, prefix, why);
}

CMatchType sampleType()
{
    CMatchType m;
    m.setName("Weekend Bash");
    m.nameValidForOnline = 1;
    m.ropeDistance = RD_Short;
    m.fieldingRestrictionsRope = RD_Medium;
    m.inningsPerSide = 2;
    m.innings[0] = CMatchTypeInnings{300, 301};
    m.innings[1] = CMatchTypeInnings{7, 8};
    m.ballsPerOver = 8;
    m.wicketsPerInnings = 7;
    m.decisionReviewsResetAt = 0x1234;
    m.newBallAvailableAfterXOversWithCurrentBall = 0x0203;
    m.decideWinnerOfDrawnMatch = UseStatisticsToDecide;
    m.ballColourIndex = 4;
    m.stumpSponsorIndex = 5;
    m.havePowerplays = 1;
    m.haveMandatoryPowerplay = 0;
    m.numFieldingRestrictions = 4;
    for (int i = 0; i < 4; ++i)
        m.restrictions[i] = CFieldingRestriction{uint16_t(10 * i + 1), uint16_t(i + 2), uint8_t(i % 2), uint8_t(i)};
    m.firstSessionStartMinutesFromMidnight = 600;
    for (int i = 0; i < 4; ++i)
        m.sessions[i] = CSession{uint8_t(20 + i), uint8_t(30 + i)};
    m.powerplayStartOver = 300;
    m.powerplayEndOver = 400;
    m.daysPerMatch = 3;
    m.oversPerDay = 90;
    return m;
}

TEST(MatchType, SaveRoundTrip)
{
    for (const char* prefix : {"", "matchState"}) {
        const CMatchType written = sampleType();
        const Saved saved = save(written, prefix);
        paKeyedBlob schema;
        CMatchType::declareSaveFields(&schema, prefix);
        EXPECT_EQ(schema.getFieldCount(), 44);
        EXPECT_EQ(schema.getDataSize(), 221u);
        const std::string p = prefix;
        ASSERT_NE(schema.findField((p + "name").c_str()), nullptr);
        EXPECT_EQ(schema.findField((p + "inningsSchema").c_str())->size, 30u);
        EXPECT_EQ(schema.findField((p + "restrictionSchema").c_str())->size, 54u);
        EXPECT_EQ(schema.findField((p + "sessionData").c_str())->size, 8u);
        // 16-bit values big-endian.
        const paKeyedBlobField* reset = schema.findField((p + "decisionReviewsResetAt").c_str());
        EXPECT_EQ(saved.bytes[saved.base + reset->offset], 0x12);
        EXPECT_EQ(saved.bytes[saved.base + reset->offset + 1], 0x34);

        CMatchType read;
        const char* why = nullptr;
        ASSERT_TRUE(loadType(saved, &read, prefix, &why)) << (why ? why : "");
        EXPECT_EQ(memcmp(&read, &written, sizeof read), 0) << "prefix '" << prefix << "'";
    }
    // Under another prefix the fields are absent: the missing values apply,
    // which a record refuses (no balls in an over), leaving it unchanged.
    const Saved plain = save(sampleType(), "");
    CMatchType other;
    other.setName("Kept");
    EXPECT_FALSE(loadType(plain, &other, "matchState"));
    EXPECT_EQ(std::string(other.name), "Kept");
}

// A blob of chosen fields only, each a big-endian integer of its stored size.
struct TypeField {
    const char* name;
    uint32_t size;
    uint32_t value;
};

Saved blobOf(std::initializer_list<TypeField> fields)
{
    paKeyedBlob blob;
    for (const TypeField& f : fields)
        blob.addField(f.name, f.size);
    CDataBuffer buffer(blob.headerSize() + int32_t(blob.getDataSize()));
    Saved saved;
    saved.base = blob.writeHeader(&buffer, 0);
    for (const TypeField& f : fields) {
        uint8_t bytes[4];
        for (uint32_t i = 0; i < f.size; ++i)
            bytes[i] = uint8_t(f.value >> (8 * (f.size - 1 - i)));
        blob.writeField(&buffer, saved.base, f.name, bytes, int32_t(f.size));
    }
    saved.bytes.assign(buffer.data, buffer.data + buffer.size);
    return saved;
}

TEST(MatchType, SaveMissingFieldsAndRope)
{
    struct Row {
        const char* what;
        bool hasRope;
        uint32_t rope;
        uint8_t expected;
    } rows[] = {
        {"0 reads as medium", true, 0, RD_Medium},
        {"7 reads as long", true, 7, RD_Long},
        {"1 stays", true, 1, RD_Medium},
        {"absent reads as long", false, 0, RD_Long},
    };
    for (const Row& row : rows) {
        const Saved saved = row.hasRope ? blobOf({{"ballsPerOver", 1, 6}, {"fieldingRestrictionsRope", 1, row.rope}})
                                        : blobOf({{"ballsPerOver", 1, 6}});
        CMatchType m;
        m.fieldingRestrictionsRope = RD_Short;
        ASSERT_TRUE(loadType(saved, &m, "")) << row.what;
        EXPECT_EQ(m.fieldingRestrictionsRope, row.expected) << row.what;
    }

    // Missing values, widths, the older review flag and absent arrays.
    CMatchType m;
    m.setName("Before");
    m.innings[0] = CMatchTypeInnings{20, 20};
    const Saved saved = blobOf({{"ballsPerOver", 4, 5}, {"powerplayStartOver", 1, 9}, {"useDecisionReviewSystem", 1, 0},
                                {"decisionReviewsPerInnings", 1, 3}, {"wide_score", 2, 0x0102}});
    ASSERT_TRUE(loadType(saved, &m, ""));
    EXPECT_EQ(std::string(m.name), "Before");
    EXPECT_EQ(m.ballsPerOver, 5);
    EXPECT_EQ(m.powerplayStartOver, 9);
    EXPECT_EQ(m.powerplayEndOver, 500);
    EXPECT_EQ(m.decisionReviewsPerInnings, 0);
    EXPECT_EQ(m.wide_score, 2);
    EXPECT_EQ(m.haveMandatoryPowerplay, 1);
    EXPECT_EQ(m.wicketsPerInnings, 0);
    EXPECT_EQ(m.daysPerMatch, 0);
    EXPECT_EQ(m.stumpSponsorColoured, 1);
    EXPECT_EQ(m.innings[0].compulsoryClosureOversA, 20); // no array: kept
}

TEST(MatchType, SaveRefusesDamage)
{
    const Saved good = save(sampleType(), "");
    paKeyedBlob schema;
    CMatchType::declareSaveFields(&schema, "");
    struct Row {
        const char* what;
        const char* field;
        uint32_t offset; // in the field
        uint32_t width;  // bytes written, big-endian
        uint32_t value;
    } rows[] = {
        {"balls per over 0", "ballsPerOver", 0, 1, 0},
        {"innings per side 3", "inningsPerSide", 0, 1, 3},
        {"innings per side 0", "inningsPerSide", 0, 1, 0},
        {"five restrictions", "numFieldingRestrictions", 0, 1, 5},
        {"rope 3", "ropeDistance", 0, 1, 3},
        {"draw decision 9", "decideWinnerOfDrawnMatch", 0, 1, 9},
        {"nested element size 0", "inningsSchema", 2, 4, 0},
        {"nested element size beyond the data", "restrictionSchema", 2, 4, 7},
        {"nested field count beyond its schema field", "sessionSchema", 0, 2, 9},
        {"nested field outside the element", "inningsSchema", 6 + 4, 4, 3},
    };
    for (const Row& row : rows) {
        Saved damaged = good;
        const size_t at = size_t(good.base) + schema.findField(row.field)->offset + row.offset;
        for (uint32_t i = 0; i < row.width; ++i)
            damaged.bytes[at + i] = uint8_t(row.value >> (8 * (row.width - 1 - i)));
        CMatchType m;
        m.setName("Untouched");
        const char* why = nullptr;
        EXPECT_FALSE(loadType(damaged, &m, "", &why)) << row.what;
        EXPECT_NE(why, nullptr) << row.what;
        EXPECT_EQ(std::string(m.name), "Untouched") << row.what;
        EXPECT_EQ(m.ballsPerOver, 6) << row.what;
    }
}

TEST(MatchType, SaveUnterminatedNameRefused)
{
    Saved saved = save(sampleType(), "matchState");
    paKeyedBlob schema;
    CMatchType::declareSaveFields(&schema, "matchState");
    const size_t name = size_t(saved.base) + schema.findField("matchStatename")->offset;
    memset(&saved.bytes[name], 'n', CMatchType::kNameBytes);
    CMatchType m;
    EXPECT_FALSE(loadType(saved, &m, "matchState"));
    EXPECT_EQ(m.nameLength(), 0);
}

} // namespace
