// What scripts see of match-state saves (match_state_saves.lua): a match
// state saved through the save writer, listed, read back and assigned frame
// by frame; the size a save needs; and a peer's coded match state, which is
// exactly the record's bytes and is refused when it fails its check.
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/save/CSaveReaderTask.h"
#include "engine/save/CSaveWriterTask.h"
#include "game/rules/match/detail/CMatchStateSaveable.h"
#include "game/rules/match/CMatchStateSerialisable.h"
#include "tests/engine/save/save_test_support.h"
#include "tests/game/rules/match_state_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/marshal_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

TEST(MatchStateSaveScript, AScriptSavesListsAndReadsAMatch)
{
    savetest::SaveFolder folder;
    tvtest::LuaState L([&](paLuaTableScope& scope) {
        luaRegisterLargeInt(scope);
        luaRegisterUTCTime(scope);
        luaRunClassRegistration(scope, g_CSaveReaderTaskRegistration);
        luaRunClassRegistration(scope, g_CSaveWriterTaskRegistration);
        luaRunClassRegistration(scope, g_CMatchStateSaveableRegistration);
        luaRunClassRegistration(scope, g_CMatchStateSerialisableRegistration);
    });
    ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    std::ifstream file(TV_TEST_SUPPORT_DIR "/../game/rules/match_state_saves.lua");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    ASSERT_EQ(tvtest::runLua(L, text.str(), "@match_state_saves.lua"), "");

    std::string error;
    const bool finished = tvtest::waitUntil([&] {
        error = tvtest::runLua(L, "finished = frame()", "=frame");
        return !error.empty() || tvtest::globalBoolean(L, "finished");
    });
    EXPECT_EQ(error, "");
    EXPECT_TRUE(finished) << "the script did not finish in time";
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Match000.SAV"});
}

// The coded form of a match state through the registrar's marshaller.
class MatchStateSerialisableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMatchStateSerialisable::registerType(registrar);
        ASSERT_TRUE(marshaller.build(nullptr, &registrar)) << marshaller.lastError();
    }
    CMatchStateSerialisable* made()
    {
        auto* object = new CMatchStateSerialisable();
        matchstatetest::FixedClock clock;
        object->matchState = CMatchState();
        object->matchState.matchSeed = 1234;
        strcpy(object->matchState.trophyModel, "cup");
        object->matchState.registerUmpire(0);
        return object;
    }

    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
};

TEST_F(MatchStateSerialisableTest, CodesTheRecordsBytes)
{
    CMatchStateSerialisable* sent = made();
    EXPECT_STREQ(sent->typeName().c_str(), "paMatchStateSerialisable");

    // The fields alone: exactly the record's 236,272 bytes, beside what the
    // coder adds to any block.
    auto coded = [](CMatchStateSerialisable* object) {
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        int32_t size = -1;
        {
            paRangeCoderStream stream(buffer);
            {
                paSerialiser s(&stream, nullptr, stream.mode());
                if (object)
                    EXPECT_TRUE(object->serialiseFields(s));
            }
            if (stream.finish())
                size = buffer->position();
        }
        paMessageBuffer::destroy(buffer);
        return size;
    };
    EXPECT_EQ(coded(sent) - coded(nullptr), int32_t(sizeof(CMatchState)));

    // Two machines with the same record code the same block.
    CMatchStateSerialisable* other = made();
    const std::vector<uint8_t> block = tvtest::writeObject(marshaller, sent);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(tvtest::writeObject(marshaller, other), block);

    paMarshalObject* read = tvtest::readObject(marshaller, block);
    ASSERT_NE(read, nullptr);
    auto* received = dynamic_cast<CMatchStateSerialisable*>(read);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(memcmp(&received->matchState, &sent->matchState, sizeof(CMatchState)), 0);
    read->destroy();
    other->destroy();
    sent->destroy();
}

TEST_F(MatchStateSerialisableTest, ARecordFailingItsCheckFailsTheBlock)
{
    struct Row {
        const char* label;
        void (*damage)(CMatchState*);
    };
    const Row rows[] = {
        {"umpire count", [](CMatchState* m) { m->umpires.count = 3; }},
        {"batting side", [](CMatchState* m) { m->battingSide = 7; }},
        {"unterminated guid", [](CMatchState* m) { memset(m->matchGuid, 'g', sizeof m->matchGuid); }},
    };
    for (const Row& row : rows) {
        CMatchStateSerialisable* sent = made();
        row.damage(&sent->matchState);
        const std::vector<uint8_t> block = tvtest::writeObject(marshaller, sent);
        ASSERT_FALSE(block.empty()) << row.label;
        EXPECT_EQ(tvtest::readObject(marshaller, block), nullptr) << row.label;
        sent->destroy();
    }
    // A block that ends inside the record fails too.
    CMatchStateSerialisable* sent = made();
    std::vector<uint8_t> block = tvtest::writeObject(marshaller, sent);
    block.resize(block.size() / 2);
    EXPECT_EQ(tvtest::readObject(marshaller, block), nullptr);
    sent->destroy();
}

} // namespace
