#include "engine/core/text/paString.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "game/sim/state/CGameStateHashResult.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Writes through the real range coder, then reads the bytes back.
bool roundTrip(const std::function<bool(paSerialiser&)>& write, const std::function<bool(paSerialiser&)>& read)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    paRangeCoderStream* writer = new paRangeCoderStream(buffer);
    bool ok;
    {
        paSerialiser s(writer, nullptr, writer->mode());
        ok = write(s);
    }
    ok = writer->finish() && ok;
    delete writer;
    paMessageBuffer* received = paMessageBuffer::makeReaderOf(*buffer);
    paRangeCoderStream* reader = new paRangeCoderStream(received);
    {
        paSerialiser s(reader, nullptr, reader->mode());
        ok = read(s) && s.isOk() && ok;
    }
    delete reader;
    paMessageBuffer::destroy(received);
    paMessageBuffer::destroy(buffer);
    return ok;
}

TEST(GameStateHashResult, TwoDetailsAndOneReferenceSurviveTheWire)
{
    CGameStateHashResult* out = new CGameStateHashResult();
    out->hash = 0xCAFEF00Du;
    ASSERT_TRUE(out->addDetail(paString::fromCString("ruleEntity"), 32, 48, 7));
    ASSERT_TRUE(out->addDetail(paString::fromCString("ballEntity"), 80, 16, 0xFFFFFFFFu));
    ASSERT_TRUE(out->addReference(paString::fromCString("CMoveGamer"), CGuid(~uint64_t(0) - 1), 99));
    CGameStateHashResult* in = new CGameStateHashResult();
    ASSERT_TRUE(in->addDetail(paString::fromCString("stale"), 1, 2, 3)); // reading replaces the lists
    ASSERT_TRUE(roundTrip([&](paSerialiser& s) { return out->serialiseBody(s); },
                          [&](paSerialiser& s) { return in->serialiseBody(s); }));
    EXPECT_EQ(in->hash, out->hash);
    ASSERT_EQ(in->details.getCount(), 2);
    ASSERT_EQ(in->references.getCount(), 1);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(in->details[i].name, out->details[i].name);
        EXPECT_EQ(in->details[i].offset, out->details[i].offset);
        EXPECT_EQ(in->details[i].size, out->details[i].size);
        EXPECT_EQ(in->details[i].hash, out->details[i].hash);
    }
    EXPECT_EQ(in->references[0].name, out->references[0].name);
    EXPECT_EQ(in->references[0].guid, out->references[0].guid);
    EXPECT_EQ(in->references[0].hash, 99u);
    out->destroy();
    in->destroy();
}

TEST(GameStateHashResult, AnEmptyResultIsTheHashAndTwoZeroCounts)
{
    struct Recorder final : paStreamCoder {
        std::vector<std::pair<uint64_t, uint64_t>> values;
        void codeBytes(void*, int32_t) override {}
        void codeValue(uint64_t* value, uint64_t n) override { values.push_back({*value, n}); }
        void codeString(paString*, const paString*) override {}
        void forward(void*, int32_t) override {}
        int32_t mode() const override { return kModeWrite; }
        int32_t size() const override { return 0; }
        bool isOk() const override { return true; }
        void setFailed() override {}
    } coder;
    CGameStateHashResult* result = new CGameStateHashResult(4, 4);
    paSerialiser s(&coder, nullptr, coder.mode());
    ASSERT_TRUE(result->serialiseBody(s));
    ASSERT_GE(coder.values.size(), 3u);
    // The last two values are the counts, each in range 256; the hash before them.
    EXPECT_EQ(coder.values[coder.values.size() - 2], (std::pair<uint64_t, uint64_t>{0, 256}));
    EXPECT_EQ(coder.values.back(), (std::pair<uint64_t, uint64_t>{0, 256}));
    result->destroy();
}

TEST(GameStateHashResult, ALongerListFailsTheBlockInsteadOfWrapping)
{
    CGameStateHashResult* result = new CGameStateHashResult();
    for (int i = 0; i < CGameStateHashResult::kMaxCodedEntries + 1; ++i)
        ASSERT_TRUE(result->addDetail(paString::fromCString("m"), 0, 16, 0));
    CGameStateHashResult* in = new CGameStateHashResult();
    EXPECT_FALSE(roundTrip([&](paSerialiser& s) { return result->serialiseBody(s); },
                           [&](paSerialiser& s) { return in->serialiseBody(s); }));
    result->destroy();
    in->destroy();
}

class GameStateHashLua : public tvtest::SimLuaTest {};

TEST_F(GameStateHashLua, ScriptsReadEntriesAndNeverReadPastThem)
{
    CGameStateHashResult* result = new CGameStateHashResult();
    result->addDetail(paString::fromCString("ruleEntity"), 16, 32, 5);
    result->addReference(paString::fromCString("CMoveGamer"), CGuid::make(1, 0, 0, 2), 6);
    luaPushObjectHandle(L, result);
    lua_setglobal(L, "result");
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(result.hash == 0)
        assert(result.detailCount == 1 and result.referenceCount == 1)
        local d = result:getDetail(1)
        assert(d.name == "ruleEntity" and d.offset == 16 and d.size == 32 and d.hash == 5)
        local r = result:getReference(1)
        assert(r.name == "CMoveGamer" and r.hash == 6)
        assert(tostring(r.guid) == "machine=1, guid=2, predictor=0, derived=0")
        expectError(function() result:getDetail(2) end, "outside 1 to 1")
        expectError(function() result:getReference(0) end, "outside 1 to 1")
        kept = d
    )"),
              "");
    // The result goes while a script still has one of its details.
    ASSERT_EQ(tvtest::runLua(L, "result = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_NE(tvtest::runLua(L, "return kept.name"), "");
}

} // namespace
