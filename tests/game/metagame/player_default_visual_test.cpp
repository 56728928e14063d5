// The eight default appearances: the file as one appearance header and
// eight data areas, read back in order; a field the stored header lacks
// reads 0 rather than the constructor's default; access by DefaultVisuals.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/players/CPlayerDefaultVisualManager.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Loading reads the first path, while saving writes the second. The fixture copies the bytes
// across, without which a load would not find what was saved.
constexpr const char* kVisualsFile = "defaultdata/playervisuals";
constexpr const char* kVisualsCopy = "intermediate/common/defaultdata/playervisuals";

// Gives each test a manager with eight distinguishable appearances and a file system that already
// holds their saved file. The tests load that file into a second manager and compare it with the
// first.
class PlayerDefaultVisual : public ::testing::Test {
protected:
    void SetUp() override
    {
        files.writable = true;
        for (int32_t i = 0; i < DefaultVisualsCount; ++i) {
            CCricketCharacterVisualConfig& visual = saved->get(i);
            // Ethnicities run from 1 to 8 and beard colours from 10 to 17. None is 0, so a field
            // that was not read cannot look right, and a swapped order shows at once.
            visual.common.ethnicity = uint8_t(i + 1);
            visual.common.beard.colours[0] = uint8_t(10 + i);
            // The version is stored too, and a test below expects it back after loading.
            visual.markCurrentVersion();
            // The hair and beard presets are no saved fields: a load leaves them 0.
            memset(static_cast<void*>(&visual.common.hairPreset), 0, sizeof visual.common.hairPreset);
            // The presets have to be 0 on the saving side as well, since the round trip compares
            // whole objects byte by byte.
            memset(static_cast<void*>(&visual.common.beardPreset), 0, sizeof visual.common.beardPreset);
        }
        ASSERT_TRUE(saved->saveDefaults(&files));
        // at() throws if the save did not write to the expected path, so a wrong path cannot pass
        // as an empty file.
        files.files[kVisualsFile] = files.files.at(kVisualsCopy);
    }

    blobtest::MemoryFileSystem files;
    std::unique_ptr<CPlayerDefaultVisualManager> saved = std::make_unique<CPlayerDefaultVisualManager>();
};

TEST_F(PlayerDefaultVisual, SavedAndLoadedInOrder)
{
    paKeyedBlob layout;
    CPlayerDefaultVisual::addKeyedLayout(&layout);
    // One header serves all eight data areas; a header for each would make the file larger by
    // seven headers.
    EXPECT_EQ(files.files.at(kVisualsCopy).size(), size_t(layout.headerSize()) + 8 * layout.getDataSize());
    auto loaded = std::make_unique<CPlayerDefaultVisualManager>();
    ASSERT_TRUE(loaded->loadDefaults(&files));
    for (int32_t i = 0; i < DefaultVisualsCount; ++i) {
        // Raw bytes are compared so that a field added to the class but not to the keyed layout is
        // noticed when its values differ.
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&loaded->get(i));
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&saved->get(i));
        for (size_t k = 0; k < sizeof(CCricketCharacterVisualConfig); ++k)
            ASSERT_EQ(a[k], b[k]) << "appearance " << i << ", byte " << k;
    }
}

TEST_F(PlayerDefaultVisual, AFieldTheFileLacksReadsZero)
{
    // Renames the stored entry of the ethnicity so no reader finds it.
    std::vector<uint8_t>& file = files.files[kVisualsFile];
    const uint32_t wanted = djb2XorHash("common.ethnicity_mdl");
    const uint32_t other = djb2XorHash("notAnAppearanceField");
    // The header opens with a big-endian 16-bit count. The entries begin at byte 6 and are 12
    // bytes apart, each starting with the hash of its field name.
    const uint32_t count = uint32_t(file[0]) << 8 | file[1];
    int32_t renamed = 0;
    for (uint32_t e = 0; e < count; ++e) {
        uint8_t* entry = &file[6 + 12 * e];
        const uint32_t hash = uint32_t(entry[0]) << 24 | uint32_t(entry[1]) << 16 | uint32_t(entry[2]) << 8 | entry[3];
        if (hash == wanted) {
            // Writes the new hash with its highest byte first, by shifts of 24, 16, 8 and 0. The
            // rest of the entry stays, so the other fields keep their places.
            for (int32_t b = 0; b < 4; ++b)
                entry[b] = uint8_t(other >> (24 - 8 * b));
            ++renamed;
        }
    }
    // Without exactly one renamed entry the checks below would prove nothing about an absent
    // field.
    ASSERT_EQ(renamed, 1);
    auto loaded = std::make_unique<CPlayerDefaultVisualManager>();
    // 99 is neither 0 nor a saved value, so the zeros expected below must be written by the load.
    for (int32_t i = 0; i < DefaultVisualsCount; ++i)
        loaded->get(i).common.ethnicity = 99;
    ASSERT_TRUE(loaded->loadDefaults(&files));
    for (int32_t i = 0; i < DefaultVisualsCount; ++i) {
        EXPECT_EQ(loaded->get(i).common.ethnicity, 0) << i;
        // The neighbouring fields still read correctly, so the absent one has not shifted them.
        EXPECT_EQ(loaded->get(i).common.beard.colours[0], 10 + i) << i;
        EXPECT_EQ(loaded->get(i).common.version, CCricketCharacterVisualConfig::kCurrentVersion) << i;
    }
}

class PlayerDefaultVisualLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CEngineServicesRegistration);
        luaRunClassRegistration(scope, g_CPlayerDefaultVisualManagerRegistration);
    }
};

TEST_F(PlayerDefaultVisualLua, PakistaniIsTheEighth)
{
    // Both objects are made as globals, not locals, so that C++ can fetch them by name and they
    // stay referenced after this script ends.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        assert(native.DefaultVisuals.Count == 8 and native.DefaultVisuals.Pakistani:toInt() == 7)
        marker = native.CCricketCharacterVisualConfig()
        visuals = native.CPlayerDefaultVisualManager()
    )lua"),
              "");
    lua_getglobal(L, "marker");
    auto* marker = static_cast<CCricketCharacterVisualConfig*>(
        luaToClassInstance(L, &g_CCricketCharacterVisualConfigClassInfo, -1));
    lua_getglobal(L, "visuals");
    auto* visuals =
        static_cast<CPlayerDefaultVisualManager*>(luaToClassInstance(L, &g_CPlayerDefaultVisualManagerClassInfo, -1));
    // Empties the stack. The two pointers remain usable because the globals still hold their
    // objects.
    lua_settop(L, 0);
    ASSERT_TRUE(marker && visuals);
    marker->common.ethnicity = 6;
    // get must return the manager's own record and not a copy, otherwise set would change a
    // temporary and the C++ side would not see the 6.
    ASSERT_EQ(tvtest::runLua(L, "visuals:get(native.DefaultVisuals.Pakistani):set(marker)"), "");
    EXPECT_EQ(visuals->get(7).common.ethnicity, 6);
    // The neighbour keeps its 0, so index 7 reached just the last record.
    EXPECT_EQ(visuals->get(6).common.ethnicity, 0);
    // The indices end at 7, and 8 must raise an error, which runLua returns as a text that is not
    // empty.
    EXPECT_NE(tvtest::runLua(L, "native.CPlayerDefaultVisualManager():get(8)"), "");
}

} // namespace
