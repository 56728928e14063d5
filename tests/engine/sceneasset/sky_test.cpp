// The sky: what update hands the material group "environment", before and
// after the environment writes it, without groups, and from scripts.
#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/environment/CSky.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that the sky keeps its colours and cloud values to itself until update writes them into
// the material group "environment", where the tests read them back by name. Setters alone change
// nothing in the groups. The sky must be given its groups by init, and has to survive their
// disposal. The fixture owns the groups, and a test that disposes them itself sets the pointer to
// null so that TearDown does not do it again.
class Sky : public ::testing::Test {
protected:
    void SetUp() override
    {
        groups = new CMaterialGroups(nullptr, nullptr);
        groups->createCollection("environment");
        groups->createCollection("characters");
    }
    void TearDown() override
    {
        if (groups)
            groups->dispose();
    }
    void expectColour(const char* parameter, const vec4& want) const
    {
        const vec4 got = groups->getParameterv4("environment", parameter);
        EXPECT_FLOAT_EQ(got.x, want.x) << parameter;
        EXPECT_FLOAT_EQ(got.y, want.y) << parameter;
        EXPECT_FLOAT_EQ(got.z, want.z) << parameter;
        EXPECT_FLOAT_EQ(got.w, want.w) << parameter;
    }
    // The parameters "environment" holds, by name.
    int32_t sent(const std::string& group) const
    {
        int32_t n = 0;
        // Only the exact group name counts, so parameters sent to "characters" do not add to the
        // number for "environment".
        for (const CMaterialGroups::Parameter& p : groups->listParameters())
            n += p.group == group ? 1 : 0;
        return n;
    }

    CMaterialGroups* groups = nullptr;
};

TEST_F(Sky, BeforeTheEnvironmentWritesItSendsBlackOpaqueColours)
{
    CSky sky;
    sky.init(groups);
    sky.update();
    // Alpha 1 shows that update really sent the colour: a parameter that was never written reads
    // as all zeros, alpha included.
    for (const char* colour : {"sky_sun", "sky_skyColour", "sky_horizonColour"})
        expectColour(colour, {0, 0, 0, 1});
    EXPECT_EQ(sent("environment"), 8) << "three colours and five cloud values";
    EXPECT_EQ(sent("characters"), 0);
    EXPECT_FLOAT_EQ(groups->getParameterf("environment", "cloud_strength"), 0.0f);
}

TEST_F(Sky, UpdateSendsWhatTheEnvironmentWrote)
{
    CSky sky;
    sky.init(groups);
    sky.setSunColour(1.0f, 0.9f, 0.8f);
    sky.setSkyColour(0.1f, 0.2f, 0.3f);
    sky.setHorizonColour(0.4f, 0.5f, 0.6f);
    sky.setCloudOffset(0.25f);
    sky.setCloudMultiplier(2.0f);
    sky.setCloudSunBounce(0.5f);
    sky.setCloudAbsorption(0.75f);
    sky.setCloudStrength(3.0f);
    // Still zero in all four components after the setters, so the values below can only have come
    // from update.
    expectColour("sky_sun", {0, 0, 0, 0});
    sky.update();
    expectColour("sky_sun", {1.0f, 0.9f, 0.8f, 1.0f});
    expectColour("sky_skyColour", {0.1f, 0.2f, 0.3f, 1.0f});
    expectColour("sky_horizonColour", {0.4f, 0.5f, 0.6f, 1.0f});
    struct Row {
        const char* parameter;
        float value;
    };
    for (const Row& row : {Row{"cloud_offset", 0.25f}, Row{"cloud_mul", 2.0f}, Row{"cloud_sunBounce", 0.5f},
                           Row{"cloud_absorbtion", 0.75f}, Row{"cloud_strength", 3.0f}})
        EXPECT_FLOAT_EQ(groups->getParameterf("environment", row.parameter), row.value) << row.parameter;
}

// Unlinked, or once its groups went, the sky sends nothing.
TEST_F(Sky, WithoutGroupsNothingIsSent)
{
    CSky sky;
    // No init yet, so there is nowhere to send to and the call must simply return.
    sky.update();
    EXPECT_EQ(sent("environment"), 0);
    sky.init(groups);
    groups->dispose();
    groups = nullptr;
    // The sky learns that its groups were disposed and reports null, so the update that follows
    // has no stale pointer to write through.
    EXPECT_EQ(sky.materialGroups(), nullptr);
    sky.update();
}

TEST_F(Sky, ScriptsInitUpdateAndDispose)
{
    lua_State* L = sceneLuaState();
    // Held while the script sees it: a counted handle no one holds is the
    // collector's once its value goes.
    groups->hold();
    luaPushObjectHandle(L, groups);
    lua_setglobal(L, "skyGroups");
    // runLua returns the error text, so an empty string means that each assert in the script held.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local sky = native.CSky()
        sky:init(skyGroups)
        assert(sky:update(0.016) == true)
        sky:dispose()
        assert(native.CSky():update(0) == true)
    )lua"),
              "");
    // The script has disposed its sky by now, yet the colours it sent remain in the groups.
    expectColour("sky_horizonColour", {0, 0, 0, 1});
    // Neither a number nor nil is taken for the groups, and the error has to name the type that
    // was expected.
    for (const char* script : {"native.CSky():init(5)", "native.CSky():init(nil)"}) {
        const std::string error = tvtest::runLua(L, script);
        EXPECT_NE(error.find("CMaterialGroups"), std::string::npos) << script << ": " << error;
    }
    // The script's handle goes first, then the groups are disposed, and only then is the hold from
    // above dropped. The last collection runs after that to show that nothing left in Lua still
    // reaches them.
    EXPECT_EQ(tvtest::runLua(L, "skyGroups = nil collectgarbage()"), "");
    groups->dispose();
    groups->drop();
    groups = nullptr;
    EXPECT_EQ(tvtest::runLua(L, "collectgarbage()"), "");
}

} // namespace
