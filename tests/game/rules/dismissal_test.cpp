// CDismissal: the registered defaults, the saved record and what scripts see.
#include "game/rules/scorecard/CDismissal.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Writes one dismissal with a schema of the named fields (all of them when
// none are left out) and returns the buffer; the header sits at 0.
struct SavedDismissal {
    explicit SavedDismissal(const CDismissal& d, const char* leftOut = nullptr) : buffer(256)
    {
        paKeyedBlob full;
        CDismissal::addKeyedFields(&full);
        // A schema without one field: a record of an older form.
        static const char* const kNames[] = {"batterAssetId",  "dismissalMethod",         "dismissalOver",
                                             "dismissalBall",  "dismissalRuns",           "primaryDismissalAssetId",
                                             "secondaryDismissalAssetId"};
        static const int32_t kSizes[] = {4, 1, 1, 2, 2, 4, 4};
        for (int i = 0; i < 7; ++i)
            if (!leftOut || strcmp(leftOut, kNames[i]) != 0)
                schema.addField(kNames[i], uint32_t(kSizes[i]));
        base = schema.writeHeader(&buffer, 0);
        for (int i = 0; i < 7; ++i) {
            if (leftOut && strcmp(leftOut, kNames[i]) == 0)
                continue;
            // Copy the bytes the full schema would write for this field.
            CDataBuffer scratch(64);
            d.writeKeyed(full, &scratch, 0);
            const paKeyedBlobField* from = full.findField(kNames[i]);
            const paKeyedBlobField* to = schema.findField(kNames[i]);
            buffer.writeAt(base + int32_t(to->offset), scratch.data + from->offset, int32_t(to->size));
        }
        buffer.setSize(base + int32_t(schema.getDataSize()));
    }
    CDataBuffer buffer;
    paKeyedBlob schema;
    int32_t base = 0;
};

CDismissal readBack(const SavedDismissal& saved, bool* ok)
{
    paKeyedBlob stored;
    EXPECT_EQ(stored.readHeader(&saved.buffer, 0), saved.base);
    CDismissal d;
    d.batterAssetId = 99; // reading starts from a registered dismissal, not from this
    *ok = d.readKeyed(stored, &saved.buffer, saved.base);
    return d;
}

CDismissal sampleDismissal()
{
    CDismissal d;
    d.batterAssetId = 1234567;
    d.primaryDismissalAssetId = -20;
    d.secondaryDismissalAssetId = 77;
    d.dismissalBall = 40000;
    d.dismissalRuns = 312;
    d.dismissalMethod = kDismissalStumped;
    d.dismissalOver = 49;
    return d;
}

bool sameFields(const CDismissal& a, const CDismissal& b)
{
    return a.batterAssetId == b.batterAssetId && a.primaryDismissalAssetId == b.primaryDismissalAssetId &&
           a.secondaryDismissalAssetId == b.secondaryDismissalAssetId && a.dismissalBall == b.dismissalBall &&
           a.dismissalRuns == b.dismissalRuns && a.dismissalMethod == b.dismissalMethod &&
           a.dismissalOver == b.dismissalOver;
}

TEST(Dismissal, NewRecordHasNoPlayersAndDidNotBat)
{
    const CDismissal d;
    EXPECT_EQ(d.batterAssetId, -1);
    EXPECT_EQ(d.primaryDismissalAssetId, -1);
    EXPECT_EQ(d.secondaryDismissalAssetId, -1);
    EXPECT_EQ(d.dismissalMethod, kDismissalDidNotBat);
    EXPECT_EQ(d.dismissalOver, 0);
    EXPECT_EQ(d.dismissalBall, 0);
    EXPECT_EQ(d.dismissalRuns, 0);
}

TEST(Dismissal, SchemaHasSevenFieldsOfEighteenBytes)
{
    paKeyedBlob schema;
    CDismissal::addKeyedFields(&schema);
    EXPECT_EQ(schema.headerSize(), 90);
    EXPECT_EQ(schema.getDataSize(), 18u);
}

TEST(Dismissal, SavedAndReadBackUnchanged)
{
    const SavedDismissal saved(sampleDismissal());
    bool ok = false;
    const CDismissal d = readBack(saved, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(sameFields(d, sampleDismissal()));
}

TEST(Dismissal, AbsentFieldsReadAsRegistered)
{
    struct Case {
        const char* leftOut;
        int32_t CDismissal::*id; // the id field that must read -1, or null
    };
    const Case cases[] = {
        {"secondaryDismissalAssetId", &CDismissal::secondaryDismissalAssetId},
        {"primaryDismissalAssetId", &CDismissal::primaryDismissalAssetId},
        {"batterAssetId", &CDismissal::batterAssetId},
    };
    for (const Case& c : cases) {
        const SavedDismissal saved(sampleDismissal(), c.leftOut);
        bool ok = false;
        const CDismissal d = readBack(saved, &ok);
        EXPECT_TRUE(ok) << c.leftOut;
        EXPECT_EQ(d.*c.id, -1) << c.leftOut;
        EXPECT_EQ(d.dismissalMethod, kDismissalStumped) << c.leftOut;
    }
    const SavedDismissal noMethod(sampleDismissal(), "dismissalMethod");
    bool ok = false;
    EXPECT_EQ(readBack(noMethod, &ok).dismissalMethod, kDismissalDidNotBat);
}

TEST(Dismissal, FieldOutsideTheBufferFailsTheRead)
{
    SavedDismissal saved(sampleDismissal());
    paKeyedBlob stored;
    ASSERT_EQ(stored.readHeader(&saved.buffer, 0), saved.base);
    saved.buffer.setSize(saved.base + 10); // the data area is cut short
    CDismissal d = sampleDismissal();
    EXPECT_FALSE(d.readKeyed(stored, &saved.buffer, saved.base));
    EXPECT_TRUE(sameFields(d, CDismissal()));
}

TEST(Dismissal, OnlyOutMethodsTakeAWicket)
{
    const bool expected[kDismissalMethodCount] = {false, false, true, true, true, true, true, false, true, true};
    for (int m = 0; m < kDismissalMethodCount; ++m)
        EXPECT_EQ(isWicketDismissal(uint8_t(m)), expected[m]) << m;
    for (int m : {int(kDismissalMethodCount), 100, 255})
        EXPECT_FALSE(isWicketDismissal(uint8_t(m))) << m;
}

TEST(Dismissal, ScriptsReadAndWriteTheFields)
{
    tvtest::LuaState L(luaRegisterCDismissal);
    CDismissal d;
    luaPushValue<CDismissal*>(L, &d);
    lua_setglobal(L, "d");
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(d.batterAssetId == -1 and d.secondaryDismissalAssetId == -1 and d.dismissalMethod == 0)
        d.batterAssetId = 17
        d.primaryDismissalAssetId = 4
        d.secondaryDismissalAssetId = 9
        d.dismissalMethod = 3
        d.dismissalOver = 255
        d.dismissalBall = 65535
        d.dismissalRuns = 123
    )"),
              "");
    EXPECT_EQ(d.batterAssetId, 17);
    EXPECT_EQ(d.primaryDismissalAssetId, 4);
    EXPECT_EQ(d.secondaryDismissalAssetId, 9);
    EXPECT_EQ(d.dismissalMethod, kDismissalCaught);
    EXPECT_EQ(d.dismissalOver, 255);
    EXPECT_EQ(d.dismissalBall, 65535);
    EXPECT_EQ(d.dismissalRuns, 123);
    EXPECT_NE(tvtest::runLua(L, "native.CDismissal()"), ""); // no constructor
}

} // namespace
