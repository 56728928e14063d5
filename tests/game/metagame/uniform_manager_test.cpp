// The uniform managers' default-data files: the count against the entries
// held, entries beyond it kept and marked current, umpire kits forced
// plain, and the scripts' access by enum and by position.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/detail/CUniform.h"
#include "game/metagame/templates/CDefaultUniformManager.h"
#include "game/metagame/templates/CUmpireUniformManager.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Toggles = CCricketCharacterVisualConfigTogglesOpt;
constexpr uint8_t kCurrent = CCricketUniformVisualConfig::kCurrentVersion;

// Runs the managers against files held in memory. Saving writes one path and loading reads
// another, so a test saves, copies the file across and can alter bytes in between.
class UniformManager : public ::testing::Test {
protected:
    // The tests save through this file system, so writing is allowed before each of them.
    void SetUp() override { files.writable = true; }

    // Saves the manager and ships the editor copy as the default-data file.
    template <class Manager>
    std::vector<uint8_t>& ship(const Manager& manager)
    {
        // Saving writes the editor copy under intermediate/common, while loading looks under
        // defaultdata. The copy below stands in for the step that brings the one to the other.
        EXPECT_TRUE(manager.saveDefaults(&files));
        std::vector<uint8_t>& shipped = files.files[std::string("defaultdata/") + Manager::kDefaultsFile];
        shipped = files.files.at(std::string("intermediate/common/defaultdata/") + Manager::kDefaultsFile);
        // Returned by reference, so that a test can change a byte of the file the next load will
        // read.
        return shipped;
    }
    // The file offset of a top-level field of the manager's record.
    template <class Manager>
    static size_t fieldAt(const char* name)
    {
        paKeyedBlob layout;
        Manager::addKeyedLayout(&layout);
        // The data follows the header, so a field's place in the file is the header size plus its
        // offset in the layout.
        return size_t(layout.headerSize()) + layout.findField(name)->offset;
    }

    blobtest::MemoryFileSystem files;
};

// With the count lowered from 20 to 15, entries 0 to 14 come from the file and 15 to 19 keep what
// the manager held before. Both groups end up marked current.
TEST_F(UniformManager, ACountBelowTheEntriesLeavesTheRestAtTheirValues)
{
    CDefaultUniformManager saved;
    for (int32_t i = 0; i < saved.getCount(); ++i) {
        // Values from 1 to 20 make each entry distinct, and none of them equals the 200 used below
        // for entries the load did not touch.
        saved.get(i).hat.colours[0] = uint8_t(i + 1);
        // The load marks entries current, so the saved ones must be current as well for the
        // comparison of whole entries at the end to match.
        saved.get(i).markCurrentVersion();
    }
    std::vector<uint8_t>& file = ship(saved);
    file[fieldAt<CDefaultUniformManager>("count")] = 15;

    CDefaultUniformManager loaded;
    for (int32_t i = 0; i < loaded.getCount(); ++i) {
        // A colour the file does not contain and an old version are put in first. Afterwards the
        // colour shows which entries were read, and the version shows that the others were still
        // brought up.
        loaded.get(i).hat.colours[0] = 200;
        loaded.get(i).version = 0;
    }
    ASSERT_TRUE(loaded.loadDefaults(&files));
    for (int32_t i = 0; i < loaded.getCount(); ++i) {
        EXPECT_EQ(loaded.get(i).hat.colours[0], i < 15 ? i + 1 : 200) << "entry " << i;
        EXPECT_EQ(loaded.get(i).version, kCurrent) << "entry " << i << " is marked current";
    }
    // Entry 14 is the last one inside the count. Comparing it whole catches a field that was lost
    // or shifted, which the single colour would not.
    EXPECT_EQ(memcmp(&loaded.get(14), &saved.get(14), sizeof(CCricketUniformVisualConfig)), 0);
}

// The count is a byte in the file and can claim more entries than the manager has. Here it says
// 255 for 12 umpire kits, and the load must still succeed with the entries that exist.
TEST_F(UniformManager, ACountAboveTheEntriesReadsTheEntriesHeld)
{
    CUmpireUniformManager saved;
    for (int32_t i = 0; i < saved.getCount(); ++i)
        saved.get(i).hat.colours[1] = uint8_t(30 + i);
    std::vector<uint8_t>& file = ship(saved);
    file[fieldAt<CUmpireUniformManager>("count")] = 255;
    CUmpireUniformManager loaded;
    ASSERT_TRUE(loaded.loadDefaults(&files));
    // Entry 11 is the last of the twelve: 30 + 11 = 41.
    EXPECT_EQ(loaded.get(11).hat.colours[1], 41);
}

// The base record is written as held: an older entry keeps its version
// byte in the file and reads back brought up to the current one.
TEST_F(UniformManager, OlderEntriesReadBackCurrent)
{
    CDefaultUniformManager saved;
    // The version is written directly into the entry, so the saved file carries the older number.
    saved.get(DU_Kenya).version = 1;
    saved.get(DU_Kenya).hat.colours[0] = 5;
    ship(saved);
    CDefaultUniformManager loaded;
    ASSERT_TRUE(loaded.loadDefaults(&files));
    EXPECT_EQ(loaded.get(DU_Kenya).version, kCurrent);
    for (int32_t i = 0; i < loaded.getCount(); ++i)
        EXPECT_EQ(loaded.get(i).version, kCurrent) << i;
}

TEST_F(UniformManager, NoDataKeepsTheDefaultsMarkedCurrent)
{
    // A layout with a count and no entries: the record promises 20 kits but has no field to read
    // them from.
    paKeyedBlob countOnly;
    countOnly.addField("count", 1);
    // Room for the header and the single byte of the count.
    CDataBuffer buffer(countOnly.headerSize() + 1);
    const int32_t base = countOnly.writeHeader(&buffer, 0);
    buffer.data[base] = 20;
    CDefaultUniformManager manager;
    manager.get(3).hat.colours[0] = 77;
    // Called directly on the record, without a file. Missing entries are no failure: the call
    // returns true and the manager keeps its own values.
    ASSERT_TRUE(manager.readKeyed(countOnly, &buffer, base));
    EXPECT_EQ(manager.get(3).hat.colours[0], 77);
    EXPECT_EQ(manager.get(19).version, kCurrent);
}

// Loading adds the two bits that hide sponsor and emblem and leaves the other toggle checked here
// as the file had it.
TEST_F(UniformManager, UmpireKitsNeverShowSponsorOrEmblem)
{
    CUmpireUniformManager saved;
    // Neither pattern contains the two hiding bits, so finding them after the load shows that the
    // load set them. The odd entries carry a third bit to show that the toggles are added to and
    // not replaced.
    for (int32_t i = 0; i < saved.getCount(); ++i)
        saved.get(i).toggles.bits = i % 2 ? Toggles::kBoxedSponsor : 0;
    ship(saved);
    CUmpireUniformManager loaded;
    ASSERT_TRUE(loaded.loadDefaults(&files));
    for (int32_t i = 0; i < loaded.getCount(); ++i) {
        EXPECT_EQ(loaded.get(i).toggles.bits & (Toggles::kNoSponsor | Toggles::kNoEmblem),
                  Toggles::kNoSponsor | Toggles::kNoEmblem)
            << i;
        EXPECT_EQ(loaded.get(i).toggles.bits & Toggles::kBoxedSponsor, i % 2 ? Toggles::kBoxedSponsor : 0) << i;
    }
}

TEST_F(UniformManager, AUniformKeepsItsNameAndKit)
{
    CUniform saved;
    snprintf(saved.name, sizeof saved.name, "Away strip");
    saved.config.hat.colours[2] = 9;
    saved.config.version = 1; // an older kit as a save may hold it
    paKeyedBlob layout;
    CUniform::addKeyedLayout(&layout);
    CDataBuffer buffer(layout.headerSize() + int32_t(layout.getDataSize()));
    // The header is written while the arguments are being evaluated, so it is in the buffer before
    // the fields are, and the position it returns is where the fields begin.
    saved.writeKeyed(layout, &buffer, layout.writeHeader(&buffer, 0));
    paKeyedBlob stored;
    // The layout for reading comes from the header in the buffer, not from the one used to write,
    // just as with a record from an earlier save.
    const int32_t base = stored.readHeader(&buffer, 0);
    CUniform back;
    ASSERT_TRUE(back.readKeyed(stored, &buffer, base));
    EXPECT_STREQ(back.name, "Away strip");
    EXPECT_EQ(back.config.hat.colours[2], 9);
    EXPECT_EQ(back.config.version, kCurrent);
}

// Gives scripts a Lua state with the uniform classes and a global engine through which
// saveDefaults finds the file system.
class UniformManagerLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CEngineServicesRegistration);
        luaRunClassRegistration(scope, g_CCricketUniformVisualConfigRegistration);
        luaRunClassRegistration(scope, g_CUniformRegistration);
        luaRunClassRegistration(scope, g_CDefaultUniformManagerRegistration);
        luaRunClassRegistration(scope, g_CUmpireUniformManagerRegistration);
    }
    void SetUp() override
    {
        // The base class comes first because the lines below already use the Lua state.
        LuaStateTest::SetUp();
        files.writable = true;
        engine.setService<paFileSystem>(&files);
        luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &engine);
        lua_setglobal(L, "engine");
    }

    // Declared before the engine, which keeps a pointer to it: members are destroyed in reverse
    // order, so the file system outlasts the engine.
    blobtest::MemoryFileSystem files;
    CEngineServices engine;
};

TEST_F(UniformManagerLua, EntriesByEnumAndPosition)
{
    // The objects are stored in globals because Lua collects what nothing refers to. The native
    // pointers taken below are good for as long as these globals hold the objects.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        marker = native.CCricketUniformVisualConfig()
        defaults = native.CDefaultUniformManager()
        umpires = native.CUmpireUniformManager()
        uniform = native.CUniform()
    )lua"),
              "");
    lua_getglobal(L, "marker");
    auto* marker = static_cast<CCricketUniformVisualConfig*>(
        luaToClassInstance(L, &g_CCricketUniformVisualConfigClassInfo, -1));
    lua_getglobal(L, "defaults");
    auto* defaults = static_cast<CDefaultUniformManager*>(luaToClassInstance(L, &g_CDefaultUniformManagerClassInfo, -1));
    lua_getglobal(L, "umpires");
    auto* umpires = static_cast<CUmpireUniformManager*>(luaToClassInstance(L, &g_CUmpireUniformManagerClassInfo, -1));
    lua_getglobal(L, "uniform");
    auto* uniform = static_cast<CUniform*>(luaToClassInstance(L, &g_CUniformClassInfo, -1));
    // Clears the stack; the objects stay alive through their globals.
    lua_settop(L, 0);
    ASSERT_TRUE(marker && defaults && umpires && uniform);
    marker->hat.colours[0] = 123;

    // The two managers count differently. getUniformConfig takes the enum value, which starts at
    // 0, so 19 is the last default kit. The umpires' get takes a position starting at 1, so 12 is
    // the last umpire kit.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        assert(N.DefaultUniforms.Count == 20 and N.DefaultUniforms.Halvorn30sEra:toInt() == 19)
        defaults:getUniformConfig(N.DefaultUniforms.Halvorn30sEra):set(marker)
        assert(N.CUmpireUniformManager.MAX_UMPIRE_UNIFORMS == 12, tostring(N.CUmpireUniformManager.MAX_UMPIRE_UNIFORMS))
        umpires:get(12):set(marker)
        assert(N.CUniform.NAME_MAX_LENGTH == 24)
        uniform.name = "Home"
        uniform.config = marker
        assert(uniform.name == "Home")
        assert(defaults:saveDefaults(engine))
    )lua"),
              "");
    EXPECT_EQ(defaults->get(19).hat.colours[0], 123) << "Halvorn30sEra is entry 19";
    // The neighbouring entry is still at 0, which would not hold if the enum value had been taken
    // as a position starting at 1.
    EXPECT_EQ(defaults->get(18).hat.colours[0], 0);
    EXPECT_EQ(umpires->get(11).hat.colours[0], 123) << "position 12 is entry 11";
    EXPECT_EQ(uniform->config.hat.colours[0], 123) << "config is written by copy";
    EXPECT_EQ(files.files.count("intermediate/common/defaultdata/uniformmanager"), 1u);

    // Values just outside each range: 13 and 0 around positions 1 to 12, and 20, one past the last
    // enum value of 19. The last script passes no engine. Each must end in a script error, which
    // runLua returns as text; an empty text means success.
    const char* const bad[] = {"native.CUmpireUniformManager():get(13)", "native.CUmpireUniformManager():get(0)",
                               "native.CDefaultUniformManager():getUniformConfig(20)",
                               "native.CDefaultUniformManager():loadDefaults(nil)"};
    for (const char* code : bad)
        EXPECT_NE(tvtest::runLua(L, code), "") << code;
}

} // namespace
